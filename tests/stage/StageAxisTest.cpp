#include "StageAxis.h"
#include "AxisRefusal.h"
#include "SimBus.h"
#include "SimController.h"
#include "TestClock.h"
#include "WallClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Velk::AxisReading;
using Velk::AxisRefusal;
using Velk::AxisSample;
using Velk::StageAxis;
using Velk::StageIdentity;
using Velk::StageLink;
using Velk::StageText;

constexpr int64_t kPollPeriodUs = 10000; // a client reading State at 100 Hz
constexpr int64_t kMsUs = 1000;
constexpr int64_t kSecondUs = 1000000;

// A line as the bus saw it written, without its CR LF, and when.
struct Written
{
    std::string strLine;
    int64_t iAtUs;
};

std::vector<Written> WrittenLines(const SimBus &bus)
{
    std::vector<Written> aLines;
    for (const BusCall &call : bus.Calls())
        if (call.strName == "ibwrt")
            aLines.push_back({call.strData.substr(0, call.strData.find('\r')), call.iEndUs});
    return aLines;
}

// The lines that drive, stop or preset: neither a status nor a position query.
std::vector<Written> Commands(const SimBus &bus)
{
    std::vector<Written> aCommands;
    for (const Written &line : WrittenLines(bus))
        if (line.strLine[0] != '%' && line.strLine[0] != '?')
            aCommands.push_back(line);
    return aCommands;
}

size_t CallsNamed(const SimBus &bus, const char *strName)
{
    size_t nCalls = 0;
    for (const BusCall &call : bus.Calls())
        nCalls += call.strName == strName;
    return nCalls;
}

// ---- A stage on the test clock --------------------------------------------------------------

// Axis 1 of a stage on the simulated bus, on a clock that only the test moves, its watch's looks
// taken by the test whenever they are due, as the watch's thread takes them in a program.
class Stage : public testing::Test
{
protected:
    Stage()
    {
        bus.AddBoard(0);
        bus.Attach(0, 7, controller);
    }

    // Moves the clock to iUntilUs, taking every look that falls due on the way.
    void WatchUntil(int64_t iUntilUs)
    {
        for (std::optional<int64_t> iDueUs = axis.NextPassDue(); iDueUs && *iDueUs <= iUntilUs;
             iDueUs = axis.NextPassDue()) {
            if (iLastLookUs && *iDueUs <= *iLastLookUs) {
                ADD_FAILURE() << "the next look is due no later than the last one: the watch would spin";
                return;
            }
            clock.Advance(*iDueUs - clock.NowMicroseconds());
            iLastLookUs = clock.NowMicroseconds();
            aSamples.push_back(axis.WatchPass());
        }
        clock.Advance(iUntilUs - clock.NowMicroseconds());
    }

    // Takes the looks until one ends the move; false when none did within the watchdog.
    bool WatchToTheEnd(int64_t iWatchdogUs = 60 * kSecondUs)
    {
        const int64_t iGiveUpUs = clock.NowMicroseconds() + iWatchdogUs;
        while (aSamples.empty() || !aSamples.back().bEnded) {
            const std::optional<int64_t> iDueUs = axis.NextPassDue();
            if (!iDueUs || *iDueUs > iGiveUpUs)
                return false;
            WatchUntil(*iDueUs);
        }
        return true;
    }

    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    Velk::StageBus stageBus;
    std::shared_ptr<StageLink> pLink =
        std::make_shared<StageLink>(StageIdentity{0, 7, false}, bus, clock, stageBus, nullptr);
    StageAxis axis{pLink, clock, 1};
    // No ramp: a move runs at the driving speed throughout.
    const Velk::DriveSettings settings{100, 0, 16000};
    std::vector<AxisSample> aSamples;
    std::optional<int64_t> iLastLookUs;
};

// ---- The jog's dead-man -----------------------------------------------------------------------

