#pragma once

#include <cstdint>
#include <functional>

class GpibLibrary;

// What an attempt to open the link ended with; the window shows the failures.
enum class GpibOpenOutcome {
    Connected,
    BoardNotFound,
    ConnectionError,
    DeviceNotFound,
};

// The presence check's pause between tries; tests pass one that counts instead of waiting.
using SleepFunction = std::function<void(int iMilliseconds)>;

// Closes what is open, then opens board iBoardNo and the device at iAddress and checks
// that a listener answers. iBoard and iDevice are the caller's descriptors, 0 = none.
GpibOpenOutcome GpibOpen(GpibLibrary &gpib, const SleepFunction &fnSleep, int16_t &iBoard, int16_t &iDevice,
                         int16_t iBoardNo, int16_t iAddress);
// Takes the device, then the board offline; a descriptor of 0 is never passed for closing.
void GpibClose(GpibLibrary &gpib, int16_t &iBoard, int16_t &iDevice);

// The operating system's millisecond sleep.
void SystemSleep(int iMilliseconds);
