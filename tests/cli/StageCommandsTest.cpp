#include "CommandLine.h"
#include "ForwardingLibrary.h"
#include "GpibLink.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimSrqHolder.h"
#include "TestClock.h"
#include "Velkctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The simulated bus, whose ibwait ends with ERR from its iFailAfter-th call on.
class FailingWaitBus final : public ForwardingLibrary
{
public:
    FailingWaitBus(SimBus &bus, int iFailAfter) : ForwardingLibrary(bus), m_iFailAfter(iFailAfter) {}

    int ibwait(int ud, int iMask) override
    {
        // The failing call is counted too: with iFailAfter 5, waits 1 to 4 reach the bus, and the
        // fifth and later ones return -1 without reaching it.
        if (++m_iWaits < m_iFailAfter)
            return ForwardingLibrary::ibwait(ud, iMask);
        m_bFailed = true;
        return -1;
    }
    uint16_t ibsta() const override { return m_bFailed ? Gpib::ERR : ForwardingLibrary::ibsta(); }
    int iberr() const override { return m_bFailed ? Gpib::EBUS : ForwardingLibrary::iberr(); }
    long ibcntl() const override { return m_bFailed ? 0 : ForwardingLibrary::ibcntl(); }
    bool ReadsIbConfig() const override { return false; }

private:
    // Drops the faked error so that ibsta, iberr and ibcntl answer for the bus again. m_iWaits is
    // kept, so a later ibwait still fails.
    void Calling() override { m_bFailed = false; }

    int m_iFailAfter;
    int m_iWaits = 0;
    bool m_bFailed = false;
};

// The simulated bus, on which a crash comes at a moment of the test's choosing after the drive
// line: its handler's stop line goes to every link of the process that counts as driving.
class CrashAfterTheDrive final : public ForwardingLibrary
{
public:
    enum class Moment { InTheWait, AtTheQueryAfterIt };

    CrashAfterTheDrive(SimBus &bus, Moment eMoment) : ForwardingLibrary(bus), m_eMoment(eMoment) {}

    int ibwrt(int ud, const void *pData, long lCount) override
    {
        const std::string strLine(static_cast<const char *>(pData), static_cast<size_t>(lCount));
        if (m_eMoment == Moment::AtTheQueryAfterIt && strLine == "%A1\r\n")
            CrashOnce();
        m_bDriven = m_bDriven || strLine.ends_with("G\r\n");
        return ForwardingLibrary::ibwrt(ud, pData, lCount);
    }
    int ibwait(int ud, int iMask) override
    {
        if (m_eMoment == Moment::InTheWait)
            CrashOnce();
        return ForwardingLibrary::ibwait(ud, iMask);
    }

private:
    void CrashOnce()
    {
        if (!m_bDriven || std::exchange(m_bCrashed, true))
            return;
        static constexpr char kStop[] = "E\r\n";
        Velk::GpibLink::SendToDrivesFromHandler(kStop, 3);
    }

    Moment m_eMoment;
    bool m_bDriven = false;
    bool m_bCrashed = false;
};

// velkctl's commands on the simulated controller at address 7 of board 0 and a clock that only
// the bus moves, so a wait for a move of seconds takes none; signals come when a test says.
class Velkctl : public testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddBoard(0);
        bus.Attach(0, 7, controller);
    }

    int Run(const std::vector<std::string> &aArgs) { return RunOn(bus, aArgs); }

    // Leaves out, err and the log with this run alone. The log is cleared on bus even when gpib is
    // a wrapper, since the wrapper forwards to it.
    int RunOn(GpibLibrary &gpib, const std::vector<std::string> &aArgs)
    {
        out.str("");
        err.str("");
        bus.ClearCalls();
        const Velk::ParsedLine line = Velk::ParseCommandLine(aArgs);
        EXPECT_EQ(line.eKind, Velk::ParsedLine::Kind::Run) << line.strError;
        return Velk::RunCommand(line.invocation, gpib, nullptr, clock, hooks, {out, err});
    }

    int Calls(const std::string &strName) const
    {
        int iCalls = 0;
        for (const BusCall &call : bus.Calls())
            iCalls += call.strName == strName ? 1 : 0;
        return iCalls;
    }

    // Members are built in this order, so the clock must stay above the bus and the controller,
    // which are built on it.
    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    // iSignal comes once the clock has reached iSignalAtUs, and is taken at the next look.
    std::optional<int64_t> iSignalAtUs;
    int iSignal = 0;
    int iSuspensions = 0;
    Velk::ProcessHooks hooks{[this]() -> std::optional<int> {
                                 if (!iSignalAtUs || clock.NowMicroseconds() < *iSignalAtUs)
                                     return std::nullopt;
                                 // Hands the signal over once; without the reset each later look
                                 // would return it again.
                                 iSignalAtUs.reset();
                                 return iSignal;
                             },
                             [this] { ++iSuspensions; }};
    std::ostringstream out;
    std::ostringstream err;
};

