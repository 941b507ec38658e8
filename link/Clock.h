#pragma once

#include <cstdint>

// Time for the stage's programs and the simulated bus: the machine's steady clock in the
// programs, a clock that the test moves in tests, so no test waits on a real time-out or a
// dead-man's period.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t NowMicroseconds() const = 0;
    virtual void SleepMicroseconds(int64_t iMicroseconds) = 0;
};
