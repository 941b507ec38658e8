#pragma once

#include "SignalTable.h"

#include <QObject>

class QSocketNotifier;

// The signal table brought into the event loop: the handlers only note a signal, and the
// loop (a move wait's own included) emits what the window must do about it, where the window
// may use the link. The table itself is made before the application, whose start may already
// write to a standard error that nobody reads.
class ProcessSignals final : public QObject
{
    Q_OBJECT

public:
    explicit ProcessSignals(Velk::SignalTable &table, QObject *pParent = nullptr);

signals:
    // A signal whose action is the orderly close.
    void CloseRequested();
    // A signal whose action is to stop the stage and then the process.
    void SuspendRequested();

private:
    void OnReadable();

    Velk::SignalTable &m_table;
    QSocketNotifier *m_pNotifier = nullptr;
};
