#include "TestClock.h"

#include <utility>
#include <vector>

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

    std::vector<int> aIds;
    aIds.reserve(mapListeners.size());
    for (const auto &entry : mapListeners)
        aIds.push_back(entry.first);
    for (int iId : aIds) {
        const auto it = mapListeners.find(iId);
        if (it == mapListeners.end())
            continue;
        // A copy, so that a listener that removes itself does not destroy the function it runs in.
        const std::function<void()> fnListener = it->second;
        fnListener();
    }
}

int TestClock::AddListener(std::function<void()> fnListener)
{
    const int iId = m_iNextListener++;
    mapListeners.emplace(iId, std::move(fnListener));
    return iId;
}

void TestClock::RemoveListener(int iListener)
{
    mapListeners.erase(iListener);
}
