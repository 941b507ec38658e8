#include "PanelHarness.h"
#include "TerminationSignals.h"
#include "VelkControl.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

class TerminationSignal : public testing::TestWithParam<int>
{
};

TEST_P(TerminationSignal, DuringAHoldStopsTheDriveAndClosesTheLink)
{
    PanelHarness panel;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &panel.Window(), &VelkControl::CloseOnRequest);
    panel.Press(0);
    panel.AdvanceMs(120);
    const long iDevice = panel.Window().Device();
    const long iBoard = panel.Window().Board();
    panel.bus.ClearCalls();

    std::raise(GetParam());
    panel.Pump();

    EXPECT_TRUE(StoppedThenOffline(panel.bus.Calls(), iDevice, iBoard));
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
    EXPECT_NE(panel.controller.Axis(1).eState, AxisState::Running);
}

TEST_P(TerminationSignal, DuringAWaitEndsItAsStopDoesThenClosesTheLink)
{
    PanelHarness panel;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &panel.Window(), &VelkControl::CloseOnRequest);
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
    EXPECT_TRUE(StoppedThenOffline(panel.bus.Calls(), iDevice, iBoard));
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_FALSE(panel.Window().IsMoving());
}

TEST_P(TerminationSignal, WithAMessageBoxOpenClosesItAndTheWindow)
{
    PanelHarness panel;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &panel.Window(), &VelkControl::CloseOnRequest);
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

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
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
    pid_t iChild = 0;
    ASSERT_EQ(posix_spawn(&iChild, GetParam(), nullptr, &attributes, aArgs, environ), 0);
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

TEST(DisplayLost, ExitFromTheEventLoopDuringAHoldSendsTheStopLineFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Qt ends the program with exit() from inside the event loop when the X connection breaks.
    EXPECT_EXIT(
        {
            std::atexit(ReportExitCalls);
            PanelHarness panel;
            g_pExitPanel = &panel;
            panel.Press(0);
            panel.AdvanceMs(120);
            g_iExitDriveDevice = panel.Window().Device();
            panel.bus.ClearCalls();
            panel.After(10, [] { std::exit(1); });
            panel.AdvanceMs(20);
        },
        testing::ExitedWithCode(1), "ibwrt drive stop\nibonl drive\nibonl other\n$");
}

} // namespace
