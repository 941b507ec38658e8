#include "ForwardingLibrary.h"
#include "PanelHarness.h"
#include "ProcessSignals.h"
#include "VelkControl.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// What a termination signal must leave on the bus: the stop line on the device that drove,
// before either descriptor goes offline, and then both offline, the device first.
testing::AssertionResult StoppedThenOffline(const std::vector<BusCall> &aCalls, long iDevice, long iBoard)
{
    size_t iStop = aCalls.size();
    for (size_t i = 0; i < aCalls.size() && iStop == aCalls.size(); ++i)
        if (aCalls[i].strName == "ibwrt" && aCalls[i].strData == "E\r\n" && aCalls[i].aArgs.front() == iDevice)
            iStop = i;
    if (iStop == aCalls.size())
        return testing::AssertionFailure() << "no stop line on the drive's device";
    std::vector<long> aOffline;
    for (size_t i = 0; i < aCalls.size(); ++i) {
        if (aCalls[i].strName != "ibonl")
            continue;
        if (i < iStop)
            return testing::AssertionFailure() << "a descriptor went offline before the stop line";
        aOffline.push_back(aCalls[i].aArgs.front());
    }
    if (aOffline != std::vector<long>{iDevice, iBoard})
        return testing::AssertionFailure() << aOffline.size() << " descriptors taken offline, not the device and board";
    return testing::AssertionSuccess();
}

// The window's part of the signal table, in this process: the handler's note reaches the
// event loop, a move wait's own included, and the window acts on it there.
class WindowSignal : public testing::TestWithParam<int>
{
protected:
    void Connect(PanelHarness &panel)
    {
        QObject::connect(&m_signals, &ProcessSignals::CloseRequested, &panel.Window(), &VelkControl::CloseOnRequest);
        QObject::connect(&m_signals, &ProcessSignals::SuspendRequested, &panel.Window(), [this, &panel] {
            panel.Window().SuspendOnRequest([this, &panel] { m_aCallsAtSuspend.push_back(panel.bus.Calls()); });
        });
    }

    bool Suspends() const { return Velk::ActionOf(GetParam()) == Velk::SignalAction::Suspend; }

    // What a suspend must leave: the stop line on the drive's device before the program
    // stopped, nothing driving after it went on, and the display refreshed.
    void ExpectStoppedBeforeSuspendAndRefreshedAfter(PanelHarness &panel, long iDevice)
    {
        ASSERT_EQ(m_aCallsAtSuspend.size(), 1u);
        const std::vector<BusCall> &aBefore = m_aCallsAtSuspend.front();
        EXPECT_TRUE(std::any_of(aBefore.begin(), aBefore.end(), [iDevice](const BusCall &call) {
            return call.strName == "ibwrt" && call.strData == "E\r\n" && call.aArgs.front() == iDevice;
        })) << "no stop line on the drive's device before the suspend";
        const std::vector<BusCall> &aAll = panel.bus.Calls();
        const std::vector<BusCall> aAfter(aAll.begin() + static_cast<ptrdiff_t>(aBefore.size()), aAll.end());
        ASSERT_FALSE(aAfter.empty());
        EXPECT_EQ(aAfter.front().strData, "%A1\r\n") << "the display is refreshed when the program goes on";
        panel.bus.ClearCalls();
        panel.AdvanceMs(500);
        EXPECT_TRUE(panel.Commands().empty()) << "nothing restarts a move";
        EXPECT_TRUE(panel.Window().isVisible());
        EXPECT_EQ(panel.Window().Device(), iDevice);
    }

    Velk::SignalTable m_table;
    ProcessSignals m_signals{m_table};
    std::vector<std::vector<BusCall>> m_aCallsAtSuspend;
};

