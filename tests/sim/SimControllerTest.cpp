/*
 * Runs the simulated two-axis controller over the simulated bus, so that a command line, its
 * reply, the serial poll and the service request take the path a client uses. The fixture's
 * helpers send a line and read the answer, and the test clock is moved by hand to a chosen
 * microsecond of a move. Motion is judged from both sides: the bytes on the bus and the
 * controller's own view of an axis. Later tests switch on faults such as silence, absence and
 * damaged replies, and a last one feeds in random bytes.
 */
#include "SimController.h"
#include "MotionProfile.h"
#include "SimBus.h"
#include "SimSrqHolder.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr int kPad = 7;
constexpr int kEosLf = Gpib::BIN | Gpib::REOS | 0x0A;
constexpr int64_t kSecond = 1000000;
constexpr int kT3s = 12;

// The controller on board 0 at address 7, opened as the panel opens it.
class SimControllerTest : public ::testing::Test
{
protected:
    // The controller is attached before any line is sent, and the descriptor opened here is shared
    // by the helpers below.
    void SetUp() override
    {
        bus.AddBoard(0);
        bus.Attach(0, kPad, controller);
        ud = bus.ibdev(0, kPad, 0, Gpib::T1s, 1, kEosLf);
    }

    // Adds the CR LF that ends a line and returns the bus status. That status tells whether the
    // bytes were delivered, not whether the line was a valid command.
    uint16_t Send(const std::string &strLine)
    {
        const std::string strBytes = strLine + "\r\n";
        return static_cast<uint16_t>(bus.ibwrt(ud, strBytes.data(), static_cast<long>(strBytes.size())));
    }

    // Returns the logged data and not the buffer, so the result is as long as what was really
    // read. This needs the call log to be on.
    std::string Read(long lCount)
    {
        std::string strBuffer(static_cast<size_t>(lCount), '\0');
        bus.ibrd(ud, strBuffer.data(), lCount);
        return bus.Calls().back().strData;
    }

    // A status reply is five bytes: the status, the axis number, a zero and CR LF. The query
    // replaces a reply that was still unread.
    std::string Status(int iAxis = 1)
    {
        Send("%A" + std::to_string(iAxis));
        return Read(5);
    }

    uint8_t StatusByte(int iAxis = 1)
    {
        const std::string strReply = Status(iAxis);
        // 0xFF stands for no reply, which keeps a time-out from looking like the idle status 0x00.
        return strReply.empty() ? 0xFF : static_cast<uint8_t>(strReply[0]);
    }

    std::string Position(int iAxis = 1)
    {
        // The count of 256 is more than a position needs, so the read normally ends at the line
        // feed.
        Send("?A" + std::to_string(iAxis));
        return Read(256);
    }

    // A poll that returns 0x40 also takes back the service request, so calling this changes what a
    // later poll or Srq sees.
    std::optional<uint8_t> Poll()
    {
        char iByte = 0;
        if (bus.ibrsp(ud, &iByte) & Gpib::ERR)
            return std::nullopt;
        return static_cast<uint8_t>(iByte);
    }

    bool Srq() { return SrqTest(bus, 0) == 1; }

    // Moves the clock to iTime microseconds after the test's start.
    void At(int64_t iTime) { clock.Advance(iTime - clock.NowMicroseconds()); }

    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    int ud = -1;
};

// What a sequence of writes must leave behind. Position and motion are those of axis 1, even where
// a line addresses axis 2.
struct LineCase
{
    std::vector<std::string> aWrites; // raw bytes of each ibwrt
    bool bError;
    int32_t iPosition;
    int iSelected;
    bool bMoving;
};

class CommandLines : public SimControllerTest, public ::testing::WithParamInterface<LineCase>
{
};
} // namespace

TEST_P(CommandLines, HaveTheirEffect)
{
    const LineCase &c = GetParam();
    // The bus status is the same for accepted and refused lines, since a refusal shows in the
    // controller's status and not on the bus.
    for (const std::string &strWrite : c.aWrites)
        ASSERT_EQ(bus.ibwrt(ud, strWrite.data(), static_cast<long>(strWrite.size())), Gpib::CMPL | Gpib::END);
    EXPECT_EQ(controller.CommandError(), c.bError);
    EXPECT_EQ(controller.Axis(1).iPosition, c.iPosition);
    EXPECT_EQ(controller.SelectedAxis(), c.iSelected);
    EXPECT_EQ(controller.Axis(1).eState != AxisState::Stopped, c.bMoving);
    // Asked last because it sends a line of its own. A status query leaves the command error
    // standing, so the bit still tells about the lines above.
    EXPECT_EQ((StatusByte() & 0x01) != 0, c.bError);
}

