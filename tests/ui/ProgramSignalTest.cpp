#include "ProgramProcess.h"
#include "SignalTable.h"
#include "TableSignals.h"
#include "VirtualDisplay.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = ProgramProcess::Outcome::Kind;
using Velk::SignalAction;

constexpr auto kPatience = 15s;

// What the X platform's own libraries leak must not fail a sanitizer build's every program.
std::string LeakOptions()
{
    const char *strOptions = std::getenv("LSAN_OPTIONS");
    return std::string("suppressions=") + VELK_XCB_LEAKS + (strOptions != nullptr ? std::string(":") + strOptions : "");
}

// Where the operator puts the pointer, in pixels from the panel's top-left corner: the middle
// of "(+) >>>", the circle of "Step movement", the movement amount's box.
struct Spot
{
    int iX;
    int iY;
};
constexpr Spot kPlusButton{400, 308};
constexpr Spot kStepMode{24, 288};
constexpr Spot kStepText{140, 289};

// The program on an X server of the test's own, its GPIB library the project's stand-in with
// every call logged, and the operator's mouse and keyboard on that server.
class RunningPanel
{
public:
    explicit RunningPanel(const char *strProgram, const std::string &strSetup = "controller")
        : m_strLog(std::filesystem::temp_directory_path() / ("velk-signal-" + std::to_string(getpid()) + ".log"))
    {
        std::filesystem::remove(m_strLog);
        m_input.emplace(m_display.Name());
        m_program.emplace(strProgram, std::vector<std::string>{},
                          ProgramProcess::Environment{{"DISPLAY", m_display.Name()},
                                                      {"QT_QPA_PLATFORM", "xcb"},
                                                      {"LD_LIBRARY_PATH", VELK_STANDIN_DIR},
                                                      {"VELK_STANDIN_LOG", m_strLog},
                                                      {"VELK_STANDIN_SETUP", strSetup},
                                                      {"LSAN_OPTIONS", LeakOptions()}});
    }

    ~RunningPanel() { std::filesystem::remove(m_strLog); }

    ProgramProcess &Program() { return *m_program; }

