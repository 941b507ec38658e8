#include "GpibLibrary.h"
#include "GpibLink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include <string>
#include <vector>

namespace {

using Velk::GpibOpenOutcome;

// A library whose answers the test sets, logging each call as text.
class ScriptedGpib final : public GpibLibrary
{
public:
    int iFindResult = 16;
    bool bFindFails = false;
    bool bDevFails = false;
    int iDevResult = 17;
    int iErr = Gpib::EDVR;
    long lCount = 0;
    std::string strNodeFolder;             // where the device nodes are; none when empty
    std::optional<std::string> strBuiltIn; // the configuration file it reads without IB_CONFIG
    int iListenerFromTry = 0;              // 0: no listener ever
    // Puts ERR on a try that also sets the listener flag; tries without a listener still end with
    // CMPL.
    bool bLastListenFails = false;
    std::vector<std::string> aLog;

    int ibfind(const char *strName) override
    {
        Log("ibfind(" + std::string(strName) + ")");
        return Result(bFindFails, iFindResult);
    }
    int ibconfig(int ud, int iOption, int iValue) override
    {
        Log(Call("ibconfig", {ud, iOption, iValue}));
        return Result(false, 0);
    }
    int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos) override
    {
        Log(Call("ibdev", {iBoardIndex, iPad, iSad, iTimeout, iSendEoi, iEos}));
        return Result(bDevFails, iDevResult);
    }
    int ibln(int ud, int iPad, int iSad, short *pListener) override
    {
        ++iListenTries;
        Log(Call("ibln", {ud, iPad, iSad}));
        *pListener = (iListenerFromTry > 0 && iListenTries >= iListenerFromTry) ? 1 : 0;
        return Result(bLastListenFails && *pListener, 0);
    }
    int ibonl(int ud, int iOnline) override
    {
        Log(Call("ibonl", {ud, iOnline}));
        return Result(false, 0);
    }
    int ibwrt(int, const void *, long) override { return Unexpected("ibwrt"); }
    int ibrd(int, void *, long) override { return Unexpected("ibrd"); }
    int ibrsp(int, char *) override { return Unexpected("ibrsp"); }
    int ibwait(int, int) override { return Unexpected("ibwait"); }
    uint16_t ibsta() const override { return iSta; }
    int iberr() const override { return iErr; }
    long ibcntl() const override { return lCount; }
    bool ReadsIbConfig() const override { return true; }
    std::string DeviceNode(int iMinor) const override
    {
        return strNodeFolder.empty() ? std::string() : strNodeFolder + "/gpib" + std::to_string(iMinor);
    }
    std::optional<std::string> ClaimDirectory() const override { return strClaims; }
    std::optional<std::string> BuiltInConfigurationFile() const override { return strBuiltIn; }

    std::optional<std::string> strClaims; // nothing: the library claims nothing

private:
    // Writes a comma after each argument and then turns the last one into the closing parenthesis:
    // {16, 7, 0} grows to "ibconfig(16,7,0," and ends as "ibconfig(16,7,0)". The list must not be
    // empty, or the opening parenthesis would be overwritten instead.
    static std::string Call(const char *strName, std::initializer_list<int> aArgs)
    {
        std::string strCall = std::string(strName) + "(";
        for (int iArg : aArgs)
            strCall += std::to_string(iArg) + ",";
        strCall.back() = ')';
        return strCall;
    }
    void Log(std::string strCall) { aLog.push_back(std::move(strCall)); }
    // Sets the status that ibsta() reports next and picks the return value. The two are
    // independent knobs: a descriptor of -1 with bFails false gives -1 together with CMPL, which
    // is how the tests imitate a stale status.
    int Result(bool bFails, int iValue)
    {
        iSta = bFails ? Gpib::ERR : Gpib::CMPL;
        return bFails ? -1 : iValue;
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller still needs a result;
    // it gets an ERR one.
    int Unexpected(const char *strName)
    {
        ADD_FAILURE() << strName << " is not part of opening or closing";
        return Result(true, 0);
    }

    // Written by Result() alone, so it describes the latest call, as the library's status word
    // does.
    uint16_t iSta = 0;
    // Counts over the life of the object and not per open; assigning a fresh ScriptedGpib is what
    // starts it again at zero.
    int iListenTries = 0;
};

// Bundles a link with its scripted library and the two recorders its callbacks write to. Member
// order matters: link comes last, so the library and the vectors it uses are built before it and
// destroyed after it.
struct Link
{
    ScriptedGpib gpib;
    std::vector<int> aSleeps;
    std::vector<std::string> aDiagnostics;
    // The sleep callback only records the milliseconds, so ten missed tries cost the test no real
    // time.
    Velk::GpibLink link{gpib, [this](int iMs) { aSleeps.push_back(iMs); },
                        [this](const std::string &strLine) { aDiagnostics.push_back(strLine); }};

