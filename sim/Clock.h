#pragma once

#include <cstdint>

// Time for the simulated bus: the wall clock in the simulated program, a clock
// that the test moves in tests, so no test waits on a real time-out.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t NowMicroseconds() const = 0;
    virtual void SleepMicroseconds(int64_t iMicroseconds) = 0;
};