TEST_F(Stage, AJogRenewedRunsOnItsOneDriveLineAndStopsHalfASecondAfterTheLastRenewal)
{
    ASSERT_TRUE(axis.Jog(1, settings));
    int64_t iLastRenewalUs = 0;
    for (int i = 0; i < 6; ++i) {
        WatchUntil(clock.NowMicroseconds() + 200 * kMsUs);
        ASSERT_FALSE(axis.Jog(1, settings)) << "a renewal started a jog";
        iLastRenewalUs = clock.NowMicroseconds();
    }
    WatchUntil(iLastRenewalUs + kSecondUs);

    std::vector<Written> aUntilLast;
    std::vector<Written> aStops;
    for (const Written &command : Commands(bus)) {
        if (command.iAtUs <= iLastRenewalUs)
            aUntilLast.push_back(command);
        if (command.strLine == "E")
            aStops.push_back(command);
    }
    ASSERT_EQ(aUntilLast.size(), 1u) << "more than the jog's drive line before its last renewal";
    EXPECT_EQ(aUntilLast.front().strLine, "A1L100R0F16000P8000000UG");
    ASSERT_EQ(aStops.size(), 1u);
    EXPECT_GE(aStops.front().iAtUs - iLastRenewalUs, 450 * kMsUs);
    EXPECT_LE(aStops.front().iAtUs - iLastRenewalUs, 800 * kMsUs);
    ASSERT_FALSE(aSamples.empty());
    EXPECT_TRUE(aSamples.back().bEnded);
    EXPECT_TRUE(aSamples.back().reading.Replied());
    EXPECT_EQ(aSamples.back().reading.status.eStatus, StageText::Stoppage);
    EXPECT_FALSE(axis.NextPassDue());
}

TEST_F(Stage, AJogTheOtherWayDuringAJogIsRefusedWithNothingSent)
{
    ASSERT_TRUE(axis.Jog(1, settings));
    bus.ClearCalls();
    try {
        axis.Jog(-1, settings);
        ADD_FAILURE() << "the other way was not refused";
    } catch (const AxisRefusal &refusal) {
        EXPECT_EQ(refusal.Why(), AxisRefusal::Reason::JogTheOtherWay);
    }
    EXPECT_TRUE(bus.Calls().empty());
}

TEST_F(Stage, ARenewalAfterItsWindowDoesNotBringTheJogBack)
{
    ASSERT_TRUE(axis.Jog(1, settings));
    // The looks are late (a bus held by a slow exchange): the renewal comes after the deadline.
    clock.Advance(StageAxis::kJogRenewalUs + 10 * kMsUs);
    try {
        axis.Jog(1, settings);
        ADD_FAILURE() << "the late renewal was taken";
    } catch (const AxisRefusal &refusal) {
        EXPECT_EQ(refusal.Why(), AxisRefusal::Reason::JogLapsed);
    }
    aSamples.push_back(axis.WatchPass());
    ASSERT_FALSE(Commands(bus).empty());
    EXPECT_EQ(Commands(bus).back().strLine, "E");
}

// ---- The watch ends with the move ---------------------------------------------------------------

struct EndCase
{
    const char *strName;
    std::function<void(SimController &)> fnDuringTheMove; // nullptr: a limit ends it
    bool bReplied;
    const char *strStatus;
};

void PrintTo(const EndCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class WatchOfAMove : public Stage, public testing::WithParamInterface<EndCase>
{
};

TEST_P(WatchOfAMove, EndsWithItAndSendsNothingMore)
{
    const EndCase &end = GetParam();
    ASSERT_TRUE(controller.SetLimits(1, -100000, 3000));
    axis.MoveBy(20000, settings, StageAxis::CounterGuard::On);
    WatchUntil(clock.NowMicroseconds() + 100 * kMsUs);
    ASSERT_FALSE(aSamples.empty());
    ASSERT_TRUE(aSamples.back().reading.Moving());
    if (end.fnDuringTheMove)
        end.fnDuringTheMove(controller);

    ASSERT_TRUE(WatchToTheEnd());

    EXPECT_EQ(aSamples.back().reading.Replied(), end.bReplied);
    EXPECT_EQ(aSamples.back().reading.strStatus, end.strStatus);
    EXPECT_FALSE(axis.NextPassDue());
    bus.ClearCalls();
    WatchUntil(clock.NowMicroseconds() + 300 * kMsUs);
    EXPECT_TRUE(bus.Calls().empty()) << bus.Calls().front().ToString();
}

INSTANTIATE_TEST_SUITE_P(Ends, WatchOfAMove,
                         testing::Values(EndCase{"AtALimit", nullptr, true, "CW limit detection"},
                                         EndCase{"InFaultWhenTheControllerFallsSilent",
                                                 [](SimController &controller) { controller.SetSilent(true); }, false,
                                                 "GPIB receiving error has occurred."},
                                         EndCase{
                                             "InFaultWhenTheStageIsUnplugged",
                                             [](SimController &controller) { controller.SetStageConnected(1, false); },
                                             true, "The stage has not been connected."}),
                         [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.strName); });

// ---- A controller that stops answering -----------------------------------------------------------

