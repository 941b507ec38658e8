/*
 * Reads the steady clock as whole microseconds and blocks the thread for a positive time,
 * returning at once for zero or less.
 */
#include "WallClock.h"

#include <chrono>
#include <thread>

int64_t WallClock::NowMicroseconds() const
{
    const auto tNow = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(tNow).count();
}

void WallClock::SleepMicroseconds(int64_t iMicroseconds)
{
    if (iMicroseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(iMicroseconds));
}
