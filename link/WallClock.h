#pragma once

#include "Clock.h"

// The machine's steady clock: a sleep blocks the thread.
class WallClock final : public Clock
{
public:
    int64_t NowMicroseconds() const override;
    void SleepMicroseconds(int64_t iMicroseconds) override;
};
