#pragma once

#include "AxisExchange.h"
#include "Diagnostic.h"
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
    struct Identity
    {
        int16_t iBoardNo = 0;
        int16_t iAddress = 7;
        bool bSimulated = false; // on a simulated bus of the program's own

        bool operator<(const Identity &other) const
        {
            return std::tie(iBoardNo, iAddress, bSimulated)
                   < std::tie(other.iBoardNo, other.iAddress, other.bSimulated);
        }
    };

    using BusLock = StageBus::Hold;

    static constexpr int64_t kRetryPeriodUs = 1000000;

    // The link to identity's controller through gpib, whose every user takes its turns on bus.
    StageLink(const Identity &identity, GpibLibrary &gpib, Clock &clock, StageBus &bus,
              DiagnosticFunction fnDiagnostic);
    // Takes the device, then the board offline.
    ~StageLink();
    StageLink(const StageLink &) = delete;
    StageLink &operator=(const StageLink &) = delete;

    const Identity &Names() const;

    BusLock LockBus();
    BusLock LockBusForStop();

    // Opens board and device unless the device is open, and claims the controller; an exchange
    // that fails leaves them open. Nothing when the device is open, else the status text of why
    // not (the holder named when another program has the controller).
    std::optional<std::string> Open(const BusLock &bus);
    // The next open or exchange tries at once: a device's Init, a simulated fault that changed.
    void RetryOpen(const BusLock &bus);
    // The status exchange of the axis strAxis ("A1", "A2"), or the failure it is answered from.
    StatusReading Status(const BusLock &bus, std::string_view strAxis);
    // The axis's counter; nothing when no reply came, or while answering from a failure, whose
    // text is in eFailure.
    std::optional<int32_t> Position(const BusLock &bus, std::string_view strAxis, StageText &eFailure);

    // The link for the axis verbs; a drive they send is recorded with SetDriving.
    GpibLink &Gpib(const BusLock &bus);
    // The controller's one stop line, which halts both axes: neither is driving after it.
    bool SendStop(const BusLock &bus);
    // Whether a drive of the axis may run, for the stop a crash sends.
    void SetDriving(const BusLock &bus, int iAxis, bool bDriving);

private:
    bool AnsweringFromFailure() const;
    void Failed(StatusReading::Outcome eOutcome);

    Identity m_names;
    Clock &m_clock;
    StageBus &m_bus;
    GpibLink m_link;
    bool m_bOpenFailed = false;
    std::string m_strOpenFailure;
    int64_t m_iFailedOpenUs = 0; // when the failed open began
    std::optional<StatusReading::Outcome> m_eExchangeFailure;
    int64_t m_iFailedExchangeUs = 0; // when the failed exchange ended
    std::array<bool, 2> m_aDriving{false, false};
};

} // namespace Velk
