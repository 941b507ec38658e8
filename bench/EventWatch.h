#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>

// Calls fnSeen with the receiver of every event of one type that reaches pWatched, or any
// object when pWatched is null, before the receiver handles it.
class EventWatch final : public QObject
{
    Q_OBJECT

public:
    EventWatch(QObject *pWatched, QEvent::Type eType, std::function<void(QObject *)> fnSeen);
    ~EventWatch() override;

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    QPointer<QObject> m_pWatched;
    QEvent::Type m_eType;
    std::function<void(QObject *)> m_fnSeen;
};
