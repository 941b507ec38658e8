/*
 * Carries out the readings, moves, jogs and settings of one axis, checking each request before its
 * line goes out. A move takes the bus, confirms through RequireIdle that the axis rests, sends its
 * lines and calls MoveStarted, which wakes the Watch thread to sample until the move has ended.
 * Where locks are nested, the registry mutex comes first, then the bus, then m_mtxAxis. Requests
 * report failure by throwing AxisError, while the watch puts it into the sample.
 */
#include "AxisControl.h"

#include "AxisError.h"
#include "CommandLines.h"
#include "Replies.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

const char *const kTransmissionError = "GPIB transmission error has occurred.";
const char *const kReceivingError = "GPIB receiving error has occurred.";

using Replies::AxisStatus;
using Velk::GpibOpenOutcome;

// Limits become Alarm, which RequireIdle lets through, so an axis standing on a limit can still be
// driven away. Origin detection counts as rest, like Stoppage.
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

const char *StatusText(AxisStatus eStatus)
{
    // In the order of AxisStatus.
    static constexpr std::array<const char *, 6> aTexts = {
        "In operation",       "Origin detection",     "The stage has not been connected.",
        "CW limit detection", "CCW limit detection.", "Stoppage"};
    // The enumerator's value is the index, so a change in the order of AxisStatus must be made
    // here too.
    return aTexts[static_cast<size_t>(eStatus)];
}

const char *OpenFailureText(GpibOpenOutcome eOutcome)
{
    switch (eOutcome) {
    case GpibOpenOutcome::BoardNotFound:
        return "GPIB board is not found.";
    case GpibOpenOutcome::ConnectionError:
        return "GPIB connection error";
    case GpibOpenOutcome::DeviceNotFound:
        return "The device is not found.";
    case GpibOpenOutcome::Connected:
        break;
    }
    return "";
}

AxisError OutOfRange(const std::string &strText)
{
    return AxisError("VelkAxis_OutOfRange", "Refused: " + strText);
}

// Whole numbers only: the controller takes its speed fields as typed digits.
int WholeSetting(double dValue, int iLow, int iHigh, const char *strName)
{
    // The range test is negated so that NaN, which fails every comparison, is refused as well.
    // 1000.5 is in range for a velocity but differs from its floor, 1000, and is refused.
    if (!(dValue >= iLow && dValue <= iHigh) || dValue != std::floor(dValue))
        throw OutOfRange(std::string(strName) + " must be a whole number from " + std::to_string(iLow) + " to "
                         + std::to_string(iHigh) + ".");
    return static_cast<int>(dValue);
}

std::string Number(double dValue)
{
    char aText[32];
    // Ten significant digits show a full 32-bit count such as 2147483648 exactly, and 12.5 without
    // trailing zeros.
    std::snprintf(aText, sizeof aText, "%.10g", dValue);
    return aText;
}

// The axes of the process, for a signal's stop.
struct AxisRegistry
{
    std::mutex mutex;
    std::vector<AxisControl *> aAxes;
};

AxisRegistry &Axes()
{
    // Built on the first call, so it exists before the first axis registers.
    static AxisRegistry registry;
    return registry;
}

} // namespace

AxisControl::AxisControl(std::shared_ptr<StageLink> pLink, int iAxis, bool bReadOnly, double dStepPerUnit,
                         SampleListener fnOnSample)
    : m_pLink(std::move(pLink)), m_iAxis(iAxis), m_strAxis(CommandLines::AxisPrefix(iAxis)), m_bReadOnly(bReadOnly),
      m_fnSample(std::move(fnOnSample)), m_dStepPerUnit(dStepPerUnit)
{
    // A device's Init tries a link that failed at once, whenever it last tried.
    m_pLink->RetryOpen(StageLink::LockBus());
    // Started in the body, after the members are initialised, because Watch uses them at once.
    m_thrWatch = std::thread(&AxisControl::Watch, this);
    const std::lock_guard lock(Axes().mutex);
    // Registered last, so StopEveryMove meets only axes whose construction is done.
    Axes().aAxes.push_back(this);
}

