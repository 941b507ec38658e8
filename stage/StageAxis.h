#pragma once

#include "AxisExchange.h"
#include "DriveFields.h"
#include "GpibLibrary.h"
#include "StageLink.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Clock;

namespace Velk {

// What the controller says of the axis now.
struct AxisReading
{
    StatusReading status;  // NotWritten also when the link did not open
    std::string strStatus; // the status's text, or why the link did not open

    bool Replied() const { return status.eOutcome == StatusReading::Outcome::Replied; }
    // The controller says the axis is in operation.
    bool Moving() const { return Replied() && status.eStatus == StageText::InOperation; }
};

// One look at the axis: its status and, when it came and the position was asked for, the
// counter; no counter when its query failed.
struct AxisSample
{
    AxisReading reading;
    std::optional<int32_t> lPosition;
    bool bEnded = false; // the watched move is over: the watch takes no further look
};

// One axis of a stage controller, for every face but the panel, whose handlers take their own
// steps: the readings, the verbs that drive, stop and preset it, the wait for a move's end, and
// the looks a watch takes of each move until it ends, all on the clock it is given.
//
// A verb that drives or presets first reads the status in the same turn of the bus that sends
// its line, and refuses (AxisRefusal, nothing sent) unless the status came and the axis stands;
// a drive also needs the stage connected. A drive line whose write failed may still have
// reached the controller: its stop goes out in the same turn, and the verb fails.
//
// Requests may come from any thread; a watch's looks are taken by whoever calls WatchPass when
// NextPassDue says (AxisWatch in the server, the test in a test).
class StageAxis
{
public:
    static constexpr int64_t kSamplePeriodUs = 50000;
    // A jog runs only while it is renewed at least this often.
    static constexpr int64_t kJogRenewalUs = 500000;
    // The board's time-out during AwaitMoveEnd, which bounds how long a look between its passes
    // waits, and the rest between passes while another device holds SRQ.
    static constexpr int kWaitTimeoutCode = Gpib::T100ms;
    static constexpr int64_t kWaitPassUs = 100000;

    // Where a face looks at its signals: true ends the request there. A verb asks it between
    // its checks and its line, in the bus's turn and with nothing of the axis driving yet; a
    // wait asks it before each pass, outside the turn, and it stops the drive itself.
    using Interruption = std::function<bool()>;

    // Whether a relative move reads the position first, to refuse one that would take it beyond
    // the controller's 32-bit counter.
    enum class CounterGuard { Off, On };

    enum class WaitEnd {
        MoveEnded,
        Interrupted,
        BoardFailed,          // a pass failed on the board, and the stop line went out
        BoardFailedUnstopped, // nor could the stop line be sent
    };

    StageAxis(std::shared_ptr<StageLink> pLink, Clock &clock, int iAxis);
    ~StageAxis();
    StageAxis(const StageAxis &) = delete;
    StageAxis &operator=(const StageAxis &) = delete;

    // ---- Readings ---------------------------------------------------------------------------

    // Opens the link now: nothing when it is open, else the panel's text of why not.
    std::optional<StageText> Open();
    AxisReading ReadStatus();
    // The counter; AxisRefusal (Failed) when it could not be read.
    int32_t ReadPosition();
    // The status and, when asked and the status came, the position, in one turn of the bus.
    AxisSample Read(bool bWithPosition);
    // Runs fnChange in a turn of the bus in which the axis reads as moving neither by the
    // controller's status nor by a jog of its own; false, without running it, when it moves.
    bool WhileStanding(const std::function<void()> &fnChange);

    // ---- Verbs: each true when its line went out -------------------------------------------

    // A step move by dPulses, rounded; none at all for 0, after the checks.
    bool MoveBy(double dPulses, const DriveSettings &settings, CounterGuard eGuard,
                const Interruption &fnInterrupted = {});
    // A step move to lTarget, from the position read in the same turn.
    bool MoveTo(int32_t lTarget, const DriveSettings &settings);
    // The speed setting, then the origin return.
    bool Home(const DriveSettings &settings, const Interruption &fnInterrupted = {});
    // iDirection +1 or -1; the same again within kJogRenewalUs keeps the jog going. True when
    // this call started the jog, false for a renewal.
    bool Jog(int iDirection, const DriveSettings &settings);
    // The position preset of the axis's counter; bNeedsStage refuses it for an axis whose stage
    // is not connected. False when interrupted.
    bool Preset(int32_t lPosition, bool bNeedsStage, const Interruption &fnInterrupted = {});
    // The controller's one stop line, which halts both axes of the stage; it goes out after the
    // exchange in flight, before every other request waiting for the bus.
    void Stop();
    // The stop line when a move or a jog this axis started may still run; a jog ends with it.
    void StopIfMoving();
    // StopIfMoving on every axis of the process: a signal is closing or suspending the program.
    static void StopEveryMove();

    // ---- The wait of a face that waits for the end of a move itself --------------------------

    // The board's time-out for the wait, set before the drive: a pass on the board's own
    // time-out would hold a stop up for seconds. False when the library refused it.
    bool SetUpWait();
    // Waits for the controller's service request that ends the move, each pass asleep in the
    // library for at most the board's time-out; a pass that fails on the board sends the stop line.
    WaitEnd AwaitMoveEnd(const Interruption &fnInterrupted);

    // ---- The watch ----------------------------------------------------------------------------

    // When, on the clock, the watch is to take its next look; nothing while no move is watched.
    std::optional<int64_t> NextPassDue() const;
    // One look: the jog's stop once its renewal is overdue, then the status and the position,
    // and whether the move has ended.
    AxisSample WatchPass();
    // Waits until a move is watched and gives its next look's time; nothing once EndWatch came.
    std::optional<int64_t> AwaitNextPass();
    void EndWatch();

    StageLink &Link();
    int AxisNo() const;

private:
    AxisReading QueryStatus(const StageLink::BusLock &bus);
    // In the bus's turn: the link open, the status come, the axis standing and its stage
    // connected when the request needs it; the reading that allowed it.
    AxisReading RequireStanding(const StageLink::BusLock &bus, bool bNeedsStage);
    std::optional<int32_t> QueryPosition(const StageLink::BusLock &bus, StageText &eFailure);
    // lDistance pulses from where the axis stands, within the movement amount's bound.
    bool StartStep(const StageLink::BusLock &bus, int64_t lDistance, const DriveSettings &settings);
    // The drive lines, each after the service requests of earlier moves have been drained, so
    // that the end of this move is the next request; bJog for a continuous drive.
    bool Drive(const StageLink::BusLock &bus, std::initializer_list<std::string> aLines, bool bJog, int iDirection);
    void Stopped();
    std::optional<int64_t> DueLocked() const;

    std::shared_ptr<StageLink> m_pLink;
    Clock &m_clock;
    const int m_iAxis;
    const std::string m_strAxis; // the line prefix, "A1" or "A2"

    // Shared by the requests and the watch; under m_mtxAxis, which is taken after the bus's turn.
    mutable std::mutex m_mtxAxis;
    std::condition_variable m_cvWatch;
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
