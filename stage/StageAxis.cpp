#include "StageAxis.h"

#include "AxisRefusal.h"
#include "Clock.h"
#include "CommandLines.h"
#include "PlainText.h"
#include "Replies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Velk {

namespace {

// The axes of the process, for a signal's stop.
struct AxisRegistry
{
    std::mutex mutex;
    std::vector<StageAxis *> aAxes;
};

AxisRegistry &Axes()
{
    static AxisRegistry registry;
    return registry;
}

const int32_t kMaxStep = RuleOf(DriveField::Amount).lHigh;

AxisRefusal StepTooLong(double dPulses)
{
    return {AxisRefusal::Reason::StepTooLong, "the move is " + NumberText(dPulses) + " pulses; one move is at most "
                                                  + std::to_string(kMaxStep) + " pulses either way."};
}

AxisRefusal Failed(StageText eText)
{
    return {AxisRefusal::Reason::Failed, English(eText)};
}

bool WithinCounter(int64_t lPosition)
{
    return lPosition >= std::numeric_limits<int32_t>::min() && lPosition <= std::numeric_limits<int32_t>::max();
}

} // namespace

StageAxis::StageAxis(std::shared_ptr<StageLink> pLink, Clock &clock, int iAxis)
    : m_pLink(std::move(pLink)), m_clock(clock), m_iAxis(iAxis), m_strAxis(CommandLines::AxisPrefix(iAxis))
{
    // A device's Init tries a link that failed at once, whenever it last tried.
    m_pLink->RetryOpen(m_pLink->LockBus());
    const std::lock_guard lock(Axes().mutex);
    Axes().aAxes.push_back(this);
}

StageAxis::~StageAxis()
{
    {
        const std::lock_guard lock(Axes().mutex);
        std::erase(Axes().aAxes, this);
    }
    EndWatch();
}

// ---- Readings ---------------------------------------------------------------------------

std::optional<StageText> StageAxis::Open()
{
    if (const std::optional<OpenFailure> failure = m_pLink->Open(m_pLink->LockBus()))
        return failure->eText;
    return std::nullopt;
}

AxisReading StageAxis::QueryStatus(const StageLink::BusLock &bus)
{
    AxisReading reading;
    if (const std::optional<OpenFailure> failure = m_pLink->Open(bus)) {
        reading.strStatus = failure->strStatus;
        return reading;
    }
    reading.status = m_pLink->Status(bus, m_iAxis);
    reading.strStatus = English(reading.status.Text());
    if (reading.Replied() && !reading.Moving()) {
        // Taken in the bus's turn, so after every drive that has gone out: the axis is at
        // rest. A jog is not over until its stop has gone out, whatever the status says.
        const std::lock_guard lock(m_mtxAxis);
        if (!m_bJogging && m_bMayMove) {
            m_bMayMove = false;
            m_pLink->SetDriving(bus, m_iAxis, false);
        }
    }
    return reading;
}

std::optional<int32_t> StageAxis::QueryPosition(const StageLink::BusLock &bus, StageText &eFailure)
{
    return m_pLink->Position(bus, m_iAxis, eFailure);
}

AxisReading StageAxis::ReadStatus()
{
    return QueryStatus(m_pLink->LockBus());
}

int32_t StageAxis::ReadPosition()
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    if (const std::optional<OpenFailure> failure = m_pLink->Open(bus))
        throw AxisRefusal(AxisRefusal::Reason::Failed, failure->strStatus);
    StageText eFailure = StageText::ReceivingError;
    const std::optional<int32_t> lPosition = QueryPosition(bus, eFailure);
    if (!lPosition)
        throw Failed(eFailure);
    return *lPosition;
}

AxisSample StageAxis::Read(bool bWithPosition)
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    AxisSample sample;
    sample.reading = QueryStatus(bus);
    if (bWithPosition && sample.reading.Replied()) {
        StageText eFailure = StageText::ReceivingError;
        sample.lPosition = QueryPosition(bus, eFailure);
    }
    return sample;
}

bool StageAxis::WhileStanding(const std::function<void()> &fnChange)
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    const AxisReading reading = QueryStatus(bus);
    {
        const std::lock_guard lock(m_mtxAxis);
        if (reading.Moving() || m_bJogging)
            return false;
    }
    fnChange();
    return true;
}

// ---- Checks -----------------------------------------------------------------------------

AxisReading StageAxis::RequireStanding(const StageLink::BusLock &bus, bool bNeedsStage)
{
    AxisReading reading = QueryStatus(bus);
    const bool bNoStage = reading.Replied() && reading.status.eStatus == StageText::StageNotConnected;
    if (!reading.Replied() || (bNeedsStage && bNoStage))
        throw AxisRefusal(AxisRefusal::Reason::Fault, reading.strStatus);
    bool bJog = false;
    {
        const std::lock_guard lock(m_mtxAxis);
        bJog = m_bJogging;
    }
    if (reading.Moving() || bJog)
        throw AxisRefusal(AxisRefusal::Reason::Moving, "the axis is moving");
    return reading;
}

