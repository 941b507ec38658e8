#pragma once

#include <string>
#include <utility>
#include <vector>

// A Tango database of the test's own, MariaDB and DataBaseds on free loopback ports
// (tango-database.sh), started with the object and ended with it.
class TangoDatabase
{
public:
    using Properties = std::vector<std::pair<std::string, std::string>>;

    TangoDatabase();
    ~TangoDatabase();
    TangoDatabase(const TangoDatabase &) = delete;
    TangoDatabase &operator=(const TangoDatabase &) = delete;

    // Empty once it runs; else why not, such as a package that is not installed.
    const std::string &WhyNot() const;
    // 127.0.0.1:PORT, as TANGO_HOST names it.
    const std::string &TangoHost() const;

    // A device of class VelkAxis in velkcontrol-tango's instance "test", with its properties.
    void Register(const std::string &strDevice, const Properties &aProperties);
    // DataBaseds alone ended and started again on the same port: the database down and back.
    bool StopServer();
    bool StartServer();

private:
    // The script's exit status; its standard output in strOutput.
    int Run(const char *strCommand, std::string &strOutput);

    std::string m_strFolder;
    std::string m_strTangoHost;
    std::string m_strWhyNot;
};
