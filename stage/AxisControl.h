#pragma once

#include "AxisVerbs.h"
#include "Replies.h"
#include "StageLink.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Clock;

namespace Velk {

// The state of an axis as a Tango motor reports it.
enum class AxisCondition { On, Moving, Alarm, Fault };

// What the controller says of the axis now, in the panel's texts.
struct AxisReading
{
    AxisCondition eCondition = AxisCondition::Fault;
    std::string strStatus;
    bool bReplied = false; // the controller answered the status query, so the switches are its own
    Replies::LimitSwitches switches;
};

// One look of the watch at a moving axis; no position when its query failed.
struct AxisSample
{
    AxisReading reading;
    std::optional<int32_t> lDial;
    double dStepPerUnit = 1.0;
    bool bEnded = false; // the move is over: the watch takes no further look
};

// One axis of a stage: its drive settings, the moves and their refusals, the jog's dead-man and
// the watch of each move until it ends, all on the clock it is given. Requests may come from
// any thread; the watch's looks are taken by whoever calls WatchPass when NextPassDue says
// (AxisWatch in a program, the test in a test).
class AxisControl
{
public:
    static constexpr int64_t kSamplePeriodUs = 50000;
    // A jog runs only while it is renewed at least this often.
    static constexpr int64_t kJogRenewalUs = 500000;

    AxisControl(std::shared_ptr<StageLink> pLink, Clock &clock, int iAxis, bool bReadOnly, double dStepPerUnit);
    // Sends the stop line if a move this axis started may still run. The watch has ended.
    ~AxisControl();
    AxisControl(const AxisControl &) = delete;
    AxisControl &operator=(const AxisControl &) = delete;

    AxisReading ReadStatus();
    int32_t ReadDial();
    // The status and, when asked and the status came, the position, in one turn of the bus: what
    // one client request needs, whatever it asks.
    AxisSample Read(bool bWithDial);

    void MoveTo(double dPosition);
    void MoveBy(double dDistance);
    void Home();
    void DefinePosition(double dPosition);
    // iDirection +1 or -1; the same again within kJogRenewalUs keeps the jog going. True when
    // this call started the jog, false for a renewal.
    bool Jog(int iDirection);
    // The controller's one stop line, which halts both axes of the stage.
    void Stop();
    // The stop line when a move or a jog this axis started may still run; a jog ends with it.
    void StopIfMoving();
    // StopIfMoving on every axis of the process: a signal is closing or suspending the program.
    static void StopEveryMove();
    // Refuses a request that would change the stage, its set-up or its simulation.
    void RefuseIfReadOnly() const;

    // When, on the clock, the watch is to take its next look; nothing while no move is watched.
    std::optional<int64_t> NextPassDue() const;
    // One look: the jog's stop once its renewal is overdue, then the status and the position,
    // and whether the move has ended.
    AxisSample WatchPass();
    // Waits until a move is watched and gives its next look's time; nothing once EndWatch came.
    std::optional<int64_t> AwaitNextPass();
    void EndWatch();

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
    // In the bus's turn: the link open, the axis neither moving nor faulted.
    AxisReading RequireIdle(const StageLink::BusLock &bus);
    AxisReading QueryStatus(const StageLink::BusLock &bus);
    std::optional<int32_t> QueryDial(const StageLink::BusLock &bus);
    int32_t DialTarget(double dPosition) const;
    void StartStep(const StageLink::BusLock &bus, int64_t lDistance);
    void MoveStarted(const StageLink::BusLock &bus, bool bJog, int iDirection);
    [[noreturn]] void DriveFailed(const StageLink::BusLock &bus);
    void Stopped();
    std::optional<int64_t> DueLocked() const;

    std::shared_ptr<StageLink> m_pLink;
    Clock &m_clock;
    const int m_iAxis;
    const std::string m_strAxis; // the line prefix, "A1" or "A2"
    const bool m_bReadOnly;

    // Shared by the requests and the watch; under m_mtxAxis, which is taken after the bus's turn.
    mutable std::mutex m_mtxAxis;
    std::condition_variable m_cvWatch;
    DriveSettings m_settings; // sent with every drive line
    double m_dStepPerUnit = 1.0;
    bool m_bWatchEnded = false;
    bool m_bWatching = false;
    bool m_bMayMove = false; // a drive went out and neither a stop nor a status at rest has come since
    uint64_t m_iMoveNumber = 0;
    bool m_bJogging = false;
    int m_iJogDirection = 0;
    int64_t m_iJogDeadlineUs = 0;
    int64_t m_iPassDueUs = 0;
    int64_t m_iLastPassUs = 0;
};

} // namespace Velk
