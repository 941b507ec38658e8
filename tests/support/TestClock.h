#pragma once

#include "Clock.h"

#include <functional>
#include <map>

// A clock that only the test moves. It starts at 0; a sleep on it advances it at once,
// so a bus time-out costs no wall time. Listeners run after every advance, which lets a
// test timer fire its ticks when the simulated time passes their due time.
class TestClock final : public Clock
{
public:
    int64_t NowMicroseconds() const override;
    // Advances the clock by the sleep's length.
    void SleepMicroseconds(int64_t iMicroseconds) override;

    // Moves time forward and then calls every listener; zero or a negative step does nothing.
    void Advance(int64_t iMicroseconds);

    // Listeners may add or remove listeners, themselves included, while being called;
    // one added during a round is first called at the next advance.
    int AddListener(std::function<void()> fnListener);
    void RemoveListener(int iListener);

private:
    int64_t m_iNow = 0;
    int m_iNextListener = 1;
    std::map<int, std::function<void()>> m_mapListeners;
};
