#include "SignalTable.h"

#include "CommandLines.h"
#include "GpibLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace Velk {

namespace {

// The handlers may touch nothing but these.
volatile sig_atomic_t g_iWriteEnd = -1;
volatile sig_atomic_t g_iCrashSignal = 0;
// The stop line with its CR LF, built before any handler can need it.
char g_aStopLine[16] = {};
long g_lStopLength = 0;

constexpr std::array kCloseSignals = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                      SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr std::array kSuspendSignals = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

template <size_t N>
bool Among(int iSignal, const std::array<int, N> &aSignals)
{
    return std::find(aSignals.begin(), aSignals.end(), iSignal) != aSignals.end();
}

void Forward(int iSignal)
{
    const int iSavedErrno = errno;
    const auto cSignal = static_cast<unsigned char>(iSignal);
    if (g_iWriteEnd >= 0) {
        // A full pipe already holds a signal to act on; nothing more can be done here.
        const ssize_t iWritten = ::write(g_iWriteEnd, &cSignal, 1);
        static_cast<void>(iWritten);
    }
    errno = iSavedErrno;
}

// The crash handler's stop line has not returned in time.
void GiveUp(int)
{
    std::signal(g_iCrashSignal, SIG_DFL);
    std::raise(g_iCrashSignal);
    _exit(128 + g_iCrashSignal);
}

void Crash(int iSignal)
{
    g_iCrashSignal = iSignal;
    struct sigaction giveUp = {};
    giveUp.sa_handler = &GiveUp;
    sigemptyset(&giveUp.sa_mask);
    sigaction(SIGALRM, &giveUp, nullptr);
    sigset_t setAlarm;
    sigemptyset(&setAlarm);
    sigaddset(&setAlarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &setAlarm, nullptr);
    alarm(SignalTable::kCrashStopSeconds);
    GpibLink::SendToDrivesFromHandler(g_aStopLine, g_lStopLength);
    alarm(0);
    // The handler was installed with SA_RESETHAND and SA_NODEFER: the signal's default action
    // is back and the signal is not blocked, so this ends the process as the crash would have.
    std::raise(iSignal);
}

std::vector<int> TableSignals()
{
    std::vector<int> aSignals;
    aSignals.insert(aSignals.end(), kCloseSignals.begin(), kCloseSignals.end());
    for (int iSignal = SIGRTMIN; iSignal <= SIGRTMAX; ++iSignal)
        aSignals.push_back(iSignal);
    aSignals.insert(aSignals.end(), kSuspendSignals.begin(), kSuspendSignals.end());
    aSignals.push_back(SIGPIPE);
    aSignals.insert(aSignals.end(), kCrashSignals.begin(), kCrashSignals.end());
    return aSignals;
}

struct sigaction ActionFor(int iSignal)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    switch (*ActionOf(iSignal)) {
    case SignalAction::Close:
        action.sa_handler = &Forward;
        action.sa_flags = SA_RESTART;
        break;
    case SignalAction::Suspend:
        action.sa_handler = &Forward;
        // A background program writing to a terminal set to tostop gets SIGTTOU, and a restarted
        // write would raise it again for ever: the write fails instead and the loop goes on.
        if (iSignal == SIGTSTP)
            action.sa_flags = SA_RESTART;
        break;
    case SignalAction::Ignore:
        action.sa_handler = SIG_IGN;
        break;
    case SignalAction::Crash:
        action.sa_handler = &Crash;
        action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        break;
    }
    return action;
}

} // namespace

std::optional<SignalAction> ActionOf(int iSignal)
{
    if (Among(iSignal, kCloseSignals) || (iSignal >= SIGRTMIN && iSignal <= SIGRTMAX))
        return SignalAction::Close;
    if (Among(iSignal, kSuspendSignals))
        return SignalAction::Suspend;
    if (iSignal == SIGPIPE)
        return SignalAction::Ignore;
    if (Among(iSignal, kCrashSignals))
        return SignalAction::Crash;
    return std::nullopt;
}

SignalTable::SignalTable()
{
    if (::pipe2(m_aPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("SignalTable: no pipe for the signal handlers");
        std::abort();
    }
    g_iWriteEnd = m_aPipe[1];
    const std::string strStop = CommandLines::Stop() + "\r\n";
    g_lStopLength = static_cast<long>(std::min(strStop.size(), sizeof g_aStopLine));
    std::memcpy(g_aStopLine, strStop.data(), static_cast<size_t>(g_lStopLength));

    m_aAltStack.resize(std::max<size_t>(SIGSTKSZ, size_t{64} * 1024));
    stack_t altStack = {};
    altStack.ss_sp = m_aAltStack.data();
    altStack.ss_size = m_aAltStack.size();
    sigaltstack(&altStack, &m_previousStack);

    sigset_t setSignals;
    sigemptyset(&setSignals);
    for (int iSignal : TableSignals()) {
        const struct sigaction action = ActionFor(iSignal);
        struct sigaction previous = {};
        if (sigaction(iSignal, &action, &previous) == 0)
            m_aPrevious.emplace_back(iSignal, previous);
        sigaddset(&setSignals, iSignal);
    }
    // A launcher or a library may have blocked them in this thread; one that waited comes now.
    pthread_sigmask(SIG_UNBLOCK, &setSignals, nullptr);
}

SignalTable::~SignalTable()
{
    // SIGPIPE stays ignored: what a program writes at its very end must not kill it either.
    for (const auto &[iSignal, previous] : m_aPrevious)
        if (iSignal != SIGPIPE)
            sigaction(iSignal, &previous, nullptr);
    sigaltstack(&m_previousStack, nullptr);
    g_iWriteEnd = -1;
    ::close(m_aPipe[0]);
    ::close(m_aPipe[1]);
}

int SignalTable::ReadEnd() const
{
    return m_aPipe[0];
}

std::optional<int> SignalTable::TakeSignal()
{
    unsigned char cSignal = 0;
    while (::read(m_aPipe[0], &cSignal, 1) == 1)
        if (cSignal != 0)
            return cSignal;
    return std::nullopt;
}

void SignalTable::Wake()
{
    const unsigned char cNone = 0;
    const ssize_t iWritten = ::write(m_aPipe[1], &cNone, 1);
    static_cast<void>(iWritten);
}

void SignalTable::SuspendProcess()
{
    std::raise(SIGSTOP);
}

} // namespace Velk
