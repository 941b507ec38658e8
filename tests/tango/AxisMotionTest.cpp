#include "AxisClient.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Speeds that keep the tests short: no ramp, so a move runs at Velocity throughout.
void FastDrive(Tango::DeviceProxy &axis, double dVelocity = 16000)
{
    // Velocity reappears as the F value in the expected drive lines.
    Write(axis, "Velocity", dVelocity);
    Write(axis, "Acceleration", 0);
}

std::vector<Tango::DevBoolean> LimitSwitches(Tango::DeviceProxy &axis)
{
    // The expected values below give the order: origin first, then CW, then CCW.
    Tango::DeviceAttribute value = axis.read_attribute("Limit_Switches");
    std::vector<Tango::DevBoolean> aSwitches;
    value >> aSwitches;
    return aSwitches;
}

void SetLimits(Tango::DeviceProxy &axis, Tango::DevLong64 iCcw, Tango::DevLong64 iCw)
{
    // The attribute takes both limits in one write, CCW first.
    std::vector<Tango::DevLong64> aLimits = {iCcw, iCw};
    Tango::DeviceAttribute value("SimulatedLimits", aLimits);
    axis.write_attribute(value);
}

// ---- A move ends at its target ----------------------------------------------------------

struct MoveCase
{
    const char *strName;
    const char *strDevice;
    // Pulses per user unit. At 4, a target of 300.1 units is 1200.4 pulses; the counter ends on
    // the whole pulse 1200, which reads back as 300.
    double dStepPerUnit; // written before the move; 0 leaves the device's own
    double dStart;       // preset first, in user units
    bool bRelative;      // MoveRelative, else a write of Position
    double dValue;
    // In pulses, whatever the user unit is.
    double dDial;     // where the counter ends
    double dPosition; // Position then
    // The last command line expected, with the travel after P as an unsigned number and U or D for
    // its direction.
    const char *strDrive;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const MoveCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class MoveEnds : public testing::TestWithParam<MoveCase>
{
};

TEST_P(MoveEnds, AtItsTargetWithOnAndTheStepDriveLineForTheDifference)
{
    const MoveCase &move = GetParam();
    auto pAxis = Proxy(move.strDevice);
    FastDrive(*pAxis);
    if (move.dStepPerUnit != 0)
        Write(*pAxis, "Step_per_unit", move.dStepPerUnit);
    // Sent after the unit is set, because the preset is given in user units and is converted with
    // the unit in force.
    Command(*pAxis, "DefinePosition", move.dStart);

    if (move.bRelative)
        Command(*pAxis, "MoveRelative", move.dValue);
    else
        Write(*pAxis, "Position", move.dValue);

    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ON);
    EXPECT_EQ(pAxis->status(), "Stoppage");
    // The counter holds whole pulses, so it is compared exactly; the position in user units comes
    // from a conversion and is allowed rounding error.
    EXPECT_EQ(ReadDouble(*pAxis, "DialPosition"), move.dDial);
    EXPECT_DOUBLE_EQ(ReadDouble(*pAxis, "Position"), move.dPosition);
    EXPECT_EQ(Server().Commands().back(), move.strDrive);
}

// PositionInPulses goes from 200 to 1500, so its line asks for 1300 up. In units of 400 pulses,
// 0.5 to 2.5 is 200 to 1000, hence P800U, and a relative -1.25 from 0 is 500 down. Start values
// other than 0 show that the line carries the difference and not the target.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveEnds,
    testing::Values(
        MoveCase{"PositionInPulses", "lab/velk/1", 0, 200, false, 1500, 1500, 1500, "0 7 A1L100R0F16000P1300UG"},
        MoveCase{"RelativeInPulses", "lab/velk/1", 0, 1000, true, -1700, -700, -700, "0 7 A1L100R0F16000P1700DG"},
        MoveCase{"PositionOnAxis2", "lab/velk/2", 0, 0, false, -900, -900, -900, "0 7 A2L100R0F16000P900DG"},
        MoveCase{"PositionInUnitsOfTheProperty", "lab/velk/mm", 0, 0.5, false, 2.5, 1000, 2.5,
                 "0 7 A1L100R0F16000P800UG"},
        MoveCase{"RelativeInUnitsOfTheProperty", "lab/velk/mm", 0, 0, true, -1.25, -500, -1.25,
                 "0 7 A1L100R0F16000P500DG"},
        MoveCase{"PositionInUnitsWritten", "lab/velk/1", 4, 0, false, 300.1, 1200, 300, "0 7 A1L100R0F16000P1200UG"}),
    [](const testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.strName); });