    GpibOpenOutcome Open(int16_t iBoardNo, int16_t iAddress) { return link.GpibOpen(iBoardNo, iAddress); }
    void Close() { link.GpibClose(); }
    int16_t Board() const { return link.Board(); }
    int16_t Device() const { return link.Device(); }
};

std::vector<std::string> Tries(int iCount, const std::string &strTry)
{
    return std::vector<std::string>(static_cast<size_t>(iCount), strTry);
}

// The descriptor from ibfind (16) goes to ibconfig, while ibdev takes the board number (3) and
// ibln the new device descriptor (17). The last ibdev arguments, 11, 1 and 5130, are the fixed
// settings; 5130 is 0x140A. A listener at the first try means no sleep at all.
TEST(GpibOpen, ConnectsWithTheFixedDeviceSettings)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    EXPECT_EQ(link.Open(3, 7), GpibOpenOutcome::Connected);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB3)", "ibconfig(16,7,0)", "ibdev(3,7,0,11,1,5130)",
                                                        "ibln(17,7,0)"}));
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 17);
    EXPECT_TRUE(link.aSleeps.empty());
}

// A failed search leaves both descriptors at 0, the value that stands for "not open", and no
// further call is made.
TEST(GpibOpen, NoBoardStopsAfterTheSearch)
{
    Link link;
    link.gpib.bFindFails = true;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::BoardNotFound);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB0)"}));
    EXPECT_EQ(link.Board(), 0);
    EXPECT_EQ(link.Device(), 0);
}

// The link itself passes even -1 on to ibdev and leaves the refusal to the library. The board
// found before that stays open, as no ibonl follows and Board() still gives 16.
TEST(GpibOpen, RefusedAddressKeepsTheBoardOpen)
{
    Link link;
    link.gpib.bDevFails = true;
    EXPECT_EQ(link.Open(0, -1), GpibOpenOutcome::ConnectionError);
    EXPECT_EQ(link.gpib.aLog.back(), "ibdev(0,-1,0,11,1,5130)");
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 0);
}

// A sleep of 20 follows every missed try, the tenth included, hence ten sleeps and not nine. Only
// the device is taken offline afterwards; the board keeps its descriptor.
TEST(GpibOpen, AbsentDeviceCostsTenTriesAndTenSleepsThenGoesOffline)
{
    Link link;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::DeviceNotFound);
    std::vector<std::string> aExpected = {"ibfind(GPIB0)", "ibconfig(16,7,0)", "ibdev(0,7,0,11,1,5130)"};
    for (const std::string &strTry : Tries(10, "ibln(17,7,0)"))
        aExpected.push_back(strTry);
    aExpected.emplace_back("ibonl(17,0)");
    EXPECT_EQ(link.gpib.aLog, aExpected);
    EXPECT_EQ(link.aSleeps, std::vector<int>(10, 20));
    EXPECT_EQ(link.Board(), 16);
    EXPECT_EQ(link.Device(), 0);
}