// A line ends at LF, not at END: "A1", "S9\r" and "\n" in three writes make one preset to 9. A
// preset for axis 2 does not select it. A drive of 0 pulses and an origin return at power-up are
// over at once, so nothing moves. An accepted command clears the error, a status query does not. A
// line of over 300 characters is refused even where its value would be 5, and so is a preset while
// the axis moves.
INSTANTIATE_TEST_SUITE_P(
    SimController, CommandLines,
    ::testing::Values(
        LineCase{{"A2\r\n"}, false, 0, 2, false}, LineCase{{"A2\r\n", "A1\r\n"}, false, 0, 1, false},
        LineCase{{"A1S1000\r\n"}, false, 1000, 1, false}, LineCase{{"A1SL-500\r\n"}, false, -500, 1, false},
        LineCase{{"A1S+0001234\r\n"}, false, 1234, 1, false}, LineCase{{"A1S 12 \r\n"}, false, 12, 1, false},
        LineCase{{"A1S2147483647\r\n"}, false, 2147483647, 1, false},
        LineCase{{"A1SL-2147483648\r\n"}, false, INT32_MIN, 1, false}, LineCase{{"A2S77\r\n"}, false, 0, 1, false},
        LineCase{{"A1S5\n"}, false, 5, 1, false}, LineCase{{"A1", "S9\r", "\n"}, false, 9, 1, false},
        LineCase{{"A1L100R200F1000\r\n"}, false, 0, 1, false},
        LineCase{{"A1L100R200F1000P100UG\r\n"}, false, 0, 1, true},
        LineCase{{"A1L100R200F1000P8000000DG\r\n"}, false, 0, 1, true},
        LineCase{{"A1L050R+20F 1000 P 0100 UG\r\n"}, false, 0, 1, true},
        LineCase{{"A1L0R0F16000P9999999UG\r\n"}, false, 0, 1, true},
        LineCase{{"A1L100R200F1000P0UG\r\n"}, false, 0, 1, false}, LineCase{{"A1O\r\n"}, false, 0, 1, false},
        LineCase{{"E\r\n"}, false, 0, 1, false}, LineCase{{"%A2\r\n"}, false, 0, 1, false},
        LineCase{{"?A1\r\n"}, false, 0, 1, false}, LineCase{{"A1S5\r\n", "X\r\n", "%A1\r\n"}, true, 5, 1, false},
        LineCase{{"X\r\n", "A2\r\n"}, false, 0, 2, false},
        // Refused lines change nothing.
        LineCase{{"\r\n"}, true, 0, 1, false}, LineCase{{"a1\r\n"}, true, 0, 1, false},
        LineCase{{"A3\r\n"}, true, 0, 1, false}, LineCase{{"A12\r\n"}, true, 0, 1, false},
        LineCase{{"A1 \r\n"}, true, 0, 1, false}, LineCase{{"E1\r\n"}, true, 0, 1, false},
        LineCase{{"%A3\r\n"}, true, 0, 1, false}, LineCase{{"?A\r\n"}, true, 0, 1, false},
        LineCase{{"A1SL500\r\n"}, true, 0, 1, false}, LineCase{{"A1S-5\r\n"}, true, 0, 1, false},
        LineCase{{"A1S2147483648\r\n"}, true, 0, 1, false}, LineCase{{"A1SL-2147483649\r\n"}, true, 0, 1, false},
        LineCase{{"A1S1.5\r\n"}, true, 0, 1, false}, LineCase{{"A1S\r\n"}, true, 0, 1, false},
        LineCase{{"A1S1 2\r\n"}, true, 0, 1, false}, LineCase{{"A1\rS5\r\n"}, true, 0, 1, false},
        LineCase{{"A1L1000R200F1000P100UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R1000F1000P100UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F0P100UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F16001P100UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000P10000000UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000P-1UG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000PUG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000P100\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000P100XG\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000UG\r\n"}, true, 0, 1, false}, LineCase{{"A1L100F1000R200\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200\r\n"}, true, 0, 1, false}, LineCase{{"A1LR200F1000\r\n"}, true, 0, 1, false},
        LineCase{{"A1L100R200F1000P100UG\r\n", "A1S5\r\n"}, true, 0, 1, true},
        LineCase{{std::string(300, '7') + "\r\n"}, true, 0, 1, false},
        LineCase{{"A1S" + std::string(300, '0') + "5\r\n"}, true, 0, 1, false}));

TEST_F(SimControllerTest, SpeedSettingIsKeptForTheAxis)
{
    Send("A2L050R+20F 1500 ");
    const AxisView view = controller.Axis(2);
    EXPECT_EQ(view.iInitialSpeed, 50);
    EXPECT_EQ(view.iRate, 20);
    EXPECT_EQ(view.iDrivingSpeed, 1500);
    // Axis 1 still has its own driving speed of 1000.
    EXPECT_EQ(controller.Axis(1).iDrivingSpeed, 1000);
    // Lines are kept without their CR LF but with their blanks.
    EXPECT_EQ(controller.Lines().back(), "A2L050R+20F 1500 ");
}