// ---- Stop, Home, DefinePosition -----------------------------------------------------------

// The seconds since the epoch, as the bus log writes them.
double Now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(Stop, MidMoveEndsWithOnAtTheFinalPosition)
{
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis, 2000);
    Write(*pAxis, "Position", 100000);
    ASSERT_TRUE(WaitUntil(*pAxis, [&](Tango::DevState) { return ReadDouble(*pAxis, "DialPosition") > 200; }));

    const double dAsked = Now();
    Command(*pAxis, "Stop");
    const double dAnswered = Now();

    // The log says when the line went out.
    const std::string strStop = Server().TimedBusLines().back();
    EXPECT_TRUE(strStop.ends_with(" 0 7 E")) << strStop;
    const double dSent = std::stod(strStop);
    EXPECT_GE(dSent, dAsked - 0.001);
    EXPECT_LE(dSent, dAnswered + 0.001);

    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ON);
    const double dFinal = ReadDouble(*pAxis, "Position");
    EXPECT_GT(dFinal, 200);
    EXPECT_LT(dFinal, 100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadDouble(*pAxis, "Position"), dFinal);
    EXPECT_EQ(Server().Commands().back(), "0 7 E");
}

TEST(Home, ReturnsToTheOriginSensorAndZeroesTheCounter)
{
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis);
    // Moves off the origin first, so that ending at 0 proves a return.
    Write(*pAxis, "Position", 800);
    ASSERT_TRUE(WaitForRest(*pAxis));

    Command(*pAxis, "Home");

    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ON);
    EXPECT_EQ(pAxis->status(), "Origin detection");
    EXPECT_EQ(ReadDouble(*pAxis, "Position"), 0);
    EXPECT_EQ(LimitSwitches(*pAxis), (std::vector<Tango::DevBoolean>{true, false, false}));
    const Strings aCommands = Server().Commands();
    // Homing takes two lines, the drive settings and then the origin search, so the last two are
    // compared together and in order.
    EXPECT_EQ(Strings(aCommands.end() - 2, aCommands.end()), (Strings{"0 7 A1L100R0F16000", "0 7 A1O"}));
}

TEST(DefinePosition, PresetsTheCounterInUserUnits)
{
    // One preset in user units, with the pulse count and the command line it must lead to.
    struct Preset
    {
        const char *strDevice;
        double dValue;
        double dDial;
        const char *strLine;
    };
    // The cases cover a positive value, a negative one, whose line has SL in place of S, and a
    // unit of 400 pulses, where 0.5 becomes 200.
    for (const Preset &preset :
         {Preset{"lab/velk/1", 123, 123, "0 7 A1S123"}, Preset{"lab/velk/2", -45, -45, "0 7 A2SL-45"},
          Preset{"lab/velk/mm", 0.5, 200, "0 7 A1S200"}}) {
        auto pAxis = Proxy(preset.strDevice);
        Command(*pAxis, "DefinePosition", preset.dValue);
        EXPECT_EQ(ReadDouble(*pAxis, "DialPosition"), preset.dDial) << preset.strDevice;
        EXPECT_EQ(ReadDouble(*pAxis, "Position"), preset.dValue) << preset.strDevice;
        EXPECT_EQ(Server().Commands().back(), preset.strLine);
        // A preset starts no motion, so the state is read without a wait.
        EXPECT_EQ(pAxis->state(), Tango::ON);
    }
}

// ---- Limits -------------------------------------------------------------------------------

struct LimitCase
{
    const char *strName;
    // Both limits are counter positions in pulses; the one not under test lies far beyond the
    // travel.
    Tango::DevLong64 iCcw;
    Tango::DevLong64 iCw;
    // Relative and longer than the way to the limit, so the switch ends the move and not the
    // target.
    double dDistance;
    // Compared in full, including the full stop that only the CCW text has.
    const char *strStatus;
    std::vector<Tango::DevBoolean> aSwitches;
    double dDial;
};

void PrintTo(const LimitCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class Limit : public testing::TestWithParam<LimitCase>
{
};

TEST_P(Limit, GivesAlarmWithItsText)
{
    const LimitCase &limit = GetParam();
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis);
    // The limits have to be in place before the move starts, or the axis could run past them.
    SetLimits(*pAxis, limit.iCcw, limit.iCw);

    Command(*pAxis, "MoveRelative", limit.dDistance);

    // A limit ends the move in ALARM, which WaitForRest accepts as rest; the state is therefore
    // checked on its own.
    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ALARM);
    EXPECT_EQ(pAxis->status(), limit.strStatus);
    EXPECT_EQ(LimitSwitches(*pAxis), limit.aSwitches);
    EXPECT_EQ(ReadDouble(*pAxis, "DialPosition"), limit.dDial);
}

