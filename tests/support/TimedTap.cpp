/*
 * Logs each batch that the tap reports with its clock time and a copy of its bytes, then hands the
 * batch to the optional callback; TimesOf searches that log by prefix.
 */
#include "TimedTap.h"

#include "Clock.h"

TimedTap::TimedTap(SimDevice &device, const Clock &clock)
    : m_tapClock(clock), m_tap(device, [this](std::string_view strBytes) {
          // Logged before the callback runs, so a callback that asks TimesOf already finds this
          // batch.
          m_aArrivals.push_back({m_tapClock.NowMicroseconds(), std::string(strBytes)});
          if (m_fnArrival)
              m_fnArrival(strBytes);
      })
{
}

SimDevice &TimedTap::Device()
{
    return m_tap;
}

std::vector<int64_t> TimedTap::TimesOf(std::string_view strPrefix) const
{
    std::vector<int64_t> aTimes;
    for (const Arrival &arrival : m_aArrivals) {
        if (std::string_view(arrival.strBytes).starts_with(strPrefix))
            aTimes.push_back(arrival.iTimeUs);
    }
    return aTimes;
}

void TimedTap::Clear()
{
    m_aArrivals.clear();
}

void TimedTap::OnArrival(std::function<void(std::string_view strBytes)> fnArrived)
{
    m_fnArrival = std::move(fnArrived);
}
