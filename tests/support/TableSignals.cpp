#include "TableSignals.h"

#include <csignal>
#include <cstring>

std::span<const int> TableSignals()
{
    static const int aSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                   SIGXFSZ, SIGVTALRM, SIGPROF, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGSEGV,
                                   SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGSYS,  SIGTRAP, SIGIO,   SIGRTMAX};
    return aSignals;
}

std::string SignalName(int iSignal)
{
    if (const char *strName = sigabbrev_np(iSignal))
        return strName;
    // The real-time signals have no abbreviation of their own.
    return iSignal == SIGRTMAX ? "RTMAX" : "RTMIN+" + std::to_string(iSignal - SIGRTMIN);
}
