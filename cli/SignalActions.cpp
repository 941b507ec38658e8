#include "SignalActions.h"

#include <csignal>
#include <cstring>

namespace Velk {

std::string EndingSignal::Name() const
{
    if (const char *strName = sigabbrev_np(iSignal))
        return std::string("SIG") + strName;
    // The real-time signals have no abbreviation of their own.
    if (iSignal == SIGRTMAX)
        return "SIGRTMAX";
    return "SIGRTMIN+" + std::to_string(iSignal - SIGRTMIN);
}

std::optional<EndingSignal> ActOnSignals(const ProcessHooks &hooks, bool bInWait,
                                         const std::function<void()> &fnStopDrive)
{
    while (const std::optional<int> iSignal = hooks.fnTakeSignal()) {
        const std::optional<SignalAction> eAction = ActionOf(*iSignal);
        if (eAction != SignalAction::Close && eAction != SignalAction::Suspend)
            continue;
        if (fnStopDrive)
            fnStopDrive();
        if (eAction == SignalAction::Close)
            return EndingSignal{*iSignal, SignalAction::Close};
        hooks.fnSuspend();
        if (bInWait)
            return EndingSignal{*iSignal, SignalAction::Suspend};
    }
    return std::nullopt;
}

} // namespace Velk
