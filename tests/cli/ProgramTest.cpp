#include "ProgramProcess.h"
#include "TableSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// velkctl as a program, its GPIB library the project's stand-in with every call logged, started
// through its dynamic loader with the loader's cache left out: this machine's own libgpib.so.0
// (in /usr/local/lib after a build of linux-gpib from source) is never found, so the library is
// the one that the row puts on the library path, or none.

namespace {

using namespace std::chrono_literals;
using Kind = ProgramProcess::Outcome::Kind;
namespace fs = std::filesystem;

// The longest wait for a result, not a delay: waits return as soon as the result is there, so a
// generous value costs time only when a test fails.
constexpr auto kPatience = 15s;

// The program interpreter that velkctl names, from its ELF program headers.
std::string Interpreter(const std::string &strProgram)
{
    // The loader has to be started by its own path, because its options cannot be given when the
    // kernel starts it for the program. The structures read here are the 64-bit ones, so the
    // program must be a 64-bit ELF file.
    std::ifstream file(strProgram, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char *>(&header), sizeof header);
    // A file that cannot be opened leaves the header zeroed, so the loop does not run; a read that
    // fails later ends it through the stream's state.
    for (int i = 0; file && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        // Entry i lies i entry sizes after the start of the table: with the table at 64 and
        // entries of 56 bytes, entry 2 is at 64 + 2 * 56 = 176.
        file.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<Elf64_Off>(i) * header.e_phentsize));
        file.read(reinterpret_cast<char *>(&segment), sizeof segment);
        if (segment.p_type != PT_INTERP)
            continue;
        std::string strPath(segment.p_filesz, '\0');
        file.seekg(static_cast<std::streamoff>(segment.p_offset));
        file.read(strPath.data(), static_cast<std::streamsize>(strPath.size()));
        // The segment's size counts the terminating zero, which must not stay in the path:
        // "/lib64/ld-linux-x86-64.so.2" has 27 characters in a segment of 28 bytes.
        strPath.resize(strPath.find('\0') != std::string::npos ? strPath.find('\0') : strPath.size());
        return strPath;
    }
    // A statically linked program names no interpreter and ends up here, as does a file that could
    // not be read.
    return {};
}

// A folder of the test's own, gone with it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp replaces the six X's in the string's own buffer and creates the folder in one
        // step, so test processes that run side by side do not share one.
        std::string strTemplate = fs::temp_directory_path() / "velkctl-test-XXXXXX";
        m_strPath = mkdtemp(strTemplate.data()) != nullptr ? strTemplate : "";
    }
    ~ScratchFolder() { fs::remove_all(m_strPath); }
    // A copy would delete the folder while the other object still used it.
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::string Path(const std::string &strName) const { return m_strPath + "/" + strName; }
    std::string Write(const std::string &strName, const std::string &strText) const
    {
        // The stream is a temporary and closes at the end of this statement, so the text is
        // complete on disk before the path is returned. A folder within the name, as in
        // "lib/libgpib.so.0", must exist already.
        std::ofstream(Path(strName)) << strText;
        return Path(strName);
    }

private:
    std::string m_strPath;
};

// A file that does not exist gives an empty text, not an error.
std::string FileText(const std::string &strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines. The line counts that the
// tests check rely on this.
std::vector<std::string> Lines(const std::string &strText)
{
    std::vector<std::string> aLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);)
        aLines.push_back(strLine);
    return aLines;
}