TEST_P(WindowSignal, DuringAHoldStopsTheDriveFirst)
{
    PanelHarness panel;
    Connect(panel);
    panel.Press(0);
    panel.AdvanceMs(120);
    const long iDevice = panel.Window().Device();
    const long iBoard = panel.Window().Board();
    panel.bus.ClearCalls();

    std::raise(GetParam());
    panel.Pump();

    EXPECT_NE(panel.controller.Axis(1).eState, AxisState::Running);
    if (Suspends()) {
        ExpectStoppedBeforeSuspendAndRefreshedAfter(panel, iDevice);
        panel.LetGo(Qt::LeftButton, panel.Move(0));
        EXPECT_TRUE(panel.Commands().empty()) << "the release after the suspend sends nothing";
        return;
    }
    EXPECT_TRUE(StoppedThenOffline(panel.bus.Calls(), iDevice, iBoard));
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

TEST_P(WindowSignal, DuringAWaitEndsItAsStopDoes)
{
    PanelHarness panel;
    Connect(panel);
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("50000"));
    panel.Press(0);
    const long iDevice = panel.Window().Device();
    const long iBoard = panel.Window().Board();
    panel.bus.ClearCalls();
    const int iSignal = GetParam();
    panel.After(300, [iSignal] { std::raise(iSignal); });

    panel.Release(0);

    EXPECT_LT(panel.clock.NowMicroseconds(), 2'000'000) << "the wait ended at the signal";
    EXPECT_FALSE(panel.Window().IsMoving());
    if (Suspends()) {
        ExpectStoppedBeforeSuspendAndRefreshedAfter(panel, iDevice);
        EXPECT_TRUE(panel.Settle());
        EXPECT_TRUE(panel.Idle());
        return;
    }
    EXPECT_TRUE(StoppedThenOffline(panel.bus.Calls(), iDevice, iBoard));
    EXPECT_FALSE(panel.Window().isVisible());
}

TEST_P(WindowSignal, WhenIdleSendsNoStopLine)
{
    PanelHarness panel;
    Connect(panel);
    panel.bus.ClearCalls();
    std::raise(GetParam());
    panel.Pump();
    EXPECT_TRUE(panel.Commands().empty());
    EXPECT_EQ(panel.Window().isVisible(), Suspends());
}

// One signal of each kind of source: a terminal's keys, a logout, kill, a timer, a resource limit.
INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGXCPU, SIGTSTP, SIGTTOU),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

// A close does not wait for a message box: its own loop would keep the program going.
class CloseSignal : public WindowSignal
{
};

TEST_P(CloseSignal, WithAMessageBoxOpenClosesItFirst)
{
    PanelHarness panel;
    Connect(panel);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("abc"));
    const int iSignal = GetParam();
    bool bBoxClosedBySignal = false;
    panel.OnNextWindow([iSignal, &bBoxClosedBySignal](QWidget &box) {
        std::raise(iSignal);
        QCoreApplication::processEvents();
        bBoxClosedBySignal = !box.isVisible();
    });
    panel.Press(0);
    panel.Release(0);
    EXPECT_EQ(panel.MessageTexts(), QStringList{"Input of the movement amount is erroneous."});
    EXPECT_TRUE(bBoxClosedBySignal);
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

// Both programs, started with the signal already waiting, end in order with exit code 0.
class ProgramSignal : public testing::TestWithParam<const char *>
{
};

TEST_P(ProgramSignal, EndsTheProgramWithExitCodeZero)
{
    // Blocked in the child until the program has its handlers; a blocked signal survives exec.
    sigset_t setTerm;
    sigemptyset(&setTerm);
    sigaddset(&setTerm, SIGTERM);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &setTerm);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char *aArgs[] = {const_cast<char *>(GetParam()), nullptr};
    // The GPIB library is the project's stand-in, whatever the host has installed.
    std::vector<std::string> aVariables = {"LD_LIBRARY_PATH=" VELK_STANDIN_DIR};
    for (char **ppVariable = environ; *ppVariable != nullptr; ++ppVariable)
        if (!std::string_view(*ppVariable).starts_with("LD_LIBRARY_PATH="))
            aVariables.emplace_back(*ppVariable);
    std::vector<char *> aEnvironment;
    aEnvironment.reserve(aVariables.size() + 1);
    for (std::string &strVariable : aVariables)
        aEnvironment.push_back(strVariable.data());
    aEnvironment.push_back(nullptr);
    pid_t iChild = 0;
    ASSERT_EQ(posix_spawn(&iChild, GetParam(), nullptr, &attributes, aArgs, aEnvironment.data()), 0);
    posix_spawnattr_destroy(&attributes);
    kill(iChild, SIGTERM);
    int iStatus = 0;
    ASSERT_EQ(waitpid(iChild, &iStatus, 0), iChild);
    ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << (WIFSIGNALED(iStatus) ? WTERMSIG(iStatus) : 0);
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramSignal, testing::Values(VELK_PROGRAM_SIM, VELK_PROGRAM),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Simulated" : "SystemLibrary");
                         });