TEST_F(SimControllerTest, RepliesCarryTheStatusByteAndThePaddedPosition)
{
    // The length is given because the reply holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(Status(1), std::string("\x00\x01\x00\r\n", 5));
    EXPECT_EQ(Status(2), std::string("\x00\x02\x00\r\n", 5));
    EXPECT_EQ(Position(1), "+00000000\r\n");
    EXPECT_EQ(bus.ibsta(), Gpib::CMPL | Gpib::END);

    struct Case
    {
        const char *strPreset;
        const char *strReply;
    };
    // Positions are padded to eight digits, and a longer value widens the reply rather than being
    // cut: 2147483647 takes ten.
    const Case aCases[] = {
        {"A1S1234", "+00001234\r\n"},
        {"A1SL-250", "-00000250\r\n"},
        {"A1S2147483647", "+2147483647\r\n"},
        {"A1SL-2147483648", "-2147483648\r\n"},
    };
    for (const Case &c : aCases) {
        Send(c.strPreset);
        EXPECT_EQ(Position(1), c.strReply) << c.strPreset;
    }
    EXPECT_EQ(Position(2), "+00000000\r\n");
}

TEST_F(SimControllerTest, CommandErrorShowsInTheStatusUntilTheNextAcceptedLine)
{
    Send("A1Q");
    EXPECT_EQ(StatusByte(), 0x01);
    // Reading the status does not clear the error, and neither does the position query after it.
    EXPECT_EQ(StatusByte(), 0x01);
    EXPECT_EQ(Position(), "+00000000\r\n");
    EXPECT_TRUE(controller.CommandError());
    Send("A1");
    EXPECT_EQ(StatusByte(), 0x00);
}

TEST_F(SimControllerTest, ReadWithoutQueryTimesOutAndAnUnreadReplyIsDropped)
{
    char aBuffer[16];
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 16), Gpib::ERR | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), kSecond);

    Send("?A1");
    EXPECT_EQ(Read(4), "+000");
    // The rest of a reply stays available when a read stops at its count.
    EXPECT_EQ(Read(256), "00000\r\n");
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 16), Gpib::ERR | Gpib::TIMO);

    Send("%A1");
    Send("A1S5");
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 16), Gpib::ERR | Gpib::TIMO);
    Send("?A1");
    // Even a refused line drops the reply that was waiting.
    Send("garbage");
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 16), Gpib::ERR | Gpib::TIMO);
    // Four reads found nothing, at one second each; the rest took no time.
    EXPECT_EQ(clock.NowMicroseconds(), 4 * kSecond);
}

TEST_F(SimControllerTest, PowerUpShowsStoppageAtZero)
{
    const AxisView view = controller.Axis(1);
    EXPECT_EQ(view.iStatus, 0x00);
    // The stage stands at zero, yet the origin does not count as detected before an origin return
    // has been made.
    EXPECT_FALSE(view.bOriginDetected);
    EXPECT_EQ(view.iCwLimit, 100000);
    EXPECT_EQ(view.iCcwLimit, -100000);
    EXPECT_EQ(StatusByte(2), 0x00);
    EXPECT_FALSE(Srq());
    EXPECT_EQ(Poll(), 0x00);
}

TEST_F(SimControllerTest, StepMoveFollowsTheTrapezoidalProfile)
{
    // L100 R200: 5000 pps per second; ramp 0.18 s over 99 pulses, 802 pulses at 1000 pps.
    Send("A1L100R200F1000P1000UG");
    // The move began at time 0, so these times can be read as time since its start.
    At(90000);
    AxisView view = controller.Axis(1);
    EXPECT_EQ(view.eState, AxisState::Accelerating);
    EXPECT_EQ(view.iPosition, 29); // 100 * 0.09 + 2500 * 0.09^2 = 29.25
    EXPECT_DOUBLE_EQ(view.dSpeed, 550.0);
    At(500000);
    view = controller.Axis(1);
    EXPECT_EQ(view.eState, AxisState::Running);
    EXPECT_EQ(view.iPosition, 419);
    // Queries cost no simulated time here, as no call latency is set.
    EXPECT_EQ(StatusByte(), 0x80);
    At(1100000);
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Decelerating);
    // The last microsecond of the move: still busy, and one pulse short.
    At(1161999);
    EXPECT_EQ(StatusByte(), 0x80);
    EXPECT_EQ(Position(), "+00000999\r\n");
    At(1162000);
    EXPECT_EQ(StatusByte(), 0x00);
    EXPECT_EQ(Position(), "+00001000\r\n");
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
}