AxisControl::~AxisControl()
{
    {
        // Waits for a StopEveryMove in progress; after the erase no signal's stop can reach this
        // object.
        const std::lock_guard lock(Axes().mutex);
        std::erase(Axes().aAxes, this);
    }
    bool bStop = false;
    {
        const std::lock_guard lock(m_mtxAxis);
        // Set under the mutex, so Watch cannot test the flag, miss the notification and then sleep
        // on.
        m_bQuit = true;
        bStop = m_bMayMove || m_bJogging;
    }
    m_cvWake.notify_all();
    // The stop goes out before anything else is waited for.
    if (bStop) {
        const StageLink::BusLock bus = StageLink::LockBus();
        m_pLink->SendStop(bus);
    }
    // The bus is free again by now: the thread may be in SampleMove waiting for it, and joining
    // while holding it would deadlock.
    m_thrWatch.join();
}

// ---- Readings ---------------------------------------------------------------------------

AxisReading AxisControl::QueryStatus(const StageLink::BusLock &bus)
{
    AxisReading reading;
    // The early returns below leave m_bMayMove as it is. Without a reply nothing shows that the
    // axis rests, so the destructor and StopIfMoving still send their stop.
    const GpibOpenOutcome eOutcome = m_pLink->Open(bus);
    if (eOutcome != GpibOpenOutcome::Connected) {
        reading.strStatus = OpenFailureText(eOutcome);
        return reading;
    }
    if (!m_pLink->Send(bus, CommandLines::StatusQuery(m_strAxis))) {
        reading.strStatus = kTransmissionError;
        return reading;
    }
    std::array<int16_t, Replies::kStatusBufferWords> aStatus{};
    if (!m_pLink->ReceiveBinary(bus, aStatus, Replies::kStatusReplyBytes)) {
        reading.strStatus = kReceivingError;
        return reading;
    }
    const uint8_t iStatusByte = Replies::StatusByte(aStatus);
    const AxisStatus eStatus = Replies::DecodeStatus(iStatusByte);
    reading.eCondition = ConditionOf(eStatus);
    reading.strStatus = StatusText(eStatus);
    reading.switches = Replies::Switches(iStatusByte);
    if (reading.eCondition != AxisCondition::Moving) {
        // Taken under the bus lock, so after every drive that has gone out: the axis is at
        // rest. A jog is not over until its stop has gone out, whatever the status says.
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bJogging && m_bMayMove) {
            m_bMayMove = false;
            m_pLink->SetDriving(bus, m_iAxis, false);
        }
    }
    return reading;
}

// Does not open the link itself: its callers run QueryStatus first under the same bus lock. A
// failed write and a missing reply both give nothing.
std::optional<int32_t> AxisControl::QueryDial(const StageLink::BusLock &bus)
{
    std::string strReply;
    if (!m_pLink->Send(bus, CommandLines::PositionQuery(m_strAxis)) || !m_pLink->Receive(bus, strReply))
        return std::nullopt;
    return Replies::DecodePosition(strReply);
}

AxisReading AxisControl::ReadStatus()
{
    const StageLink::BusLock bus = StageLink::LockBus();
    return QueryStatus(bus);
}

int32_t AxisControl::ReadDial()
{
    const StageLink::BusLock bus = StageLink::LockBus();
    // ReadDial has no status query before it, so it opens the link here, and it repeats
    // QueryDial's two steps to give each failure its own text.
    const GpibOpenOutcome eOutcome = m_pLink->Open(bus);
    if (eOutcome != GpibOpenOutcome::Connected)
        throw AxisError("VelkAxis_Fault", OpenFailureText(eOutcome));
    if (!m_pLink->Send(bus, CommandLines::PositionQuery(m_strAxis)))
        throw AxisError("VelkAxis_Fault", kTransmissionError);
    std::string strReply;
    if (!m_pLink->Receive(bus, strReply))
        throw AxisError("VelkAxis_Fault", kReceivingError);
    return Replies::DecodePosition(strReply);
}

// ---- Checks -----------------------------------------------------------------------------

void AxisControl::RefuseIfReadOnly() const
{
    if (m_bReadOnly)
        throw AxisError("VelkAxis_ReadOnly",
                        "Refused: this device is read-only (property ReadOnly), it may not move, preset or set up "
                        "the axis.");
}