// In case Cw the axis is sent 5000 up and must stop at 3000; in case Ccw it is sent 4000 down and
// must stop at -2500. The counter is expected exactly on the limit.
INSTANTIATE_TEST_SUITE_P(
    Switches, Limit,
    testing::Values(LimitCase{"Cw", -100000, 3000, 5000, "CW limit detection", {false, true, false}, 3000},
                    LimitCase{"Ccw", -2500, 100000, -4000, "CCW limit detection.", {false, false, true}, -2500}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.strName); });

// ---- What a position read says of itself ------------------------------------------------------

Tango::AttrQuality QualityOf(Tango::DeviceProxy &axis, const char *strAttribute)
{
    return axis.read_attribute(strAttribute).get_quality();
}

void ExpectQuality(Tango::DeviceProxy &axis, Tango::AttrQuality eQuality, const char *strWhen)
{
    for (const char *strAttribute : {"Position", "DialPosition"})
        EXPECT_EQ(QualityOf(axis, strAttribute), eQuality) << strAttribute << " " << strWhen;
}

// Clients that take a motor as moving while its position changes (Sardana's Tango motors, Taurus)
// see it from the quality: CHANGING while the axis moves, VALID at rest and at a limit, INVALID
// when the position could not be read.
TEST(Quality, OfThePositionsFollowsTheMoveTheLimitAndAFailedRead)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pOther = Proxy("lab/velk/2");
    ExpectQuality(*pAxis, Tango::ATTR_VALID, "at rest");

    FastDrive(*pAxis, 2000);
    Write(*pAxis, "Position", 100000);
    ExpectQuality(*pAxis, Tango::ATTR_CHANGING, "during a move");
    Command(*pAxis, "Stop");
    ASSERT_TRUE(WaitForRest(*pAxis));
    ExpectQuality(*pAxis, Tango::ATTR_VALID, "after the stop");

    SetLimits(*pAxis, -100000, static_cast<Tango::DevLong64>(ReadDouble(*pAxis, "DialPosition")) + 300);
    FastDrive(*pAxis);
    Command(*pAxis, "MoveRelative", 1000);
    ASSERT_TRUE(WaitForRest(*pAxis));
    ASSERT_EQ(pAxis->state(), Tango::ALARM);
    ExpectQuality(*pAxis, Tango::ATTR_VALID, "at the limit");

    Write(*pOther, "SimulatedFault", std::string("silent"));
    ExpectQuality(*pAxis, Tango::ATTR_INVALID, "with the controller silent");
    Write(*pOther, "SimulatedFault", std::string("none"));
    ExpectQuality(*pAxis, Tango::ATTR_VALID, "once it answers again");
}

// ---- One request, one exchange of each kind ------------------------------------------------

struct RequestCase
{
    const char *strName;
    std::vector<std::string> aAttributes;
    Strings aLines; // that the request puts on the bus
};

void PrintTo(const RequestCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class OneRequest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(OneRequest, CostsOneStatusAndOnePositionExchangeAtMost)
{
    const RequestCase &request = GetParam();
    auto pAxis = Proxy("lab/velk/1");
    const size_t nBefore = Server().BusLines().size();

    std::vector<std::string> aNames = request.aAttributes;
    std::unique_ptr<std::vector<Tango::DeviceAttribute>> pValues(pAxis->read_attributes(aNames));

    for (Tango::DeviceAttribute &value : *pValues) {
        EXPECT_FALSE(value.has_failed()) << value.get_name();
        EXPECT_EQ(value.get_quality(), Tango::ATTR_VALID) << value.get_name();
    }
    const Strings aLines = Server().BusLines();
    EXPECT_EQ(Strings(aLines.begin() + static_cast<long>(nBefore), aLines.end()), request.aLines);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, OneRequest,
    testing::Values(RequestCase{"PositionsSwitchesAndState",
                                {"Position", "DialPosition", "Limit_Switches", "State"},
                                {"0 7 %A1", "0 7 ?A1"}},
                    RequestCase{"StateAndStatus", {"State", "Status"}, {"0 7 %A1"}},
                    RequestCase{"SwitchesAndStatus", {"Limit_Switches", "Status"}, {"0 7 %A1"}},
                    RequestCase{"Position", {"Position"}, {"0 7 %A1", "0 7 ?A1"}},
                    RequestCase{"Settings", {"Velocity", "Acceleration", "Base_rate", "Step_per_unit"}, {}}),
    [](const testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.strName); });

