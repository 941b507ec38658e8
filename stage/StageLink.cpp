#include "StageLink.h"

#include "AxisVerbs.h"
#include "Clock.h"
#include "ControllerClaim.h"
#include "StageText.h"

#include <utility>

namespace Velk {

StageLink::StageLink(const Identity &identity, GpibLibrary &gpib, Clock &clock, StageBus &bus,
                     DiagnosticFunction fnDiagnostic)
    : m_names(identity), m_clock(clock), m_bus(bus),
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

const StageLink::Identity &StageLink::Names() const
{
    return m_names;
}

StageLink::BusLock StageLink::LockBus()
{
    return m_bus.Take();
}

StageLink::BusLock StageLink::LockBusForStop()
{
    return m_bus.TakeForStop();
}

std::optional<std::string> StageLink::Open(const BusLock &)
{
    if (m_link.Device() != 0)
        return std::nullopt;
    const int64_t iNowUs = m_clock.NowMicroseconds();
    if (m_bOpenFailed && iNowUs - m_iFailedOpenUs < kRetryPeriodUs)
        return m_strOpenFailure;
    const GpibOpenOutcome eOutcome = m_link.GpibOpen(m_names.iBoardNo, m_names.iAddress);
    m_bOpenFailed = eOutcome != GpibOpenOutcome::Connected;
    m_iFailedOpenUs = iNowUs;
    m_eExchangeFailure.reset();
    if (!m_bOpenFailed)
        return std::nullopt;
    m_strOpenFailure = English(*TextOf(eOutcome));
    if (!m_link.ClaimRefusal().empty())
        m_strOpenFailure += ": the device at address " + std::to_string(m_names.iAddress) + " of board "
                            + std::to_string(m_names.iBoardNo) + " was not opened, " + m_link.ClaimRefusal()
                            + "; " + kOneProgramAtATime + ".";
    return m_strOpenFailure;
}

void StageLink::RetryOpen(const BusLock &)
{
    m_bOpenFailed = false;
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

StatusReading StageLink::Status(const BusLock &, std::string_view strAxis)
{
    if (AnsweringFromFailure()) {
        StatusReading reading;
        reading.eOutcome = *m_eExchangeFailure;
        return reading;
    }
    const StatusReading reading = ExchangeStatus(m_link, strAxis);
    if (reading.eOutcome == StatusReading::Outcome::Replied)
        m_eExchangeFailure.reset();
    else
        Failed(reading.eOutcome);
    return reading;
}

std::optional<int32_t> StageLink::Position(const BusLock &, std::string_view strAxis, StageText &eFailure)
{
    if (!AnsweringFromFailure()) {
        if (const std::optional<int32_t> lPosition = ExchangePosition(m_link, strAxis)) {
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

GpibLink &StageLink::Gpib(const BusLock &)
{
    return m_link;
}

bool StageLink::SendStop(const BusLock &)
{
    const bool bSent = Velk::SendStop(m_link);
    if (bSent)
        m_aDriving = {false, false};
    return bSent;
}

void StageLink::SetDriving(const BusLock &, int iAxis, bool bDriving)
{
    m_aDriving[iAxis == 2 ? 1 : 0] = bDriving;
    m_link.SetDriving(m_aDriving[0] || m_aDriving[1]);
}

} // namespace Velk
