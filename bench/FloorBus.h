#pragma once

#include "GpibLink.h"
#include "SimBus.h"

#include <cstdint>

class Clock;
class SimDevice;

// The bus work of the panel with no panel: board 0 and the device at address 7 opened as
// the panel opens them, and the four library calls that a refresh makes.
class FloorBus
{
public:
    FloorBus(Clock &clock, SimDevice &device, int64_t iCallLatencyUs);

    SimBus bus;

    int16_t Device() const;
    Velk::GpibLink &Link();
    // The status query and its 5-byte reply, the position query and its reply of up to 256 bytes.
    void FourCalls();

private:
    Velk::GpibLink m_link;
};
