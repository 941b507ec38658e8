/*
 * Runs a shell script through popen to bring a private Tango database up and down, and registers
 * devices in it through Tango's client API. The constructor makes a temporary folder, starts the
 * database there and keeps either the printed address or the reason for a failure. Later script
 * runs name the same folder, and the destructor stops the database before it deletes it. Register
 * parses the kept address, so it needs an object whose WhyNot is empty.
 */
#include "TangoDatabase.h"

#include <tango.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The exit status whose reason is passed on without the FAILED prefix, so a caller can tell it
// from a start that broke.
constexpr int kMissing = 77;

std::string FileText(const std::string &strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TangoDatabase::TangoDatabase()
{
    char aTemplate[] = "/tmp/velk-tango-db-XXXXXX";
    m_strFolder = mkdtemp(aTemplate);
    std::string strOutput;
    const int iStatus = Run("start", strOutput);
    if (iStatus != 0) {
        m_strWhyNot = FileText(m_strFolder + "/script.err");
        if (m_strWhyNot.empty())
            m_strWhyNot = "tango-database.sh ended with " + std::to_string(iStatus);
        if (iStatus != kMissing)
            m_strWhyNot = "FAILED: " + m_strWhyNot;
        return;
    }
    m_strTangoHost = strOutput.substr(0, strOutput.find('\n'));
}

TangoDatabase::~TangoDatabase()
{
    std::string strOutput;
    Run("stop", strOutput);
    std::filesystem::remove_all(m_strFolder);
}

const std::string &TangoDatabase::WhyNot() const
{
    return m_strWhyNot;
}

const std::string &TangoDatabase::TangoHost() const
{
    return m_strTangoHost;
}

int TangoDatabase::Run(const char *strCommand, std::string &strOutput)
{
    // popen reads standard output alone, so standard error goes to a file, from which the
    // constructor takes the reason for a failed start.
    const std::string strLine = std::string("VELK_TANGO_DB_ROOT=") + VELK_TANGO_DB_ROOT
                                + " sh " VELK_TANGO_DATABASE_SCRIPT " " + strCommand + " " + m_strFolder + "/db 2>"
                                + m_strFolder + "/script.err";
    FILE *pScript = popen(strLine.c_str(), "r");
    if (pScript == nullptr)
        return -1;
    char aBuffer[256];
    while (std::fgets(aBuffer, sizeof aBuffer, pScript) != nullptr)
        strOutput += aBuffer;
    const int iStatus = pclose(pScript);
    // A script killed by a signal gives -1, like a popen that failed, so neither passes for 0 or
    // kMissing.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

void TangoDatabase::Register(const std::string &strDevice, const Properties &aProperties)
{
    std::string strHost = m_strTangoHost.substr(0, m_strTangoHost.find(':'));
    Tango::Database database(strHost, std::stoi(m_strTangoHost.substr(m_strTangoHost.find(':') + 1)));
    Tango::DbDevInfo info;
    info.name = strDevice;
    info._class = "VelkAxis";
    info.server = "velkcontrol-tango/test";
    database.add_device(info);
    Tango::DbData aData;
    for (const auto &[strName, strValue] : aProperties) {
        Tango::DbDatum datum(strName);
        std::string strText = strValue;
        datum << strText;
        aData.push_back(datum);
    }
    database.put_device_property(strDevice, aData);
}

bool TangoDatabase::StopServer()
{
    std::string strOutput;
    return Run("stop-databaseds", strOutput) == 0;
}

bool TangoDatabase::StartServer()
{
    std::string strOutput;
    return Run("start-databaseds", strOutput) == 0;
}