// Tries one and two miss and are each followed by a sleep; the third finds the listener and
// returns at once, so its ibln is the last call in the log.
TEST(GpibOpen, DeviceAnsweringAtTheThirdTryCostsTwoSleeps)
{
    Link link;
    link.gpib.iListenerFromTry = 3;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::Connected);
    EXPECT_EQ(link.aSleeps, (std::vector<int>{20, 20}));
    EXPECT_EQ(link.gpib.aLog.back(), "ibln(17,7,0)");
    EXPECT_EQ(link.Device(), 17);
}

// The listener flag alone is not enough: it counts only when the call that set it did not end with
// ERR. The device descriptor is then released as for an absent device.
TEST(GpibOpen, ListenerFlagWithErrOnTheLastTryIsNoDevice)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    link.gpib.bLastListenFails = true;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::DeviceNotFound);
    EXPECT_EQ(link.gpib.aLog.back(), "ibonl(17,0)");
    EXPECT_EQ(link.Device(), 0);
}

// The old descriptors are released before the new search, device first. As that search fails,
// nothing of the earlier connection may remain, so both descriptors read 0.
TEST(GpibOpen, ClosesDeviceThenBoardBeforeOpeningAgain)
{
    Link link;
    link.gpib.iListenerFromTry = 1;
    link.Open(0, 7);
    link.gpib.aLog.clear();
    // Set only after the first open has succeeded, so that there is something to close when the
    // second one fails.
    link.gpib.bFindFails = true;
    EXPECT_EQ(link.Open(1, 7), GpibOpenOutcome::BoardNotFound);
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)", "ibonl(16,0)", "ibfind(GPIB1)"}));
    EXPECT_EQ(link.Device(), 0);
    EXPECT_EQ(link.Board(), 0);
}

// Since 0 also means "no board", a library that hands out descriptor 0 still connects, but closing
// then takes only the device offline.
TEST(GpibClose, BoardDescriptorZeroCountsAsNoBoard)
{
    Link link;
    link.gpib.iFindResult = 0;
    link.gpib.iListenerFromTry = 1;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::Connected);
    link.gpib.aLog.clear();
    link.Close();
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)"}));
}

// Closing clears the descriptors, so the second Close() finds nothing open and adds no call to the
// log.
TEST(GpibClose, CallsNothingWhenNothingIsOpenAndOnlyOnceOtherwise)
{
    Link link;
    link.Close();
    EXPECT_TRUE(link.gpib.aLog.empty());

    link.gpib.iListenerFromTry = 1;
    link.Open(0, 7);
    link.gpib.aLog.clear();
    link.Close();
    link.Close();
    EXPECT_EQ(link.gpib.aLog, (std::vector<std::string>{"ibonl(17,0)", "ibonl(16,0)"}));
}

// A library without a per-thread status leaves the global one as the last success left it.
TEST(GpibOpen, NegativeDescriptorsFailWhateverAStaleStatusSays)
{
    // No failure knob is set, so the status says CMPL while the descriptor is -1. The link has to
    // look at the sign of the descriptor as well, or it would carry on with -1.
    Link board;
    board.gpib.iFindResult = -1;
    EXPECT_EQ(board.Open(0, 7), GpibOpenOutcome::BoardNotFound);
    EXPECT_EQ(board.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB0)"})) << "nothing is called on -1";
    EXPECT_EQ(board.Board(), 0);

    Link device;
    device.gpib.iDevResult = -1;
    EXPECT_EQ(device.Open(0, 7), GpibOpenOutcome::ConnectionError);
    EXPECT_EQ(device.gpib.aLog.back(), "ibdev(0,7,0,11,1,5130)") << "no presence check on -1";
    EXPECT_EQ(device.Device(), 0);
    EXPECT_EQ(device.Board(), 16);
}

// ---- What the operator is told on standard error ---------------------------------------------

// A library that reads IB_CONFIG but whose own file names no path, when IB_CONFIG is not set.
const char *const kNoBuiltInPath =
    "IB_CONFIG is not set, and the library's file names no built-in path; point IB_CONFIG at your gpib.conf";

