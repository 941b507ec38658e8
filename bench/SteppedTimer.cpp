/*
 * Keeps just the interval and a running flag; starting schedules nothing, and no tick is emitted
 * here.
 */
#include "SteppedTimer.h"

void SteppedTimer::SetInterval(int iMilliseconds)
{
    m_iInterval = iMilliseconds;
}

int SteppedTimer::Interval() const
{
    return m_iInterval;
}

void SteppedTimer::Start()
{
    m_bActive = true;
}

void SteppedTimer::Stop()
{
    m_bActive = false;
}

bool SteppedTimer::IsActive() const
{
    return m_bActive;
}
