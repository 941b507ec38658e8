#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The handler may touch nothing but this descriptor.
volatile sig_atomic_t g_iWriteEnd = -1;
} // namespace

TerminationSignals::TerminationSignals(QObject *pParent) : QObject(pParent)
{
    if (::pipe2(m_aPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("TerminationSignals: no pipe for the signal handler");
    g_iWriteEnd = m_aPipe[1];
    m_pNotifier = new QSocketNotifier(m_aPipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t setSignals;
    sigemptyset(&setSignals);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &m_aPrevious[i]);
        sigaddset(&setSignals, kSignals[i]);
    }
    // A launcher may have blocked them; a signal that waited for the handler arrives now.
    sigprocmask(SIG_UNBLOCK, &setSignals, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &m_aPrevious[i], nullptr);
    g_iWriteEnd = -1;
    ::close(m_aPipe[0]);
    ::close(m_aPipe[1]);
}

void TerminationSignals::Handler(int iSignal)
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

void TerminationSignals::OnReadable()
{
    unsigned char cSignal = 0;
    while (::read(m_aPipe[0], &cSignal, 1) == 1)
        emit Received(cSignal);
}