// One way for an open to fail and the exact lines it must write. An empty aLines demands silence.
struct DiagnosticCase
{
    const char *strName;
    std::function<void(ScriptedGpib &)> fnSetUp;
    int16_t iAddress;
    const char *strIbConfig; // nullptr: IB_CONFIG not set
    std::vector<std::string> aLines;
};

// Found by GoogleTest through the argument type; it prints the case by its name in failure
// messages instead of dumping the bytes of the struct.
void PrintTo(const DiagnosticCase &diagnostic, std::ostream *pStream)
{
    *pStream << diagnostic.strName;
}

class OpenDiagnostic : public testing::TestWithParam<DiagnosticCase>
{
};

// Opens twice with the same failure, then connects, then fails again. The line has to appear at
// the first failure, stay away at the second and come back after the connection, which shows that
// a successful open clears the link's memory of what it has told.
TEST_P(OpenDiagnostic, EachFailureWritesItsOneLineOnceUntilTheLinkOpens)
{
    const DiagnosticCase &diagnostic = GetParam();
    if (diagnostic.strIbConfig)
        setenv("IB_CONFIG", diagnostic.strIbConfig, 1);
    else
        unsetenv("IB_CONFIG");
    Link link;
    diagnostic.fnSetUp(link.gpib);
    link.Open(0, diagnostic.iAddress);
    EXPECT_EQ(link.aDiagnostics, diagnostic.aLines);
    link.Open(0, diagnostic.iAddress);
    EXPECT_EQ(link.aDiagnostics, diagnostic.aLines) << "the same failure again tells nothing new";

    // Once the link has opened, the failure is news again.
    link.gpib = ScriptedGpib{};
    // The assignment replaces the contents of the library the link already refers to, which clears
    // the failure knobs and the count of tries; the link and its memory of told lines live on.
    link.gpib.iListenerFromTry = 1;
    ASSERT_EQ(link.Open(0, 7), GpibOpenOutcome::Connected);
    link.gpib = ScriptedGpib{};
    diagnostic.fnSetUp(link.gpib);
    // Emptied so that the comparison below sees only what the failure after the connection writes.
    link.aDiagnostics.clear();
    link.Open(0, diagnostic.iAddress);
    EXPECT_EQ(link.aDiagnostics, diagnostic.aLines);
    unsetenv("IB_CONFIG");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OpenDiagnostic,
    testing::Values(
        DiagnosticCase{
            "NoBoard",
            [](ScriptedGpib &gpib) {
                gpib.bFindFails = true;
                gpib.iErr = Gpib::ENEB;
            },
            7,
            nullptr,
            {std::string("board \"GPIB0\" not found: ibfind ended with ENEB, no such board: ") + kNoBuiltInPath}},
        DiagnosticCase{"NoBoardWithIbConfigMissing",
                       [](ScriptedGpib &gpib) {
                           gpib.bFindFails = true;
                           gpib.iErr = Gpib::EDVR;
                       },
                       7,
                       "/opt/lab/gpib.conf",
                       {"board \"GPIB0\" not found: ibfind ended with EDVR, system error: IB_CONFIG names "
                        "/opt/lab/gpib.conf, which does not exist; create /opt/lab/gpib.conf with an interface "
                        "section that starts with minor = 0 and is named \"GPIB0\", or point IB_CONFIG at yours"}},
        DiagnosticCase{"NoLibrary",
                       [](ScriptedGpib &gpib) {
                           gpib.bFindFails = true;
                           gpib.iErr = Gpib::ENOLIB;
                       },
                       7,
                       nullptr,
                       {"board \"GPIB0\" not found: ibfind ended with no GPIB library loaded"}},
        DiagnosticCase{"NoDescriptorFromAStaleStatus",
                       [](ScriptedGpib &gpib) { gpib.iFindResult = -1; },
                       7,
                       nullptr,
                       {std::string("board \"GPIB0\" not found: ibfind gave no descriptor: ") + kNoBuiltInPath}},
        DiagnosticCase{"AddressRefused",
                       [](ScriptedGpib &gpib) {
                           gpib.bDevFails = true;
                           gpib.iErr = Gpib::EARG;
                       },
                       31,
                       nullptr,
                       {"device at address 31 of board 0 not opened: ibdev ended with EARG, invalid argument"}},
        DiagnosticCase{"NoAddressChosenYet", [](ScriptedGpib &gpib) { gpib.bDevFails = true; }, -1, nullptr, {}},
        DiagnosticCase{"NoListener",
                       [](ScriptedGpib &gpib) { gpib.iListenerFromTry = 0; },
                       7,
                       nullptr,
                       {"no listener at address 7 of board 0 after 10 tries"}}),
    [](const testing::TestParamInfo<DiagnosticCase> &info) { return std::string(info.param.strName); });