// velkctl started with its library from strLibraryDir alone, the stand-in's calls logged and
// its standard error apart.
class Velkctl
{
public:
    Velkctl(const std::vector<std::string> &aArgs, const std::string &strLibraryDir,
            ProgramProcess::Environment aEnvironment = {})
        : m_strLog(m_scratch.Path("calls.log")), m_strError(m_scratch.Path("stderr"))
    {
        // The loader's options come first, then the program, then the program's own arguments, as
        // in: loader --inhibit-cache --library-path DIR velkctl probe. Words after the program's
        // path are no longer read as options of the loader.
        std::vector<std::string> aLoaderArgs = {"--inhibit-cache", "--library-path", strLibraryDir, VELKCTL};
        aLoaderArgs.insert(aLoaderArgs.end(), aArgs.begin(), aArgs.end());
        aEnvironment.emplace_back("VELK_STANDIN_LOG", m_strLog);
        // Standard error goes to a file of its own, so that Output can be compared exactly without
        // messages mixed in. Close-on-exec keeps this extra descriptor from staying open in the
        // started program.
        const int iError = open(m_strError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Built here and not in the initialiser list, because the arguments, the environment and
        // the descriptor must be ready first. The optional leaves the member empty until then.
        m_program.emplace(Interpreter(VELKCTL), aLoaderArgs, aEnvironment, iError);
        // The child has been started with the descriptor by now, so this process can let go of its
        // own.
        close(iError);
    }

    ProgramProcess &Program() { return *m_program; }
    std::string Output() const { return m_program->Output(); }
    std::string Error() const { return FileText(m_strError); }
    std::vector<std::string> Log() const { return FileLines(m_strLog); }

    // Waits for a line written to the device that ends with strEnd; its place in the log.
    std::optional<size_t> AwaitWrite(const std::string &strEnd)
    {
        return AwaitLoggedWrite(m_strLog, 0, strEnd, kPatience);
    }

private:
    // The order of the members matters. The two paths are made from the folder, so it must be
    // initialised before them; destruction runs the other way, so the process object goes before
    // the folder with its files is removed.
    ScratchFolder m_scratch;
    const std::string m_strLog;
    const std::string m_strError;
    std::optional<ProgramProcess> m_program;
};

// The folders the loader searches without its cache, from its own help.
std::vector<std::string> SystemSearchFolders()
{
    ProgramProcess loader(Interpreter(VELKCTL), {"--help"}, {});
    loader.Wait(kPatience);
    std::vector<std::string> aFolders;
    for (const std::string &strLine : Lines(loader.Output())) {
        // A line such as "  /usr/lib (system search path)" gives "/usr/lib": the text from the
        // first non-blank character up to the marker. Lines without the marker are passed over, so
        // a loader that prints none gives an empty list.
        const size_t iEnd = strLine.find(" (system search path)");
        if (iEnd != std::string::npos)
            aFolders.push_back(strLine.substr(strLine.find_first_not_of(' '), iEnd - strLine.find_first_not_of(' ')));
    }
    return aFolders;
}

// The base of all the fixtures here. An IB_CONFIG set in the shell that runs the tests could
// otherwise reach velkctl and decide the configuration step.
class ProgramTest : public testing::Test
{
protected:
    // Each row names IB_CONFIG itself, or leaves it unset.
    void SetUp() override { unsetenv("IB_CONFIG"); }
};

// -- probe ------------------------------------------------------------------------------------

enum class Library { StandIn, None, NoLibrary, LacksACall };
enum class Configuration { Good, Missing, TemplatesName, DeviceNamedAsTheBoard, BuiltIn };

// One situation and the report it must give. The exit status tells the kind of failure: in the
// table 3 goes with the library, 4 with the configuration, 5 with the board, 7 with the listener
// and 8 with the status query.
struct ProbeCase
{
    const char *strName;
    Library eLibrary;
    const char *strSetup;
    Configuration eConfiguration;
    int iStatus;
    const char *strStep;  // the step that fails, or the last one when all pass
    const char *strFound; // in that step's line
    const char *strFix;   // in the fix line; nullptr when every step passed
};

// GoogleTest finds this overload by the row's type and shows the name on a failure; without it the
// row would be printed as raw bytes.
void PrintTo(const ProbeCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

// In the order in which velkctl reports them. The test derives a step's line and the length of the
// whole report from its place here, so a new step belongs at its place in the sequence.
constexpr std::array<const char *, 7> kSteps = {"library",  "configuration", "board",   "device",
                                                "listener", "status",        "position"};

class Probe : public ProgramTest, public testing::WithParamInterface<ProbeCase>
{
};

TEST_P(Probe, TellsEachStepAndStopsAtTheFirstFailureWithItsFix)
{
    const ProbeCase &row = GetParam();
    if (row.eLibrary == Library::None) {
        for (const std::string &strFolder : SystemSearchFolders())
            if (fs::exists(strFolder + "/libgpib.so.0"))
                GTEST_SKIP() << strFolder << " holds a libgpib.so.0, which the loader finds without its cache";
    }
    const ScratchFolder folder;
    std::string strLibraryDir = VELK_STANDIN_DIR;
    if (row.eLibrary != Library::StandIn) {
        strLibraryDir = folder.Path("lib");
        fs::create_directory(strLibraryDir);
    }
    if (row.eLibrary == Library::NoLibrary)
        folder.Write("lib/libgpib.so.0", std::string(200, 'x') + ": no shared object, only its name\n");
    if (row.eLibrary == Library::LacksACall)
        fs::create_symlink(FAKEGPIB_NOIBWAIT, folder.Path("lib/libgpib.so.0"));

    ProgramProcess::Environment aEnvironment = {{"VELK_STANDIN_SETUP", row.strSetup}};
    switch (row.eConfiguration) {
    case Configuration::Good:
        aEnvironment.emplace_back("IB_CONFIG",
                                  folder.Write("gpib.conf", "interface {\n  minor = 0\n  name = \"GPIB0\"\n"
                                                            "  master = yes\n}\n"));
        break;
    case Configuration::Missing:
        aEnvironment.emplace_back("IB_CONFIG", folder.Path("missing.conf"));
        break;
    case Configuration::TemplatesName:
        aEnvironment.emplace_back("IB_CONFIG",
                                  folder.Write("gpib.conf", "interface {\n  minor = 0\n  name = \"violet\"\n}\n"));
        break;
    case Configuration::DeviceNamedAsTheBoard:
        aEnvironment.emplace_back("IB_CONFIG", folder.Write("gpib.conf", "device {\n  minor = 0\n  name = \"GPIB0\"\n"
                                                                         "  pad = 7\n}\ninterface {\n  minor = 0\n"
                                                                         "  name = \"violet\"\n}\n"));
        break;
    case Configuration::BuiltIn:
        break;
    }

    Velkctl velkctl({"probe"}, strLibraryDir, aEnvironment);
    EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, row.iStatus}))
        << velkctl.Error();
    const std::vector<std::string> aLines = Lines(velkctl.Output());
    ASSERT_GE(aLines.size(), 2u) << velkctl.Output();
    EXPECT_EQ(aLines.front(), "probe: board 0, address 7, axis 1");
    const size_t iStep =
        static_cast<size_t>(std::find(kSteps.begin(), kSteps.end(), std::string(row.strStep)) - kSteps.begin());
    ASSERT_EQ(aLines.size(), iStep + 3) << velkctl.Output();
    for (size_t i = 0; i <= iStep; ++i) {
        std::string strLabel = std::string(kSteps[i]) + ":";
        strLabel.resize(15, ' ');
        EXPECT_TRUE(aLines[i + 1].starts_with(strLabel)) << aLines[i + 1];
        EXPECT_EQ(aLines[i + 1].find("FAILED"), i == iStep && row.strFix ? strLabel.size() : std::string::npos)
            << aLines[i + 1];
    }
    EXPECT_NE(aLines[iStep + 1].find(row.strFound), std::string::npos) << aLines[iStep + 1];
    if (row.strFix != nullptr) {
        EXPECT_TRUE(aLines.back().starts_with("fix:           ")) << aLines.back();
        EXPECT_NE(aLines.back().find(row.strFix), std::string::npos) << aLines.back();
    } else {
        EXPECT_EQ(aLines.back(), "probe: every step passed");
    }

    // Nothing but the two queries goes out, and nothing before a listener answered.
    bool bListenerAsked = false;
    for (const std::string &strCall : velkctl.Log()) {
        bListenerAsked = bListenerAsked || strCall.starts_with("ibln ");
        if (strCall.starts_with("ibwrt ")) {
            EXPECT_TRUE(bListenerAsked) << strCall;
            EXPECT_TRUE(strCall.ends_with(" %A1") || strCall.ends_with(" ?A1")) << strCall;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Situations, Probe,
    testing::Values(
        ProbeCase{"NoLibrary", Library::None, "controller", Configuration::Good, 3, "library",
                  "cannot load the GPIB library: libgpib.so.0: cannot open shared object file", "sudo ldconfig"},
        ProbeCase{"BrokenLibrary", Library::NoLibrary, "controller", Configuration::Good, 3, "library",
                  "/lib/libgpib.so.0: invalid ELF header", "/lib/libgpib.so.0 is no library for this machine"},
        ProbeCase{"LibraryWithoutACall", Library::LacksACall, "controller", Configuration::Good, 3, "library",
                  "the GPIB library libgpib.so.0 is not usable: it has no ibwait", "reinstall linux-gpib"},
        ProbeCase{"NoConfiguration", Library::StandIn, "controller", Configuration::Missing, 4, "configuration",
                  "/missing.conf, which does not exist",
                  "with an interface section that starts with minor = 0 and is named \"GPIB0\""},
        ProbeCase{"TheTemplatesName", Library::StandIn, "controller", Configuration::TemplatesName, 4, "configuration",
                  "no interface is named \"GPIB0\" (its interfaces: \"violet\")",
                  "name the interface section of board 0 \"GPIB0\", with minor = 0"},
        ProbeCase{"ADeviceNamedAsTheBoard", Library::StandIn, "controller", Configuration::DeviceNamedAsTheBoard, 4,
                  "configuration",
                  "the first section named \"GPIB0\", on line 1, is a device section, not an interface",
                  "name the interface section of board 0 \"GPIB0\", and give the device section another name"},
        ProbeCase{"NoBoard", Library::StandIn, "no-board", Configuration::Good, 5, "board",
                  "GPIB board is not found. (board \"GPIB0\" not found: ibfind ended with ENEB",
                  "sudo gpib_config --minor 0"},
        ProbeCase{"NoDeviceNode", Library::StandIn, "no-node", Configuration::Good, 5, "board",
                  "ibfind ended with EDVR, system error ENOENT", "gpib_config --minor 0"},
        ProbeCase{"NoListener", Library::StandIn, "no-listener", Configuration::Good, 7, "listener",
                  "The device is not found. (no listener at address 7 of board 0 after 10 tries)",
                  "set it to address 7"},
        ProbeCase{"SilentController", Library::StandIn, "silent", Configuration::Good, 8, "status",
                  "GPIB receiving error has occurred. (exchange with the device at address 7 of board 0 failed: "
                  "ibrd ended with EABO",
                  "set the controller's delimiter to LF"},
        ProbeCase{"NoStage", Library::StandIn, "no-stage", Configuration::Good, 8, "status",
                  "The stage has not been connected. (axis 1, status byte 0x18: home no, CW limit yes, CCW limit yes)",
                  "or give the axis it is on with --axis"},
        ProbeCase{"GoodController", Library::StandIn, "controller", Configuration::Good, 0, "position", "0 (axis 1)",
                  nullptr},
        ProbeCase{"GoodControllerOnTheBuiltInPath", Library::StandIn, "controller", Configuration::BuiltIn, 0,
                  "position", "0 (axis 1)", nullptr}),
    [](const testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.strName); });

