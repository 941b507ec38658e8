#include "AxisControl.h"

#include "AxisError.h"
#include "Clock.h"
#include "CommandLines.h"
#include "DriveFields.h"
#include "PlainText.h"
#include "StageText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Velk {

namespace {

using Replies::AxisStatus;

// A limit gives Alarm, not Fault: RequireIdle refuses only Fault and Moving, so an axis standing
// on a limit can still be driven off it.
AxisCondition ConditionOf(AxisStatus eStatus)
{
    switch (eStatus) {
    case AxisStatus::InOperation:
        return AxisCondition::Moving;
    case AxisStatus::StageNotConnected:
        return AxisCondition::Fault;
    case AxisStatus::CwLimit:
    case AxisStatus::CcwLimit:
        return AxisCondition::Alarm;
    case AxisStatus::OriginDetection:
    case AxisStatus::Stoppage:
        break;
    }
    return AxisCondition::On;
}

AxisError OutOfRange(const std::string &strText)
{
    return AxisError("VelkAxis_OutOfRange", "Refused: " + strText);
}

AxisError Fault(StageText eText)
{
    return AxisError("VelkAxis_Fault", English(eText));
}

// Whole numbers only, within the field's bounds: the controller takes its speed fields as typed digits.
int WholeSetting(double dValue, DriveField eField, const char *strName)
{
    // The range test is negated so that NaN, for which every comparison is false, is refused too.
    // It also ensures that the value fits the cast; 12.5 fails on its floor, 12.
    const FieldRule &rule = RuleOf(eField);
    if (!(dValue >= rule.lLow && dValue <= rule.lHigh) || dValue != std::floor(dValue))
        throw OutOfRange(std::string(strName) + " must be a whole number from " + std::to_string(rule.lLow) + " to "
                         + std::to_string(rule.lHigh) + ".");
    return static_cast<int>(dValue);
}

// The axes of the process, for a signal's stop.
struct AxisRegistry
{
    std::mutex mutex;
    std::vector<AxisControl *> aAxes;
};

AxisRegistry &Axes()
{
    // Built on first use, so it exists before the first axis registers, whatever the order in
    // which static objects are built.
    static AxisRegistry registry;
    return registry;
}

const int32_t kMaxStep = RuleOf(DriveField::Amount).lHigh;

} // namespace

AxisControl::AxisControl(std::shared_ptr<StageLink> pLink, Clock &clock, int iAxis, bool bReadOnly, double dStepPerUnit)
    : m_pLink(std::move(pLink)), m_clock(clock), m_iAxis(iAxis), m_strAxis(CommandLines::AxisPrefix(iAxis)),
      m_bReadOnly(bReadOnly), m_dStepPerUnit(dStepPerUnit)
{
    // A device's Init tries a link that failed at once, whenever it last tried.
    m_pLink->RetryOpen(m_pLink->LockBus());
    // Registered last, so StopEveryMove meets only axes whose members are all set up.
    const std::lock_guard lock(Axes().mutex);
    Axes().aAxes.push_back(this);
}

AxisControl::~AxisControl()
{
    {
        // Leaving the registry first waits out a StopEveryMove under way and hides this axis from
        // the next one. EndWatch only wakes a waiting thread and does not wait for it to leave, so
        // the caller must have finished with the watch beforehand.
        const std::lock_guard lock(Axes().mutex);
        std::erase(Axes().aAxes, this);
    }
    EndWatch();
    StopIfMoving();
}

// ---- Readings ---------------------------------------------------------------------------

AxisReading AxisControl::QueryStatus(const StageLink::BusLock &bus)
{
    // Starts as Fault without a reply, and both early returns leave it so; callers can therefore
    // judge by eCondition alone when the link or the controller fails.
    AxisReading reading;
    if (const std::optional<std::string> strWhyNot = m_pLink->Open(bus)) {
        reading.strStatus = *strWhyNot;
        return reading;
    }
    const StatusReading status = m_pLink->Status(bus, m_strAxis);
    reading.strStatus = English(status.Text());
    if (status.eOutcome != StatusReading::Outcome::Replied)
        return reading;
    reading.bReplied = true;
    reading.eCondition = ConditionOf(status.eStatus);
    reading.switches = Replies::Switches(status.iStatusByte);
    if (reading.eCondition != AxisCondition::Moving) {
        // Taken in the bus's turn, so after every drive that has gone out: the axis is at
        // rest. A jog is not over until its stop has gone out, whatever the status says.
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bJogging && m_bMayMove) {
            // Without a reply this point is not reached: the flag stays set, and StopIfMoving
            // still sends its stop.
            m_bMayMove = false;
            m_pLink->SetDriving(bus, m_iAxis, false);
        }
    }
    return reading;
}

