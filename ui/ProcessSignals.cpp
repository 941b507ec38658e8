/*
 * Watches the table's read end and turns the signals noted there into Qt signals from within the
 * event loop.
 */
#include "ProcessSignals.h"

#include <QSocketNotifier>

ProcessSignals::ProcessSignals(Velk::SignalTable &table, QObject *pParent) : QObject(pParent), m_table(table)
{
    m_pNotifier = new QSocketNotifier(m_table.ReadEnd(), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &ProcessSignals::OnReadable);
}

void ProcessSignals::OnReadable()
{
    // One activation may stand for several signals, so take them until none is left; all but a
    // suspend ask for the close.
    while (const std::optional<int> iSignal = m_table.TakeSignal()) {
        if (Velk::ActionOf(*iSignal) == Velk::SignalAction::Suspend)
            emit SuspendRequested();
        else
            emit CloseRequested();
    }
}
