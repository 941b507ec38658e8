#pragma once

#include "SignalTable.h"

#include <atomic>
#include <thread>

// The signal table for the device server. Tango blocks the signals in its own threads and
// waits for some of them in a thread of its own, which would end the server without a stop or
// not at all; the table's handlers run on the main thread instead, which the kernel offers a
// process's signal first, and a thread here acts on them: every move stopped first, then the
// server shut down as the admin device's Kill does, or the process suspended.
class ServerSignals
{
public:
    // Made on the main thread, after Tango's start has set its signal masks.
    ServerSignals();
    ~ServerSignals();

    ServerSignals(const ServerSignals &) = delete;
    ServerSignals &operator=(const ServerSignals &) = delete;

private:
    void Run();

    Velk::SignalTable m_table;
    std::atomic<bool> m_bQuit{false};
    std::thread m_thrActions;
};