std::optional<int32_t> AxisControl::QueryDial(const StageLink::BusLock &bus)
{
    // The link must already be open: the callers have each made a QueryStatus in the same turn,
    // which opens it. The reason for a failure is dropped here; ReadDial is the one that reports
    // it.
    StageText eFailure = StageText::ReceivingError;
    return m_pLink->Position(bus, m_strAxis, eFailure);
}

AxisReading AxisControl::ReadStatus()
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    return QueryStatus(bus);
}

int32_t AxisControl::ReadDial()
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    if (const std::optional<std::string> strWhyNot = m_pLink->Open(bus))
        throw AxisError("VelkAxis_Fault", *strWhyNot);
    StageText eFailure = StageText::ReceivingError;
    const std::optional<int32_t> lDial = m_pLink->Position(bus, m_strAxis, eFailure);
    if (!lDial)
        throw Fault(eFailure);
    return *lDial;
}

AxisSample AxisControl::Read(bool bWithDial)
{
    AxisSample sample;
    {
        const StageLink::BusLock bus = m_pLink->LockBus();
        sample.reading = QueryStatus(bus);
        if (bWithDial && sample.reading.bReplied)
            sample.lDial = QueryDial(bus);
    }
    sample.dStepPerUnit = StepPerUnit();
    return sample;
}

// ---- Checks -----------------------------------------------------------------------------

void AxisControl::RefuseIfReadOnly() const
{
    if (m_bReadOnly)
        throw AxisError("VelkAxis_ReadOnly", "Refused: this device is read-only (property ReadOnly), it may not move, "
                                             "preset or set up the axis, nor change its simulation.");
}

AxisReading AxisControl::RequireIdle(const StageLink::BusLock &bus)
{
    // The caller keeps the bus's turn from here until its line has gone out; otherwise another
    // request could start a drive between this check and its own. A controller that gives no
    // answer counts as Fault and is refused.
    AxisReading reading = QueryStatus(bus);
    if (reading.eCondition == AxisCondition::Fault)
        throw AxisError("VelkAxis_Fault", "Refused: the axis is in FAULT: " + reading.strStatus);
    bool bJog = false;
    {
        const std::lock_guard lock(m_mtxAxis);
        bJog = m_bJogging;
    }
    if (reading.eCondition == AxisCondition::Moving || bJog)
        throw AxisError("VelkAxis_Moving", "Refused: the axis is moving; Stop it or wait for the end of the move.");
    return reading;
}

int32_t AxisControl::DialTarget(double dPosition) const
{
    const double dSteps = dPosition * StepPerUnit();
    constexpr double dLow = std::numeric_limits<int32_t>::min();
    constexpr double dHigh = std::numeric_limits<int32_t>::max();
    if (!(dSteps >= dLow - 0.5 && dSteps < dHigh + 0.5))
        throw OutOfRange("position " + NumberText(dPosition) + " is " + NumberText(dSteps)
                         + " pulses, beyond the controller's 32-bit counter.");
    return static_cast<int32_t>(std::llround(dSteps));
}

// ---- Moves ------------------------------------------------------------------------------

void AxisControl::StartStep(const StageLink::BusLock &bus, int64_t lDistance)
{
    if (lDistance > kMaxStep || lDistance < -kMaxStep)
        throw OutOfRange("the move is " + std::to_string(lDistance) + " pulses; one move is at most "
                         + std::to_string(kMaxStep) + " pulses either way.");
    if (lDistance == 0)
        return;
    DriveSettings settings;
    {
        const std::lock_guard lock(m_mtxAxis);
        settings = m_settings;
    }
    const bool bSent = SendStepMove(m_pLink->Gpib(bus), m_strAxis, settings, lDistance);
    MoveStarted(bus, false, 0);
    if (!bSent)
        DriveFailed(bus);
}