// Compares two report lines in full where the table looks for fragments. It relies on the fixture
// having unset IB_CONFIG, since the second text says that the variable is not set.
TEST_F(ProgramTest, ProbeNamesTheLibraryFileAndTheBuiltInConfiguration)
{
    Velkctl velkctl({"probe"}, VELK_STANDIN_DIR);
    EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
    const std::vector<std::string> aLines = Lines(velkctl.Output());
    ASSERT_GE(aLines.size(), 3u);
    // VELK_STANDIN_DIR is a string literal, joined with its neighbours at compile time; as a
    // variable it would not compile here.
    EXPECT_EQ(aLines[1], "library:       libgpib.so.0, loaded from " VELK_STANDIN_DIR "/libgpib.so.0");
    EXPECT_EQ(aLines[2], "configuration: " VELK_STANDIN_DIR "/gpib.conf, the library's built-in path (IB_CONFIG is "
                         "not set): names the interface \"GPIB0\", minor = 0");
}

// -- refusals ---------------------------------------------------------------------------------

struct RefusalCase
{
    std::vector<std::string> aArgs;
    const char *strError;
};

// Quotes around each argument show where it ends, so that the single argument '1 2' cannot be
// taken for two.
void PrintTo(const RefusalCase &row, std::ostream *pStream)
{
    for (const std::string &strArg : row.aArgs)
        *pStream << "'" << strArg << "' ";
}

