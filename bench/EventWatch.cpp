/*
 * Installs itself as an event filter for its own lifetime, on the application object when no
 * target is given.
 */
#include "EventWatch.h"

#include <QCoreApplication>

EventWatch::EventWatch(QObject *pWatched, QEvent::Type eType, std::function<void(QObject *)> fnSeen)
    : m_pWatched(pWatched ? pWatched : QCoreApplication::instance()), m_eType(eType), m_fnSeen(std::move(fnSeen))
{
    m_pWatched->installEventFilter(this);
}

EventWatch::~EventWatch()
{
    // The QPointer turns null if the watched object was destroyed first.
    if (m_pWatched)
        m_pWatched->removeEventFilter(this);
}

bool EventWatch::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pEvent->type() == m_eType)
        m_fnSeen(pWatched);
    return false;
}
