#pragma once

#include "AxisExchange.h"
#include "CommandLine.h"
#include "GpibLibrary.h"
#include "GpibLink.h"
#include "SignalActions.h"
#include "StageText.h"
#include "Terminal.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

class Clock;

namespace Velk {

// The commands that read or drive the stage (status, position, move, home, stop, preset) on a
// link of their own to the device, which each opens and closes again. Results go to out, errors
// to err, the link's own diagnostics among them. A drive goes out only after a status reply said
// that the axis stands with its stage connected; its wait ends at the controller's service
// request, each pass asleep in the library, and a signal or a failure of the wait sends the
// stop line first.
class StageCommands
{
public:
    // The board's time-out during a wait, which bounds how long a signal waits to be acted on.
    static constexpr int kWaitTimeoutCode = Gpib::T100ms;
    static constexpr int64_t kWaitPassUs = 100000;
    // How long the stage may take to come to rest after a stop: the longest deceleration, from
    // 16000 pps at 999 ms per 1000 pps, is 16 s.
    static constexpr int64_t kSettleLimitUs = 20'000'000;

    StageCommands(GpibLibrary &gpib, Clock &clock, const ProcessHooks &hooks, const Terminal &terminal);

    // The exit status.
    int Run(const Invocation &invocation);

private:
    int Command();
    int Report();
    int Position();
    int Drive();
    int Stop();
    int Preset();

    // Whether a status reply lets a drive or a preset go ahead; why not on err.
    bool AxisStands(bool bNeedsStage);
    int AwaitMoveEnd();
    // The status and then the position; nothing, with the panel's text on err, when either failed.
    std::optional<std::pair<StatusReading, int32_t>> ReadStage();
    // The status and the position once the axis has stopped after a stop line, at most
    // kSettleLimitUs on; a further close signal ends the wait for it, a suspension only pauses it.
    std::optional<std::pair<StatusReading, int32_t>> SettledStage();
    void Print(const StatusReading &reading, int32_t lPosition);
    // Writes "velkctl: strText" on err, which a JSON object also tells when the command fails.
    void Error(const std::string &strText);
    int Failed(StageText eText);
    // The exit status of a signal that ends the command.
    std::optional<int> SignalEnd();

    GpibLink m_link;
    Clock &m_clock;
    const ProcessHooks &m_hooks;
    std::ostream &m_out;
    std::ostream &m_err;
    Invocation m_invocation;
    std::string m_strAxis;
    bool m_bPrinted = false;
    std::string m_strError;
};

} // namespace Velk