TEST_F(SimControllerTest, MoveDurationsOfProfiles)
{
    struct Case
    {
        const char *strLine;
        int64_t iDuration;
        int32_t iEnd;
    };
    // Half of the 100 pulses go into each ramp, so the peak speed squared is 100^2 + 2 * 5000 *
    // 50. The peak is 714.1 pps, each ramp takes 0.122829 s, and the whole move about 245657 us.
    const int64_t iTriangle = std::llround(2.0 * (std::sqrt(100.0 * 100.0 + 5000.0 * 100.0) - 100.0) / 5000.0 * 1e6);
    const Case aCases[] = {
        {"A1L100R200F1000P1000DG", 1162000, -1000}, // trapezoid
        {"A1L100R200F1000P100UG", iTriangle, 100},  // too short to reach F
        {"A1L100R0F1000P500UG", 500000, 500},       // no ramp
        {"A1L500R200F200P100UG", 500000, 100},      // F not above L: constant at F
        {"A1L0R100F1000P1000UG", 1100000, 1000},    // from standstill: 0.1 s ramps of 50 pulses
    };
    for (const Case &c : aCases) {
        // Sets the counter to zero so that the end positions can be compared directly; the stage
        // itself stays where the last move left it.
        Send("A1S0");
        const int64_t iStart = clock.NowMicroseconds();
        Send(c.strLine);
        clock.Advance(c.iDuration - 1);
        EXPECT_EQ(controller.Axis(1).iStatus, 0x80) << c.strLine;
        EXPECT_LE(controller.Axis(1).dSpeed, 1000.0) << c.strLine;
        clock.Advance(1);
        EXPECT_EQ(clock.NowMicroseconds() - iStart, c.iDuration);
        const AxisView view = controller.Axis(1);
        EXPECT_EQ(view.eState, AxisState::Stopped) << c.strLine;
        EXPECT_EQ(view.iPosition, c.iEnd) << c.strLine;
        // The poll also clears the request, so the next case has to raise its own.
        EXPECT_EQ(Poll(), 0x40) << c.strLine;
    }
}

TEST_F(SimControllerTest, LimitsStopTheAxisAndLetItDriveAway)
{
    Send("A1L100R0F16000P8000000UG");
    // 100000 pulses at a constant 16000 pps take 6.25 s, and the limit is met in that very
    // microsecond.
    At(6249999);
    EXPECT_EQ(StatusByte(), 0x80);
    At(6250000);
    EXPECT_EQ(StatusByte(), 0x10);
    EXPECT_EQ(Position(), "+00100000\r\n");
    EXPECT_EQ(Poll(), 0x40);

    // Further into the limit: no motion, the move ends at once.
    Send("A1L100R0F16000P100UG");
    EXPECT_EQ(StatusByte(), 0x10);
    EXPECT_EQ(Poll(), 0x40);
    EXPECT_EQ(controller.Axis(1).iPosition, 100000);

    Send("A1L100R0F1000P100DG");
    // 100 pulses at 1000 pps last 0.1 s. Driving away from the limit is allowed and clears its
    // bit.
    At(clock.NowMicroseconds() + 100000);
    EXPECT_EQ(StatusByte(), 0x00);
    EXPECT_EQ(controller.Axis(1).iPosition, 99900);

    Send("A1L100R0F16000P8000000DG");
    // From 99900 down to -100000 takes about 12.5 s, so the axis has long been standing at the CCW
    // limit.
    clock.Advance(20 * kSecond);
    EXPECT_EQ(StatusByte(), 0x08);
    EXPECT_EQ(controller.Axis(1).iPosition, -100000);
}

TEST_F(SimControllerTest, LimitReachedWhileRampingStopsThereAtOnce)
{
    // The ramp needs 99 pulses, so a limit at 50 is reached while the axis is still speeding up.
    controller.SetLimits(2, -50, 50);
    Send("A2L100R200F1000P1000UG");
    clock.Advance(kSecond);
    const AxisView view = controller.Axis(2);
    EXPECT_EQ(view.iPosition, 50);
    EXPECT_TRUE(view.bCwLimit);
    EXPECT_EQ(StatusByte(2), 0x10);
    // A move cut short by a limit requests service like a completed one.
    EXPECT_TRUE(Srq());
}

struct LimitsCase
{
    int iAxis;
    int64_t iCcw;
    int64_t iCw;
    bool bTaken;
};

// Limits of exactly this size are taken, one pulse beyond is refused. Some of the refused rows
// also try the extremes of the 64-bit range.
constexpr int64_t kFarthestLimit = int64_t{1} << 40;

constexpr LimitsCase kLimitsCases[] = {
    {1, INT64_MIN, 0, false},
    {1, 0, INT64_MAX, false},
    {1, -kFarthestLimit - 1, 0, false},
    {1, 0, kFarthestLimit + 1, false},
    {1, 500, 500, false}, // the CCW limit must lie below the CW limit
    {1, 600, 500, false},
    {0, -10, 10, false},
    {3, -10, 10, false},
    {1, -kFarthestLimit, kFarthestLimit, true},
    {2, -10, 10, true},
};