// ---- Moves ------------------------------------------------------------------------------

bool StageAxis::Drive(const StageLink::BusLock &bus, std::initializer_list<std::string> aLines, bool bJog,
                      int iDirection)
{
    m_pLink->SrqClear(bus);
    // Before the lines go out, so that a crash while one is written, which the controller may
    // have taken already, still sends the stop line; in the same bus turn, so no reading falls
    // between. A drive line that failed is watched as a move, which needs no renewal to end.
    m_pLink->SetDriving(bus, m_iAxis, true);
    bool bSent = true;
    for (const std::string &strLine : aLines)
        bSent = m_pLink->Send(bus, strLine) && bSent;
    const int64_t iNowUs = m_clock.NowMicroseconds();
    {
        const std::lock_guard lock(m_mtxAxis);
        ++m_iMoveNumber;
        m_bMayMove = true;
        m_bWatching = true;
        m_bJogging = bJog && bSent;
        m_iJogDirection = iDirection;
        m_iJogDeadlineUs = iNowUs + kJogRenewalUs;
        m_iPassDueUs = iNowUs + kSamplePeriodUs;
        m_iLastPassUs = iNowUs;
    }
    m_cvWatch.notify_all();
    if (!bSent) {
        if (m_pLink->SendStop(bus))
            Stopped();
        throw Failed(StageText::TransmissionError);
    }
    return true;
}

bool StageAxis::StartStep(const StageLink::BusLock &bus, int64_t lDistance, const DriveSettings &settings)
{
    if (lDistance > kMaxStep || lDistance < -kMaxStep)
        throw StepTooLong(static_cast<double>(lDistance));
    if (lDistance == 0)
        return false;
    return Drive(bus,
                 {CommandLines::StepDrive(m_strAxis, std::to_string(settings.iInitialSpeed),
                                          std::to_string(settings.iRate), std::to_string(settings.iDrivingSpeed),
                                          std::to_string(lDistance > 0 ? lDistance : -lDistance),
                                          CommandLines::DirectionCode(lDistance > 0 ? 0 : 1))},
                 false, 0);
}

bool StageAxis::MoveBy(double dPulses, const DriveSettings &settings, CounterGuard eGuard,
                       const Interruption &fnInterrupted)
{
    if (!(std::fabs(dPulses) < kMaxStep + 0.5))
        throw StepTooLong(dPulses);
    const int64_t lDistance = std::llround(dPulses);
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireStanding(bus, true);
    if (eGuard == CounterGuard::On) {
        StageText eFailure = StageText::ReceivingError;
        const std::optional<int32_t> lPosition = QueryPosition(bus, eFailure);
        if (!lPosition)
            throw Failed(eFailure);
        if (const int64_t lTarget = *lPosition + lDistance; !WithinCounter(lTarget))
            throw AxisRefusal(AxisRefusal::Reason::BeyondCounter,
                              "the move would take the position to " + std::to_string(lTarget)
                                  + " pulses, beyond the controller's 32-bit counter.");
    }
    if (fnInterrupted && fnInterrupted())
        return false;
    return StartStep(bus, lDistance, settings);
}

bool StageAxis::MoveTo(int32_t lTarget, const DriveSettings &settings)
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireStanding(bus, true);
    StageText eFailure = StageText::ReceivingError;
    const std::optional<int32_t> lPosition = QueryPosition(bus, eFailure);
    if (!lPosition)
        throw Failed(eFailure);
    return StartStep(bus, int64_t{lTarget} - *lPosition, settings);
}

bool StageAxis::Home(const DriveSettings &settings, const Interruption &fnInterrupted)
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireStanding(bus, true);
    if (fnInterrupted && fnInterrupted())
        return false;
    return Drive(bus,
                 {CommandLines::SpeedSetting(m_strAxis, std::to_string(settings.iInitialSpeed),
                                             std::to_string(settings.iRate), std::to_string(settings.iDrivingSpeed)),
                  CommandLines::OriginReturn(m_strAxis)},
                 false, 0);
}

bool StageAxis::Jog(int iDirection, const DriveSettings &settings)
{
    {
        const std::lock_guard lock(m_mtxAxis);
        if (m_bJogging) {
            if (m_iJogDirection != iDirection)
                throw AxisRefusal(AxisRefusal::Reason::JogTheOtherWay, "the axis is jogging the other way");
            const int64_t iNowUs = m_clock.NowMicroseconds();
            // A late renewal does not bring back a jog whose stop is due.
            if (iNowUs >= m_iJogDeadlineUs)
                throw AxisRefusal(AxisRefusal::Reason::JogLapsed, "the jog was not renewed within "
                                                                      + std::to_string(kJogRenewalUs / 1000)
                                                                      + " ms and is being stopped.");
            m_iJogDeadlineUs = iNowUs + kJogRenewalUs;
            return false;
        }
    }
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireStanding(bus, true);
    return Drive(bus,
                 {CommandLines::ContinuousDrive(m_strAxis, std::to_string(settings.iInitialSpeed),
                                                std::to_string(settings.iRate), std::to_string(settings.iDrivingSpeed),
                                                CommandLines::DirectionCode(iDirection > 0 ? 0 : 1))},
                 true, iDirection);
}

