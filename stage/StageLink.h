#pragma once

#include "AxisExchange.h"
#include "Diagnostic.h"
#include "GpibConfiguration.h"
#include "GpibLibrary.h"
#include "GpibLink.h"
#include "StageBus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

class Clock;
class GpibLibrary;

namespace Velk {

// Which controller a link goes to, and the numbers a program may name.
struct StageIdentity
{
    // linux-gpib's minors; a GPIB primary address; the controller's own address as it leaves
    // the factory.
    static constexpr int16_t kLastBoard = kBoardMinors - 1;
    static constexpr int16_t kLastAddress = Gpib::kLastPrimaryAddress;
    static constexpr int16_t kDefaultAddress = 7;

    int16_t iBoardNo = 0;
    int16_t iAddress = kDefaultAddress;
    bool bSimulated = false; // on a simulated bus of the program's own

    bool operator<(const StageIdentity &other) const
    {
        return std::tie(iBoardNo, iAddress, bSimulated) < std::tie(other.iBoardNo, other.iAddress, other.bSimulated);
    }
};

// Why a link is not open: the panel's text, and the status that tells it, which names the holder
// when another program has the controller.
struct OpenFailure
{
    StageText eText = StageText::ConnectionError;
    std::string strStatus;
};

// A program's link to one stage controller, shared by everything of the program that names
// the same board and address, so that the two axes of a stage use one pair of descriptors and
// one claim on the controller. Every operation runs in a turn of the bus the link goes through,
// and takes that turn as proof.
//
// A link that fails is not asked again for a while: an open that failed, or an exchange that
// failed (a controller that stopped answering costs a read time-out each time), is tried again
// at most once every kRetryPeriodUs after it ended, and until then every reading answers from
// that failure at once. A client polling at a high rate therefore neither keeps the bus busy
// nor keeps a stop waiting behind a queue of time-outs.
class StageLink
{
public:
    using BusLock = StageBus::Hold;

    static constexpr int64_t kRetryPeriodUs = 1000000;

    // The link to identity's controller through gpib, whose every user takes its turns on bus.
    StageLink(const StageIdentity &identity, GpibLibrary &gpib, Clock &clock, StageBus &bus,
              DiagnosticFunction fnDiagnostic);
    // Takes the device, then the board offline.
    ~StageLink();
    StageLink(const StageLink &) = delete;
    StageLink &operator=(const StageLink &) = delete;

    const StageIdentity &Identity() const;

    BusLock LockBus();
    BusLock LockBusForStop();

    // Opens board and device unless the device is open, and claims the controller; an exchange
    // that fails leaves them open. Nothing when the device is open.
    std::optional<OpenFailure> Open(const BusLock &bus);
    // The next open or exchange tries at once: a device's Init, a simulated fault that changed.
    void RetryOpen(const BusLock &bus);
    // The status exchange of axis iAxis, or the failure it is answered from.
    StatusReading Status(const BusLock &bus, int iAxis);
    // The axis's counter; nothing when no reply came, or while answering from a failure, whose
    // text is in eFailure.
    std::optional<int32_t> Position(const BusLock &bus, int iAxis, StageText &eFailure);

    // Drains the service requests of earlier moves, so that the next one is the end of the move
    // that follows.
    void SrqClear(const BusLock &bus);
    // Writes a line that drives, sets up or presets an axis; true when it went out.
    bool Send(const BusLock &bus, std::string_view strLine);
    // The controller's one stop line, which halts both axes: neither is driving once it went out.
    bool SendStop(const BusLock &bus);
    // Whether a drive of the axis may run, for the stop a crash sends.
    void SetDriving(const BusLock &bus, int iAxis, bool bDriving);
    // The board's time-out (Gpib::T100ms), which bounds each ServiceWait; true when taken.
    bool SetBoardTimeout(const BusLock &bus, int iTimeoutCode);
    // One pass of a move wait asleep in the library: a service request, or the board's time-out.
    ServicePoll ServiceWait(const BusLock &bus);

private:
    bool AnsweringFromFailure() const;
    void Failed(StatusReading::Outcome eOutcome);

    StageIdentity m_identity;
    Clock &m_clock;
    StageBus &m_bus;
    GpibLink m_link;
    std::optional<OpenFailure> m_openFailure;
    int64_t m_iFailedOpenUs = 0; // when the failed open began
    std::optional<StatusReading::Outcome> m_eExchangeFailure;
    int64_t m_iFailedExchangeUs = 0; // when the failed exchange ended
    std::array<bool, 2> m_aDriving{false, false};
};

} // namespace Velk