void AxisControl::MoveTo(double dPosition)
{
    // The checks that need no bus come first, so a bad request is refused without waiting for a
    // turn.
    RefuseIfReadOnly();
    const int32_t lTarget = DialTarget(dPosition);
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireIdle(bus);
    const std::optional<int32_t> lDial = QueryDial(bus);
    if (!lDial)
        throw Fault(StageText::ReceivingError);
    // Widened before subtracting: from -2000000000 to 2000000000 is 4000000000 pulses, more than
    // 32 bits hold. StartStep then applies the limit for one move.
    StartStep(bus, int64_t{lTarget} - *lDial);
}

void AxisControl::MoveBy(double dDistance)
{
    RefuseIfReadOnly();
    const double dSteps = dDistance * StepPerUnit();
    if (!(std::fabs(dSteps) < kMaxStep + 0.5))
        throw OutOfRange("the move is " + NumberText(dSteps) + " pulses; one move is at most " + std::to_string(kMaxStep)
                         + " pulses either way.");
    const int64_t lDistance = std::llround(dSteps);
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireIdle(bus);
    const std::optional<int32_t> lDial = QueryDial(bus);
    if (!lDial)
        throw Fault(StageText::ReceivingError);
    const int64_t lTarget = *lDial + lDistance;
    if (lTarget < std::numeric_limits<int32_t>::min() || lTarget > std::numeric_limits<int32_t>::max())
        throw OutOfRange("the move would take the position to " + std::to_string(lTarget)
                         + " pulses, beyond the controller's 32-bit counter.");
    StartStep(bus, lDistance);
}

void AxisControl::Home()
{
    RefuseIfReadOnly();
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireIdle(bus);
    DriveSettings settings;
    {
        const std::lock_guard lock(m_mtxAxis);
        settings = m_settings;
    }
    const bool bSent = SendOriginReturn(m_pLink->Gpib(bus), m_strAxis, settings);
    MoveStarted(bus, false, 0);
    if (!bSent)
        DriveFailed(bus);
}

void AxisControl::DefinePosition(double dPosition)
{
    RefuseIfReadOnly();
    // The same conversion as in MoveTo, so both turn a given position into the same pulse count. A
    // preset is not reported to MoveStarted and so starts no watch.
    const int32_t lPosition = DialTarget(dPosition);
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireIdle(bus);
    if (!SendPreset(m_pLink->Gpib(bus), m_strAxis, lPosition))
        throw Fault(StageText::TransmissionError);
}

bool AxisControl::Jog(int iDirection)
{
    RefuseIfReadOnly();
    {
        const std::lock_guard lock(m_mtxAxis);
        if (m_bJogging) {
            if (m_iJogDirection != iDirection)
                throw AxisError("VelkAxis_Moving",
                                "Refused: the axis is jogging the other way; Stop it or let its jog run out first.");
            const int64_t iNowUs = m_clock.NowMicroseconds();
            // A late renewal does not bring back a jog whose stop is due.
            if (iNowUs >= m_iJogDeadlineUs)
                throw AxisError("VelkAxis_Moving", "Refused: the jog was not renewed within "
                                                       + std::to_string(kJogRenewalUs / 1000)
                                                       + " ms and is being stopped.");
            m_iJogDeadlineUs = iNowUs + kJogRenewalUs;
            return false;
        }
    }
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireIdle(bus);
    DriveSettings settings;
    {
        const std::lock_guard lock(m_mtxAxis);
        settings = m_settings;
    }
    const bool bSent = SendJog(m_pLink->Gpib(bus), m_strAxis, settings, iDirection);
    // A drive line that failed is watched as a move, which needs no renewal to end.
    MoveStarted(bus, bSent, iDirection);
    if (!bSent)
        DriveFailed(bus);
    return true;
}

void AxisControl::Stop()
{
    // There is no read-only or idle check, so a read-only device can halt the stage too. If the
    // line fails, the flags stay as they were, and the watch still stops a jog at its deadline.
    const StageLink::BusLock bus = m_pLink->LockBusForStop();
    if (const std::optional<std::string> strWhyNot = m_pLink->Open(bus))
        throw AxisError("VelkAxis_Fault", *strWhyNot);
    if (!m_pLink->SendStop(bus))
        throw Fault(StageText::TransmissionError);
    Stopped();
}