class Refusal : public ProgramTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusal, SaysWhyOnStandardErrorExits2AndCallsNothing)
{
    Velkctl velkctl(GetParam().aArgs, VELK_STANDIN_DIR);
    EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 2}));
    // The whole of standard error is compared, so a second message or a missing hint fails the
    // test too.
    EXPECT_EQ(velkctl.Error(),
              std::string("velkctl: ") + GetParam().strError + "\nTry 'velkctl --help' for more information.\n");
    EXPECT_EQ(velkctl.Output(), "");
    // The first line is asked for only when the check fails, which is when the log has one; on an
    // empty log the message is not evaluated.
    EXPECT_TRUE(velkctl.Log().empty()) << velkctl.Log().front();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Refusal,
    testing::Values(
        RefusalCase{{}, "no command given"}, RefusalCase{{"jog", "+"}, "unknown command \"jog\""},
        RefusalCase{{"status", "--bord", "1"}, "unknown option \"--bord\""},
        RefusalCase{{"-x"}, "unknown option \"-x\""},
        RefusalCase{{"status", "--board", "x"}, "--board takes a board number from 0 to 15, not \"x\""},
        RefusalCase{{"status", "--board=16"}, "--board takes a board number from 0 to 15, not \"16\""},
        RefusalCase{{"status", "--address", "31"}, "--address takes a GPIB primary address from 0 to 30, not \"31\""},
        RefusalCase{{"status", "--address", "-1"}, "--address takes a GPIB primary address from 0 to 30, not \"-1\""},
        RefusalCase{{"status", "--axis", "3"}, "--axis takes 1 or 2, not \"3\""},
        RefusalCase{{"status", "--axis", "1x"}, "--axis takes 1 or 2, not \"1x\""},
        RefusalCase{{"status", "--axis", "1 2"}, "--axis takes 1 or 2, not \"1 2\""},
        RefusalCase{{"move"}, "move needs --steps N, the pulses to move, minus for the CCW direction"},
        RefusalCase{{"move", "--steps", "1.5"},
                    "Input of the movement amount is erroneous. (--steps takes -9999999 "
                    "to 9999999 pulses, not \"1.5\")"},
        RefusalCase{{"move", "--steps", "10000000"},
                    "Input of the movement amount is erroneous. (--steps takes "
                    "-9999999 to 9999999 pulses, not \"10000000\")"},
        RefusalCase{{"move", "--steps", "100", "--initial", "1000"},
                    "Input of the initial speed is erroneous. (--initial takes 0 to 999 pps, not \"1000\")"},
        RefusalCase{{"move", "--steps", "100", "--rate", "-1"},
                    "Input of the acceleration/deceleration rate is "
                    "erroneous. (--rate takes 0 to 999 ms per 1000 pps, "
                    "not \"-1\")"},
        RefusalCase{{"home", "--speed", "0"},
                    "Input of the driving speed is erroneous. (--speed takes 1 to 16000 pps, not \"0\")"},
        RefusalCase{{"home", "--speed", "1e3"},
                    "Input of the driving speed is erroneous. (--speed takes 1 to 16000 pps, not \"1e3\")"},
        RefusalCase{{"move", "--speed", "20000", "--steps", "x", "--initial", "5000"},
                    "Input of the initial speed is erroneous. (--initial takes 0 to 999 pps, not \"5000\")"},
        RefusalCase{{"preset", "10000000"},
                    "The value is improper to the position input. (preset takes -9999999 to "
                    "9999999, not \"10000000\")"},
        RefusalCase{{"preset", "12abc"},
                    "The value is improper to the position input. (preset takes -9999999 to 9999999, not \"12abc\")"},
        RefusalCase{{"preset"}, "preset needs the position to preset the counter to, as in: velkctl preset 0"},
        RefusalCase{{"status", "extra"}, "unexpected argument \"extra\""},
        RefusalCase{{"move", "--steps", "5", "--", "--wait"}, "unexpected argument \"--wait\""},
        RefusalCase{{"status", "--steps", "5"}, "--steps goes with move, not with status"},
        RefusalCase{{"stop", "--wait"}, "--wait goes with move and home, not with stop"},
        RefusalCase{{"preset", "5", "--json"}, "--json goes with status, position, move and home, not with preset"},
        RefusalCase{{"status", "--board"}, "--board needs a value"},
        RefusalCase{{"status", "--json=yes"}, "--json takes no value"}));

