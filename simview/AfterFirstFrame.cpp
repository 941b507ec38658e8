/*
 * Filters a window's events until its first paint, then queues the action once.
 */
#include "AfterFirstFrame.h"

#include <QEvent>
#include <QWidget>

AfterFirstFrame::AfterFirstFrame(QWidget &window, std::function<void()> fnAction) : m_fnAction(std::move(fnAction))
{
    window.installEventFilter(this);
}

bool AfterFirstFrame::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pEvent->type() == QEvent::Paint) {
        pWatched->removeEventFilter(this);
        // With this as context, destroying the object first cancels the call.
        QMetaObject::invokeMethod(
            this, [this] { m_fnAction(); }, Qt::QueuedConnection);
    }
    return false;
}
