#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Clock;

// Stands on the bus in a device's place and passes every call through unchanged; it notes
// on the clock when each batch of bytes reached the device, just before handing it on, so
// a benchmark can time what the panel sent without adding bus traffic of its own.
class TimedTap final : public SimDevice
{
public:
    TimedTap(SimDevice &device, const Clock &clock);

    bool Listening() override;
    void Receive(std::string_view strBytes, bool bEnd) override;
    std::optional<uint8_t> Talk(bool &bEnd) override;
    bool RequestingService() override;
    std::optional<uint8_t> SerialPoll() override;

    // Microseconds on the clock at which batches starting with strPrefix arrived, oldest first.
    std::vector<int64_t> TimesOf(std::string_view strPrefix) const;
    void Clear();

private:
    struct Arrival
    {
        int64_t iTimeUs = 0;
        std::string strBytes;
    };

    SimDevice &tappedDevice;
    const Clock &tapClock;
    std::vector<Arrival> aArrivals;
};
