#include "AxisControl.h"
#include "AxisError.h"
#include "SimBus.h"
#include "SimController.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPollPeriodUs = 10000; // a client reading State at 100 Hz
constexpr int64_t kSecondUs = 1000000;

// The axis logic of a device on a link that is not simulated, over a bus with no board yet, on a
// clock that only the test moves.
class FaultedAxis : public testing::Test
{
protected:
    std::unique_ptr<AxisControl> MakeAxis() { return std::make_unique<AxisControl>(pLink, 1, false, 1.0, nullptr); }

    size_t OpenAttempts() const
    {
        size_t nAttempts = 0;
        for (const BusCall &call : bus.Calls())
            nAttempts += call.strName == "ibfind";
        return nAttempts;
    }

    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    std::vector<std::string> aDiagnostics;
    std::shared_ptr<StageLink> pLink =
        std::make_shared<StageLink>(StageLink::Identity{0, 7, false}, bus, clock,
                                    [this](const std::string &strLine) { aDiagnostics.push_back(strLine); });
};

TEST_F(FaultedAxis, PolledAtAHighRateTriesToOpenAtMostOnceASecond)
{
    const std::unique_ptr<AxisControl> pAxis = MakeAxis();
    for (int64_t iPoll = 0; iPoll < 5 * kSecondUs / kPollPeriodUs; ++iPoll) {
        const size_t nCallsBefore = bus.Calls().size();
        const AxisReading reading = pAxis->ReadStatus();
        ASSERT_EQ(reading.eCondition, AxisCondition::Fault);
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
        pAxis->ReadDial();
        ADD_FAILURE() << "a read in FAULT did not fail";
    } catch (const AxisError &error) {
        EXPECT_EQ(std::string(error.what()), "GPIB board is not found.");
    }
    EXPECT_TRUE(bus.Calls().empty());
}

TEST_F(FaultedAxis, OpensASecondAfterTheFailedAttempt)
{
    const std::unique_ptr<AxisControl> pAxis = MakeAxis();
    EXPECT_EQ(pAxis->ReadStatus().eCondition, AxisCondition::Fault);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    clock.Advance(kSecondUs - kPollPeriodUs);
    EXPECT_EQ(pAxis->ReadStatus().eCondition, AxisCondition::Fault);
    clock.Advance(kPollPeriodUs);
    EXPECT_EQ(pAxis->ReadStatus().strStatus, "Stoppage");
}

// A device's Init makes its axis anew on the same link.
TEST_F(FaultedAxis, InitTriesAgainAtOnce)
{
    std::unique_ptr<AxisControl> pAxis = MakeAxis();
    EXPECT_EQ(pAxis->ReadStatus().eCondition, AxisCondition::Fault);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    pAxis = MakeAxis();
    EXPECT_EQ(pAxis->ReadStatus().strStatus, "Stoppage");
    EXPECT_EQ(OpenAttempts(), 2u);
}

} // namespace
