#include "ServerProcess.h"

#include <tango.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Bounds a single launch: five tries that all time out take about 50 seconds.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr int kStartTries = 5;
// Longer than the second for which a failed client holds back, so that a ping is still tried after
// it.
constexpr auto kConnectionDelay = std::chrono::milliseconds(1500);

// A port that nothing listens on now; another process may still take it first, so a
// server that cannot listen is started again on a new one.
int FreeLoopbackPort()
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then tells which port it was.
    address.sin_port = 0;
    socklen_t iLength = sizeof address;
    int iPort = 0;
    if (bind(iSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(iSocket, reinterpret_cast<sockaddr *>(&address), &iLength) == 0)
        iPort = ntohs(address.sin_port);
    // The port has to be released before the server can bind it.
    close(iSocket);
    return iPort;
}

std::string ReadFile(const std::string &strPath)
{
    // A file that does not exist yet reads as empty text, so a caller can poll for it.
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The whole lines of a file that the server is appending to: a read may catch a line half written.
std::vector<std::string> FileLines(const std::string &strPath)
{
    std::string strText = ReadFile(strPath);
    const size_t iEnd = strText.find_last_of('\n');
    strText.erase(iEnd == std::string::npos ? 0 : iEnd + 1);
    std::vector<std::string> aLines;
    std::istringstream text(strText);
    for (std::string strLine; std::getline(text, strLine);)
        aLines.push_back(strLine);
    return aLines;
}

// A new proxy each time: one that failed waits a second before it connects again.
bool Answers(const std::string &strName)
{
    try {
        std::string strDevice = strName;
        Tango::DeviceProxy proxy(strDevice);
        proxy.ping();
        return true;
    } catch (const Tango::DevFailed &) {
        return false;
    }
}

} // namespace

ServerProcess::ServerProcess(const std::string &strDatabase, const char *strProgram) : m_strServer(strProgram)
{
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char aTemplate[] = "/tmp/velk-tango-XXXXXX";
    m_strFolder = mkdtemp(aTemplate);
    std::ofstream(m_strFolder + "/devices.db") << strDatabase;
    std::ofstream(m_strFolder + "/bus.log").flush();
}

ServerProcess::~ServerProcess()
{
    // The child is killed and collected before its folder is removed, so it can no longer write
    // there.
    if (m_iPid > 0) {
        kill(m_iPid, SIGKILL);
        waitpid(m_iPid, nullptr, 0);
    }
    std::filesystem::remove_all(m_strFolder);
}

