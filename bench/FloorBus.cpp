/*
 * Joins one simulated device to a bus and opens it through the link, whose descriptor the raw
 * calls then use.
 */
#include "FloorBus.h"

// The device listens at once, so the presence check never pauses.
FloorBus::FloorBus(Clock &clock, SimDevice &device, int64_t iCallLatencyUs) : bus(clock), m_link(bus, [](int) {})
{
    bus.SetCallLatency(iCallLatencyUs);
    bus.SetCallLog(false);
    bus.AddBoard(0);
    bus.Attach(0, 7, device);
    // Comes last because the board and the device must already be on the bus.
    m_link.GpibOpen(0, 7);
}

int16_t FloorBus::Device() const
{
    return m_link.Device();
}

Velk::GpibLink &FloorBus::Link()
{
    return m_link;
}

void FloorBus::FourCalls()
{
    const int16_t iDevice = m_link.Device();
    char aStatus[5];
    char aPosition[256];
    // The count 5 covers %, A, 1, CR and LF, leaving out the terminating null.
    bus.ibwrt(iDevice, "%A1\r\n", 5);
    bus.ibrd(iDevice, aStatus, sizeof aStatus);
    bus.ibwrt(iDevice, "?A1\r\n", 5);
    bus.ibrd(iDevice, aPosition, sizeof aPosition);
}