AxisReading AxisControl::RequireIdle(const StageLink::BusLock &bus)
{
    // Asks the controller afresh. The caller keeps the bus until its own line is out, so no other
    // thread can start a drive between this check and that line.
    AxisReading reading = QueryStatus(bus);
    if (reading.eCondition == AxisCondition::Fault)
        throw AxisError("VelkAxis_Fault", "Refused: the axis is in FAULT: " + reading.strStatus);
    bool bJog = false;
    {
        const std::lock_guard lock(m_mtxAxis);
        // Checked besides the status, because a jog that has run onto a limit no longer reads as
        // Moving but still awaits its stop.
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
    // Tested as a double before the conversion, and negated to refuse NaN. The upper margin is
    // what rounding allows: 2147483647.4 becomes 2147483647, while 2147483647.5 would round out of
    // range and is refused.
    if (!(dSteps >= dLow - 0.5 && dSteps < dHigh + 0.5))
        throw OutOfRange("position " + Number(dPosition) + " is " + Number(dSteps)
                         + " pulses, beyond the controller's 32-bit counter.");
    // Rounds to the nearest pulse: at 100 pulses per unit, 1.234 is 123.4 and becomes 123.
    return static_cast<int32_t>(std::llround(dSteps));
}

// ---- Moves ------------------------------------------------------------------------------

void AxisControl::StartStep(const StageLink::BusLock &bus, int64_t lDistance)
{
    if (lDistance > kMaxStep || lDistance < -kMaxStep)
        throw OutOfRange("the move is " + std::to_string(lDistance) + " pulses; one move is at most "
                         + std::to_string(kMaxStep) + " pulses either way.");
    // A zero distance succeeds without a line and without MoveStarted, so no watch begins and no
    // end of move is reported.
    if (lDistance == 0)
        return;
    // Must come before the drive: cleared afterwards, this could discard the request of the new
    // move.
    m_pLink->ClearServiceRequests(bus);
    const std::string strLine = CommandLines::StepDrive(
        m_strAxis, std::to_string(m_iBaseRate), std::to_string(m_iRate), std::to_string(m_iVelocity),
        std::to_string(lDistance > 0 ? lDistance : -lDistance), CommandLines::DirectionCode(lDistance > 0 ? 0 : 1));
    if (!m_pLink->Send(bus, strLine))
        throw AxisError("VelkAxis_Fault", kTransmissionError);
    MoveStarted(bus, false, 0);
}

void AxisControl::MoveTo(double dPosition)
{
    RefuseIfReadOnly();
    // The target is checked before the bus is taken, so a bad value costs no exchange.
    const int32_t lTarget = DialTarget(dPosition);
    const StageLink::BusLock bus = StageLink::LockBus();
    RequireIdle(bus);
    const std::optional<int32_t> lDial = QueryDial(bus);
    if (!lDial)
        throw AxisError("VelkAxis_Fault", kReceivingError);
    // Widened first, since the difference of two 32-bit positions may not fit: 2000000000 less
    // -2000000000 is 4000000000. StartStep then applies the limit for one move.
    StartStep(bus, int64_t{lTarget} - *lDial);
}

void AxisControl::MoveBy(double dDistance)
{
    RefuseIfReadOnly();
    const double dSteps = dDistance * StepPerUnit();
    // The half allows for rounding: kMaxStep + 0.4 still rounds to kMaxStep. NaN fails the
    // comparison and is refused, and llround sees only values it can represent.
    if (!(std::fabs(dSteps) < kMaxStep + 0.5))
        throw OutOfRange("the move is " + Number(dSteps) + " pulses; one move is at most " + std::to_string(kMaxStep)
                         + " pulses either way.");
    const int64_t lDistance = std::llround(dSteps);
    const StageLink::BusLock bus = StageLink::LockBus();
    RequireIdle(bus);
    const std::optional<int32_t> lDial = QueryDial(bus);
    if (!lDial)
        throw AxisError("VelkAxis_Fault", kReceivingError);
    // Added in 64 bits so that the check can see an overflow: 2147483000 plus 1000 is 2147484000,
    // above the limit of 2147483647, and nothing is sent.
    const int64_t lTarget = *lDial + lDistance;
    if (lTarget < std::numeric_limits<int32_t>::min() || lTarget > std::numeric_limits<int32_t>::max())
        throw OutOfRange("the move would take the position to " + std::to_string(lTarget)
                         + " pulses, beyond the controller's 32-bit counter.");
    StartStep(bus, lDistance);
}

void AxisControl::Home()
{
    RefuseIfReadOnly();
    const StageLink::BusLock bus = StageLink::LockBus();
    RequireIdle(bus);
    m_pLink->ClearServiceRequests(bus);
    // The && keeps the origin return back when the speed line could not be written, so the axis
    // does not start with other speeds.
    const bool bSent =
        m_pLink->Send(bus, CommandLines::SpeedSetting(m_strAxis, std::to_string(m_iBaseRate), std::to_string(m_iRate),
                                                      std::to_string(m_iVelocity)))
        && m_pLink->Send(bus, CommandLines::OriginReturn(m_strAxis));
    if (!bSent)
        throw AxisError("VelkAxis_Fault", kTransmissionError);
    MoveStarted(bus, false, 0);
}

void AxisControl::DefinePosition(double dPosition)
{
    RefuseIfReadOnly();
    const int32_t lPosition = DialTarget(dPosition);
    const StageLink::BusLock bus = StageLink::LockBus();
    // A preset changes the counter that MoveTo computes its distance from, so it is refused during
    // a move.
    RequireIdle(bus);
    if (!m_pLink->Send(bus, CommandLines::PositionPreset(m_strAxis, lPosition)))
        throw AxisError("VelkAxis_Fault", kTransmissionError);
}

bool AxisControl::Jog(int iDirection)
{
    RefuseIfReadOnly();
    {
        const std::lock_guard lock(m_mtxAxis);
        // A repeat in the same direction only extends the deadline and returns false, without
        // waiting for the bus. The opposite direction falls through to RequireIdle, which refuses
        // it until the running jog has been stopped.
        if (m_bJogging && m_iJogDirection == iDirection) {
            m_tJogDeadline = std::chrono::steady_clock::now() + kJogRenewal;
            return false;
        }
    }
    const StageLink::BusLock bus = StageLink::LockBus();
    RequireIdle(bus);
    m_pLink->ClearServiceRequests(bus);
    const std::string strLine =
        CommandLines::ContinuousDrive(m_strAxis, std::to_string(m_iBaseRate), std::to_string(m_iRate),
                                      std::to_string(m_iVelocity), CommandLines::DirectionCode(iDirection > 0 ? 0 : 1));
    if (!m_pLink->Send(bus, strLine))
        throw AxisError("VelkAxis_Fault", kTransmissionError);
    MoveStarted(bus, true, iDirection);
    return true;
}

void AxisControl::Stop()
{
    const StageLink::BusLock bus = StageLink::LockBus();
    const GpibOpenOutcome eOutcome = m_pLink->Open(bus);
    if (eOutcome != GpibOpenOutcome::Connected)
        throw AxisError("VelkAxis_Fault", OpenFailureText(eOutcome));
    if (!m_pLink->SendStop(bus))
        throw AxisError("VelkAxis_Fault", kTransmissionError);
    const std::lock_guard lock(m_mtxAxis);
    // Only the jog flag falls. m_bMayMove and m_bWatching stay until a status reading shows rest,
    // so the watch still reports the end of a stopped move.
    m_bJogging = false;
}

void AxisControl::StopIfMoving()
{
    // Taken before the flags are read: a drive that another thread is sending has then been
    // recorded by MoveStarted, or has not gone out yet.
    const StageLink::BusLock bus = StageLink::LockBus();
    {
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bMayMove && !m_bJogging)
            return;
        m_bJogging = false;
    }
    m_pLink->SendStop(bus);
}

