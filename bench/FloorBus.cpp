#include "FloorBus.h"

#include "GpibConnection.h"

FloorBus::FloorBus(Clock &clock, SimDevice &device, int64_t iCallLatencyUs) : bus(clock)
{
    bus.SetCallLatency(iCallLatencyUs);
    bus.SetCallLog(false);
    bus.AddBoard(0);
    bus.Attach(0, 7, device);
    // The device listens at once, so the presence check never pauses.
    const SleepFunction fnNoPause = [](int) {};
    GpibOpen(bus, fnNoPause, iBoard, iDevice, 0, 7);
}

int16_t FloorBus::Device() const
{
    return iDevice;
}

void FloorBus::FourCalls()
{
    char aStatus[5];
    char aPosition[256];
    bus.ibwrt(iDevice, "%A1\r\n", 5);
    bus.ibrd(iDevice, aStatus, sizeof aStatus);
    bus.ibwrt(iDevice, "?A1\r\n", 5);
    bus.ibrd(iDevice, aPosition, sizeof aPosition);
}