// After EDVR the count holds the system's error number: the line says it in words, with what stands
// in the way as the configuration file and the device node show it, and its fix. linux-gpib leaves
// EBADF whatever kept it from opening the node, so the node's own open says the cause instead;
// ENOENT or EACCES when its configuration file is missing or unreadable.
enum class Node { None, PlainFile, Device, NoDriver };
enum class Configuration { Unset, Missing, Readable };

struct SystemErrorCase
{
    const char *strName;
    int16_t iBoardNo;
    bool bDeviceFails; // ibdev fails, not ibfind
    long lErrno;
    Node eNode;
    Configuration eConfiguration; // Unset: the library's built-in path is {config}, which is missing
    std::string strLine;          // {node} and {config} stand for the paths
};

void PrintTo(const SystemErrorCase &error, std::ostream *pStream)
{
    *pStream << error.strName;
}

class SystemErrorDiagnostic : public testing::TestWithParam<SystemErrorCase>
{
public:
    SystemErrorDiagnostic()
    {
        char aTemplate[] = "/tmp/velk-dev-XXXXXX";
        m_strFolder = mkdtemp(aTemplate);
    }
    ~SystemErrorDiagnostic() override
    {
        unsetenv("IB_CONFIG");
        std::filesystem::remove_all(m_strFolder);
    }
    SystemErrorDiagnostic(const SystemErrorDiagnostic &) = delete;
    SystemErrorDiagnostic &operator=(const SystemErrorDiagnostic &) = delete;

protected:
    std::string m_strFolder;
};

std::string Replaced(std::string strText, const std::string &strWord, const std::string &strBy)
{
    for (size_t i = strText.find(strWord); i != std::string::npos; i = strText.find(strWord, i + strBy.size()))
        strText.replace(i, strWord.size(), strBy);
    return strText;
}

TEST_P(SystemErrorDiagnostic, NamesTheErrorInWordsWhatStandsInTheWayAndItsFix)
{
    const SystemErrorCase &error = GetParam();
    const std::string strNode = m_strFolder + "/gpib" + std::to_string(error.iBoardNo);
    if (error.eNode == Node::PlainFile)
        std::ofstream(strNode).flush();
    else if (error.eNode == Node::Device)
        std::filesystem::create_symlink("/dev/null", strNode);
    // A node of linux-gpib's major, 160, on a machine without its module.
    else if (error.eNode == Node::NoDriver && mknod(strNode.c_str(), S_IFCHR | 0666, makedev(160, 0)) != 0)
        GTEST_SKIP() << "mknod needs root";
    const std::string strConfig = m_strFolder + "/gpib.conf";
    const std::string strMinor = std::to_string(error.iBoardNo);
    if (error.eConfiguration == Configuration::Readable)
        std::ofstream(strConfig) << "interface {\n  minor = " << strMinor << "\n  name = \"GPIB" << strMinor
                                 << "\"\n}\n";
    if (error.eConfiguration == Configuration::Unset)
        unsetenv("IB_CONFIG");
    else
        setenv("IB_CONFIG", strConfig.c_str(), 1);
    Link link;
    link.gpib.strNodeFolder = m_strFolder;
    link.gpib.strBuiltIn = strConfig;
    link.gpib.bFindFails = !error.bDeviceFails;
    link.gpib.bDevFails = error.bDeviceFails;
    link.gpib.iErr = Gpib::EDVR;
    link.gpib.lCount = error.lErrno;
    link.Open(error.iBoardNo, 7);
    EXPECT_EQ(link.aDiagnostics,
              std::vector<std::string>{Replaced(Replaced(error.strLine, "{node}", strNode), "{config}", strConfig)});
}