void AxisControl::StopEveryMove()
{
    // Held over the whole loop to keep the pointers valid, as a destructor must remove its axis
    // under this mutex before it goes on.
    const std::lock_guard lock(Axes().mutex);
    for (AxisControl *pAxis : Axes().aAxes)
        pAxis->StopIfMoving();
}

// Under the bus lock that sent the drive, so no reading can fall between the two.
void AxisControl::MoveStarted(const StageLink::BusLock &bus, bool bJog, int iDirection)
{
    m_pLink->SetDriving(bus, m_iAxis, true);
    {
        const std::lock_guard lock(m_mtxAxis);
        // Gives each drive its own number, by which SampleMove ties its findings to the move it
        // began with.
        ++m_iMoveNumber;
        m_bMayMove = true;
        m_bWatching = true;
        m_bJogging = bJog;
        m_iJogDirection = iDirection;
        // Set for every move, but read only while m_bJogging is true.
        m_tJogDeadline = std::chrono::steady_clock::now() + kJogRenewal;
    }
    // Watch sleeps without a time limit while there is no move, so it needs this call to begin
    // sampling.
    m_cvWake.notify_all();
}

// ---- The watch --------------------------------------------------------------------------

void AxisControl::Watch()
{
    std::unique_lock lock(m_mtxAxis);
    while (!m_bQuit) {
        if (!m_bWatching) {
            // May wake for a quit, a new move or nothing at all; continuing tests both flags
            // again.
            m_cvWake.wait(lock);
            continue;
        }
        auto tWake = std::chrono::steady_clock::now() + kSamplePeriod;
        // A jog's deadline can fall before the next sample: with 30 ms left and a longer period,
        // the thread wakes after 30 ms so that the stop is not late.
        if (m_bJogging && m_tJogDeadline < tWake)
            tWake = m_tJogDeadline;
        // The predicate looks at m_bQuit alone, so the notification of a new move does not cut the
        // period short.
        if (m_cvWake.wait_until(lock, tWake, [this] { return m_bQuit; }))
            break;
        // SampleMove takes the bus and then m_mtxAxis. Keeping the mutex here would reverse that
        // order and deadlock with a thread that has the bus and wants the mutex.
        lock.unlock();
        SampleMove();
        lock.lock();
    }
}

