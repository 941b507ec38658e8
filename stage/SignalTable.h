#pragma once

#include <array>
#include <csignal>
#include <optional>
#include <utility>
#include <vector>

namespace Velk {

// What a program that can move the stage does when a signal comes. No catchable signal may
// end the program, or stop it, with a drive running and nobody left to press STOP.
enum class SignalAction {
    // The orderly close: the drive stopped on its link, a wait ended as STOP ends it, the link
    // taken offline, exit status 0.
    Close,
    // The drive and a wait stopped as for a close, then the process stops itself with SIGSTOP;
    // it goes on, with nothing moving, after SIGCONT.
    Suspend,
    // SIGPIPE: a write to a reader that has gone fails and is dropped.
    Ignore,
    // A fault of the program: a last stop line straight from the handler, bounded in time,
    // then the signal's own default action (its core dump included).
    Crash,
};

// The action for iSignal; nothing for a signal whose default action leaves the program
// running (SIGCHLD, SIGWINCH, SIGURG, SIGCONT) and for SIGKILL and SIGSTOP, which no
// process can catch.
std::optional<SignalAction> ActionOf(int iSignal);

// The handlers of the whole table, for the object's lifetime; one at a time, and the
// dispositions before it come back when it goes, but for SIGPIPE, which stays ignored. A Close or Suspend signal only
// writes its number to a pipe, whose read end the program watches from its own loop and acts on there, where the link
// may be used. A Crash signal is handled on an alternate stack of the thread that made the table, so that a stack
// overflow there still gets its stop line.
class SignalTable
{
public:
    // Seconds the crash handler's stop line may take before the default action goes ahead
    // without it: a library call that hangs must not keep a crashed process alive.
    static constexpr unsigned kCrashStopSeconds = 2;

    SignalTable();
    ~SignalTable();

    SignalTable(const SignalTable &) = delete;
    SignalTable &operator=(const SignalTable &) = delete;

    // Readable while a signal waits to be taken.
    int ReadEnd() const;
    // The next signal that came, without waiting; nothing when none is waiting.
    std::optional<int> TakeSignal();
    // Makes ReadEnd readable with no signal, so that a thread waiting on it can look again;
    // TakeSignal passes over it.
    void Wake();

    // Stops the whole process until it gets SIGCONT.
    static void SuspendProcess();

private:
    std::array<int, 2> m_aPipe{-1, -1};
    std::vector<std::pair<int, struct sigaction>> m_aPrevious;
    std::vector<char> m_aAltStack;
    stack_t m_previousStack{};
};

} // namespace Velk