bool StageAxis::Preset(int32_t lPosition, bool bNeedsStage, const Interruption &fnInterrupted)
{
    const StageLink::BusLock bus = m_pLink->LockBus();
    RequireStanding(bus, bNeedsStage);
    if (fnInterrupted && fnInterrupted())
        return false;
    if (!m_pLink->Send(bus, CommandLines::PositionPreset(m_strAxis, lPosition)))
        throw Failed(StageText::TransmissionError);
    return true;
}

void StageAxis::Stop()
{
    const StageLink::BusLock bus = m_pLink->LockBusForStop();
    if (const std::optional<OpenFailure> failure = m_pLink->Open(bus))
        throw AxisRefusal(AxisRefusal::Reason::Failed, failure->strStatus);
    if (!m_pLink->SendStop(bus))
        throw Failed(StageText::TransmissionError);
    Stopped();
}

void StageAxis::StopIfMoving()
{
    {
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

void StageAxis::Stopped()
{
    const std::lock_guard lock(m_mtxAxis);
    m_bJogging = false;
    m_bMayMove = false;
}

void StageAxis::StopEveryMove()
{
    const std::lock_guard lock(Axes().mutex);
    for (StageAxis *pAxis : Axes().aAxes)
        pAxis->StopIfMoving();
}

// ---- The wait ---------------------------------------------------------------------------

bool StageAxis::SetUpWait()
{
    return m_pLink->SetBoardTimeout(m_pLink->LockBus(), kWaitTimeoutCode);
}

StageAxis::WaitEnd StageAxis::AwaitMoveEnd(const Interruption &fnInterrupted)
{
    for (;;) {
        if (fnInterrupted())
            return WaitEnd::Interrupted;
        {
            const StageLink::BusLock bus = m_pLink->LockBus();
            const ServicePoll poll = m_pLink->ServiceWait(bus);
            if (poll.eState == ServicePoll::State::Error) {
                if (!m_pLink->SendStop(bus))
                    return WaitEnd::BoardFailedUnstopped;
                Stopped();
                return WaitEnd::BoardFailed;
            }
            if (poll.eState == ServicePoll::State::None)
                continue;
            if (Replies::EndOfMove(poll.iStatusByte)) {
                {
                    const std::lock_guard lock(m_mtxAxis);
                    m_bMayMove = false;
                }
                m_pLink->SetDriving(bus, m_iAxis, false);
                return WaitEnd::MoveEnded;
            }
        }
        // Another device holds SRQ: the wait would return at once, so it rests instead.
        m_clock.SleepMicroseconds(kWaitPassUs);
    }
}

// ---- The watch --------------------------------------------------------------------------

std::optional<int64_t> StageAxis::DueLocked() const
{
    if (!m_bWatching)
        return std::nullopt;
    // The deadline brings the next look forward once; a stop that failed is tried at every look.
    if (m_bJogging && m_iJogDeadlineUs > m_iLastPassUs)
        return std::min(m_iPassDueUs, m_iJogDeadlineUs);
    return m_iPassDueUs;
}

std::optional<int64_t> StageAxis::NextPassDue() const
{
    const std::lock_guard lock(m_mtxAxis);
    return DueLocked();
}

std::optional<int64_t> StageAxis::AwaitNextPass()
{
    std::unique_lock lock(m_mtxAxis);
    m_cvWatch.wait(lock, [this] { return m_bWatchEnded || m_bWatching; });
    if (m_bWatchEnded)
        return std::nullopt;
    return DueLocked();
}

void StageAxis::EndWatch()
{
    {
        const std::lock_guard lock(m_mtxAxis);
        m_bWatchEnded = true;
    }
    m_cvWatch.notify_all();
}

AxisSample StageAxis::WatchPass()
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
            bStillOverdue = m_iMoveNumber == iMove && m_bJogging && m_clock.NowMicroseconds() >= m_iJogDeadlineUs;
        }
        if (bStillOverdue && m_pLink->SendStop(bus))
            Stopped();
    }
    AxisSample sample;
    sample.reading = QueryStatus(bus);
    // A controller that does not answer costs a time-out per query; one is enough.
    if (sample.reading.Replied()) {
        StageText eFailure = StageText::ReceivingError;
        sample.lPosition = QueryPosition(bus, eFailure);
    }
    const std::lock_guard lock(m_mtxAxis);
    // A step move or an origin return ends by itself, even when the link has failed; a
    // jog is watched until its stop has gone out.
    if (m_iMoveNumber == iMove && !m_bJogging && !sample.reading.Moving()) {
        sample.bEnded = true;
        m_bWatching = false;
    } else {
        m_iPassDueUs = m_clock.NowMicroseconds() + kSamplePeriodUs;
    }
    return sample;
}

StageLink &StageAxis::Link()
{
    return *m_pLink;
}

int StageAxis::AxisNo() const
{
    return m_iAxis;
}

} // namespace Velk