struct WaitCase
{
    const char *strName;
    std::vector<std::string> aFirst; // run before, or nothing
    int64_t iThenUs;                 // the time that passes after it
    std::vector<std::string> aArgs;
    int iStatus;
    int32_t lPosition;
    const char *strStatusLine;
};

void PrintTo(const WaitCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class VelkctlWait : public Velkctl, public testing::WithParamInterface<WaitCase>
{
};

// Each pass sleeps in ibwait for the board's 100 ms; a busy wait would make thousands of calls.
TEST_P(VelkctlWait, EndsWhereTheMoveEndedAsleepInTheLibrary)
{
    const WaitCase &row = GetParam();
    if (!row.aFirst.empty()) {
        ASSERT_EQ(Run(row.aFirst), 0) << err.str();
    }
    clock.Advance(row.iThenUs);
    const int64_t iStart = clock.NowMicroseconds();
    EXPECT_EQ(Run(row.aArgs), row.iStatus) << err.str();
    EXPECT_EQ(controller.Axis(1).iPosition, row.lPosition);
    EXPECT_NE(out.str().find(row.strStatusLine), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("position: " + std::to_string(row.lPosition) + "\n"), std::string::npos) << out.str();
    const int64_t iWaitedUs = clock.NowMicroseconds() - iStart;
    EXPECT_LE(Calls("ibwait"), iWaitedUs / 100'000 + 2) << "over " << iWaitedUs << " µs";
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_TRUE(bus.OpenDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moves, VelkctlWait,
    testing::Values(WaitCase{"Steps", {}, 0, {"move", "--steps", "5000", "--wait"}, 0, 5000, "status:   Stoppage\n"},
                    WaitCase{"StepsCcwFast",
                             {},
                             0,
                             {"move", "--steps=-3000", "--speed", "16000", "--rate", "0", "--wait"},
                             0,
                             -3000,
                             "status:   Stoppage\n"},
                    WaitCase{"Home",
                             {"move", "--steps", "-2500", "--wait"},
                             0,
                             {"home", "--wait"},
                             0,
                             0,
                             "status:   Origin detection\n"},
                    // The earlier move's end left its service request standing: this wait is not over with it.
                    WaitCase{"AfterAMoveWithoutWait",
                             {"move", "--steps", "1000", "--speed", "16000", "--rate", "0"},
                             500'000,
                             {"move", "--steps", "2000", "--wait"},
                             0,
                             3000,
                             "status:   Stoppage\n"},
                    WaitCase{"IntoTheCwLimit",
                             {},
                             0,
                             {"move", "--steps", "150000", "--speed", "16000", "--wait"},
                             1,
                             100000,
                             "status:   CW limit detection\n"},
                    WaitCase{"IntoTheCcwLimit",
                             {},
                             0,
                             {"move", "--steps=-150000", "--speed", "16000", "--wait"},
                             1,
                             -100000,
                             "status:   CCW limit detection.\n"}),
    [](const testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.strName); });

// Devices on a board share one service request line, so another device holding it could make each
// wait return at once. At 100 ms a pass, 2.2 s takes about 22 calls, and 25 leaves little room for
// more.
TEST_F(Velkctl, AnotherDevicesServiceRequestDoesNotMakeTheWaitSpin)
{
    SimSrqHolder holder;
    bus.Attach(0, 8, holder);
    EXPECT_EQ(Run({"move", "--steps", "2000", "--wait"}), 0) << err.str();
    EXPECT_EQ(controller.Axis(1).iPosition, 2000);
    EXPECT_LE(Calls("ibwait"), 25) << "a move of 2.2 s";
}

TEST_F(Velkctl, AWaitThatFailsSendsTheStopLine)
{
    FailingWaitBus failing(bus, 5);
    EXPECT_EQ(RunOn(failing, {"move", "--steps", "50000", "--wait"}), 1);
    EXPECT_EQ(bus.Writes().back(), "E\r\n");
    EXPECT_NE(err.str().find("the stop line went out"), std::string::npos) << err.str();
    // The command has returned and no longer moves the clock, so this gives the axis its time to
    // slow to rest.
    clock.Advance(2'000'000);
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
}

TEST_F(Velkctl, ACrashStopsTheDriveDuringTheWaitButFindsNoneOnceItHasEnded)
{
    CrashAfterTheDrive inTheWait(bus, CrashAfterTheDrive::Moment::InTheWait);
    EXPECT_EQ(RunOn(inTheWait, {"move", "--steps", "2000", "--wait"}), 0) << err.str();
    const std::vector<std::string> aWrites = bus.Writes();
    ASSERT_GE(aWrites.size(), 3u);
    EXPECT_EQ(aWrites[2], "E\r\n");

    CrashAfterTheDrive afterIt(bus, CrashAfterTheDrive::Moment::AtTheQueryAfterIt);
    EXPECT_EQ(RunOn(afterIt, {"move", "--steps", "2000", "--wait"}), 0) << err.str();
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"%A1\r\n", "A1L100R200F1000P2000UG\r\n", "%A1\r\n", "?A1\r\n"}));
}