    // Waits for the panel's window; false when it did not come.
    bool Shown()
    {
        if (m_display.Name().empty() || !m_input->Connected() || !m_program->Started())
            return false;
        const auto tGiveUp = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < tGiveUp) {
            m_origin = m_input->WindowOrigin("VelkController sample program");
            if (m_origin)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void Press(Spot at)
    {
        m_input->MoveTo(m_origin->first + at.iX, m_origin->second + at.iY);
        m_input->Press(1);
    }

    void Release() { m_input->Release(1); }

    void Click(Spot at)
    {
        Press(at);
        Release();
    }

    void Type(const std::string &strText)
    {
        for (const char c : strText)
            m_input->Type(c);
    }

    std::vector<std::string> Log() const { return FileLines(m_strLog); }

    // Waits for a line written to the device that ends with strEnd; its place in the log.
    std::optional<size_t> AwaitLine(const std::string &strEnd, size_t iFrom = 0)
    {
        return AwaitLoggedWrite(m_strLog, iFrom, strEnd, kPatience);
    }

    // Starts a continuous drive by holding "(+) >>>"; the drive line's place in the log.
    std::optional<size_t> Hold()
    {
        Press(kPlusButton);
        return AwaitLine("P8000000UG");
    }

    // Starts a step move of 50000 pulses, whose wait lasts most of a minute.
    std::optional<size_t> StartWait()
    {
        Click(kStepMode);
        // A double click selects the whole "100", which the new amount replaces.
        Click(kStepText);
        Click(kStepText);
        Type("50000");
        Click(kPlusButton);
        return AwaitLine("P50000UG");
    }

private:
    const std::string m_strLog;
    const VirtualDisplay m_display;
    std::optional<XTestInput> m_input;
    std::optional<ProgramProcess> m_program;
    std::optional<std::pair<int, int>> m_origin;
};

// The descriptor a logged call was made on: "ibwrt 17 E" gives "17".
std::string DescriptorOf(const std::string &strLine)
{
    const size_t iStart = strLine.find(' ') + 1;
    return strLine.substr(iStart, strLine.find(' ', iStart) - iStart);
}

// The stop line on the drive's descriptor after the drive at iDrive, before any descriptor
// went offline; then, when bOffline, the device and then the board offline.
testing::AssertionResult StoppedFirst(const std::vector<std::string> &aLog, size_t iDrive, bool bOffline)
{
    const std::string strDevice = DescriptorOf(aLog[iDrive]);
    size_t iStop = 0;
    for (size_t i = iDrive + 1; i < aLog.size() && iStop == 0; ++i) {
        if (aLog[i].starts_with("ibonl"))
            return testing::AssertionFailure() << "\"" << aLog[i] << "\" before the stop line";
        if (aLog[i] == "ibwrt " + strDevice + " E")
            iStop = i;
    }
    if (iStop == 0)
        return testing::AssertionFailure() << "no stop line on descriptor " << strDevice;
    std::vector<std::string> aOffline;
    for (size_t i = iStop; i < aLog.size(); ++i)
        if (aLog[i].starts_with("ibonl"))
            aOffline.push_back(DescriptorOf(aLog[i]));
    if (bOffline && (aOffline.size() != 2 || aOffline.front() != strDevice))
        return testing::AssertionFailure() << aOffline.size() << " descriptors offline, not the device and its board";
    if (!bOffline && !aOffline.empty())
        return testing::AssertionFailure() << "the link was taken offline";
    return testing::AssertionSuccess();
}

enum class Moment { Hold, Wait };

struct SignalRow
{
    int iSignal;
    Moment eMoment;
};

void PrintTo(const SignalRow &row, std::ostream *pStream)
{
    *pStream << SignalName(row.iSignal) << (row.eMoment == Moment::Hold ? " during a hold" : " during a wait");
}

class ProgramSignal : public testing::TestWithParam<SignalRow>
{
protected:
    // A crash test must not leave a core file behind.
    void SetUp() override
    {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
};

TEST_P(ProgramSignal, TheStopLineGoesOutBeforeTheProgramEndsOrStops)
{
    const SignalRow &row = GetParam();
    RunningPanel panel(VELK_PROGRAM);
    ASSERT_TRUE(panel.Shown()) << panel.Program().Output();
    const std::optional<size_t> iDrive = row.eMoment == Moment::Hold ? panel.Hold() : panel.StartWait();
    ASSERT_TRUE(iDrive) << "the drive never started";

    const SignalAction eAction = *Velk::ActionOf(row.iSignal);
    panel.Program().Signal(row.iSignal);
    // A signal that changes nothing is given the time a stop would have taken to show.
    const ProgramProcess::Outcome outcome = panel.Program().Wait(eAction == SignalAction::Ignore ? 300ms : kPatience);

    switch (eAction) {
    case SignalAction::Close:
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Exited, 0})) << panel.Program().Output();
        EXPECT_TRUE(StoppedFirst(panel.Log(), *iDrive, true));
        break;
    case SignalAction::Suspend: {
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Stopped, SIGSTOP}));
        const std::vector<std::string> aAtSuspend = panel.Log();
        EXPECT_TRUE(StoppedFirst(aAtSuspend, *iDrive, false));
        // The operator lets go while the program stands still; when it goes on, it shows the
        // stage and moves nothing.
        panel.Release();
        panel.Program().Signal(SIGCONT);
        EXPECT_TRUE(panel.AwaitLine("%A1", aAtSuspend.size())) << "no refresh after SIGCONT";
        std::this_thread::sleep_for(300ms);
        const std::vector<std::string> aLater = panel.Log();
        EXPECT_EQ(std::count_if(aLater.begin() + static_cast<ptrdiff_t>(aAtSuspend.size()), aLater.end(),
                                [](const std::string &strLine) { return strLine.find("UG") != std::string::npos; }),
                  0)
            << "a drive line after SIGCONT";
        panel.Program().Signal(SIGTERM);
        EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
        break;
    }
    case SignalAction::Ignore: {
        EXPECT_EQ(outcome.eKind, Kind::Running);
        const std::vector<std::string> aLog = panel.Log();
        EXPECT_TRUE(std::none_of(aLog.begin() + static_cast<ptrdiff_t>(*iDrive), aLog.end(),
                                 [](const std::string &strLine) { return strLine.ends_with(" E"); }))
            << "the drive was stopped";
        panel.Program().Signal(SIGTERM);
        EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
        EXPECT_TRUE(StoppedFirst(panel.Log(), *iDrive, true));
        break;
    }
    case SignalAction::Crash:
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Killed, row.iSignal}));
        EXPECT_TRUE(StoppedFirst(panel.Log(), *iDrive, false));
        break;
    }
}

std::vector<SignalRow> EverySignalAtBothMoments()
{
    std::vector<SignalRow> aRows;
    for (int iSignal : TableSignals())
        for (Moment eMoment : {Moment::Hold, Moment::Wait})
            aRows.push_back({iSignal, eMoment});
    return aRows;
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramSignal, testing::ValuesIn(EverySignalAtBothMoments()),
                         [](const testing::TestParamInfo<SignalRow> &info) {
                             return SignalName(info.param.iSignal)
                                    + (info.param.eMoment == Moment::Hold ? "DuringAHold" : "DuringAWait");
                         });