TEST_F(SimControllerTest, LimitsAreTakenOnlyWithinReachAndInOrder)
{
    for (const LimitsCase &c : kLimitsCases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.iAxis << ", limits " << c.iCcw << " to " << c.iCw);
        // A new controller for each row, so that a refusal can be checked against the limits it
        // had at power-up.
        SimController fresh(clock);
        EXPECT_EQ(fresh.SetLimits(c.iAxis, c.iCcw, c.iCw), c.bTaken);
        // Also asked for axes 0 and 3, which do not exist; their view is not examined.
        const AxisView view = fresh.Axis(c.iAxis);
        if (c.bTaken) {
            EXPECT_EQ(view.iCcwLimit, c.iCcw);
            EXPECT_EQ(view.iCwLimit, c.iCw);
        } else if (c.iAxis == 1) {
            EXPECT_EQ(view.iCcwLimit, -100000);
            EXPECT_EQ(view.iCwLimit, 100000);
        }
    }
}

TEST_F(SimControllerTest, LimitsOfAnAxisInMotionAreRefusedUntilItStands)
{
    Send("A1L100R0F1000P100UG");
    EXPECT_FALSE(controller.SetLimits(1, -50, 50));
    EXPECT_EQ(controller.Axis(1).iCwLimit, 100000);
    // An axis that stands can be changed while the other one moves.
    EXPECT_TRUE(controller.SetLimits(2, -50, 50));
    clock.Advance(kSecond);
    // Accepted once the 100 pulses are done; the stage stands at 100, between the new limits.
    EXPECT_TRUE(controller.SetLimits(1, -50, 500));
    EXPECT_EQ(controller.Axis(1).iCwLimit, 500);
}

TEST_F(SimControllerTest, PresetMovesTheCounterButNotTheLimitsOrTheOrigin)
{
    // From here the counter runs 50000 ahead of the stage. The limit stops the stage at 100000,
    // where the counter reads 150000.
    Send("A1S50000");
    Send("A1L100R0F16000P8000000UG");
    clock.Advance(10 * kSecond);
    AxisView view = controller.Axis(1);
    EXPECT_EQ(view.iPosition, 150000);
    EXPECT_EQ(view.iStagePosition, 100000);
    EXPECT_EQ(view.iStatus, 0x10);

    // Speeds and origin return cannot share a line: this one is refused, so they follow as two.
    Send("A1L100R0F16000O");
    EXPECT_TRUE(controller.CommandError());
    Send("A1L100R0F10000");
    Send("A1O");
    // The return covers the 100000 pulses of the stage and not the 150000 of the counter, which at
    // 10000 pps makes exactly 10 s.
    At(clock.NowMicroseconds() + 9999999);
    EXPECT_EQ(StatusByte(), 0x80);
    clock.Advance(1);
    EXPECT_EQ(StatusByte(), 0x40);
    EXPECT_EQ(Position(), "+00000000\r\n");
    EXPECT_EQ(controller.Axis(1).iStagePosition, 0);
}

TEST_F(SimControllerTest, CounterWrapsLikeA32BitRegister)
{
    Send("A1S2147483600");
    Send("A1L100R0F1000P100UG");
    clock.Advance(kSecond);
    // 2147483600 + 100 is 2147483700, and less 2^32 that is -2147483596. The stage position does
    // not wrap with it.
    EXPECT_EQ(Position(), "-2147483596\r\n");
    EXPECT_EQ(controller.Axis(1).iStagePosition, 100);
}

TEST_F(SimControllerTest, OriginReturnStopsOnTheSensorAndZeroesTheCounter)
{
    // At power-up the stage stands on the origin position: a return ends at once.
    Send("A1O");
    EXPECT_EQ(StatusByte(), 0x40);
    EXPECT_EQ(Poll(), 0x40);

    Send("A1L100R200F1000P5000UG");
    clock.Advance(10 * kSecond);
    EXPECT_EQ(Poll(), 0x40);
    // The stage is at 5000 while the counter is set to -3, so on the way back the counter runs
    // from -3 towards -5003. It is zeroed when the sensor is reached, which is why the final
    // reading is 0.
    Send("A1SL-3");
    Send("A1L100R200F1000");
    Send("A1O");
    const int64_t iStart = clock.NowMicroseconds();
    clock.Advance(kSecond);
    EXPECT_EQ(StatusByte(), 0x80);
    EXPECT_GT(controller.Axis(1).iPosition, -5003);
    EXPECT_LT(controller.Axis(1).iPosition, -3);
    EXPECT_FALSE(Srq());
    At(iStart + 5162000); // as a step of 5000
    EXPECT_EQ(StatusByte(), 0x40);
    EXPECT_EQ(Position(), "+00000000\r\n");
    EXPECT_TRUE(controller.Axis(1).bOriginDetected);
    EXPECT_TRUE(Srq());

    // A preset leaves the stage on the sensor; the next move leaves it.
    Send("A1S777");
    EXPECT_EQ(StatusByte(), 0x40);
    Send("A1L100R200F1000P10DG");
    EXPECT_EQ(StatusByte(), 0x80);
    clock.Advance(kSecond);
    EXPECT_EQ(StatusByte(), 0x00);
    // The ten pulses down are counted from the preset value, 777 - 10.
    EXPECT_EQ(controller.Axis(1).iPosition, 767);
}