// After the stop line: status queries until the axis stands, then the position query.
bool OnlyTheLookAtRest(const std::vector<std::string> &aWrites)
{
    size_t i = 0;
    while (i < aWrites.size() && aWrites[i] == "%A1\r\n")
        ++i;
    return i > 0
           && std::vector<std::string>(aWrites.begin() + static_cast<ptrdiff_t>(i), aWrites.end())
                  == std::vector<std::string>{"?A1\r\n"};
}

class VelkctlSignal : public Velkctl, public testing::WithParamInterface<int>
{
};

// The stop line goes out at the end of the pass the signal came in; then the stage is looked at
// until it stands, and that is printed.
TEST_P(VelkctlSignal, DuringTheWaitStopsFirstThenPrintsWhereTheStageCameToRest)
{
    iSignalAtUs = 250'000;
    iSignal = GetParam();
    EXPECT_EQ(Run({"move", "--steps", "50000", "--wait", "--rate", "999"}), 128 + GetParam());
    EXPECT_EQ(iSuspensions, GetParam() == SIGTSTP ? 1 : 0);
    const std::vector<std::string> aWrites = bus.Writes();
    ASSERT_GE(aWrites.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(aWrites.begin(), aWrites.begin() + 3),
              (std::vector<std::string>{"%A1\r\n", "A1L100R999F1000P50000UG\r\n", "E\r\n"}));
    EXPECT_TRUE(OnlyTheLookAtRest(std::vector<std::string>(aWrites.begin() + 3, aWrites.end())))
        << testing::PrintToString(aWrites);
    const std::vector<BusCall> &aCalls = bus.Calls();
    const auto itStop =
        std::find_if(aCalls.begin(), aCalls.end(), [](const BusCall &call) { return call.strData == "E\r\n"; });
    ASSERT_NE(itStop, aCalls.end());
    EXPECT_EQ(itStop->iEndUs, 300'000) << "at the end of the pass the signal came in";
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_EQ(out.str(), "status:   Stoppage\nswitches: home no, CW limit no, CCW limit no\nposition: "
                             + std::to_string(controller.Axis(1).iPosition) + "\n");
    EXPECT_NE(err.str().find(std::string("velkctl: SIG") + sigabbrev_np(GetParam())
                             + ": the stop line went out before the end of the move"),
              std::string::npos);
    EXPECT_TRUE(bus.OpenDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, VelkctlSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGTSTP),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(Velkctl, AMoveWithoutWaitRunsOnAndAMovingAxisTakesNoOtherDrive)
{
    // At 1000 steps a second this move takes about 50 s, so the axis is still running in every
    // check before the stop.
    EXPECT_EQ(Run({"move", "--steps", "50000"}), 0) << err.str();
    EXPECT_TRUE(bus.OpenDescriptors().empty());
    clock.Advance(1'000'000);
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Running);

    EXPECT_EQ(Run({"status", "--json"}), 0);
    EXPECT_EQ(out.str(), "{\"board\":0,\"address\":7,\"axis\":1,\"status\":\"In operation\",\"status_byte\":128,"
                         "\"moving\":true,\"home\":false,\"cw_limit\":false,\"ccw_limit\":false,\"position\":"
                             + std::to_string(controller.Axis(1).iPosition) + "}\n");
    // Each of the three asks for the status first and gives up on the answer, so no drive or
    // preset line reaches the moving axis.
    for (const std::vector<std::string> &aArgs :
         {std::vector<std::string>{"move", "--steps", "10", "--wait"}, {"home"}, {"preset", "0"}}) {
        EXPECT_EQ(Run(aArgs), 1);
        EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"%A1\r\n"})) << aArgs.front();
        EXPECT_NE(err.str().find("the axis is moving"), std::string::npos) << err.str();
    }

    // The stop line names no axis and goes out without a status query, so a stop asked for axis 2
    // also brings axis 1 to rest.
    EXPECT_EQ(Run({"stop", "--axis", "2"}), 0);
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"E\r\n"}));
    clock.Advance(1'000'000);
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_EQ(Run({"position"}), 0);
    EXPECT_EQ(out.str(), std::to_string(controller.Axis(1).iPosition) + "\n");
}

