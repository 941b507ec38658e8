/*
 * The callback given to tap stamps and stores each batch, and TimesOf searches that log until
 * Clear empties it.
 */
#include "TimedTap.h"

#include "Clock.h"

TimedTap::TimedTap(SimDevice &device, const Clock &clock)
    : tapClock(clock), tap(device, [this](std::string_view strBytes) {
          aArrivals.push_back({tapClock.NowMicroseconds(), std::string(strBytes)});
      })
{
}

SimDevice &TimedTap::Device()
{
    return tap;
}

std::vector<int64_t> TimedTap::TimesOf(std::string_view strPrefix) const
{
    std::vector<int64_t> aTimes;
    for (const Arrival &arrival : aArrivals) {
        // Matches at the start of a batch only; an empty prefix matches every batch.
        if (std::string_view(arrival.strBytes).starts_with(strPrefix))
            aTimes.push_back(arrival.iTimeUs);
    }
    return aTimes;
}

void TimedTap::Clear()
{
    aArrivals.clear();
}
