#include "GpibSystemLibrary.h"
#include "PanelHarness.h"
#include "ProgramProcess.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Each fault of a board's set-up, on the project's stand-in library, as the technician meets it:
// velkctl probe's failing step and its fix, velkctl status's line, the panel program's line, and
// in the panel its status box, then a press and STOP, after which it shows no position it did
// not read.

namespace {

using namespace std::chrono_literals;
using Kind = ProgramProcess::Outcome::Kind;
namespace fs = std::filesystem;

constexpr auto kPatience = 15s;
constexpr const char *kGood = "interface {\n  minor = 0\n  name = \"GPIB0\"\n  master = yes\n}\n";

enum class Node { NotLookedAt, Missing, PlainFile, NoDriver, RootsOnly };
enum class Config { Good, NameBeforeMinor, DeviceWithoutMinorFirst, Unreadable, Empty, BuiltInMissing };

struct SetUpCase
{
    const char *strName;
    Config eConfig;
    Node eNode;
    int iProbeStatus;
    const char *strStep;  // probe's step that fails
    const char *strHead;  // the link's line up to what stands in the way
    std::string strFound; // {dir} stands for the row's folder, {standin} for the stand-in's
    std::string strFix;
};

void PrintTo(const SetUpCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

std::string Replaced(std::string strText, const std::string &strWord, const std::string &strBy)
{
    for (size_t i = strText.find(strWord); i != std::string::npos; i = strText.find(strWord, i + strBy.size()))
        strText.replace(i, strWord.size(), strBy);
    return strText;
}

bool AsRoot()
{
    return geteuid() == 0;
}

// A row whose node or file only root may open is tried by another user: nobody, when the test is
// root.
bool ByAnotherUser(const SetUpCase &row)
{
    return row.eNode == Node::RootsOnly || row.eConfig == Config::Unreadable;
}

class SetUpFault : public testing::TestWithParam<SetUpCase>
{
protected:
    void SetUp() override
    {
        const SetUpCase &row = GetParam();
        if ((row.eNode == Node::NoDriver || row.eNode == Node::RootsOnly) && !AsRoot())
            GTEST_SKIP() << "a device node is made by root";
        char aTemplate[] = "/tmp/velk-setup-XXXXXX";
        m_strDir = mkdtemp(aTemplate);
        chmod(m_strDir.c_str(), 0755);
        m_strLibraryDir = row.eConfig == Config::BuiltInMissing ? std::string(VELK_STANDIN_DIR) + "/unconfigured"
                                                                : std::string(VELK_STANDIN_DIR);
        const std::string strConfig = m_strDir + "/gpib.conf";
        switch (row.eConfig) {
        case Config::Good:
            std::ofstream(strConfig) << kGood;
            break;
        case Config::NameBeforeMinor:
            std::ofstream(strConfig) << "interface {\n  name = \"GPIB0\"\n  minor = 0\n}\n";
            break;
        case Config::DeviceWithoutMinorFirst:
            std::ofstream(strConfig) << "device {\n  name = \"scope\"\n  pad = 3\n}\n" << kGood;
            break;
        case Config::Unreadable:
            std::ofstream(strConfig) << kGood;
            chmod(strConfig.c_str(), AsRoot() ? 0600 : 0);
            break;
        case Config::Empty:
        case Config::BuiltInMissing:
            break;
        }
        if (row.eConfig == Config::Empty)
            m_aEnvironment.emplace_back("IB_CONFIG", "");
        else if (row.eConfig != Config::BuiltInMissing)
            m_aEnvironment.emplace_back("IB_CONFIG", strConfig);
        if (row.eNode != Node::NotLookedAt) {
            fs::create_directory(m_strDir + "/nodes");
            chmod((m_strDir + "/nodes").c_str(), 0755);
            m_aEnvironment.emplace_back("VELK_STANDIN_NODES", m_strDir + "/nodes");
        }
        const std::string strNode = m_strDir + "/nodes/gpib0";
        if (row.eNode == Node::PlainFile)
            std::ofstream(strNode).flush();
        // linux-gpib's major on a machine without its modules; only root may open the second.
        if (row.eNode == Node::NoDriver || row.eNode == Node::RootsOnly) {
            const mode_t iMode = row.eNode == Node::NoDriver ? 0666 : 0600;
            ASSERT_EQ(mknod(strNode.c_str(), S_IFCHR | iMode, makedev(160, 0)), 0);
        }
        m_aEnvironment.emplace_back("LD_LIBRARY_PATH", m_strLibraryDir);
        m_aEnvironment.emplace_back("QT_QPA_PLATFORM", "offscreen");
    }

    void TearDown() override
    {
        if (!m_strDir.empty())
            fs::remove_all(m_strDir);
    }

    std::string Expanded(const std::string &strText) const
    {
        return Replaced(Replaced(strText, "{dir}", m_strDir), "{standin}", VELK_STANDIN_DIR);
    }

    // The program with the row's environment, as nobody when the row asks for another user.
    std::unique_ptr<ProgramProcess> Start(const std::string &strProgram, std::vector<std::string> aArgs,
                                          int iStandardError = -1) const
    {
        if (ByAnotherUser(GetParam()) && AsRoot()) {
            aArgs.insert(aArgs.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", strProgram});
            return std::make_unique<ProgramProcess>("/usr/bin/setpriv", aArgs, m_aEnvironment, iStandardError);
        }
        return std::make_unique<ProgramProcess>(strProgram, aArgs, m_aEnvironment, iStandardError);
    }

    std::string m_strDir;
    std::string m_strLibraryDir;
    ProgramProcess::Environment m_aEnvironment;
};

std::vector<std::string> Lines(const std::string &strText)
{
    std::vector<std::string> aLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);)
        aLines.push_back(strLine);
    return aLines;
}

TEST_P(SetUpFault, IsToldWithItsTrueCauseAndFixByEveryFace)
{
    const SetUpCase &row = GetParam();
    const std::string strFound = Expanded(row.strFound);
    const std::string strFix = Expanded(row.strFix);
    const std::string strLine = std::string("board \"GPIB0\" ") + row.strHead + ": " + strFound + "; " + strFix;

    // velkctl probe: the step, what it found and the fix, each on its line.
    {
        const std::unique_ptr<ProgramProcess> probe = Start(VELKCTL, {"probe"});
        EXPECT_EQ(probe->Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, row.iProbeStatus})) << probe->Output();
        const std::vector<std::string> aLines = Lines(probe->Output());
        ASSERT_GE(aLines.size(), 2u) << probe->Output();
        std::string strLabel = std::string(row.strStep) + ":";
        strLabel.resize(15, ' ');
        EXPECT_TRUE(aLines[aLines.size() - 2].starts_with(strLabel + "FAILED: ")) << probe->Output();
        EXPECT_NE(aLines[aLines.size() - 2].find(strFound), std::string::npos) << aLines[aLines.size() - 2];
        EXPECT_EQ(aLines.back(), "fix:           " + strFix);
    }
    // velkctl status: the link's one line.
    {
        const std::unique_ptr<ProgramProcess> status = Start(VELKCTL, {"status"});
        EXPECT_EQ(status->Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 1}));
        EXPECT_NE(status->Output().find("velkctl: " + strLine + "\n"), std::string::npos) << status->Output();
        EXPECT_NE(status->Output().find("velkctl: GPIB board is not found."), std::string::npos);
    }
    // The panel program: the same line on its standard error.
    {
        const std::unique_ptr<ProgramProcess> panel = Start(VELK_PROGRAM, {});
        const auto tGiveUp = std::chrono::steady_clock::now() + kPatience;
        while (panel->Output().find("velkcontrol: board") == std::string::npos
               && std::chrono::steady_clock::now() < tGiveUp)
            std::this_thread::sleep_for(20ms);
        panel->Signal(SIGTERM);
        EXPECT_EQ(panel->Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
        EXPECT_NE(panel->Output().find("velkcontrol: " + strLine + "\n"), std::string::npos) << panel->Output();
    }
    // The panel on the stand-in in this process: its status box, then a press and STOP.
    if (ByAnotherUser(row) && AsRoot())
        return;
    for (const auto &[strName, strValue] : m_aEnvironment)
        setenv(strName.c_str(), strValue.c_str(), 1);
    if (row.eConfig == Config::BuiltInMissing)
        unsetenv("IB_CONFIG");
    GpibSystemLibrary library((m_strLibraryDir + "/libgpib.so.0").c_str());
    ASSERT_TRUE(library.Loaded()) << library.Failure();
    {
        PanelHarness panel({.fnLibrary = [&library](SimBus &) -> GpibLibrary & { return library; }});
        EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB board is not found.");
        EXPECT_EQ(panel.aDiagnostics, std::vector<std::string>{strLine});
        panel.Press(0);
        panel.Release(0);
        panel.Click(panel.Button("btnStop"));
        EXPECT_TRUE(panel.Idle());
        EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB transmission error has occurred.");
        EXPECT_EQ(panel.Text("txtPosition")->text(), "") << "no controller sent a position";
    }
    for (const auto &[strName, strValue] : m_aEnvironment)
        unsetenv(strName.c_str());
}