// -- signals during a wait ----------------------------------------------------------------------

struct SignalCase
{
    int iSignal;
    ProgramProcess::Outcome outcome; // how the program ends, or stops
};

void PrintTo(const SignalCase &row, std::ostream *pStream)
{
    *pStream << SignalName(row.iSignal);
}

class SignalDuringTheWait : public ProgramTest, public testing::WithParamInterface<SignalCase>
{
protected:
    // A crash must leave no core file behind.
    void SetUp() override
    {
        // This override replaces the base's, so the base has to be called or IB_CONFIG would stay
        // set.
        ProgramTest::SetUp();
        // The child inherits the limit. Because the hard limit drops to 0 as well, an ordinary
        // user cannot raise it again, and it holds for the rest of this test process.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
};

// The descriptor a logged call was made on: "ibwrt 17 E" gives "17".
std::string DescriptorOf(const std::string &strLine)
{
    // In "ibwrt 17 E" the number starts at 6 and the next blank is at 8, so two characters are
    // taken. In "ibonl 17" there is no second blank, and the length becomes so large that substr
    // takes the rest of the line.
    const size_t iStart = strLine.find(' ') + 1;
    return strLine.substr(iStart, strLine.find(' ', iStart) - iStart);
}

// After the stop line: status queries until the axis stands, the position query, then the device
// and the board offline.
bool OnlyTheLookAtRest(const std::vector<std::string> &aCalls, const std::string &strDevice,
                       const std::string &strBoard)
{
    size_t i = 0;
    while (i + 1 < aCalls.size() && aCalls[i] == "ibwrt " + strDevice + " %A1" && aCalls[i + 1] == "ibrd " + strDevice)
        i += 2;
    return i > 0
           && std::vector<std::string>(aCalls.begin() + static_cast<ptrdiff_t>(i), aCalls.end())
                  == std::vector<std::string>{"ibwrt " + strDevice + " ?A1", "ibrd " + strDevice, "ibonl " + strDevice,
                                              "ibonl " + strBoard};
}

TEST_P(SignalDuringTheWait, SendsTheStopLineBeforeTheLinkGoesOfflineOrTheProgramStops)
{
    const SignalCase &row = GetParam();
    Velkctl velkctl({"move", "--steps", "50000", "--wait"}, VELK_STANDIN_DIR);
    const std::optional<size_t> iDrive = velkctl.AwaitWrite("A1L100R200F1000P50000UG");
    ASSERT_TRUE(iDrive) << velkctl.Error();
    // Into the wait's passes.
    std::this_thread::sleep_for(150ms);
    velkctl.Program().Signal(row.iSignal);
    EXPECT_EQ(velkctl.Program().Wait(kPatience), row.outcome) << velkctl.Error();

    std::vector<std::string> aLog = velkctl.Log();
    const std::string strDevice = DescriptorOf(aLog[*iDrive]);
    const auto itBoard = std::find_if(aLog.begin(), aLog.end(),
                                      [](const std::string &strCall) { return strCall.starts_with("ibconfig "); });
    ASSERT_NE(itBoard, aLog.end());
    const std::string strBoard = DescriptorOf(*itBoard);
    const std::vector<std::string> aAfterDrive(aLog.begin() + static_cast<ptrdiff_t>(*iDrive) + 1, aLog.end());
    ASSERT_FALSE(aAfterDrive.empty());
    EXPECT_EQ(aAfterDrive.front(), "ibwrt " + strDevice + " E");
    if (row.outcome.eKind == Kind::Stopped) {
        EXPECT_EQ(aAfterDrive.size(), 1u) << "calls after the stop line, before the program stopped";
        velkctl.Program().Signal(SIGCONT);
        EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 128 + row.iSignal}));
    }
    if (row.outcome.eKind != Kind::Killed) {
        aLog = velkctl.Log();
        const std::vector<std::string> aLater(aLog.begin() + static_cast<ptrdiff_t>(*iDrive) + 2, aLog.end());
        EXPECT_TRUE(OnlyTheLookAtRest(aLater, strDevice, strBoard))
            << testing::PrintToString(aLater) << ": where the stage came to rest, and nothing that moves it";
        EXPECT_NE(velkctl.Output().find("status:   Stoppage\nswitches: "), std::string::npos) << velkctl.Output();
        EXPECT_NE(velkctl.Output().find("position: "), std::string::npos) << velkctl.Output();
        EXPECT_NE(velkctl.Error().find("velkctl: SIG" + SignalName(row.iSignal)
                                       + ": the stop line went out before the end of the move"),
                  std::string::npos)
            << velkctl.Error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalDuringTheWait,
    testing::Values(SignalCase{SIGINT, {Kind::Exited, 130}}, SignalCase{SIGTERM, {Kind::Exited, 143}},
                    SignalCase{SIGHUP, {Kind::Exited, 129}}, SignalCase{SIGQUIT, {Kind::Exited, 131}},
                    SignalCase{SIGRTMAX, {Kind::Exited, 128 + SIGRTMAX}}, SignalCase{SIGTSTP, {Kind::Stopped, SIGSTOP}},
                    SignalCase{SIGSEGV, {Kind::Killed, SIGSEGV}}),
    [](const testing::TestParamInfo<SignalCase> &info) { return SignalName(info.param.iSignal); });

