#pragma once

#include "Replies.h"
#include "StageLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The state of an axis as a Tango motor reports it.
enum class AxisCondition { On, Moving, Alarm, Fault };

// What the controller says of the axis now, in the panel's texts.
struct AxisReading
{
    AxisCondition eCondition = AxisCondition::Fault;
    std::string strStatus;
    Replies::LimitSwitches switches;
};

// One look at a moving axis, for the change events; no position when its query failed.
struct AxisSample
{
    AxisReading reading;
    std::optional<int32_t> lDial;
    double dStepPerUnit = 1.0;
};

// One axis of a stage: its drive settings, the moves and their refusals, and a thread that
// watches each move until it ends. Requests come from one thread at a time (the device's
// own serialisation); the watch runs beside them.
class AxisControl
{
public:
    static constexpr int32_t kMaxStep = 9999999;
    static constexpr std::chrono::milliseconds kSamplePeriod{50};
    // A jog runs only while it is renewed at least this often.
    static constexpr std::chrono::milliseconds kJogRenewal{500};

    // Called on the watch thread with no lock held, every sample period while a move runs
    // and once more when it has ended (bEnded).
    using SampleListener = std::function<void(const AxisSample &sample, bool bEnded)>;

    AxisControl(std::shared_ptr<StageLink> pLink, int iAxis, bool bReadOnly, double dStepPerUnit,
                SampleListener fnOnSample);
    // Sends the stop line if a move this axis started may still run, then ends the watch.
    ~AxisControl();
    AxisControl(const AxisControl &) = delete;
    AxisControl &operator=(const AxisControl &) = delete;

    AxisReading ReadStatus();
    int32_t ReadDial();

    void MoveTo(double dPosition);
    void MoveBy(double dDistance);
    void Home();
    void DefinePosition(double dPosition);
    // iDirection +1 or -1; the same again within kJogRenewal keeps the jog going. True when
    // this call started the jog, false for a renewal.
    bool Jog(int iDirection);
    // The controller's one stop line, which halts both axes of the stage.
    void Stop();
    // The stop line when a move or a jog this axis started may still run; a jog ends with it.
    void StopIfMoving();
    // StopIfMoving on every axis of the process: a signal is closing or suspending the server.
    static void StopEveryMove();

    double StepPerUnit() const;
    void SetStepPerUnit(double dValue);
    int Velocity() const;
    void SetVelocity(double dValue);
    int Rate() const;
    void SetRate(double dValue);
    int BaseRate() const;
    void SetBaseRate(double dValue);
    bool ReadOnly() const;

    StageLink &Link();
    int AxisNo() const;

private:
    void RefuseIfReadOnly() const;
    // Under the bus lock: the link open, the axis neither moving nor faulted.
    AxisReading RequireIdle(const StageLink::BusLock &bus);
    AxisReading QueryStatus(const StageLink::BusLock &bus);
    std::optional<int32_t> QueryDial(const StageLink::BusLock &bus);
    int32_t DialTarget(double dPosition) const;
    void StartStep(const StageLink::BusLock &bus, int64_t lDistance);
    void MoveStarted(const StageLink::BusLock &bus, bool bJog, int iDirection);
    void Watch();
    void SampleMove();

    std::shared_ptr<StageLink> m_pLink;
    const int m_iAxis;
    const std::string m_strAxis; // the line prefix, "A1" or "A2"
    const bool m_bReadOnly;
    SampleListener m_fnSample;

    // Drive settings, sent with every drive line.
    int m_iVelocity = 1000;
    int m_iRate = 200;
    int m_iBaseRate = 100;

    // Shared with the watch thread; under m_mtxAxis, which is taken after the bus lock.
    mutable std::mutex m_mtxAxis;
    std::condition_variable m_cvWake;
    double m_dStepPerUnit = 1.0;
    bool m_bQuit = false;
    bool m_bWatching = false;
    bool m_bMayMove = false; // a drive went out and no status has shown the axis at rest since
    uint64_t m_iMoveNumber = 0;
    bool m_bJogging = false;
    int m_iJogDirection = 0;
    std::chrono::steady_clock::time_point m_tJogDeadline;
    std::thread m_thrWatch;
};
