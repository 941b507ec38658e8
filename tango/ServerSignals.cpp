#include "ServerSignals.h"

#include "StageAxis.h"

#include <tango.h>

#include <poll.h>

ServerSignals::ServerSignals() : m_thrActions(&ServerSignals::Run, this) {}

ServerSignals::~ServerSignals()
{
    m_bQuit = true;
    // The poll has no timeout, so the flag must be set before this wakes the thread to reread it.
    m_table.Wake();
    m_thrActions.join();
}

void ServerSignals::Run()
{
    bool bClosing = false;
    while (!m_bQuit) {
        pollfd readable{m_table.ReadEnd(), POLLIN, 0};
        if (poll(&readable, 1, -1) < 0)
            continue;
        while (const std::optional<int> iSignal = m_table.TakeSignal()) {
            Velk::StageAxis::StopEveryMove();
            if (Velk::ActionOf(*iSignal) == Velk::SignalAction::Suspend) {
                Velk::SignalTable::SuspendProcess();
                continue;
            }
            if (std::exchange(bClosing, true))
                continue;
            // The admin device's own monitor knows its holder through omniORB's thread object.
            const omni_thread::ensure_self threadSelf;
            Tango::Util::instance()->get_dserver_device()->kill();
        }
    }
}