// The session leader's part of fg, from its SIGUSR1 handler: the terminal to velkctl's group, and
// SIGCONT.
volatile sig_atomic_t g_iLeadersTerminal = -1;
volatile sig_atomic_t g_iLeadersJob = 0;

void BringToTheForeground(int)
{
    tcsetpgrp(g_iLeadersTerminal, g_iLeadersJob);
    kill(g_iLeadersJob, SIGCONT);
}

// velkctl started as a shell starts `velkctl ... &` on a terminal set to tostop: a pseudo-terminal
// as the controlling terminal of a session of its own, whose leader stays in the foreground and
// reports each stop and end of velkctl, which runs in a process group of its own, the background,
// until the leader brings it to the foreground as fg does.
class BackgroundJob
{
public:
    explicit BackgroundJob(const std::vector<std::string> &aArgs) : m_strLog(m_scratch.Path("calls.log"))
    {
        m_iTerminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_iTerminal < 0 || grantpt(m_iTerminal) != 0 || unlockpt(m_iTerminal) != 0
            || pipe2(m_aReports, O_CLOEXEC) != 0)
            return;
        const std::string strTerminal = ptsname(m_iTerminal);
        std::vector<std::string> aWords = {Interpreter(VELKCTL), "--inhibit-cache", "--library-path", VELK_STANDIN_DIR,
                                           VELKCTL};
        aWords.insert(aWords.end(), aArgs.begin(), aArgs.end());
        m_iLeader = fork();
        if (m_iLeader == 0)
            Lead(strTerminal, aWords);
        close(m_aReports[1]);
        m_aReports[1] = -1;
        if (read(m_aReports[0], &m_iPid, sizeof m_iPid) != static_cast<ssize_t>(sizeof m_iPid))
            m_iPid = 0;
    }

    ~BackgroundJob()
    {
        if (m_iPid > 0)
            kill(m_iPid, SIGKILL);
        if (m_iLeader > 0) {
            kill(m_iLeader, SIGKILL);
            waitpid(m_iLeader, nullptr, 0);
        }
        for (const int iFile : {m_iTerminal, m_aReports[0]})
            if (iFile >= 0)
                close(iFile);
    }

    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    pid_t Pid() const { return m_iPid; }
    std::vector<std::string> Log() const { return FileLines(m_strLog); }
    // fg: the terminal's foreground is velkctl's, which gets SIGCONT.
    void Foreground() const { kill(m_iLeader, SIGUSR1); }

    // How velkctl stopped or ended next; Running when it did neither within tLimit.
    ProgramProcess::Outcome Next(std::chrono::milliseconds tLimit)
    {
        pollfd report{m_aReports[0], POLLIN, 0};
        ProgramProcess::Outcome outcome;
        if (poll(&report, 1, static_cast<int>(tLimit.count())) == 1
            && read(m_aReports[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome))
            return outcome;
        return {};
    }

    // What reached the terminal so far.
    std::string Terminal()
    {
        std::string strText;
        pollfd terminal{m_iTerminal, POLLIN, 0};
        char aBuffer[4096];
        while (poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLIN) != 0) {
            const ssize_t iRead = read(m_iTerminal, aBuffer, sizeof aBuffer);
            if (iRead <= 0)
                break;
            strText.append(aBuffer, static_cast<size_t>(iRead));
        }
        return strText;
    }

    std::optional<size_t> AwaitWrite(const std::string &strEnd) const
    {
        return AwaitLoggedWrite(m_strLog, 0, strEnd, kPatience);
    }