TEST_F(Velkctl, APresetIsReadBack)
{
    EXPECT_EQ(Run({"preset", "--axis", "2", "--", "-1234"}), 0) << err.str();
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"%A2\r\n", "A2SL-1234\r\n", "?A2\r\n"}));
    EXPECT_EQ(out.str(), "-1234\n") << "the counter as read back";
    EXPECT_EQ(Run({"position", "--axis=2", "--json"}), 0);
    EXPECT_EQ(out.str(), "{\"board\":0,\"address\":7,\"axis\":2,\"position\":-1234}\n");
}

enum class Controller { Answering, Silent, NoStage };

struct FaultCase
{
    const char *strName;
    std::vector<std::string> aArgs;
    Controller eController;
    const char *strError;
};

void PrintTo(const FaultCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class VelkctlFault : public Velkctl, public testing::WithParamInterface<FaultCase>
{
};

TEST_P(VelkctlFault, FailsWithThePanelsTextAndDrivesNothing)
{
    controller.SetSilent(GetParam().eController == Controller::Silent);
    controller.SetStageConnected(1, GetParam().eController != Controller::NoStage);
    EXPECT_EQ(Run(GetParam().aArgs), 1);
    EXPECT_NE(err.str().find(GetParam().strError), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("configuration"), std::string::npos) << "the simulated bus reads none: " << err.str();
    EXPECT_EQ(out.str(), "");
    for (const std::string &strWrite : bus.Writes())
        EXPECT_TRUE(strWrite == "%A1\r\n" || strWrite == "?A1\r\n") << strWrite;
    EXPECT_TRUE(bus.OpenDescriptors().empty());
}

// With --json a failure still writes one object, with the error, on standard output.
TEST_P(VelkctlFault, WithJsonWritesOneObjectWithTheError)
{
    controller.SetSilent(GetParam().eController == Controller::Silent);
    controller.SetStageConnected(1, GetParam().eController != Controller::NoStage);
    std::vector<std::string> aArgs = GetParam().aArgs;
    if (aArgs.front() == "move" || aArgs.front() == "home")
        aArgs.emplace_back("--wait");
    aArgs.emplace_back("--json");
    EXPECT_EQ(Run(aArgs), 1);
    const std::string strError = std::string(GetParam().strError).substr(std::string("velkctl: ").size());
    const std::string strBoard = aArgs[1] == "--board" ? aArgs[2] : "0";
    const std::string strAddress = aArgs.size() > 4 && aArgs[3] == "--address" ? aArgs[4] : "7";
    EXPECT_EQ(out.str(), "{\"board\":" + strBoard + ",\"address\":" + strAddress + ",\"axis\":1,\"error\":\"" + strError
                             + "\"}\n");
}

TEST_F(Velkctl, AWaitThatFailsWritesItsErrorAsJson)
{
    FailingWaitBus failing(bus, 5);
    EXPECT_EQ(RunOn(failing, {"move", "--steps", "50000", "--wait", "--json"}), 1);
    EXPECT_EQ(out.str(), "{\"board\":0,\"address\":7,\"axis\":1,\"error\":\"the wait for the end of the move "
                         "failed on the board; the stop line went out\"}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VelkctlFault,
    testing::Values(
        FaultCase{"NoBoard", {"status", "--board", "1"}, Controller::Answering, "velkctl: GPIB board is not found."},
        FaultCase{"NoListener",
                  {"move", "--steps", "10", "--address", "8"},
                  Controller::Answering,
                  "velkctl: The device is not found."},
        FaultCase{"SilentStatus", {"status"}, Controller::Silent, "velkctl: GPIB receiving error has occurred."},
        FaultCase{"SilentBeforeADrive",
                  {"home", "--wait"},
                  Controller::Silent,
                  "velkctl: GPIB receiving error has occurred."},
        FaultCase{"SilentPosition", {"position"}, Controller::Silent, "velkctl: GPIB receiving error has occurred."},
        FaultCase{"NoStageForAMove",
                  {"move", "--steps", "10"},
                  Controller::NoStage,
                  "velkctl: The stage has not been connected."},
        FaultCase{"NoStageForAnOriginReturn",
                  {"home", "--wait"},
                  Controller::NoStage,
                  "velkctl: The stage has not been connected."}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.strName); });

// A signal that came before the command started: nothing goes out, not even a query.
class SignalFirst : public Velkctl, public testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(SignalFirst, EndsTheCommandWith128AndTheSignalAndSendsNothing)
{
    iSignalAtUs = 0;
    iSignal = SIGHUP;
    EXPECT_EQ(Run(GetParam()), 128 + SIGHUP);
    EXPECT_TRUE(bus.Writes().empty()) << bus.Writes().front();
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(bus.OpenDescriptors().empty());
}

// A signal that came during the status exchange of the check: the line it allowed is not sent.
class SignalDuringTheCheck : public Velkctl, public testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(SignalDuringTheCheck, EndsTheCommandWith128AndTheSignalBeforeItsLine)
{
    // When the status reply of the check has come, on a bus whose calls take the same time each run.
    bus.SetCallLatency(1000);
    const int64_t iStartUs = clock.NowMicroseconds();
    ASSERT_EQ(Run({"status"}), 0) << err.str();
    const std::vector<BusCall> &aCalls = bus.Calls();
    const auto itReply =
        std::find_if(aCalls.begin(), aCalls.end(), [](const BusCall &call) { return call.strName == "ibrd"; });
    ASSERT_NE(itReply, aCalls.end());
    const int64_t iReplyUs = itReply->iEndUs - iStartUs;
    clock.Advance(1'000'000);

    iSignalAtUs = clock.NowMicroseconds() + iReplyUs;
    iSignal = SIGTERM;
    EXPECT_EQ(Run(GetParam()), 128 + SIGTERM);
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"%A1\r\n"}));
    EXPECT_FALSE(iSignalAtUs) << "the signal was not taken";
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(bus.OpenDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, SignalDuringTheCheck,
                         testing::Values(std::vector<std::string>{"move", "--steps", "100"},
                                         std::vector<std::string>{"home", "--wait"},
                                         std::vector<std::string>{"preset", "5"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                             return info.param.front();
                         });

INSTANTIATE_TEST_SUITE_P(Commands, SignalFirst,
                         testing::Values(std::vector<std::string>{"status"}, std::vector<std::string>{"position"},
                                         std::vector<std::string>{"move", "--steps", "100", "--wait"},
                                         std::vector<std::string>{"home"}, std::vector<std::string>{"stop"},
                                         std::vector<std::string>{"preset", "5"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                             return info.param.front();
                         });

} // namespace