// ---- The display connection lost ----------------------------------------------------------

PanelHarness *g_pExitPanel = nullptr;
long g_iExitDriveDevice = -1;

// Runs after the panel's own exit handler, which was registered later.
void ReportExitCalls()
{
    for (const BusCall &call : g_pExitPanel->bus.Calls())
        if (call.strName == "ibwrt" || call.strName == "ibonl")
            std::fprintf(stderr, "%s %s%s\n", call.strName.c_str(),
                         call.aArgs.front() == g_iExitDriveDevice ? "drive" : "other",
                         call.strData == "E\r\n" ? " stop" : "");
    // Whatever exit() left alive, such as the harness, is not a leak to report.
    std::fflush(stderr);
    std::_Exit(1);
}

// Either move button: "(+) >>>" and "<<< (-)".
class DisplayLost : public testing::TestWithParam<int>
{
};

TEST_P(DisplayLost, ExitFromTheEventLoopDuringAHoldSendsTheStopLineFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int iMove = GetParam();
    // Qt ends the program with exit() from inside the event loop when the X connection breaks.
    EXPECT_EXIT(
        {
            std::atexit(ReportExitCalls);
            PanelHarness panel;
            g_pExitPanel = &panel;
            panel.Press(iMove);
            panel.AdvanceMs(120);
            g_iExitDriveDevice = panel.Window().Device();
            panel.bus.ClearCalls();
            panel.After(10, [] { std::exit(1); });
            panel.AdvanceMs(20);
        },
        testing::ExitedWithCode(1), "ibwrt drive stop\nibonl drive\nibonl other\n$");
}

INSTANTIATE_TEST_SUITE_P(Buttons, DisplayLost, testing::Values(0, 1), [](const testing::TestParamInfo<int> &info) {
    return std::string(info.param == 0 ? "Plus" : "Minus");
});

// ---- The Wayland connection lost ----------------------------------------------------------

std::atomic<int> g_iWaylandDriveDevice{-1};

// Standard error, where a death test reads what came before an _exit, as each call is made.
void Tell(const char *strLine)
{
    const ssize_t iWritten = write(STDERR_FILENO, strLine, std::strlen(strLine));
    static_cast<void>(iWritten);
}

// Tells every stop line and offline call the moment it is made, from whichever thread, and the
// read that a test makes slow.
class TellingLibrary final : public ForwardingLibrary
{
public:
    using ForwardingLibrary::ForwardingLibrary;

    int ibwrt(int ud, const void *pData, long lCount) override
    {
        if (std::string_view(static_cast<const char *>(pData), static_cast<size_t>(lCount)) == "E\r\n")
            Tell(ud == g_iWaylandDriveDevice ? "ibwrt drive stop\n" : "ibwrt other stop\n");
        return ForwardingLibrary::ibwrt(ud, pData, lCount);
    }

    int ibonl(int ud, int iOnline) override
    {
        Tell(ud == g_iWaylandDriveDevice ? "ibonl drive\n" : "ibonl other\n");
        return ForwardingLibrary::ibonl(ud, iOnline);
    }

    int ibrd(int ud, void *pBuffer, long lCount) override
    {
        if (const std::function<void()> fnDuring = std::exchange(m_fnDuringRead, nullptr)) {
            Tell("read begins\n");
            fnDuring();
            std::this_thread::sleep_for(m_tRead);
            Tell("read ends\n");
        }
        return ForwardingLibrary::ibrd(ud, pBuffer, lCount);
    }

