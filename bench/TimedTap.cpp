#include "TimedTap.h"

#include "Clock.h"

TimedTap::TimedTap(SimDevice &device, const Clock &clock) : tappedDevice(device), tapClock(clock) {}

bool TimedTap::Listening()
{
    return tappedDevice.Listening();
}

void TimedTap::Receive(std::string_view strBytes, bool bEnd)
{
    aArrivals.push_back({tapClock.NowMicroseconds(), std::string(strBytes)});
    tappedDevice.Receive(strBytes, bEnd);
}

std::optional<uint8_t> TimedTap::Talk(bool &bEnd)
{
    return tappedDevice.Talk(bEnd);
}

bool TimedTap::RequestingService()
{
    return tappedDevice.RequestingService();
}

std::optional<uint8_t> TimedTap::SerialPoll()
{
    return tappedDevice.SerialPoll();
}

std::vector<int64_t> TimedTap::TimesOf(std::string_view strPrefix) const
{
    std::vector<int64_t> aTimes;
    for (const Arrival &arrival : aArrivals) {
        if (std::string_view(arrival.strBytes).starts_with(strPrefix))
            aTimes.push_back(arrival.iTimeUs);
    }
    return aTimes;
}

void TimedTap::Clear()
{
    aArrivals.clear();
}