const std::string kBoard0 = "board \"GPIB0\" not found: ibfind ended with EDVR, system error";
const std::string kLoad = "load the kernel module of your board's driver (sudo modprobe with the name linux-gpib's "
                          "documentation gives for the board), which brings gpib_common with it, then run sudo "
                          "gpib_config --minor ";
const std::string kNoNode = ": there is no {node} (ENOENT, No such file or directory): the device nodes come with "
                            "linux-gpib's kernel module gpib_common, which is not loaded; "
                            + kLoad + "0";
const std::string kNoBuiltInFile = "{config}, the library's built-in path (IB_CONFIG is not set), which does not "
                                   "exist; create {config} with an interface section that starts with minor = 0 and "
                                   "is named \"GPIB0\", or point IB_CONFIG at one";

INSTANTIATE_TEST_SUITE_P(
    ErrorNumbers, SystemErrorDiagnostic,
    testing::Values(
        SystemErrorCase{"NoNode", 0, false, EBADF, Node::None, Configuration::Readable, kBoard0 + kNoNode},
        SystemErrorCase{"NodeWithoutDriver", 2, false, EBADF, Node::NoDriver, Configuration::Readable,
                        "board \"GPIB2\" not found: ibfind ended with EDVR, system error: no driver answers {node} "
                        "(ENXIO, No such device or address): linux-gpib's kernel module gpib_common is not loaded; "
                            + kLoad + "2"},
        SystemErrorCase{"PlainFileAsNode", 0, false, ENOTTY, Node::PlainFile, Configuration::Readable,
                        kBoard0
                            + " ENOTTY, Inappropriate ioctl for device: {node} is a plain file, not a device node; "
                              "remove it (sudo rm {node}), then "
                            + kLoad + "0"},
        SystemErrorCase{"NoNodeNamedByItsNumber", 0, false, ENOENT, Node::None, Configuration::Readable,
                        kBoard0 + " ENOENT, No such file or directory" + kNoNode},
        SystemErrorCase{"NoConfigurationFile", 0, false, ENOENT, Node::Device, Configuration::Missing,
                        kBoard0
                            + " ENOENT, No such file or directory: IB_CONFIG names {config}, which does not exist; "
                              "create {config} with an interface section that starts with minor = 0 and is named "
                              "\"GPIB0\", or point IB_CONFIG at yours"},
        SystemErrorCase{"NoBuiltInConfigurationFile", 0, false, ENOENT, Node::Device, Configuration::Unset,
                        kBoard0 + " ENOENT, No such file or directory: " + kNoBuiltInFile},
        SystemErrorCase{"NoBuiltInConfigurationFileAndNoNodeIsOneAnswer", 0, false, ENOENT, Node::None,
                        Configuration::Unset, kBoard0 + " ENOENT, No such file or directory: " + kNoBuiltInFile},
        SystemErrorCase{"OtherError", 0, false, EIO, Node::Device, Configuration::Readable,
                        kBoard0 + " EIO, Input/output error"},
        SystemErrorCase{"UnknownNumber", 0, false, 4095, Node::Device, Configuration::Readable,
                        kBoard0 + " number 4095"},
        SystemErrorCase{"DeviceOnANodeWithoutDriver", 0, true, ENXIO, Node::NoDriver, Configuration::Readable,
                        "device at address 7 of board 0 not opened: ibdev ended with EDVR, system error ENXIO, No such "
                        "device or address: no driver answers {node} (ENXIO, No such device or address): linux-gpib's "
                        "kernel module gpib_common is not loaded; "
                            + kLoad + "0"}),
    [](const testing::TestParamInfo<SystemErrorCase> &info) { return std::string(info.param.strName); });

// ---- What IB_CONFIG names ----------------------------------------------------------------------

