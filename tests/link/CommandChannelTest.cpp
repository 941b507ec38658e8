#include "GpibLibrary.h"
#include "GpibLink.h"
#include "ScriptedDevice.h"
#include "SimBus.h"
#include "SimController.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Velk::GpibLink;
using Velk::GpibOpenOutcome;

// The channel on the simulated bus, opened as the panel opens it: board 0, address 7.
class Channel : public testing::Test
{
protected:
    void SetUp() override
    {
        bus.AddBoard(0);
        bus.Attach(0, 7, device);
        ASSERT_EQ(link.GpibOpen(0, 7), GpibOpenOutcome::Connected);
        bus.ClearCalls();
    }

    TestClock clock;
    SimBus bus{clock};
    ScriptedDevice device;
    std::vector<std::string> aDiagnostics;
    // Declared last and so destroyed first, while the bus and the list its callback writes to
    // still exist.
    GpibLink link{bus, [](int) {}, [this](const std::string &strLine) { aDiagnostics.push_back(strLine); }};
};

TEST_F(Channel, SendAppendsCrLfAndCarriesEnd)
{
    EXPECT_TRUE(link.GpibSend("A1L100R200F1000P100UG"));
    EXPECT_TRUE(link.GpibSend(""));
    ASSERT_EQ(device.aReceived.size(), 2u);
    EXPECT_EQ(device.aReceived[0].first, "A1L100R200F1000P100UG\r\n");
    EXPECT_TRUE(device.aReceived[0].second);
    EXPECT_EQ(device.aReceived[1].first, "\r\n");
}

TEST_F(Channel, SendToAnAbsentListenerFails)
{
    device.bListening = false;
    EXPECT_FALSE(link.GpibSend("E"));
}

TEST_F(Channel, ReceiveHandsOverTheWholeBlankPaddedBuffer)
{
    device.Queue("+001234\r\n", true);
    std::string strReply = "old";
    ASSERT_TRUE(link.GpibReceive(strReply));
    // The reply has 9 bytes, so 247 blanks follow. CR and LF stay in it, so a caller that wants
    // the bare number must trim it.
    EXPECT_EQ(strReply, "+001234\r\n" + std::string(256 - 9, ' '));
}

TEST_F(Channel, ReceiveOfALongReplyStopsAt256Bytes)
{
    device.Queue(std::string(300, '7'), true);
    std::string strReply;
    ASSERT_TRUE(link.GpibReceive(strReply));
    EXPECT_EQ(strReply, std::string(256, '7'));
}

TEST_F(Channel, SilentDeviceFailsAfterOneSecondAndKeepsTheReply)
{
    std::string strReply = "kept";
    const int64_t iStart = clock.NowMicroseconds();
    EXPECT_FALSE(link.GpibReceive(strReply));
    EXPECT_EQ(strReply, "kept");
    EXPECT_GE(clock.NowMicroseconds() - iStart, 1'000'000);
    EXPECT_LT(clock.NowMicroseconds() - iStart, 1'100'000);
}

TEST_F(Channel, TheFirstFailedExchangeAndTheRecoveryAreToldOnceEach)
{
    std::string strReply;
    device.Queue("1\r\n", true);
    ASSERT_TRUE(link.GpibReceive(strReply));
    // Three failed reads and a failed send in a row give one line, with the reason of the first.
    // Only a success ends the run of failures; the next one is then told with its own reason,
    // which makes three lines in all.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(link.GpibReceive(strReply));
    device.bListening = false;
    EXPECT_FALSE(link.GpibSend("%A1"));
    EXPECT_EQ(aDiagnostics, (std::vector<std::string>{"exchange with the device at address 7 of board 0 failed: ibrd "
                                                      "ended with EABO, aborted by the time-out"}));
    device.bListening = true;
    EXPECT_TRUE(link.GpibSend("%A1"));
    EXPECT_TRUE(link.GpibSend("%A1"));
    ASSERT_EQ(aDiagnostics.size(), 2u);
    EXPECT_EQ(aDiagnostics.back(), "exchanges with the device at address 7 of board 0 work again");
    device.bListening = false;
    EXPECT_FALSE(link.GpibSend("%A1"));
    ASSERT_EQ(aDiagnostics.size(), 3u);
    EXPECT_EQ(aDiagnostics.back(),
              "exchange with the device at address 7 of board 0 failed: ibwrt ended with ENOL, no listener");
}

