#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Clock;

namespace Velk {

class StageAxis;
struct AxisSample;

// The thread that takes an axis's watch looks when they are due, on a clock that runs as the
// machine's does, and hands each look to a listener.
class AxisWatch
{
public:
    // Called on the watch's thread with no lock held, after every look.
    using SampleListener = std::function<void(const AxisSample &sample)>;

    AxisWatch(StageAxis &axis, Clock &clock, SampleListener fnOnSample);
    // Ends the watch and waits for its thread, which finishes the look and the listener's call
    // it may be in: whoever destroys the watch must not hold what the listener waits for.
    ~AxisWatch();
    AxisWatch(const AxisWatch &) = delete;
    AxisWatch &operator=(const AxisWatch &) = delete;

private:
    void Run();

    StageAxis &m_axis;
    Clock &m_clock;
    SampleListener m_fnOnSample;
    std::mutex m_mtxQuit;
    std::condition_variable m_cvQuit;
    bool m_bQuit = false;
    std::thread m_thrWatch;
};

} // namespace Velk