// The library is not asked to read what is there but no regular file: linux-gpib's configuration
// scanner ends the process on a directory and waits for a writer on a FIFO.
struct ConfigurationCase
{
    const char *strName;
    const char *strEntry; // in the test's folder, or an absolute path, or ""; nullptr: IB_CONFIG not set
    bool bSearched;       // ibfind is called
    const char *strLine;  // {path} stands for the path
};

void PrintTo(const ConfigurationCase &configuration, std::ostream *pStream)
{
    *pStream << configuration.strName;
}

class ConfigurationPath : public testing::TestWithParam<ConfigurationCase>
{
public:
    ConfigurationPath()
    {
        char aTemplate[] = "/tmp/velk-ibconfig-XXXXXX";
        m_strFolder = mkdtemp(aTemplate);
        std::filesystem::create_directory(m_strFolder + "/conf.d");
        mkfifo((m_strFolder + "/fifo").c_str(), 0600);
        std::ofstream(m_strFolder + "/gpib.conf") << kGoodConfiguration;
        std::ofstream(m_strFolder + "/locked.conf") << kGoodConfiguration;
        chmod((m_strFolder + "/locked.conf").c_str(), 0);
    }
    ~ConfigurationPath() override
    {
        unsetenv("IB_CONFIG");
        std::filesystem::remove_all(m_strFolder);
    }
    ConfigurationPath(const ConfigurationPath &) = delete;
    ConfigurationPath &operator=(const ConfigurationPath &) = delete;

protected:
    static constexpr const char *kGoodConfiguration = "interface {\n  minor = 0\n  name = \"GPIB0\"\n}\n";

    std::string Path(const char *strEntry) const
    {
        return strEntry[0] == '/' || strEntry[0] == '\0' ? strEntry : m_strFolder + "/" + strEntry;
    }

private:
    std::string m_strFolder;
};

constexpr const char *kSearchedOnly = "board \"GPIB0\" not found: ibfind ended with EDVR, system error";