TEST_F(Channel, BinaryReplyFillsLowByteFirstAndLeavesTheRest)
{
    device.Queue(std::string("\x98\x01\x02", 3), true);
    // Distinct start values show which bytes were written: 0x98 and 0x01 make 0x0198, while 0x02
    // replaces only the low byte of 0x2222 and gives 0x2202.
    std::array<int16_t, 3> aBuffer = {0x1111, 0x2222, 0x3333};
    ASSERT_TRUE(link.GpibReceiveBinary(aBuffer, 5));
    EXPECT_EQ(static_cast<uint16_t>(aBuffer[0]), 0x0198);
    EXPECT_EQ(static_cast<uint16_t>(aBuffer[1]), 0x2202);
    EXPECT_EQ(aBuffer[2], 0x3333);
}

TEST_F(Channel, BinaryReadNeverWritesPastTheBuffer)
{
    device.Queue(std::string(40, '\x55'), true);
    std::array<int16_t, 4> aStorage = {0, 0, 0, 0x4444};
    // The span covers three of the four elements, so the request for 1000 bytes is cut to 3 * 2 =
    // 6, and the fourth element shows a write past the end.
    ASSERT_TRUE(link.GpibReceiveBinary(std::span(aStorage).first(3), 1000));
    EXPECT_EQ(aStorage[2], 0x5555);
    EXPECT_EQ(aStorage[3], 0x4444);
    EXPECT_EQ(bus.Calls().back().aArgs.back(), 6);
}

TEST_F(Channel, SrqClearPollsOnceForAZeroByteAndStopsAtAFailedPoll)
{
    // Each call makes one of the two polls: the zero byte ends the first call, the failed poll the
    // second.
    device.iPollByte = 0;
    link.SrqClear();
    device.iPollByte = std::nullopt;
    link.SrqClear();
    ASSERT_EQ(bus.Calls().size(), 2u);
    EXPECT_EQ(bus.Calls()[0].strName, "ibrsp");
}

TEST_F(Channel, SrqClearStopsAtAFailedPollAfterANonZeroByte)
{
    device.aPollBytes = {0x41, std::nullopt};
    device.iPollByte = 0;
    link.SrqClear();
    ASSERT_EQ(bus.Calls().size(), 2u);
    EXPECT_TRUE(bus.Calls()[1].iSta & Gpib::ERR);
    EXPECT_EQ(device.aPollBytes.size(), 0u);
}

TEST_F(Channel, SrqClearGivesUpOnAStatusByteThatNeverClears)
{
    // The byte stays set, so nothing but the limit on polls can end the loop.
    device.iPollByte = 0x40;
    link.SrqClear();
    EXPECT_EQ(bus.Calls().size(), static_cast<size_t>(GpibLink::kSrqClearMaxPolls));
}

// A crash's last stop line reaches the device while a drive may run there, and nothing once the
// drive has stopped or the link has closed, when the descriptor may be another device's.
TEST_F(Channel, TheCrashHandlersStopLineReachesADriveUntilItStopsOrTheLinkCloses)
{
    static constexpr char kStop[] = "E\r\n";
    link.SetDriving(true);
    GpibLink::SendToDrivesFromHandler(kStop, 3);
    EXPECT_EQ(bus.Writes(), (std::vector<std::string>{"E\r\n"}));

    link.SetDriving(false);
    bus.ClearCalls();
    GpibLink::SendToDrivesFromHandler(kStop, 3);
    EXPECT_TRUE(bus.Calls().empty());

    link.SetDriving(true);
    link.GpibClose();
    EXPECT_FALSE(link.Driving());
    bus.ClearCalls();
    GpibLink::SendToDrivesFromHandler(kStop, 3);
    EXPECT_TRUE(bus.Calls().empty()) << bus.Calls().front().ToString();
}

