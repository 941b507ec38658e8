/*
 * Turns advances of the test clock into timer ticks: the constructor registers OnClock as a
 * listener, which checks the due time and runs Fire directly or through Qt's event queue. The
 * destructor removes the listener, which holds a pointer to this object.
 */
#include "TestPanelTimer.h"

#include "TestClock.h"

#include <QMetaObject>

TestPanelTimer::TestPanelTimer(TestClock &clock, Delivery eDelivery) : m_clock(clock), m_eDelivery(eDelivery)
{
    m_iListener = m_clock.AddListener([this] { OnClock(); });
}

TestPanelTimer::~TestPanelTimer()
{
    m_clock.RemoveListener(m_iListener);
}

void TestPanelTimer::SetInterval(int iMilliseconds)
{
    m_iInterval = iMilliseconds;
}

int TestPanelTimer::Interval() const
{
    return m_iInterval;
}

void TestPanelTimer::Start()
{
    m_bActive = true;
    m_iDue = m_clock.NowMicroseconds() + m_iInterval * 1000LL;
}

void TestPanelTimer::Stop()
{
    m_bActive = false;
}

bool TestPanelTimer::IsActive() const
{
    return m_bActive;
}

int TestPanelTimer::Ticks() const
{
    return m_iTicks;
}

void TestPanelTimer::OnClock()
{
    if (!m_bActive || m_bPosted || m_clock.NowMicroseconds() < m_iDue)
        return;
    if (m_eDelivery == Delivery::AtOnce) {
        Fire();
        return;
    }
    m_bPosted = true;
    QMetaObject::invokeMethod(this, &TestPanelTimer::Fire, Qt::QueuedConnection);
}

void TestPanelTimer::Fire()
{
    m_bPosted = false;
    const int64_t iNow = m_clock.NowMicroseconds();
    // A queued call may find the timer stopped or restarted since it was posted, so both
    // conditions are tested again.
    if (!m_bActive || iNow < m_iDue)
        return;
    m_iDue += m_iInterval * 1000LL;
    // With 100 ms, due at 100000 and fired at 350000, the next step of 200000 has passed, so the
    // due time becomes 450000.
    if (m_iDue <= iNow)
        m_iDue = iNow + m_iInterval * 1000LL;
    ++m_iTicks;
    emit Tick();
}
