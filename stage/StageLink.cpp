#include "StageLink.h"

#include "Clock.h"
#include "CommandLines.h"
#include "ControllerClaim.h"
#include "StageText.h"

#include <utility>

namespace Velk {

StageLink::StageLink(const StageIdentity &identity, GpibLibrary &gpib, Clock &clock, StageBus &bus,
                     DiagnosticFunction fnDiagnostic)
    : m_identity(identity), m_clock(clock), m_bus(bus),
      m_link(
          gpib, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); },
          std::move(fnDiagnostic))
{
}

StageLink::~StageLink()
{
    const BusLock bus = LockBus();
    m_link.GpibClose();
}

const StageIdentity &StageLink::Identity() const
{
    return m_identity;
}

StageLink::BusLock StageLink::LockBus()
{
    return m_bus.Take();
}

StageLink::BusLock StageLink::LockBusForStop()
{
    return m_bus.TakeForStop();
}

std::optional<OpenFailure> StageLink::Open(const BusLock &)
{
    if (m_link.Device() != 0)
        return std::nullopt;
    const int64_t iNowUs = m_clock.NowMicroseconds();
    if (m_openFailure && iNowUs - m_iFailedOpenUs < kRetryPeriodUs)
        return m_openFailure;
    const GpibOpenOutcome eOutcome = m_link.GpibOpen(m_identity.iBoardNo, m_identity.iAddress);
    m_iFailedOpenUs = iNowUs;
    m_eExchangeFailure.reset();
    m_openFailure.reset();
    if (const std::optional<StageText> eText = TextOf(eOutcome)) {
        m_openFailure = OpenFailure{*eText, English(*eText)};
        if (!m_link.ClaimRefusal().empty())
            m_openFailure->strStatus += ": the device at address " + std::to_string(m_identity.iAddress) + " of board "
                                        + std::to_string(m_identity.iBoardNo) + " was not opened, "
                                        + m_link.ClaimRefusal() + "; " + kOneProgramAtATime + ".";
    }
    return m_openFailure;
}

void StageLink::RetryOpen(const BusLock &)
{
    m_openFailure.reset();
    m_eExchangeFailure.reset();
}

bool StageLink::AnsweringFromFailure() const
{
    return m_eExchangeFailure && m_clock.NowMicroseconds() - m_iFailedExchangeUs < kRetryPeriodUs;
}

void StageLink::Failed(StatusReading::Outcome eOutcome)
{
    m_eExchangeFailure = eOutcome;
    m_iFailedExchangeUs = m_clock.NowMicroseconds();
}

StatusReading StageLink::Status(const BusLock &, int iAxis)
{
    if (AnsweringFromFailure()) {
        StatusReading reading;
        reading.eOutcome = *m_eExchangeFailure;
        return reading;
    }
    const StatusReading reading = ExchangeStatus(m_link, iAxis);
    if (reading.eOutcome == StatusReading::Outcome::Replied)
        m_eExchangeFailure.reset();
    else
        Failed(reading.eOutcome);
    return reading;
}

std::optional<int32_t> StageLink::Position(const BusLock &, int iAxis, StageText &eFailure)
{
    if (!AnsweringFromFailure()) {
        if (const std::optional<int32_t> lPosition = ExchangePosition(m_link, iAxis)) {
            m_eExchangeFailure.reset();
            return lPosition;
        }
        Failed(StatusReading::Outcome::NoReply);
    }
    StatusReading failure;
    failure.eOutcome = *m_eExchangeFailure;
    eFailure = failure.Text();
    return std::nullopt;
}

void StageLink::SrqClear(const BusLock &)
{
    m_link.SrqClear();
}

bool StageLink::Send(const BusLock &, std::string_view strLine)
{
    return m_link.GpibSend(strLine);
}

bool StageLink::SendStop(const BusLock &)
{
    const bool bSent = m_link.GpibSend(CommandLines::Stop());
    if (bSent) {
        m_aDriving = {false, false};
        m_link.SetDriving(false);
    }
    return bSent;
}

void StageLink::SetDriving(const BusLock &, int iAxis, bool bDriving)
{
    m_aDriving[iAxis == 2 ? 1 : 0] = bDriving;
    // The link has one flag for two axes: when axis 1 ends while axis 2 runs, it must stay up.
    m_link.SetDriving(m_aDriving[0] || m_aDriving[1]);
}

bool StageLink::SetBoardTimeout(const BusLock &, int iTimeoutCode)
{
    return m_link.SetBoardTimeout(iTimeoutCode);
}

ServicePoll StageLink::ServiceWait(const BusLock &)
{
    return m_link.ServiceWait();
}

} // namespace Velk