TEST_F(SimControllerTest, StopDeceleratesEveryMovingAxis)
{
    Send("A1L100R200F1000P100000UG");
    Send("A2L100R200F1000P100000DG");
    At(90000);
    // The refused line must not touch the running move: its R0 would otherwise take away the ramp
    // that the checks below rely on.
    Send("A2L100R0F1000P5DG"); // refused: axis 2 is moving
    EXPECT_TRUE(controller.CommandError());
    At(500000);
    // Stops both axes with one line and, being accepted, clears the error left by the refused
    // drive.
    Send("E");
    EXPECT_FALSE(controller.CommandError());
    // Both at 1000 pps at 419: down to 100 pps in 0.18 s over 99 pulses.
    At(679999);
    EXPECT_EQ(StatusByte(1), 0x80);
    EXPECT_EQ(controller.Axis(2).eState, AxisState::Decelerating);
    EXPECT_FALSE(Srq());
    At(680000);
    EXPECT_EQ(StatusByte(1), 0x00);
    EXPECT_EQ(StatusByte(2), 0x00);
    // 419 pulses at the stop line and 99 more on the way down.
    EXPECT_EQ(controller.Axis(1).iPosition, 518);
    EXPECT_EQ(controller.Axis(2).iPosition, -518);
    EXPECT_TRUE(Srq());
}

TEST_F(SimControllerTest, StopWhileRampingUpOrWithoutRamp)
{
    Send("A1L100R200F1000P100000UG");
    At(90000); // 550 pps at 29.25: down to 100 pps in 0.09 s over 29.25 pulses
    Send("E");
    At(179999);
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Decelerating);
    At(180000);
    // Both ramps cover 29.25 pulses, 58.5 together, which is shown as 58.
    EXPECT_EQ(controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_EQ(controller.Axis(1).iPosition, 58);

    Send("A2L100R0F1000P100000UG");
    clock.Advance(250000);
    Send("E");
    // With R0 there is no ramp down, so the axis stands without the clock moving on.
    EXPECT_EQ(controller.Axis(2).eState, AxisState::Stopped);
    EXPECT_EQ(controller.Axis(2).iPosition, 250);

    // Stop while nothing moves: accepted, no service request.
    for (int i = 0; i < 3 && Poll() != 0x00; ++i) {
    }
    // The polls above have used up the requests of the two finished moves, so a request seen below
    // could come from this line alone.
    Send("E");
    EXPECT_FALSE(controller.CommandError());
    EXPECT_FALSE(Srq());
}

TEST_F(SimControllerTest, EndOfMoveRequestsServiceUntilPolledOnce)
{
    Send("A1L100R0F1000P100UG");
    // The move lasts 100000 us, so this is its last microsecond and no request may show yet.
    clock.Advance(99999);
    EXPECT_FALSE(Srq());
    EXPECT_EQ(Poll(), 0x00);
    clock.Advance(1);
    EXPECT_TRUE(controller.ServiceRequested());
    EXPECT_TRUE(Srq());
    EXPECT_EQ(bus.ibsta(), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(Poll(), 0x40);
    EXPECT_FALSE(Srq());
    EXPECT_EQ(Poll(), 0x00);
}

TEST_F(SimControllerTest, ContinuousDriveStoppedByStopRequestsServiceToo)
{
    Send("A1L100R200F1000P8000000UG");
    clock.Advance(kSecond);
    Send("E");
    // The stop line itself requests nothing; the request comes at the end of the 0.18 s ramp down.
    EXPECT_FALSE(Srq());
    clock.Advance(180000);
    EXPECT_TRUE(Srq());
    EXPECT_EQ(Poll(), 0x40);
    EXPECT_EQ(Poll(), 0x00);
}

TEST_F(SimControllerTest, SilentDeviceTimesOutEveryRead)
{
    controller.SetSilent(true);
    EXPECT_TRUE(controller.Silent());
    EXPECT_FALSE(controller.Absent());
    // A silent device still takes the line. It answers the poll as well, so a read that times out
    // is the one sign of this fault.
    EXPECT_EQ(Send("%A1"), Gpib::CMPL | Gpib::END);
    char aBuffer[5] = {};
    EXPECT_EQ(bus.ibrd(ud, aBuffer, 5), Gpib::ERR | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), kSecond);
    EXPECT_EQ(Poll(), 0x00);
    controller.SetSilent(false);
    // The status reply that was never fetched has been replaced by the new query's reply.
    EXPECT_EQ(Position(), "+00000000\r\n");
}