TEST_F(Stage, ReadsOfASilentControllerAnswerFromItsFailureAndTheLinkTriesAgainAtMostOnceASecond)
{
    ASSERT_EQ(axis.ReadStatus().strStatus, "Stoppage");
    controller.SetSilent(true);
    bus.ClearCalls();
    std::vector<int64_t> aAttemptEndsUs;
    for (int64_t iPoll = 0; iPoll < 5 * kSecondUs / kPollPeriodUs; ++iPoll) {
        const size_t nReadsBefore = CallsNamed(bus, "ibrd");
        const AxisReading reading = axis.ReadStatus();
        ASSERT_EQ(reading.strStatus, "GPIB receiving error has occurred.");
        ASSERT_FALSE(reading.Replied());
        if (CallsNamed(bus, "ibrd") != nReadsBefore)
            aAttemptEndsUs.push_back(clock.NowMicroseconds());
        clock.Advance(kPollPeriodUs);
    }
    ASSERT_GE(aAttemptEndsUs.size(), 2u);
    // The retry period after a failed attempt ended, then the next attempt's own read time-out.
    for (size_t i = 1; i < aAttemptEndsUs.size(); ++i)
        EXPECT_GE(aAttemptEndsUs[i] - aAttemptEndsUs[i - 1], StageLink::kRetryPeriodUs + kSecondUs) << "attempt " << i;
    EXPECT_THROW(axis.ReadPosition(), AxisRefusal);

    // A stop does not wait for the next attempt.
    bus.ClearCalls();
    axis.Stop();
    ASSERT_EQ(WrittenLines(bus).size(), 1u);
    EXPECT_EQ(WrittenLines(bus).front().strLine, "E");
    EXPECT_EQ(CallsNamed(bus, "ibrd"), 0u);

    controller.SetSilent(false);
    clock.Advance(StageLink::kRetryPeriodUs);
    EXPECT_EQ(axis.ReadStatus().strStatus, "Stoppage");
}

// ---- One request, one turn -------------------------------------------------------------------------

// What a client request costs on the bus: the status, then the position if it was asked for and
// the status came; a controller that does not answer costs one time-out, not two.
TEST_F(Stage, AReadTakesTheStatusAndThePositionInOneTurnAndNoPositionAfterAFailedStatus)
{
    axis.Preset(250, true);
    struct ReadCase
    {
        bool bSilent;
        bool bWithDial;
        std::vector<std::string> aLines;
        std::optional<int32_t> lPosition;
    };
    for (const ReadCase &row : {ReadCase{false, true, {"%A1", "?A1"}, 250}, ReadCase{false, false, {"%A1"}, {}},
                                ReadCase{true, true, {"%A1"}, {}}}) {
        controller.SetSilent(row.bSilent);
        clock.Advance(StageLink::kRetryPeriodUs);
        bus.ClearCalls();
        const AxisSample sample = axis.Read(row.bWithDial);
        std::vector<std::string> aLines;
        for (const Written &line : WrittenLines(bus))
            aLines.push_back(line.strLine);
        EXPECT_EQ(aLines, row.aLines) << row.bSilent << row.bWithDial;
        EXPECT_EQ(sample.lPosition, row.lPosition);
        EXPECT_EQ(sample.reading.Replied(), !row.bSilent);
    }
    controller.SetSilent(false);
    clock.Advance(StageLink::kRetryPeriodUs);
    axis.MoveTo(20000, settings);
    const AxisSample moving = axis.Read(true);
    EXPECT_TRUE(moving.reading.Moving());
    ASSERT_TRUE(moving.lPosition);
    EXPECT_LT(*moving.lPosition, 20000);
}

// ---- A link that does not open --------------------------------------------------------------------

// The axis logic of a device on a link that is not simulated, over a bus with no board yet, on a
// clock that only the test moves.
class FaultedAxis : public testing::Test
{
protected:
    std::unique_ptr<StageAxis> MakeAxis() { return std::make_unique<StageAxis>(pLink, clock, 1); }

    size_t OpenAttempts() const { return CallsNamed(bus, "ibfind"); }

    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    Velk::StageBus stageBus;
    std::vector<std::string> aDiagnostics;
    std::shared_ptr<StageLink> pLink =
        std::make_shared<StageLink>(StageIdentity{0, 7, false}, bus, clock, stageBus,
                                    [this](const std::string &strLine) { aDiagnostics.push_back(strLine); });
};