// ---- Both axes, events ----------------------------------------------------------------------

TEST(BothAxes, MoveAtOnce)
{
    auto pFirst = Proxy("lab/velk/1");
    auto pSecond = Proxy("lab/velk/2");
    FastDrive(*pFirst, 4000);
    FastDrive(*pSecond, 4000);

    // At 4000 pulses a second the moves last about 0.5 and 0.375 seconds, long enough for both
    // states to be read as MOVING before either ends.
    Write(*pFirst, "Position", 2000);
    Write(*pSecond, "Position", -1500);

    EXPECT_EQ(pFirst->state(), Tango::MOVING);
    EXPECT_EQ(pSecond->state(), Tango::MOVING);
    ASSERT_TRUE(WaitForRest(*pFirst));
    ASSERT_TRUE(WaitForRest(*pSecond));
    EXPECT_EQ(ReadDouble(*pFirst, "Position"), 2000);
    EXPECT_EQ(ReadDouble(*pSecond, "Position"), -1500);
    EXPECT_EQ(pFirst->state(), Tango::ON);
    EXPECT_EQ(pSecond->state(), Tango::ON);
}

// What arrives by change events, in order.
class EventLog final : public Tango::CallBack
{
public:
    void push_event(Tango::EventData *pEvent) override
    {
        if (pEvent->err || pEvent->attr_value == nullptr)
            return;
        const std::lock_guard lock(m_mtxEvents);
        if (pEvent->attr_name.find("/position") != std::string::npos) {
            m_aQualities.push_back(pEvent->attr_value->get_quality());
            double dValue = 0.0;
            if (m_aQualities.back() != Tango::ATTR_INVALID)
                *pEvent->attr_value >> dValue;
            m_aPositions.push_back(dValue);
        } else if (pEvent->attr_name.find("/state") != std::string::npos) {
            Tango::DevState eState = Tango::UNKNOWN;
            *pEvent->attr_value >> eState;
            m_aStates.push_back(eState);
        }
    }

    std::vector<double> Positions()
    {
        // Returns a copy made under the lock, so the caller can go through it while further events
        // arrive.
        const std::lock_guard lock(m_mtxEvents);
        return m_aPositions;
    }

    std::vector<Tango::DevState> States()
    {
        const std::lock_guard lock(m_mtxEvents);
        return m_aStates;
    }

    // Of each position event.
    std::vector<Tango::AttrQuality> Qualities()
    {
        const std::lock_guard lock(m_mtxEvents);
        return m_aQualities;
    }

private:
    std::mutex m_mtxEvents;
    std::vector<double> m_aPositions;
    std::vector<Tango::AttrQuality> m_aQualities;
    std::vector<Tango::DevState> m_aStates;
};

// A subscription's first events come from a read; the pushed ones only once the event channel
// has connected, which Tango does not wait for: an event pushed meanwhile is lost, and a lost
// subscription is made again only by the client's keep-alive, about ten seconds on. A preset,
// repeated until its event arrives, shows the channel connected.
bool AwaitEventChannel(Tango::DeviceProxy &axis, EventLog &log)
{
    const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < tGiveUp) {
        const size_t nPositions = log.Positions().size();
        Command(axis, "DefinePosition", 0);
        if (WaitUntil(
                axis, [&](Tango::DevState) { return log.Positions().size() > nPositions; },
                std::chrono::milliseconds(250)))
            return true;
    }
    return false;
}

TEST(ChangeEvents, ArriveDuringAMoveAndAtItsEnd)
{
    // Before the proxy, which unsubscribes as it goes.
    EventLog log;
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis, 4000);
    const int iStateEvents = pAxis->subscribe_event("State", Tango::CHANGE_EVENT, &log);
    const int iPositionEvents = pAxis->subscribe_event("Position", Tango::CHANGE_EVENT, &log);
    ASSERT_TRUE(AwaitEventChannel(*pAxis, log)) << "no pushed event";
    const size_t iPositionsBefore = log.Positions().size();

    Write(*pAxis, "Position", 2000);
    ASSERT_TRUE(WaitForRest(*pAxis));
    ASSERT_TRUE(WaitUntil(*pAxis, [&](Tango::DevState) {
        return !log.States().empty() && log.States().back() == Tango::ON && log.Positions().back() == 2000;
    }));

    pAxis->unsubscribe_event(iPositionEvents);
    pAxis->unsubscribe_event(iStateEvents);
    const std::vector<double> aPositions = log.Positions();
    // The move takes half a second: several samples fall inside it, and none runs backwards.
    const std::vector<double> aDuring(aPositions.begin() + static_cast<long>(iPositionsBefore), aPositions.end());
    EXPECT_GE(std::count_if(aDuring.begin(), aDuring.end(), [](double d) { return d > 0 && d < 2000; }), 3);
    EXPECT_TRUE(std::is_sorted(aDuring.begin(), aDuring.end()));
    const std::vector<Tango::DevState> aStates = log.States();
    EXPECT_NE(std::find(aStates.begin(), aStates.end(), Tango::MOVING), aStates.end());
    // CHANGING while it runs, VALID for the last one.
    const std::vector<Tango::AttrQuality> aQualities = log.Qualities();
    ASSERT_GE(aQualities.size(), iPositionsBefore + 2);
    for (size_t i = iPositionsBefore; i + 1 < aQualities.size(); ++i)
        EXPECT_EQ(aQualities[i], Tango::ATTR_CHANGING) << "event " << i;
    EXPECT_EQ(aQualities.back(), Tango::ATTR_VALID);
}