private:
    // The session's leader, in the forked child: never returns.
    [[noreturn]] void Lead(const std::string &strTerminal, std::vector<std::string> &aWords)
    {
        setsid();
        const int iTerminal = open(strTerminal.c_str(), O_RDWR);
        termios modes{};
        if (iTerminal < 0 || ioctl(iTerminal, TIOCSCTTY, 0) != 0 || tcgetattr(iTerminal, &modes) != 0)
            _exit(127);
        modes.c_lflag |= TOSTOP;
        tcsetattr(iTerminal, TCSANOW, &modes);
        setenv("VELK_STANDIN_LOG", m_strLog.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, iTerminal, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, iTerminal, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t setNone;
        sigemptyset(&setNone);
        sigset_t setAll;
        sigfillset(&setAll);
        posix_spawnattr_setsigmask(&attributes, &setNone);
        posix_spawnattr_setsigdefault(&attributes, &setAll);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        std::vector<char *> aArgv;
        aArgv.reserve(aWords.size() + 1);
        for (std::string &strWord : aWords)
            aArgv.push_back(strWord.data());
        aArgv.push_back(nullptr);
        pid_t iPid = 0;
        if (posix_spawn(&iPid, aArgv.front(), &actions, &attributes, aArgv.data(), environ) != 0)
            _exit(127);
        g_iLeadersTerminal = iTerminal;
        g_iLeadersJob = iPid;
        // The leader stays in the foreground, where tcsetpgrp raises no SIGTTOU.
        struct sigaction foreground = {};
        foreground.sa_handler = &BringToTheForeground;
        sigemptyset(&foreground.sa_mask);
        sigaction(SIGUSR1, &foreground, nullptr);
        if (write(m_aReports[1], &iPid, sizeof iPid) != static_cast<ssize_t>(sizeof iPid))
            _exit(1);
        for (;;) {
            int iStatus = 0;
            const pid_t iChanged = waitpid(iPid, &iStatus, WUNTRACED);
            if (iChanged < 0 && errno == EINTR)
                continue;
            if (iChanged != iPid)
                _exit(1);
            ProgramProcess::Outcome outcome{Kind::Exited, 0};
            if (WIFSTOPPED(iStatus))
                outcome = {Kind::Stopped, WSTOPSIG(iStatus)};
            else if (WIFSIGNALED(iStatus))
                outcome = {Kind::Killed, WTERMSIG(iStatus)};
            else
                outcome.iValue = WEXITSTATUS(iStatus);
            if (write(m_aReports[1], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)
                || outcome.eKind != Kind::Stopped)
                _exit(0);
        }
    }

    ScratchFolder m_scratch;
    const std::string m_strLog;
    int m_iTerminal = -1;
    int m_aReports[2] = {-1, -1};
    pid_t m_iLeader = 0;
    pid_t m_iPid = 0;
};

// A background velkctl on a terminal set to tostop, as a shell's job: SIGTTOU stops the drive and
// suspends velkctl. After SIGCONT alone (bg) it wants the terminal for its message while the stage
// still slows down, and stops again, as the terminal's SIGTTOU asks; a write restarted after that
// signal would raise it for ever instead. After fg it goes on, looks at where the stage came to
// rest, prints it and ends as the signal says. The ramp is slow: the stage slows down for a second
// and a half after the stop line.
TEST_F(ProgramTest, InTheBackgroundSigttouSendsTheStopLineSuspendsAndGoesOnAfterFg)
{
    BackgroundJob job({"move", "--steps", "50000", "--wait", "--speed", "16000", "--rate", "999"});
    ASSERT_GT(job.Pid(), 0);
    const std::optional<size_t> iDrive = job.AwaitWrite("A1L100R999F16000P50000UG");
    ASSERT_TRUE(iDrive);
    std::this_thread::sleep_for(1500ms);
    kill(job.Pid(), SIGTTOU);
    EXPECT_EQ(job.Next(kPatience), (ProgramProcess::Outcome{Kind::Stopped, SIGSTOP}));
    std::vector<std::string> aLog = job.Log();
    const std::string strDevice = DescriptorOf(aLog[*iDrive]);
    EXPECT_EQ(std::vector<std::string>(aLog.begin() + static_cast<ptrdiff_t>(*iDrive) + 1, aLog.end()),
              (std::vector<std::string>{"ibwrt " + strDevice + " E"}));

    kill(job.Pid(), SIGCONT);
    EXPECT_EQ(job.Next(kPatience), (ProgramProcess::Outcome{Kind::Stopped, SIGSTOP})) << "in the background";

    job.Foreground();
    EXPECT_EQ(job.Next(kPatience), (ProgramProcess::Outcome{Kind::Exited, 128 + SIGTTOU}));
    aLog = job.Log();
    ASSERT_GE(aLog.size(), *iDrive + 2);
    const std::vector<std::string> aLater(aLog.begin() + static_cast<ptrdiff_t>(*iDrive) + 2, aLog.end());
    const auto itBoard = std::find_if(aLog.begin(), aLog.end(),
                                      [](const std::string &strCall) { return strCall.starts_with("ibconfig "); });
    ASSERT_NE(itBoard, aLog.end());
    EXPECT_TRUE(OnlyTheLookAtRest(aLater, strDevice, DescriptorOf(*itBoard)))
        << testing::PrintToString(aLater) << ": where the stage came to rest, and nothing that moves it";
    const std::string strTerminal = job.Terminal();
    EXPECT_NE(strTerminal.find("status:   Stoppage\r\n"), std::string::npos) << strTerminal;
}