TEST_F(FaultedAxis, PolledAtAHighRateTriesToOpenAtMostOnceASecond)
{
    const std::unique_ptr<StageAxis> pAxis = MakeAxis();
    for (int64_t iPoll = 0; iPoll < 5 * kSecondUs / kPollPeriodUs; ++iPoll) {
        const size_t nCallsBefore = bus.Calls().size();
        const AxisReading reading = pAxis->ReadStatus();
        ASSERT_FALSE(reading.Replied());
        ASSERT_EQ(reading.strStatus, "GPIB board is not found.");
        if (iPoll % (kSecondUs / kPollPeriodUs) != 0) {
            ASSERT_EQ(bus.Calls().size(), nCallsBefore) << "poll " << iPoll << " reached the bus";
        }
        clock.Advance(kPollPeriodUs);
    }
    EXPECT_EQ(OpenAttempts(), 5u);
    EXPECT_EQ(aDiagnostics.size(), 1u) << "the same failure is told once";

    // The next attempt, then between attempts every request answers from its failure, without the bus.
    pAxis->ReadStatus();
    EXPECT_EQ(OpenAttempts(), 6u);
    bus.ClearCalls();
    clock.Advance(kSecondUs - kPollPeriodUs);
    EXPECT_EQ(pAxis->ReadStatus().strStatus, "GPIB board is not found.");
    try {
        pAxis->ReadPosition();
        ADD_FAILURE() << "a read in FAULT did not fail";
    } catch (const AxisRefusal &refusal) {
        EXPECT_EQ(std::string(refusal.what()), "GPIB board is not found.");
    }
    EXPECT_TRUE(bus.Calls().empty());
}

TEST_F(FaultedAxis, OpensASecondAfterTheFailedAttempt)
{
    const std::unique_ptr<StageAxis> pAxis = MakeAxis();
    EXPECT_FALSE(pAxis->ReadStatus().Replied());
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    clock.Advance(kSecondUs - kPollPeriodUs);
    EXPECT_FALSE(pAxis->ReadStatus().Replied());
    clock.Advance(kPollPeriodUs);
    EXPECT_EQ(pAxis->ReadStatus().strStatus, "Stoppage");
}

// A device's Init makes its axis anew on the same link.
TEST_F(FaultedAxis, InitTriesAgainAtOnce)
{
    std::unique_ptr<StageAxis> pAxis = MakeAxis();
    EXPECT_FALSE(pAxis->ReadStatus().Replied());
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    pAxis = MakeAxis();
    EXPECT_EQ(pAxis->ReadStatus().strStatus, "Stoppage");
    EXPECT_EQ(OpenAttempts(), 2u);
}

// ---- A stop goes first ----------------------------------------------------------------------------

// On the machine's clock with threads: every library call of a slow controller takes kCallUs,
// and clients read the status as fast as they can. A stop waits for the exchange in flight,
// never for the reads queued behind it.
TEST(StopUnderLoad, WaitsForTheExchangeInFlightOnlyWhateverTheReadsQueued)
{
    constexpr int64_t kCallUs = 20 * kMsUs;
    constexpr int kReaders = 8;
    WallClock clock;
    SimBus bus(clock);
    SimController controller(clock);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    Velk::StageBus stageBus;
    auto pLink = std::make_shared<StageLink>(StageIdentity{0, 7, false}, bus, clock, stageBus, nullptr);
    StageAxis axis(pLink, clock, 1);
    ASSERT_EQ(axis.ReadStatus().strStatus, "Stoppage");
    bus.SetCallLatency(kCallUs);

    std::atomic<bool> bReading{true};
    std::vector<std::thread> aReaders;
    aReaders.reserve(kReaders);
    for (int i = 0; i < kReaders; ++i)
        aReaders.emplace_back([&] {
            while (bReading)
                axis.ReadStatus();
        });
    // Long enough for every reader to be queued for the bus.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t iAskedUs = clock.NowMicroseconds();
    axis.Stop();
    const int64_t iStoppedUs = clock.NowMicroseconds();
    bReading = false;
    for (std::thread &reader : aReaders)
        reader.join();

    size_t nBefore = 0;
    bool bStopSeen = false;
    for (const BusCall &call : bus.Calls()) {
        if (call.strName == "ibwrt" && call.strData == "E\r\n") {
            bStopSeen = true;
            break;
        }
        nBefore += call.iEndUs > iAskedUs;
    }
    ASSERT_TRUE(bStopSeen);
    // The status query and its reply of the one exchange in flight, at most.
    EXPECT_LE(nBefore, 2u);
    EXPECT_LT(iStoppedUs - iAskedUs, 1300 * kMsUs);
}

} // namespace