TEST(ChangeEvents, SayInvalidWhenThePositionCannotBeRead)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pOther = Proxy("lab/velk/2");
    FastDrive(*pAxis, 2000);
    EventLog log;
    const int iPositionEvents = pAxis->subscribe_event("Position", Tango::CHANGE_EVENT, &log);
    Write(*pAxis, "Position", 100000);

    Write(*pOther, "SimulatedFault", std::string("silent"));

    const bool bInvalid = WaitUntil(
        *pOther,
        [&](Tango::DevState) {
            const std::vector<Tango::AttrQuality> aQualities = log.Qualities();
            return std::find(aQualities.begin(), aQualities.end(), Tango::ATTR_INVALID) != aQualities.end();
        },
        std::chrono::seconds(10));
    pAxis->unsubscribe_event(iPositionEvents);
    Write(*pOther, "SimulatedFault", std::string("none"));
    Command(*pAxis, "Stop");
    EXPECT_TRUE(bInvalid);
    EXPECT_TRUE(WaitForRest(*pAxis));
}

// A move of one pulse is over before the watch's first look, and one towards the limit switch the
// stage stands on is over before the state that the write pushes is read: the event of its end
// arrives all the same, after the start's.
struct OnePulseCase
{
    const char *strName;
    Tango::DevLong64 iCwLimit;
    std::array<double, 2> aTargets; // of the moves in turn, from 0
    std::array<double, 2> aEnds;    // where they end
    Tango::DevState eEnd;
};

void PrintTo(const OnePulseCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class OnePulse : public testing::TestWithParam<OnePulseCase>
{
};

TEST_P(OnePulse, EachMovesEndArrivesAsAStateEvent)
{
    const OnePulseCase &row = GetParam();
    // Before the proxy, which unsubscribes as it goes.
    EventLog log;
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis);
    SetLimits(*pAxis, -100000, row.iCwLimit);
    const int iStateEvents = pAxis->subscribe_event("State", Tango::CHANGE_EVENT, &log);
    const int iPositionEvents = pAxis->subscribe_event("Position", Tango::CHANGE_EVENT, &log);
    ASSERT_TRUE(AwaitEventChannel(*pAxis, log)) << "no pushed event";
    for (int iMove = 0; iMove < 10; ++iMove) {
        SCOPED_TRACE("move " + std::to_string(iMove));
        const size_t nBefore = log.States().size();

        Write(*pAxis, "Position", row.aTargets[iMove % 2]);

        // Within the client's keep-alive period, after which a subscription without events fails.
        const bool bEnded = WaitUntil(
            *pAxis,
            [&](Tango::DevState) {
                const std::vector<Tango::DevState> aStates = log.States();
                return aStates.size() >= nBefore + 2 && aStates.back() == row.eEnd;
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(bEnded) << log.States().size() - nBefore << " events since the write: the start's, and no end";
        EXPECT_EQ(ReadDouble(*pAxis, "DialPosition"), row.aEnds[iMove % 2]);
        if (!bEnded)
            break;
    }
    pAxis->unsubscribe_event(iPositionEvents);
    pAxis->unsubscribe_event(iStateEvents);
}

INSTANTIATE_TEST_SUITE_P(Moves, OnePulse,
                         testing::Values(OnePulseCase{"InFreeTravel", 100000, {1, 0}, {1, 0}, Tango::ON},
                                         OnePulseCase{"OntoTheLimitItStandsOn", 0, {1, 1}, {0, 0}, Tango::ALARM}),
                         [](const testing::TestParamInfo<OnePulseCase> &info) {
                             return std::string(info.param.strName);
                         });

} // namespace
