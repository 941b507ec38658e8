#pragma once

#include "SimDeviceTap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Clock;

// Stands on the bus in a device's place, passing every call through, and notes on the clock
// when each batch of bytes reached the device, so a benchmark can time what the panel sent
// without adding bus traffic of its own. Receiving takes no time on the bus clock.
class TimedTap
{
public:
    TimedTap(SimDevice &device, const Clock &clock);

    // What to attach to the bus.
    SimDevice &Device();

    // Microseconds on the clock at which batches starting with strPrefix arrived, oldest first.
    std::vector<int64_t> TimesOf(std::string_view strPrefix) const;
    void Clear();
    // Called with each batch as it arrives, inside the library call that carries it.
    void OnArrival(std::function<void(std::string_view strBytes)> fnArrived);

private:
    struct Arrival
    {
        int64_t iTimeUs = 0;
        std::string strBytes;
    };

    const Clock &m_tapClock;
    std::vector<Arrival> m_aArrivals;
    std::function<void(std::string_view)> m_fnArrival;
    SimDeviceTap m_tap;
};