bool ServerProcess::Launch(int iPort)
{
    std::vector<std::string> aArgs = {m_strServer, "test"};
    if (!m_strDeviceList.empty())
        aArgs.insert(aArgs.end(), {"-nodb", "-dlist", m_strDeviceList, "-ORBendPoint",
                                   "giop:tcp:127.0.0.1:" + std::to_string(iPort)});
    else if (m_strTangoHost.empty())
        aArgs.insert(aArgs.end(), {"-file=" + m_strFolder + "/devices.db", "-ORBendPoint",
                                   "giop:tcp:127.0.0.1:" + std::to_string(iPort)});
    else if (!m_strEndPoint.empty())
        aArgs.insert(aArgs.end(), {"-ORBendPoint", m_strEndPoint});
    aArgs.push_back("--simulated-bus-log=" + m_strFolder + "/bus.log");
    std::vector<char *> aArgv;
    aArgv.reserve(aArgs.size() + 1);
    for (std::string &strArg : aArgs)
        aArgv.push_back(strArg.data());
    aArgv.push_back(nullptr);
    const std::string strOutput = m_strFolder + "/server.out";
    // What libtango leaks on its own would fail a sanitizer build's every server.
    const char *strLeakOptions = std::getenv("LSAN_OPTIONS");
    const std::string strSuppressions = std::string("suppressions=") + VELK_TANGO_LEAKS
                                        + (strLeakOptions != nullptr ? std::string(":") + strLeakOptions : "");
    m_iPid = fork();
    if (m_iPid == 0) {
        setenv("LSAN_OPTIONS", strSuppressions.c_str(), 1);
        setenv("LD_LIBRARY_PATH", VELK_STANDIN_DIR, 1);
        setenv("VELK_STANDIN_LOG", (m_strFolder + "/gpib.log").c_str(), 1);
        for (const auto &[strName, strValue] : m_aVariables)
            setenv(strName.c_str(), strValue.c_str(), 1);
        if (!m_strTangoHost.empty())
            setenv("TANGO_HOST", m_strTangoHost.c_str(), 1);
        const int iOutput = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(iOutput, STDOUT_FILENO);
        dup2(iOutput, STDERR_FILENO);
        execv(m_strServer.c_str(), aArgv.data());
        _exit(127);
    }
    m_iServerPort = iPort;
    // The server says when its start is over (a signal before that ends it with 137); a
    // ping then shows that the port is its own.
    const auto tGiveUp = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        if (waitpid(m_iPid, nullptr, WNOHANG) == m_iPid) {
            m_iPid = 0;
            return false;
        }
        if (ReadFile(strOutput).find("Ready to accept request") != std::string::npos) {
            const std::string strAdmin = "dserver/" + std::filesystem::path(m_strServer).filename().string() + "/test";
            // A client that failed to connect to a device of that name, on any port, waits a
            // second before it tries the name again.
            const auto tPingsEnd = std::chrono::steady_clock::now() + kConnectionDelay;
            do {
                if (Answers(Name(strAdmin)))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (std::chrono::steady_clock::now() < tPingsEnd && waitpid(m_iPid, nullptr, WNOHANG) == 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(m_iPid, SIGKILL);
    waitpid(m_iPid, nullptr, 0);
    m_iPid = 0;
    return false;
}

void ServerProcess::UseDatabase(const std::string &strTangoHost, const std::string &strEndPoint)
{
    m_strTangoHost = strTangoHost;
    m_strEndPoint = strEndPoint;
}

void ServerProcess::UseNoDatabase(const std::string &strDevices)
{
    m_strDeviceList = strDevices;
}

void ServerProcess::SetVariable(const std::string &strName, const std::string &strValue)
{
    m_aVariables.emplace_back(strName, strValue);
}

bool ServerProcess::Start()
{
    for (int iTry = 0; iTry < kStartTries; ++iTry) {
        if (Launch(FreeLoopbackPort()))
            return true;
    }
    return false;
}

int ServerProcess::Terminate(int iSignal)
{
    // Also keeps kill from an id of 0, which would signal the test's whole process group.
    if (m_iPid <= 0)
        return -1;
    kill(m_iPid, iSignal);
    const auto tGiveUp = std::chrono::steady_clock::now() + kEndWait;
    int iStatus = 0;
    while (waitpid(m_iPid, &iStatus, WNOHANG) == 0) {
        // The id is kept on a timeout, so the destructor can still kill the process.
        if (std::chrono::steady_clock::now() > tGiveUp)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_iPid = 0;
    // An exit code is returned as it is, a fatal signal as 128 plus its number: SIGKILL, 9, gives
    // 137.
    const int iResult = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    if (iResult != 0)
        std::fprintf(stderr, "velkcontrol-tango ended with %d after:\n%s\n", iResult, Output().c_str());
    return iResult;
}

int ServerProcess::Suspend(int iSignal)
{
    if (m_iPid <= 0)
        return -1;
    kill(m_iPid, iSignal);
    const auto tGiveUp = std::chrono::steady_clock::now() + kEndWait;
    int iStatus = 0;
    for (;;) {
        // WUNTRACED makes waitpid report a child that has stopped, not just one that has ended.
        const pid_t iChanged = waitpid(m_iPid, &iStatus, WNOHANG | WUNTRACED);
        if (iChanged == m_iPid && WIFSTOPPED(iStatus))
            return WSTOPSIG(iStatus);
        // It ended instead of stopping, and this call has collected it.
        if (iChanged == m_iPid) {
            m_iPid = 0;
            return -1;
        }
        if (std::chrono::steady_clock::now() > tGiveUp)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ServerProcess::Continue()
{
    if (m_iPid > 0)
        kill(m_iPid, SIGCONT);
}

bool ServerProcess::Running()
{
    int iStatus = 0;
    // 0 means that there is no news of the child. A stop that Suspend has already seen is not
    // reported again, so a suspended server counts as running.
    return m_iPid > 0 && waitpid(m_iPid, &iStatus, WNOHANG | WUNTRACED) == 0;
}

pid_t ServerProcess::Pid() const
{
    return m_iPid;
}

std::string ServerProcess::Name(const std::string &strDevice) const
{
    // With a database the name is looked up there. Without one, "#dbase=no" makes the client go
    // straight to the port, which changes with each launch, so a name does not outlast a restart.
    if (!m_strTangoHost.empty())
        return "tango://" + m_strTangoHost + "/" + strDevice;
    return "tango://127.0.0.1:" + std::to_string(m_iServerPort) + "/" + strDevice + "#dbase=no";
}

std::vector<std::string> ServerProcess::BusLines() const
{
    std::vector<std::string> aLines;
    for (const std::string &strLine : TimedBusLines())
        aLines.push_back(strLine.substr(strLine.find(' ') + 1));
    return aLines;
}

std::vector<std::string> ServerProcess::TimedBusLines() const
{
    return FileLines(m_strFolder + "/bus.log");
}

std::vector<std::string> ServerProcess::Commands() const
{
    std::vector<std::string> aCommands;
    for (const std::string &strLine : BusLines()) {
        // Finds the text after the second space: in "0 7 A1L20" the spaces are at 1 and 3 and the
        // text starts at 4. With fewer than two spaces npos + 1 wraps to 0, and the line is judged
        // by its first character.
        const size_t iLine = strLine.find(' ', strLine.find(' ') + 1) + 1;
        // Lines whose text starts with % or ? are left out; the others are returned whole, with
        // their leading numbers.
        if (iLine < strLine.size() && strLine[iLine] != '%' && strLine[iLine] != '?')
            aCommands.push_back(strLine);
    }
    return aCommands;
}

std::string ServerProcess::Output() const
{
    return ReadFile(m_strFolder + "/server.out");
}

std::vector<std::string> ServerProcess::GpibCalls() const
{
    // The constructor does not create this log, so the list is empty until something writes it.
    return FileLines(m_strFolder + "/gpib.log");
}