TEST_F(SimControllerTest, AbsentDeviceAnswersNothing)
{
    // Leaves a service request pending before the device goes away.
    Send("A1L100R0F1000P100UG");
    clock.Advance(kSecond);
    controller.SetAbsent(true);
    EXPECT_TRUE(controller.Absent());
    EXPECT_FALSE(controller.Silent());
    short iFlag = 1;
    EXPECT_EQ(bus.ibln(ud, kPad, 0, &iFlag), Gpib::CMPL);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(Send("A1S5"), Gpib::ERR);
    EXPECT_FALSE(Srq());
    EXPECT_EQ(Poll(), std::nullopt);
    // The preset did not arrive, so the counter still shows the end of the move.
    EXPECT_EQ(controller.Axis(1).iPosition, 100);
    controller.SetAbsent(false);
    // The request was hidden while the device was absent, not lost.
    EXPECT_EQ(Poll(), 0x40);
}

TEST_F(SimControllerTest, AxisWithoutStageShowsBothLimitsAndDoesNotMove)
{
    controller.SetStageConnected(2, false);
    // Both limit bits, 0x08 and 0x10, are set at once, which a connected stage with its limits
    // apart does not show.
    EXPECT_EQ(StatusByte(2), 0x18);
    EXPECT_EQ(StatusByte(1), 0x00);
    Send("A2L100R200F1000P100UG");
    EXPECT_EQ(StatusByte(2), 0x18);
    // The move ends as soon as it begins but still requests service, so a client waiting for the
    // end of the move is not left hanging.
    EXPECT_EQ(Poll(), 0x40);
    Send("A2O");
    EXPECT_EQ(StatusByte(2), 0x18);
    // Position 0 is not enough: without a stage there is no sensor to detect the origin.
    EXPECT_FALSE(controller.Axis(2).bOriginDetected);
    EXPECT_EQ(controller.Axis(2).iPosition, 0);
    controller.SetStageConnected(2, true);
    EXPECT_EQ(StatusByte(2), 0x00);
}

TEST_F(SimControllerTest, StuckServiceRequestNeverClears)
{
    controller.SetStuckServiceRequest(true);
    // Normally the first poll would clear the request, and the second would return 0x00.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Poll(), 0x40);
    EXPECT_TRUE(Srq());
    controller.SetStuckServiceRequest(false);
    // Lifting the fault leaves no request behind.
    EXPECT_EQ(Poll(), 0x00);
    EXPECT_FALSE(Srq());
}

TEST_F(SimControllerTest, AnotherDeviceHoldsSrqWithoutBit0x40)
{
    // Set up with 0x41, this device answers a poll with 0x01. Bit 0x40 is missing, so polling does
    // not reveal it as the one that requests service.
    SimSrqHolder holder(0x41);
    bus.Attach(0, 3, holder);
    const int udHolder = bus.ibdev(0, 3, 0, Gpib::T1s, 1, kEosLf);
    EXPECT_TRUE(Srq());
    EXPECT_EQ(Poll(), 0x00);
    for (int i = 0; i < 3; ++i) {
        char iByte = 0;
        EXPECT_EQ(bus.ibrsp(udHolder, &iByte), Gpib::CMPL);
        EXPECT_EQ(iByte, 0x01);
    }
    EXPECT_EQ(holder.Polls(), 3);
    // Polling does not release the line, however often it is done; the holder has to let go by
    // itself.
    EXPECT_TRUE(Srq());
    holder.SetHolding(false);
    EXPECT_FALSE(Srq());
}

TEST_F(SimControllerTest, ABlockingWaitSleepsToTheEndOfTheMove)
{
    const int iBoard = bus.ibfind("GPIB0");
    bus.ibconfig(iBoard, Gpib::IbcTMO, Gpib::T1s);
    Send("A1L100R200F1000P2000UG");
    // 2000 pulses take 0.36 s of ramps and 1.802 s at full speed, 2.162 s in all. The plan is
    // asked for the figure, so the test follows the same arithmetic as the controller.
    const int64_t iEnd =
        clock.NowMicroseconds()
        + MotionProfile::Plan(
              {.iInitialSpeed = 100, .iRate = 200, .iDrivingSpeed = 1000, .iDistance = 2000, .iToLimit = 100000})
              .iDuration;
    // The board's time-out of one second runs out before the move is done.
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), kSecond);
    bus.ibconfig(iBoard, Gpib::IbcTMO, kT3s);
    // This wait could last until 4 s but ends at 2.162 s, in the microsecond the move ends. A
    // client therefore does not have to poll in small steps.
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::SRQI);
    EXPECT_EQ(clock.NowMicroseconds(), iEnd);
    EXPECT_EQ(controller.Axis(1).iPosition, 2000);
    EXPECT_EQ(Poll(), 0x40);

    // Nothing due: the wait lasts its time-out.
    EXPECT_EQ(bus.ibwait(iBoard, Gpib::SRQI | Gpib::TIMO), Gpib::CMPL | Gpib::TIMO);
    EXPECT_EQ(clock.NowMicroseconds(), iEnd + 3 * kSecond);
}

