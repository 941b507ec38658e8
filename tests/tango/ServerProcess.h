#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A Tango device server in a process of its own on a free loopback port, with the devices
// and properties of a file database, and the lines sent to its simulated stages logged. Its
// GPIB library is the project's stand-in, which logs its calls, whatever the host has installed.
class ServerProcess
{
public:
    // strDatabase: the file database's lines; its server is the program's name with the
    // instance "test". velkcontrol-tango unless strProgram names another server.
    explicit ServerProcess(const std::string &strDatabase, const char *strProgram = VELK_TANGO_SERVER);
    // Kills a server still running.
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Sets a variable of the server's environment, such as VELK_STANDIN_SETUP or IB_CONFIG, for
    // the next Start.
    void SetVariable(const std::string &strName, const std::string &strValue);
    // From the next Start on: the Tango database at strTangoHost, where the server's devices are
    // registered, in place of the file database, and the endpoint strEndPoint, or none.
    void UseDatabase(const std::string &strTangoHost, const std::string &strEndPoint);
    // From the next Start on: no database at all, the devices strDevices names (-dlist), each on
    // the defaults.
    void UseNoDatabase(const std::string &strDevices);
    // Starts the server and waits until a client's ping is answered; false when it did not come up.
    bool Start();
    // Sends iSignal, then waits for the end: the exit code, 128 + the signal that killed it, or -1
    // when it did not end.
    int Terminate(int iSignal = SIGTERM);
    // Sends iSignal, then waits until the process stops: the signal that stopped it, or -1 when it
    // did not stop (nor end).
    int Suspend(int iSignal);
    // SIGCONT to a stopped server.
    void Continue();
    // Whether the process has neither ended nor stopped.
    bool Running();
    // The running server's process, 0 when none runs.
    pid_t Pid() const;

    // The client's name of a device: it needs no database.
    std::string Name(const std::string &strDevice) const;
    // Every line sent to a simulated stage so far, as "BOARD ADDRESS LINE".
    std::vector<std::string> BusLines() const;
    // The same as the server logged them, "SECONDS BOARD ADDRESS LINE", the system's time first.
    std::vector<std::string> TimedBusLines() const;
    // Those of them that are not a status or position query.
    std::vector<std::string> Commands() const;
    // What the server wrote on its standard output and standard error so far.
    std::string Output() const;
    // The calls the stand-in GPIB library logged so far, as "ibfind GPIB0".
    std::vector<std::string> GpibCalls() const;

private:
    bool Launch(int iPort);

    std::vector<std::pair<std::string, std::string>> m_aVariables;
    std::string m_strServer;
    std::string m_strTangoHost; // empty: the file database
    std::string m_strEndPoint;
    std::string m_strDeviceList; // without a database; empty: a database
    std::string m_strFolder;
    int m_iServerPort = 0;
    pid_t m_iPid = 0;
};
