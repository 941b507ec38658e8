#pragma once

#include "CommandLine.h"
#include "SignalActions.h"
#include "StageAxis.h"
#include "Terminal.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

class Clock;
class GpibLibrary;

namespace Velk {

class AxisRefusal;

// The commands that read or drive the stage (status, position, move, home, stop, preset) on a
// link of their own to the device, which each opens and closes again, through the stage's axis.
// Results go to out, errors to err, the link's own diagnostics among them. A signal ends a
// command where it may still end with nothing sent, and during a wait sends the stop line first.
class StageCommands
{
public:
    // How long the stage may take to come to rest after a stop: the longest deceleration, from
    // 16000 pps at 999 ms per 1000 pps, is 16 s.
    static constexpr int64_t kSettleLimitUs = 20'000'000;

    StageCommands(GpibLibrary &gpib, Clock &clock, const ProcessHooks &hooks, const Terminal &terminal);

    // The exit status.
    int Run(const Invocation &invocation);

private:
    int Command(StageAxis &axis);
    int Report(StageAxis &axis);
    int Position(StageAxis &axis);
    int Drive(StageAxis &axis);
    int Stop(StageAxis &axis);
    int Preset(StageAxis &axis);

    int AwaitMoveEnd(StageAxis &axis);
    // The status and then the position; nothing, with the panel's text on err, when either failed.
    std::optional<AxisSample> ReadStage(StageAxis &axis);
    // The status and the position once the axis has stopped after a stop line, at most
    // kSettleLimitUs on; a further close signal ends the wait for it, a suspension only pauses it.
    std::optional<AxisSample> SettledStage(StageAxis &axis);
    void Print(const AxisSample &stage);
    // Writes "velkctl: strText" on err, which a JSON object also tells when the command fails.
    void Error(const std::string &strText);
    int Failed(const std::string &strText);
    int Refused(const AxisRefusal &refusal);
    // Where a command may still end with nothing sent: the exit status of a signal that ends it.
    std::optional<int> SignalEnd(StageAxis &axis);
    // SignalEnd as a verb asks it, keeping the exit status in m_iSignalEnd.
    StageAxis::Interruption SignalLook(StageAxis &axis);

    GpibLibrary &m_gpib;
    Clock &m_clock;
    const ProcessHooks &m_hooks;
    std::ostream &m_out;
    std::ostream &m_err;
    Invocation m_invocation;
    bool m_bPrinted = false;
    std::string m_strError;
    std::optional<int> m_iSignalEnd;
};

} // namespace Velk
