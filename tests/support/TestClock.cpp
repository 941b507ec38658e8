#include "TestClock.h"

#include <utility>

int64_t TestClock::NowMicroseconds() const
{
    return m_iNow;
}

void TestClock::SleepMicroseconds(int64_t iMicroseconds)
{
    Advance(iMicroseconds);
}

void TestClock::Advance(int64_t iMicroseconds)
{
    if (iMicroseconds <= 0)
        return;
    m_iNow += iMicroseconds;

    // Ids only grow, so this round's listeners are those below the next id now; after each
    // call the next one is looked up again, since a listener may remove any of them.
    const int iRoundEnd = m_iNextListener;
    for (auto it = m_mapListeners.begin(); it != m_mapListeners.end() && it->first < iRoundEnd;) {
        const int iId = it->first;
        // A copy, so that a listener that removes itself does not destroy the function it runs in.
        const std::function<void()> fnListener = it->second;
        fnListener();
        it = m_mapListeners.upper_bound(iId);
    }
}

int TestClock::AddListener(std::function<void()> fnListener)
{
    const int iId = m_iNextListener++;
    m_mapListeners.emplace(iId, std::move(fnListener));
    return iId;
}

void TestClock::RemoveListener(int iListener)
{
    m_mapListeners.erase(iListener);
}