TEST_F(SimControllerTest, BoardRemovedWhileAMoveIsAwaited)
{
    Send("A1L100R0F1000P100UG");
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::CMPL);
    bus.RemoveBoard(0);
    clock.Advance(kSecond);
    // The move has ended in the meantime, but without its board the request cannot be seen.
    EXPECT_EQ(bus.ibwait(0, 0), Gpib::ERR);
    EXPECT_EQ(SrqTest(bus, 0), 0);
    char iByte = 0;
    EXPECT_EQ(bus.ibrsp(ud, &iByte), Gpib::ERR);
}

TEST_F(SimControllerTest, GarbledRepliesFlipBit0x40BeforeTheLineEnd)
{
    Send("A1S12");
    controller.SetReplyFault(ReplyFault::Garbled);
    // The bit is flipped by exclusive or: '+' (0x2B) becomes 'k' (0x6B) and '0' becomes 'p'. CR LF
    // is spared, so a read still ends normally and the damage lies in the content alone.
    EXPECT_EQ(Status(), std::string("\x40\x41\x40\r\n", 5));
    EXPECT_EQ(Position(), "kppppppqr\r\n");
}

TEST_F(SimControllerTest, OverlongReplyHasNoLfInItsFirst256Bytes)
{
    Send("A1S12");
    controller.SetReplyFault(ReplyFault::Overlong);
    Send("?A1");
    std::string strBuffer(256, '#');
    // The nine characters of the position and 247 blanks fill the count, so the read ends without
    // END.
    EXPECT_EQ(bus.ibrd(ud, strBuffer.data(), 256), Gpib::CMPL);
    EXPECT_EQ(strBuffer, "+00000012" + std::string(247, ' '));
    // The fault lengthens position replies but not this one, and the query drops the blanks that
    // were still unread.
    EXPECT_EQ(Status(), std::string("\x00\x01\x00\r\n", 5));
    Send("?A1");
    // A count of 400 is enough for the 311 bytes, so the line end after the 300 blanks is reached.
    EXPECT_EQ(Read(400), "+00000012" + std::string(300, ' ') + "\r\n");
}

TEST_F(SimControllerTest, OutOfRangePositionLiesBeyond32Bits)
{
    controller.SetReplyFault(ReplyFault::OutOfRange);
    // 2^32 is added to the counter before it is sent. Even the lowest counter value then gives
    // 2147483648, one more than a signed 32-bit number holds.
    EXPECT_EQ(Position(), "+4294967296\r\n");
    Send("A1S2147483647");
    EXPECT_EQ(Position(), "+6442450943\r\n");
    Send("A1SL-2147483648");
    EXPECT_EQ(Position(), "+2147483648\r\n");
}

TEST_F(SimControllerTest, RandomBytesNeverBreakTheParser)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random(1234);
    // CR and LF are listed twice so that lines end more often. About half of the bytes come from
    // this set, which lets some valid commands through among the noise.
    const std::string strAlphabet = "A12LRFPUGDSOE%?+- 0123456789\r\n\r\n";
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, strAlphabet.size() - 1);
    std::uniform_int_distribution<int64_t> pause(0, 300000);
    for (int iChunk = 0; iChunk < 3000; ++iChunk) {
        std::string strChunk;
        const int iLength = length(random);
        for (int i = 0; i < iLength; ++i)
            strChunk += (random() % 2) ? strAlphabet[pick(random)] : static_cast<char>(anyByte(random));
        // Given to the controller directly, with END at random, so lines are cut at arbitrary
        // places.
        controller.Receive(strChunk, random() % 2 == 0);
        clock.Advance(pause(random));
        bool bEnd = false;
        // Fetches the waiting reply, with a bound so that a reply without an end cannot hang the
        // test.
        for (int i = 0; i < 300 && controller.Talk(bEnd); ++i) {
        }
        // Polling this seldom lets requests of several moves pile up between polls.
        if (iChunk % 50 == 0)
            controller.SerialPoll();
    }
    for (const std::string &strLine : controller.Lines())
        EXPECT_LE(strLine.size(), 256u);
    for (int iAxis = 1; iAxis <= 2; ++iAxis) {
        const AxisView view = controller.Axis(iAxis);
        // Whatever was accepted, the stage must not have left its limits.
        EXPECT_GE(view.iStagePosition, view.iCcwLimit);
        EXPECT_LE(view.iStagePosition, view.iCwLimit);
    }
    // Still answering sensibly afterwards.
    controller.Receive("\r\nE\r\n", true);
    // The CR LF sent before the E ended any partial line, so the E stood alone and was taken as a
    // stop. The time allows the axes to come to rest.
    clock.Advance(100 * kSecond);
    EXPECT_EQ(Status(1).size(), 5u);
    EXPECT_EQ(Position(2).substr(Position(2).size() - 2), "\r\n");
}
