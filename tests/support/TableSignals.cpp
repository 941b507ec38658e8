/*
 * Keeps the list in a static array, so the span handed out stays valid after the function has
 * returned.
 */
#include "TableSignals.h"

#include <csignal>

std::span<const int> TableSignals()
{
    static const int aSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                   SIGXFSZ, SIGVTALRM, SIGPROF, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGSEGV,
                                   SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGSYS,  SIGTRAP, SIGIO};
    return aSignals;
}
