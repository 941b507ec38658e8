/*
 * Hands the panel's timer calls to one QTimer and passes its timeout on as Tick by connecting
 * signal to signal.
 */
#include "QtPanelTimer.h"

QtPanelTimer::QtPanelTimer(QObject *pParent) : PanelTimer(pParent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PanelTimer::Tick);
}

void QtPanelTimer::SetInterval(int iMilliseconds)
{
    m_timer.setInterval(iMilliseconds);
}

int QtPanelTimer::Interval() const
{
    return m_timer.interval();
}

void QtPanelTimer::Start()
{
    // On a running timer this starts the period afresh.
    m_timer.start();
}

void QtPanelTimer::Stop()
{
    m_timer.stop();
}

bool QtPanelTimer::IsActive() const
{
    return m_timer.isActive();
}