void AxisControl::StopIfMoving()
{
    {
        // An axis at rest returns without waiting for the bus. The flags are checked again once
        // the turn has come, because the move may have ended or been stopped in the meantime.
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bMayMove && !m_bJogging)
            return;
    }
    const StageLink::BusLock bus = m_pLink->LockBusForStop();
    {
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bMayMove && !m_bJogging)
            return;
    }
    if (m_pLink->SendStop(bus))
        Stopped();
}

// A drive line whose write failed may still have reached the controller: its stop goes out in
// the same turn, and the request is refused.
void AxisControl::DriveFailed(const StageLink::BusLock &bus)
{
    if (m_pLink->SendStop(bus))
        Stopped();
    throw Fault(StageText::TransmissionError);
}

void AxisControl::Stopped()
{
    // m_bWatching stays set: the watch goes on until a status shows that the axis has come to
    // rest.
    const std::lock_guard lock(m_mtxAxis);
    m_bJogging = false;
    m_bMayMove = false;
}

void AxisControl::StopEveryMove()
{
    // Held through the whole loop, so no axis can be destroyed while it is being stopped.
    // StopIfMoving does not throw when its line fails, so the remaining axes still get their turn.
    const std::lock_guard lock(Axes().mutex);
    for (AxisControl *pAxis : Axes().aAxes)
        pAxis->StopIfMoving();
}

// In the bus's turn that sent the drive, so no reading can fall between the two.
void AxisControl::MoveStarted(const StageLink::BusLock &bus, bool bJog, int iDirection)
{
    m_pLink->SetDriving(bus, m_iAxis, true);
    const int64_t iNowUs = m_clock.NowMicroseconds();
    {
        const std::lock_guard lock(m_mtxAxis);
        // Lets a WatchPass that was waiting for the bus notice that a newer move has begun.
        ++m_iMoveNumber;
        m_bMayMove = true;
        m_bWatching = true;
        m_bJogging = bJog;
        m_iJogDirection = iDirection;
        m_iJogDeadlineUs = iNowUs + kJogRenewalUs;
        m_iPassDueUs = iNowUs + kSamplePeriodUs;
        m_iLastPassUs = iNowUs;
    }
    m_cvWatch.notify_all();
}

// ---- The watch --------------------------------------------------------------------------

std::optional<int64_t> AxisControl::DueLocked() const
{
    // The caller holds m_mtxAxis. For a jog with its deadline at 500000 and a pass due at 530000
    // this gives 500000; after a look at 500000 the regular period applies again, as a deadline
    // already past would make the caller look without pause.
    if (!m_bWatching)
        return std::nullopt;
    // The deadline brings the next look forward once; a stop that failed is tried at every look.
    if (m_bJogging && m_iJogDeadlineUs > m_iLastPassUs)
        return std::min(m_iPassDueUs, m_iJogDeadlineUs);
    return m_iPassDueUs;
}

std::optional<int64_t> AxisControl::NextPassDue() const
{
    const std::lock_guard lock(m_mtxAxis);
    return DueLocked();
}

std::optional<int64_t> AxisControl::AwaitNextPass()
{
    std::unique_lock lock(m_mtxAxis);
    // The condition covers spurious wake-ups and a notify that came before the wait. Only the
    // start of a watch is awaited here; waiting until the returned time is left to the caller.
    m_cvWatch.wait(lock, [this] { return m_bWatchEnded || m_bWatching; });
    if (m_bWatchEnded)
        return std::nullopt;
    return DueLocked();
}

void AxisControl::EndWatch()
{
    {
        // Set under the mutex, so a waiter that has just tested the condition but is not yet
        // asleep cannot miss the notify.
        const std::lock_guard lock(m_mtxAxis);
        m_bWatchEnded = true;
    }
    m_cvWatch.notify_all();
}