// A crash while the drive line is being written: the controller may already have taken it.
TEST(ProgramCrash, DuringTheDriveLinesWriteStillSendsTheStopLine)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const Moment eMoment : {Moment::Hold, Moment::Wait}) {
        SCOPED_TRACE(eMoment == Moment::Hold ? "a hold" : "a wait");
        RunningPanel panel(VELK_PROGRAM, "crash-in-drive");
        ASSERT_TRUE(panel.Shown()) << panel.Program().Output();
        const std::optional<size_t> iDrive = eMoment == Moment::Hold ? panel.Hold() : panel.StartWait();
        ASSERT_TRUE(iDrive) << "the drive never started";
        EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Killed, SIGSEGV}));
        EXPECT_TRUE(StoppedFirst(panel.Log(), *iDrive, false));
    }
}

TEST(ProgramCrash, AStopLineThatHangsDoesNotKeepTheCrashedProgramAlive)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    RunningPanel panel(VELK_PROGRAM, "stop-hangs");
    ASSERT_TRUE(panel.Shown()) << panel.Program().Output();
    ASSERT_TRUE(panel.Hold());
    const auto tSent = std::chrono::steady_clock::now();
    panel.Program().Signal(SIGSEGV);
    EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Killed, SIGSEGV}));
    EXPECT_LT(std::chrono::steady_clock::now() - tSent, std::chrono::seconds(Velk::SignalTable::kCrashStopSeconds + 2));
}

// velkcontrol 2>&1 | head: standard error's reader has gone before the first diagnostic.
TEST(ProgramPipe, AClosedStandardErrorDoesNotEndTheProgram)
{
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    close(aPipe[0]);
    const std::string strLog =
        std::filesystem::temp_directory_path() / ("velk-pipe-" + std::to_string(getpid()) + ".log");
    const VirtualDisplay display;
    ProgramProcess program(VELK_PROGRAM, {},
                           {{"DISPLAY", display.Name()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"LD_LIBRARY_PATH", VELK_STANDIN_DIR},
                            {"VELK_STANDIN_LOG", strLog},
                            {"VELK_STANDIN_SETUP", "no-board"},
                            {"LSAN_OPTIONS", LeakOptions()}},
                           aPipe[1]);
    close(aPipe[1]);
    // The board that is not found is told on standard error at once.
    const auto tGiveUp = std::chrono::steady_clock::now() + kPatience;
    while (FileLines(strLog).size() < 2 && std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(program.Wait(0ms).eKind, Kind::Running);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
    std::filesystem::remove(strLog);
}

// --version answers before anything else, without a display.
class ProgramVersion : public testing::TestWithParam<std::pair<const char *, const char *>>
{
};

TEST_P(ProgramVersion, PrintsTheProgramsNameAndVersionWithoutADisplay)
{
    const auto &[strProgram, strName] = GetParam();
    ProgramProcess program(
        strProgram, {"--version"},
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}, {"LD_LIBRARY_PATH", VELK_STANDIN_DIR}});
    EXPECT_EQ(program.Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
    EXPECT_EQ(program.Output(), std::string(strName) + " (VelkControl) " VELK_VERSION "\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion,
                         testing::Values(std::pair{VELK_PROGRAM, "velkcontrol"},
                                         std::pair{VELK_PROGRAM_SIM, "velkcontrol-sim"}),
                         [](const auto &info) { return std::string(info.index == 0 ? "Panel" : "Simulated"); });

// The simulated program wires the same table; its bus is its own, so only the outcome shows.
class SimulatedProgramSignal : public testing::TestWithParam<int>
{
};

TEST_P(SimulatedProgramSignal, EndsOrStopsAsTheTableSays)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    RunningPanel panel(VELK_PROGRAM_SIM);
    ASSERT_TRUE(panel.Shown()) << panel.Program().Output();
    panel.Press(kPlusButton);
    std::this_thread::sleep_for(300ms);
    panel.Program().Signal(GetParam());
    const ProgramProcess::Outcome outcome = panel.Program().Wait(kPatience);
    switch (*Velk::ActionOf(GetParam())) {
    case SignalAction::Suspend:
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Stopped, SIGSTOP}));
        panel.Program().Signal(SIGCONT);
        panel.Program().Signal(SIGTERM);
        EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0}));
        break;
    case SignalAction::Crash:
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Killed, GetParam()}));
        break;
    default:
        EXPECT_EQ(outcome, (ProgramProcess::Outcome{Kind::Exited, 0})) << panel.Program().Output();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedProgramSignal, testing::Values(SIGQUIT, SIGUSR2, SIGTSTP, SIGBUS),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