    // The next read runs fnDuring and then lasts tRead on the machine's clock.
    void SlowRead(std::function<void()> fnDuring, std::chrono::milliseconds tRead)
    {
        m_fnDuringRead = std::move(fnDuring);
        m_tRead = tRead;
    }

private:
    std::function<void()> m_fnDuringRead;
    std::chrono::milliseconds m_tRead{0};
};

// What Qt's Wayland plugin does once the compositor's connection breaks.
void BreakTheWaylandConnection()
{
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    _exit(1);
}

// Where the break is found, and what the main thread is doing then.
enum class WaylandBreak {
    OnTheMainThread,
    WithDefaultWarningsSwitchedOff,
    OnAnEventThread,
    OnAnEventThreadDuringARead,
    OnAnEventThreadDuringAReadThatHangs,
};

struct WaylandRow
{
    WaylandBreak eBreak;
    const char *strName;
    const char *strBeforeTheWarning; // what standard error shows last before the plugin's warning
};

void PrintTo(const WaylandRow &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class WaylandLost : public testing::TestWithParam<WaylandRow>
{
};

TEST_P(WaylandLost, TheStopLineGoesOutBeforeThePluginEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const WaylandRow &row = GetParam();
    EXPECT_EXIT(
        {
            TellingLibrary *pLibrary = nullptr;
            PanelSetup setup;
            setup.fnLibrary = [&pLibrary](SimBus &bus) -> GpibLibrary & {
                static TellingLibrary library(bus);
                pLibrary = &library;
                return library;
            };
            PanelHarness panel(setup);
            panel.Press(0);
            panel.AdvanceMs(120);
            g_iWaylandDriveDevice = panel.Window().Device();
            const auto fnOnAThread = [] { std::thread(&BreakTheWaylandConnection).detach(); };
            switch (row.eBreak) {
            case WaylandBreak::WithDefaultWarningsSwitchedOff:
                QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
                [[fallthrough]];
            case WaylandBreak::OnTheMainThread:
                panel.After(10, &BreakTheWaylandConnection);
                break;
            case WaylandBreak::OnAnEventThread:
                fnOnAThread();
                break;
            case WaylandBreak::OnAnEventThreadDuringARead:
                pLibrary->SlowRead(fnOnAThread, std::chrono::milliseconds(300));
                break;
            case WaylandBreak::OnAnEventThreadDuringAReadThatHangs:
                pLibrary->SlowRead(fnOnAThread, std::chrono::seconds(10));
                break;
            }
            // The event loop goes on until the process ends.
            for (;;)
                panel.AdvanceMs(1);
        },
        testing::ExitedWithCode(1),
        std::string(row.strBeforeTheWarning) + "The Wayland connection broke\\. Did the Wayland compositor die\\?\n$");
}

// The stop line goes out from the main thread, between exchanges, unless the main thread does
// not come to it within the hand-over's limit.
INSTANTIATE_TEST_SUITE_P(
    Breaks, WaylandLost,
    testing::Values(WaylandRow{WaylandBreak::OnTheMainThread, "OnTheMainThread", "\nibwrt drive stop\n"},
                    WaylandRow{WaylandBreak::WithDefaultWarningsSwitchedOff, "WithDefaultWarningsSwitchedOff",
                               "\nibwrt drive stop\n"},
                    WaylandRow{WaylandBreak::OnAnEventThread, "OnAnEventThread", "\nibwrt drive stop\n"},
                    WaylandRow{WaylandBreak::OnAnEventThreadDuringARead, "OnAnEventThreadDuringARead",
                               "read begins\nread ends\nibwrt drive stop\n"},
                    WaylandRow{WaylandBreak::OnAnEventThreadDuringAReadThatHangs, "OnAnEventThreadDuringAReadThatHangs",
                               "read begins\nibwrt drive stop\n"}),
    [](const testing::TestParamInfo<WaylandRow> &info) { return std::string(info.param.strName); });

} // namespace