AxisSample AxisControl::WatchPass()
{
    uint64_t iMove = 0;
    bool bOverdue = false;
    {
        const std::lock_guard lock(m_mtxAxis);
        iMove = m_iMoveNumber;
        m_iLastPassUs = m_clock.NowMicroseconds();
        bOverdue = m_bJogging && m_iLastPassUs >= m_iJogDeadlineUs;
    }
    // A missed renewal: the client is gone or cannot reach the program. Its stop goes first;
    // until it has gone out it is tried again at every look.
    const StageLink::BusLock bus = bOverdue ? m_pLink->LockBusForStop() : m_pLink->LockBus();
    if (bOverdue) {
        bool bStillOverdue = false;
        {
            const std::lock_guard lock(m_mtxAxis);
            // While this pass waited for its turn, a Stop may have ended the jog and another move
            // begun, which this stop line must not halt.
            bStillOverdue = m_iMoveNumber == iMove && m_bJogging && m_clock.NowMicroseconds() >= m_iJogDeadlineUs;
        }
        if (bStillOverdue && m_pLink->SendStop(bus))
            Stopped();
    }
    AxisSample sample;
    sample.reading = QueryStatus(bus);
    // A controller that does not answer costs a time-out per query; one is enough.
    if (sample.reading.bReplied)
        sample.lDial = QueryDial(bus);
    const std::lock_guard lock(m_mtxAxis);
    sample.dStepPerUnit = m_dStepPerUnit;
    // A step move or an origin return ends by itself, even when the link has failed; a
    // jog is watched until its stop has gone out.
    if (m_iMoveNumber == iMove && !m_bJogging && sample.reading.eCondition != AxisCondition::Moving) {
        // Not reached if a newer move began after the number was noted; that move gets another
        // look of its own.
        sample.bEnded = true;
        m_bWatching = false;
    } else {
        // Counted from the end of this pass, so slow exchanges delay the next look instead of
        // letting looks pile up.
        m_iPassDueUs = m_clock.NowMicroseconds() + kSamplePeriodUs;
    }
    return sample;
}

// ---- Settings ---------------------------------------------------------------------------

double AxisControl::StepPerUnit() const
{
    const std::lock_guard lock(m_mtxAxis);
    return m_dStepPerUnit;
}

void AxisControl::SetStepPerUnit(double dValue)
{
    RefuseIfReadOnly();
    // Zero would turn every position into pulse 0. A negative factor is allowed and reverses the
    // direction of the units.
    if (!std::isfinite(dValue) || dValue == 0.0)
        throw OutOfRange("Step_per_unit must be a finite number other than 0.");
    const StageLink::BusLock bus = m_pLink->LockBus();
    const AxisReading reading = QueryStatus(bus);
    const std::lock_guard lock(m_mtxAxis);
    // Unlike RequireIdle this lets Fault pass, so the factor can be set while the controller does
    // not answer. The bus's turn is held until the assignment, so no drive can start after the
    // check.
    if (reading.eCondition == AxisCondition::Moving || m_bJogging)
        throw AxisError("VelkAxis_Moving", "Refused: Step_per_unit cannot change while the axis is moving.");
    m_dStepPerUnit = dValue;
}

int AxisControl::Velocity() const
{
    const std::lock_guard lock(m_mtxAxis);
    return m_settings.iDrivingSpeed;
}

void AxisControl::SetVelocity(double dValue)
{
    RefuseIfReadOnly();
    // Only stored: the next drive copies m_settings and sends the new speed with it, while a move
    // already under way is not touched.
    const int iValue = WholeSetting(dValue, DriveField::DrivingSpeed, "Velocity");
    const std::lock_guard lock(m_mtxAxis);
    m_settings.iDrivingSpeed = iValue;
}

int AxisControl::Rate() const
{
    const std::lock_guard lock(m_mtxAxis);
    return m_settings.iRate;
}

void AxisControl::SetRate(double dValue)
{
    RefuseIfReadOnly();
    const int iValue = WholeSetting(dValue, DriveField::Rate, "Acceleration and Deceleration");
    const std::lock_guard lock(m_mtxAxis);
    m_settings.iRate = iValue;
}

int AxisControl::BaseRate() const
{
    const std::lock_guard lock(m_mtxAxis);
    return m_settings.iInitialSpeed;
}

void AxisControl::SetBaseRate(double dValue)
{
    RefuseIfReadOnly();
    const int iValue = WholeSetting(dValue, DriveField::InitialSpeed, "Base_rate");
    const std::lock_guard lock(m_mtxAxis);
    m_settings.iInitialSpeed = iValue;
}

bool AxisControl::ReadOnly() const
{
    return m_bReadOnly;
}

StageLink &AxisControl::Link()
{
    return *m_pLink;
}

int AxisControl::AxisNo() const
{
    return m_iAxis;
}

} // namespace Velk