TEST_P(ConfigurationPath, ThatIsNoFileIsToldOnceAndNeverSearched)
{
    const ConfigurationCase &configuration = GetParam();
    std::string strLine = configuration.strLine;
    if (configuration.strEntry == nullptr) {
        unsetenv("IB_CONFIG");
    } else {
        const std::string strPath = Path(configuration.strEntry);
        setenv("IB_CONFIG", strPath.c_str(), 1);
        // Whoever may read every file reads the locked one too.
        if (std::string_view(configuration.strEntry) == "locked.conf" && access(strPath.c_str(), R_OK) == 0)
            strLine = kSearchedOnly;
        strLine = Replaced(strLine, "{path}", strPath);
    }
    Link link;
    link.gpib.bFindFails = true;
    link.gpib.iErr = Gpib::EDVR;
    EXPECT_EQ(link.Open(0, 7), GpibOpenOutcome::BoardNotFound);
    link.Open(0, 7);
    EXPECT_EQ(link.gpib.aLog, configuration.bSearched ? Tries(2, "ibfind(GPIB0)") : std::vector<std::string>{});
    EXPECT_EQ(link.aDiagnostics, std::vector<std::string>{strLine});
    EXPECT_EQ(link.Board(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    IbConfig, ConfigurationPath,
    testing::Values(
        ConfigurationCase{"Directory", "conf.d", false,
                          "board \"GPIB0\" not looked for: IB_CONFIG names {path}, which is a directory, not a "
                          "configuration file; point it at a gpib.conf or unset it"},
        ConfigurationCase{"Fifo", "fifo", false,
                          "board \"GPIB0\" not looked for: IB_CONFIG names {path}, which is a FIFO, not a "
                          "configuration file; point it at a gpib.conf or unset it"},
        ConfigurationCase{"Device", "/dev/null", false,
                          "board \"GPIB0\" not looked for: IB_CONFIG names {path}, which is a character device, not "
                          "a configuration file; point it at a gpib.conf or unset it"},
        ConfigurationCase{"File", "gpib.conf", true, kSearchedOnly},
        ConfigurationCase{"Missing", "missing.conf", true,
                          "board \"GPIB0\" not found: ibfind ended with EDVR, system error: IB_CONFIG names {path}, "
                          "which does not exist; create {path} with an interface section that starts with minor = 0 "
                          "and is named \"GPIB0\", or point IB_CONFIG at yours"},
        ConfigurationCase{"Unreadable", "locked.conf", true,
                          "board \"GPIB0\" not found: ibfind ended with EDVR, system error: IB_CONFIG names {path}, "
                          "which this user may not read (EACCES, Permission denied); let every user read it: sudo "
                          "chmod a+r {path}"},
        ConfigurationCase{"Empty", "", true,
                          "board \"GPIB0\" not found: ibfind ended with EDVR, system error: IB_CONFIG is set but "
                          "empty, and linux-gpib takes it as it stands: it opens a file of no name, which cannot be, "
                          "instead of its built-in one; unset IB_CONFIG (unset IB_CONFIG), or set it to the path of "
                          "your gpib.conf"},
        ConfigurationCase{"Unset", nullptr, true,
                          "board \"GPIB0\" not found: ibfind ended with EDVR, system error: "
                          "IB_CONFIG is not set, and the library's file names no built-in "
                          "path; point IB_CONFIG at your gpib.conf"}),
    [](const testing::TestParamInfo<ConfigurationCase> &info) { return std::string(info.param.strName); });

// ---- One program at a time per controller ----------------------------------------------------

class ClaimedAddress : public testing::TestWithParam<int16_t>
{
};

// Address 0 is a controller's like any other.
TEST_P(ClaimedAddress, AControllerThatAnotherProgramDrivesIsRefusedBeforeAnyDeviceCall)
{
    const int16_t iAddress = GetParam();
    const int16_t iOther = iAddress == 30 ? 29 : static_cast<int16_t>(iAddress + 1);
    char aTemplate[] = "/tmp/velk-claims-XXXXXX";
    const std::string strClaims = mkdtemp(aTemplate);
    Link holder;
    holder.gpib.strClaims = strClaims;
    holder.gpib.iListenerFromTry = 1;
    ASSERT_EQ(holder.Open(0, iAddress), GpibOpenOutcome::Connected);

    Link other;
    other.gpib.strClaims = strClaims;
    other.gpib.iListenerFromTry = 1;
    EXPECT_EQ(other.Open(0, iAddress), GpibOpenOutcome::ConnectionError);
    EXPECT_EQ(other.gpib.aLog, (std::vector<std::string>{"ibfind(GPIB0)", "ibconfig(16,7,0)"}));
    EXPECT_EQ(other.Device(), 0);
    const std::string strHolder =
        std::string(program_invocation_short_name) + " (process " + std::to_string(getpid()) + ")";
    EXPECT_EQ(other.link.ClaimRefusal(), strHolder + " drives it");
    ASSERT_EQ(other.aDiagnostics.size(), 1u);
    EXPECT_EQ(other.aDiagnostics.front(), "device at address " + std::to_string(iAddress) + " of board 0 not opened: "
                                              + strHolder + " drives it; one program at a time drives a controller");
    EXPECT_EQ(other.Open(0, iOther), GpibOpenOutcome::Connected) << "another address is another controller";

    // Closing lets it go; so does a failed open of the holder's.
    holder.Close();
    EXPECT_EQ(other.Open(0, iAddress), GpibOpenOutcome::Connected);
    EXPECT_TRUE(other.link.ClaimRefusal().empty());
    other.gpib.bDevFails = true;
    EXPECT_EQ(other.Open(0, iAddress), GpibOpenOutcome::ConnectionError);
    EXPECT_EQ(holder.Open(0, iAddress), GpibOpenOutcome::Connected);
    holder.Close();
    other.Close();
    std::filesystem::remove_all(strClaims);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ClaimedAddress, testing::Values(int16_t{0}, int16_t{7}, int16_t{30}));

} // namespace
