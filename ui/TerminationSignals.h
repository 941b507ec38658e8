#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the terminal) brought into the event
// loop: the handler only writes the signal's number to a pipe, and Received is emitted from
// the loop, where the window can stop the stage and close in order. One instance at a time;
// the previous handlers come back when it is destroyed.
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *pParent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

signals:
    void Received(int iSignal);

private:
    static void Handler(int iSignal);
    void OnReadable();

    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
    std::array<int, 2> m_aPipe{-1, -1};
    std::array<struct sigaction, 3> m_aPrevious{};
    QSocketNotifier *m_pNotifier = nullptr;
};
