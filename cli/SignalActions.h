#pragma once

#include "SignalTable.h"

#include <functional>
#include <optional>
#include <string>

namespace Velk {

// What velkctl needs of its process: the signals of the signal table that came, and a way to stop
// itself. The program's own come from its SignalTable; a test's are scripted.
struct ProcessHooks
{
    std::function<std::optional<int>()> fnTakeSignal; // the next signal that came, without waiting
    std::function<void()> fnSuspend;                  // stops the process until SIGCONT
};

// A signal that ends the command, acted on; its exit status is 128 + the signal, as a shell shows
// a program that the signal ended.
struct EndingSignal
{
    int iSignal = 0;
    SignalAction eAction = SignalAction::Close;

    int ExitStatus() const { return 128 + iSignal; }
    // As a shell names it: SIGTERM, SIGRTMIN+3, SIGRTMAX.
    std::string Name() const;
};

// Acts on the signals that came, in turn, each by the signal table: fnStopDrive first, which
// stops a drive that may run; then a close signal ends the command, and a suspend signal stops
// the process, whose command goes on after SIGCONT. In a wait (bInWait) a suspend signal ends the
// command too. Nothing when no signal ends the command; the command takes the link offline as
// it ends.
std::optional<EndingSignal> ActOnSignals(const ProcessHooks &hooks, bool bInWait,
                                         const std::function<void()> &fnStopDrive);

} // namespace Velk