TEST(ChannelToController, SrqClearTakesTwoPollsAfterAnEndOfMove)
{
    TestClock clock;
    SimBus bus(clock);
    SimController controller(clock);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    GpibLink link(bus, [](int) {});
    ASSERT_EQ(link.GpibOpen(0, 7), GpibOpenOutcome::Connected);
    ASSERT_TRUE(link.GpibSend("A1L100R200F1000P10UG"));
    // Two seconds are ample for 10 steps, so the request is waiting when the polls begin. The
    // first poll gets 0x40 and the second ends the loop.
    clock.Advance(2'000'000);
    bus.ClearCalls();
    link.SrqClear();
    ASSERT_EQ(bus.Calls().size(), 2u);
    EXPECT_EQ(bus.Calls()[0].strData, "\x40");
    EXPECT_FALSE(controller.ServiceRequested());
}

// The blocking wait of velkctl: a few passes a move, each asleep in the library, the last with the end.
TEST(ChannelToController, TheBlockingWaitSleepsUntilTheEndOfTheMove)
{
    TestClock clock;
    SimBus bus(clock);
    SimController controller(clock);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    GpibLink link(bus, [](int) {});
    ASSERT_EQ(link.GpibOpen(0, 7), GpibOpenOutcome::Connected);
    // ServiceWait sleeps for at most the board's time-out, so this sets the length of a pass.
    ASSERT_TRUE(link.SetBoardTimeout(Gpib::T100ms));
    ASSERT_TRUE(link.GpibSend("A1L100R0F1000P1050UG"));
    bus.ClearCalls();
    // Starts at 1 for the call before the loop. Passes 1 to 10 time out, the tenth at 1.0 s, and
    // pass 11 finds the request. The limit of 100 ends the loop if the request never comes.
    int iPasses = 1;
    Velk::ServicePoll poll = link.ServiceWait();
    for (; poll.eState == Velk::ServicePoll::State::None && iPasses < 100; ++iPasses)
        poll = link.ServiceWait();
    EXPECT_EQ(poll.eState, Velk::ServicePoll::State::Requested);
    EXPECT_EQ(poll.iStatusByte, 0x40);
    EXPECT_EQ(iPasses, 11) << "ten time-outs of 100 ms, then the end at 1.05 s";
    EXPECT_EQ(clock.NowMicroseconds(), 1'050'000);
    EXPECT_EQ(bus.Calls().size(), 12u) << "one ibwait a pass and the poll after the request";
    EXPECT_EQ(bus.Calls().front().ToString(), "ibwait(16, 20480) -> 0x4100");

    // A lost board must give Error and not None, or a caller that loops on None would go on
    // waiting.
    bus.RemoveBoard(0);
    EXPECT_EQ(link.ServiceWait().eState, Velk::ServicePoll::State::Error);
}

TEST(ChannelClosed, TouchesNothingWithoutADevice)
{
    TestClock clock;
    SimBus bus(clock);
    std::string strReply = "kept";
    std::array<int16_t, 3> aBuffer = {1, 2, 3};
    GpibLink link(bus, [](int) {});
    EXPECT_FALSE(link.GpibSend("E"));
    EXPECT_FALSE(link.GpibReceive(strReply));
    EXPECT_FALSE(link.GpibReceiveBinary(aBuffer, 5));
    // Returns nothing, so the empty call log at the end is the check that it did not poll.
    link.SrqClear();
    EXPECT_FALSE(link.SetBoardTimeout(Gpib::T100ms));
    EXPECT_EQ(link.ServiceWait().eState, Velk::ServicePoll::State::Error);
    EXPECT_EQ(strReply, "kept");
    EXPECT_EQ(aBuffer, (std::array<int16_t, 3>{1, 2, 3}));
    EXPECT_TRUE(bus.Calls().empty());
}

} // namespace