void AxisControl::SampleMove()
{
    AxisSample sample;
    bool bEnded = false;
    {
        // Held from the expiry check to the last query, so no other drive can slip in and both
        // readings belong to one move.
        const StageLink::BusLock bus = StageLink::LockBus();
        uint64_t iMove = 0;
        bool bExpired = false;
        {
            const std::lock_guard lock(m_mtxAxis);
            iMove = m_iMoveNumber;
            bExpired = m_bJogging && std::chrono::steady_clock::now() >= m_tJogDeadline;
        }
        // A missed renewal: the client is gone or cannot reach the server. Until the stop has
        // gone out it is tried again at every sample.
        if (bExpired && m_pLink->SendStop(bus)) {
            const std::lock_guard lock(m_mtxAxis);
            if (m_iMoveNumber == iMove)
                m_bJogging = false;
        }
        sample.reading = QueryStatus(bus);
        // A controller that does not answer costs a time-out per query; one is enough.
        if (sample.reading.eCondition != AxisCondition::Fault)
            sample.lDial = QueryDial(bus);
        const std::lock_guard lock(m_mtxAxis);
        // Copied while the bus is held, which SetStepPerUnit also needs, so the scale matches the
        // position just read.
        sample.dStepPerUnit = m_dStepPerUnit;
        // A step move or an origin return ends by itself, even when the link has failed; a
        // jog is watched until its stop has gone out.
        if (m_iMoveNumber == iMove && !m_bJogging && sample.reading.eCondition != AxisCondition::Moving) {
            bEnded = true;
            // Sends Watch back to its untimed wait until the next MoveStarted.
            m_bWatching = false;
        }
    }
    // Called after the bus and the mutex are released, so the listener may use this axis without
    // blocking on its own thread.
    if (m_fnSample)
        m_fnSample(sample, bEnded);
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
    // Zero would turn every position into 0 pulses. A negative scale is accepted and reverses the
    // direction of a move.
    if (!std::isfinite(dValue) || dValue == 0.0)
        throw OutOfRange("Step_per_unit must be a finite number other than 0.");
    const StageLink::BusLock bus = StageLink::LockBus();
    // Uses QueryStatus and not RequireIdle, so the scale can still be set while the link is in
    // fault.
    const AxisReading reading = QueryStatus(bus);
    const std::lock_guard lock(m_mtxAxis);
    if (reading.eCondition == AxisCondition::Moving || m_bJogging)
        throw AxisError("VelkAxis_Moving", "Refused: Step_per_unit cannot change while the axis is moving.");
    // Assigned under the locks of the check, so no move can start in between and be measured with
    // two scales.
    m_dStepPerUnit = dValue;
}

int AxisControl::Velocity() const
{
    return m_iVelocity;
}

void AxisControl::SetVelocity(double dValue)
{
    RefuseIfReadOnly();
    // Only stored here: the value goes out with the next drive line, and a move already running
    // keeps its speed.
    m_iVelocity = WholeSetting(dValue, 1, 16000, "Velocity");
}

int AxisControl::Rate() const
{
    return m_iRate;
}

void AxisControl::SetRate(double dValue)
{
    RefuseIfReadOnly();
    m_iRate = WholeSetting(dValue, 0, 999, "Acceleration and Deceleration");
}

int AxisControl::BaseRate() const
{
    return m_iBaseRate;
}

void AxisControl::SetBaseRate(double dValue)
{
    RefuseIfReadOnly();
    m_iBaseRate = WholeSetting(dValue, 0, 999, "Base_rate");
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
