#include "AxisWatch.h"

#include "Clock.h"
#include "StageAxis.h"

#include <chrono>
#include <optional>
#include <utility>

namespace Velk {

AxisWatch::AxisWatch(StageAxis &axis, Clock &clock, SampleListener fnOnSample)
    : m_axis(axis), m_clock(clock), m_fnOnSample(std::move(fnOnSample)), m_thrWatch(&AxisWatch::Run, this)
{
}

AxisWatch::~AxisWatch()
{
    m_axis.EndWatch();
    {
        const std::lock_guard lock(m_mtxQuit);
        m_bQuit = true;
    }
    m_cvQuit.notify_all();
    m_thrWatch.join();
}

void AxisWatch::Run()
{
    while (const std::optional<int64_t> iDueUs = m_axis.AwaitNextPass()) {
        {
            std::unique_lock lock(m_mtxQuit);
            // A look already overdue gives a negative wait, which ends at once.
            const auto tWait = std::chrono::microseconds(*iDueUs - m_clock.NowMicroseconds());
            if (m_cvQuit.wait_for(lock, tWait, [this] { return m_bQuit; }))
                return;
        }
        const AxisSample sample = m_axis.WatchPass();
        if (m_fnOnSample)
            m_fnOnSample(sample);
    }
}

} // namespace Velk