const std::string kNotFound = "not found: ibfind ended with EDVR, system error";
const std::string kLoad = "load the kernel module of your board's driver (sudo modprobe with the name linux-gpib's "
                          "documentation gives for the board), which brings gpib_common with it, then run sudo "
                          "gpib_config --minor 0";

INSTANTIATE_TEST_SUITE_P(
    Situations, SetUpFault,
    testing::Values(
        SetUpCase{"NameBeforeMinor", Config::NameBeforeMinor, Node::NotLookedAt, 4, "configuration", kNotFound.c_str(),
                  "IB_CONFIG names {dir}/gpib.conf, which linux-gpib does not take: line 2: the interface section of "
                  "line 1 starts with name, but linux-gpib wants its minor first",
                  "make minor = N, the board's number, the first setting of the interface section, before its name "
                  "and the rest, on line 2 of {dir}/gpib.conf"},
        SetUpCase{"ADeviceWithoutMinorFirst", Config::DeviceWithoutMinorFirst, Node::NotLookedAt, 4, "configuration",
                  "not looked for",
                  "IB_CONFIG names {dir}/gpib.conf, which linux-gpib does not take: line 1: the device section of "
                  "line 1 has no minor, after which linux-gpib leaves every section unset: its ibfind of \"GPIB0\" "
                  "ends the program (an assertion fails)",
                  "give that device section the minor of its board, or move it after the interface sections, on "
                  "line 1 of {dir}/gpib.conf"},
        SetUpCase{"NoConfigurationAtTheBuiltInPath", Config::BuiltInMissing, Node::NotLookedAt, 4, "configuration",
                  "not found: ibfind ended with EDVR, system error ENOENT, No such file or directory",
                  "{standin}/unconfigured/gpib.conf, the library's built-in path (IB_CONFIG is not set), which does "
                  "not exist",
                  "create {standin}/unconfigured/gpib.conf with an interface section that starts with minor = 0 and "
                  "is named \"GPIB0\", or point IB_CONFIG at one"},
        SetUpCase{"UnreadableConfiguration", Config::Unreadable, Node::NotLookedAt, 4, "configuration",
                  "not found: ibfind ended with EDVR, system error EACCES, Permission denied",
                  "IB_CONFIG names {dir}/gpib.conf, which this user may not read (EACCES, Permission denied)",
                  "let every user read it: sudo chmod a+r {dir}/gpib.conf"},
        SetUpCase{"EmptyIbConfig", Config::Empty, Node::NotLookedAt, 4, "configuration",
                  "not found: ibfind ended with EDVR, system error ENOENT, No such file or directory",
                  "IB_CONFIG is set but empty, and linux-gpib takes it as it stands: it opens a file of no name, "
                  "which cannot be, instead of its built-in one",
                  "unset IB_CONFIG (unset IB_CONFIG), or set it to the path of your gpib.conf"},
        SetUpCase{"NoDeviceNode", Config::Good, Node::Missing, 5, "board", kNotFound.c_str(),
                  "there is no {dir}/nodes/gpib0 (ENOENT, No such file or directory): the device nodes come with "
                  "linux-gpib's kernel module gpib_common, which is not loaded",
                  kLoad},
        SetUpCase{"APlainFileForANode", Config::Good, Node::PlainFile, 5, "board",
                  "not found: ibfind ended with EDVR, system error ENOTTY, Inappropriate ioctl for device",
                  "{dir}/nodes/gpib0 is a plain file, not a device node",
                  "remove it (sudo rm {dir}/nodes/gpib0), then " + kLoad},
        SetUpCase{"ANodeWithoutDriver", Config::Good, Node::NoDriver, 5, "board", kNotFound.c_str(),
                  "no driver answers {dir}/nodes/gpib0 (ENXIO, No such device or address): linux-gpib's kernel "
                  "module gpib_common is not loaded",
                  kLoad},
        SetUpCase{"ANodeOnlyRootMayOpen", Config::Good, Node::RootsOnly, 5, "board", kNotFound.c_str(),
                  "this user may not open {dir}/nodes/gpib0 (EACCES, Permission denied; crw------- root root)",
                  "linux-gpib's udev rule gives the nodes to group gpib with mode 0660: sudo groupadd gpib (before "
                  "udev loads the rule), copy its 98-gpib-generic.rules to /etc/udev/rules.d, then sudo udevadm "
                  "control --reload and sudo udevadm trigger; add this user to the group (sudo usermod -a -G gpib "
                  "nobody) and log in again"}),
    [](const testing::TestParamInfo<SetUpCase> &info) { return std::string(info.param.strName); });

} // namespace