// -- a drive line whose write fails -------------------------------------------------------------

class FailedDrive : public ProgramTest, public testing::WithParamInterface<std::vector<std::string>>
{
};

// The controller may have taken the line that the library says it did not send.
TEST_P(FailedDrive, IsFollowedByTheStopLine)
{
    Velkctl velkctl(GetParam(), VELK_STANDIN_DIR, {{"VELK_STANDIN_SETUP", "drive-write-fails"}});
    EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 1}));
    EXPECT_NE(velkctl.Error().find("velkctl: GPIB transmission error has occurred."), std::string::npos)
        << velkctl.Error();
    std::vector<std::string> aWrites;
    for (const std::string &strCall : velkctl.Log())
        if (strCall.starts_with("ibwrt "))
            aWrites.push_back(strCall.substr(strCall.find(' ', 6) + 1));
    ASSERT_GE(aWrites.size(), 2u);
    EXPECT_TRUE(aWrites[aWrites.size() - 2].ends_with("G") || aWrites[aWrites.size() - 2].ends_with("O"))
        << aWrites[aWrites.size() - 2];
    EXPECT_EQ(aWrites.back(), "E");
}

// A crash while the drive line is being written: the controller may already have taken it.
TEST_P(FailedDrive, ACrashDuringItsWriteStillSendsTheStopLine)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Velkctl velkctl(GetParam(), VELK_STANDIN_DIR, {{"VELK_STANDIN_SETUP", "crash-in-drive"}});
    EXPECT_EQ(velkctl.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Killed, SIGSEGV}));
    const std::vector<std::string> aLog = velkctl.Log();
    ASSERT_GE(aLog.size(), 2u);
    EXPECT_TRUE(aLog[aLog.size() - 2].ends_with("G") || aLog[aLog.size() - 2].ends_with("O")) << aLog[aLog.size() - 2];
    EXPECT_TRUE(aLog.back().ends_with(" E")) << aLog.back();
}

INSTANTIATE_TEST_SUITE_P(Commands, FailedDrive,
                         testing::Values(std::vector<std::string>{"move", "--steps", "500"},
                                         std::vector<std::string>{"move", "--steps=-500", "--wait"},
                                         std::vector<std::string>{"home", "--wait"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                             return info.param.front() + (info.param.back() == "--wait" ? "Wait" : "");
                         });

// -- the simulated controller, and what a terminal asks first -----------------------------------

TEST_F(ProgramTest, TheSimulatedControllerRunsInTheProcessAndStartsAtZero)
{
    // Full speed without a ramp keeps the wait short: 1500 pulses at 16000 pps take about a tenth
    // of a second.
    Velkctl move({"--sim", "move", "--steps", "1500", "--speed", "16000", "--rate", "0", "--wait"}, VELK_STANDIN_DIR);
    EXPECT_EQ(move.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0})) << move.Error();
    EXPECT_EQ(move.Output(), "status:   Stoppage\nswitches: home no, CW limit no, CCW limit no\nposition: 1500\n");
    // A second process, whose counter reads 0 and not 1500: the simulated position ends with the
    // program that moved it.
    Velkctl position({"position", "--sim"}, VELK_STANDIN_DIR);
    EXPECT_EQ(position.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
    EXPECT_EQ(position.Output(), "0\n");
    EXPECT_TRUE(move.Log().empty() && position.Log().empty()) << "the library was loaded";
}

TEST_F(ProgramTest, HelpAndVersionGoToStandardOutput)
{
    struct HelpRow
    {
        std::vector<std::string> aArgs;
        const char *strStart;
    };
    for (const HelpRow &row : {HelpRow{{"--help"}, "Usage: velkctl [OPTION]... COMMAND [ARGUMENT]\n"},
                               HelpRow{{"-h"}, "Usage: velkctl [OPTION]... COMMAND [ARGUMENT]\n"},
                               HelpRow{{"status", "--help"}, "Usage: velkctl status [OPTION]...\n"},
                               HelpRow{{"--board", "1", "move", "-h", "--steps"}, "Usage: velkctl move --steps N"},
                               HelpRow{{"--address=3", "preset", "--help"}, "Usage: velkctl preset [OPTION]... [--] N"},
                               HelpRow{{"-V"}, "velkctl (VelkControl) " VELK_VERSION "\n"},
                               HelpRow{{"--version"}, "velkctl (VelkControl) " VELK_VERSION "\n"}}) {
        Velkctl help(row.aArgs, VELK_STANDIN_DIR);
        EXPECT_EQ(help.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
        EXPECT_TRUE(help.Output().starts_with(row.strStart)) << help.Output();
        EXPECT_EQ(help.Error(), "");
        EXPECT_TRUE(help.Log().empty());
    }
}

} // namespace
