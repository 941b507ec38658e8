#pragma once

#include "MotionProfile.h"
#include "SimDevice.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Clock;
struct ControllerCommand;

// How the simulated controller's replies can be made to go wrong.
enum class ReplyFault {
    None,
    // Every reply byte before the closing CR LF has bit 0x40 flipped: a status byte 0x00
    // reads 0x40, and the position text turns into letters.
    Garbled,
    // The position reply is its text, 300 blanks and only then CR LF, so its first 256
    // bytes hold no LF. The status reply is unchanged.
    Overlong,
    // The position reply reports the counter plus 2^32, outside the 32-bit range.
    OutOfRange,
};

// One axis as it stands at the clock's present time.
struct AxisView
{
    int32_t iPosition = 0;      // the counter, as the position query reports it
    int64_t iStagePosition = 0; // where the stage stands, in pulses from the origin sensor
    double dSpeed = 0.0;        // pulses per second
    AxisState eState = AxisState::Stopped;
    bool bOriginDetected = false;
    bool bCwLimit = false;
    bool bCcwLimit = false;
    bool bStageConnected = true;
    int64_t iCwLimit = 0;  // stage position of the CW limit
    int64_t iCcwLimit = 0; // stage position of the CCW limit
    int iInitialSpeed = 0;
    int iRate = 0;
    int iDrivingSpeed = 0;
    uint8_t iStatus = 0; // the status byte that a status query would answer
};

// The two-axis stage controller on the simulated bus. Motion is computed from the clock
// lazily at every bus call; nothing runs in between.
//
// Lines end with LF, a CR before it is dropped; up to 256 bytes a line. Numeric fields may
// carry blanks around the digits, a sign and leading zeros. Accepted values: L 0 to 999,
// R 0 to 999 (ms per 1000 pps; 0 = no ramp), F 1 to 16000, P 0 to 9999999, presets the
// 32-bit range (S for 0 and up, SL with "-" for below 0). A drive, origin return or preset
// for an axis in motion is refused. A refused or unknown line changes nothing and sets the
// command error, bit 0x01 of the status byte, until the next accepted line other than a
// query. Every line drops a reply not yet read.
//
// Power-up: both counters 0 with the stages on the origin position, but origin detection
// (0x40) is the outcome of an origin return: it is set when one ends on the sensor and
// cleared by the next move, so the start shows status 0x00. Limits are at +100000 (CW) and
// -100000 (CCW) stage pulses; both limit bits mean no stage, and such an axis does not move.
// When F is not above L, or R is 0, the axis runs at F throughout and stops at once.
//
// Status reply: the status byte, the axis number, 0x00, CR, LF. Position reply: the counter
// with its sign and at least 8 digits ("+00001234") and CR LF. The counter wraps like a
// 32-bit register.
//
// Service request: every end of a drive or an origin return, the continuous drive stopped by
// E included (it is a step drive of 8000000 pulses), raises SRQ; the poll byte is 0x40 until
// one poll clears it, else 0x00.
class SimController final : public SimDevice
{
public:
    static constexpr int kAxes = 2;

    explicit SimController(Clock &clock);

    bool Listening() override;
    void Receive(std::string_view strBytes, bool bEnd) override;
    std::optional<uint8_t> Talk(bool &bEnd) override;
    bool RequestingService() override;
    std::optional<uint8_t> SerialPoll() override;
    // The end of the move that ends first.
    std::optional<int64_t> ServiceRequestDue() override;

    // iAxis is 1 or 2; any other number gives an empty view. Like every call, it first ends
    // the moves whose time is up.
    AxisView Axis(int iAxis);
    // The axis of the last axis select line, 1 at power-up.
    int SelectedAxis() const;
    bool CommandError() const;
    bool ServiceRequested();
    // The last lines received, oldest first, without their line end.
    std::vector<std::string> Lines() const;

    // Stage positions of the limits; ignored for an axis in motion, when iCcw is not below iCw,
    // or for a limit more than 2^40 pulses from the origin. True when they were taken.
    bool SetLimits(int iAxis, int64_t iCcwLimit, int64_t iCwLimit);

    // Faults.
    void SetSilent(bool bOn);                           // every read times out
    void SetAbsent(bool bOn);                           // no listener, no talker, no poll answer
    void SetStageConnected(int iAxis, bool bConnected); // status 0x18, the axis does not move
    void SetStuckServiceRequest(bool bStuck);           // SRQ up and poll byte 0x40 whatever is polled
    void SetReplyFault(ReplyFault eFault);
    bool Silent() const;
    bool Absent() const;

private:
    struct Motion
    {
        int64_t iStartTime = 0;
        int64_t iStartStage = 0;
        int iDirection = 1;
        bool bOriginReturn = false;
        MotionProfile::Profile profile;
    };
    struct AxisData
    {
        int64_t iStage = 0;
        int64_t iOffset = 0; // counter minus stage position
        int64_t iCwLimit = 100000;
        int64_t iCcwLimit = -100000;
        bool bConnected = true;
        bool bOriginDetected = false;
        int iInitialSpeed = 100;
        int iRate = 200;
        int iDrivingSpeed = 1000;
        std::optional<Motion> motion;
    };

    static MotionProfile::Sample Evaluate(const Motion &motion, int64_t iNow);
    // Ends the axis's move in place when its time is up; true when it did.
    static bool Settle(AxisData &axis, int64_t iNow);
    AxisView View(const AxisData &axis, int64_t iNow) const;

    // Settles every axis at the present time, which it returns; an ended move requests service.
    int64_t Update();
    void Execute(std::string_view strText);
    // False when the axis's state refuses the command.
    bool Execute(const ControllerCommand &command);
    void Answer(const ControllerCommand &command, const AxisView &view);
    static void SetSpeeds(AxisData &axis, const ControllerCommand &command);
    bool StartMove(AxisData &axis, int iDirection, int64_t iDistance, bool bOriginReturn);
    void Reply(std::string strPayload);

    Clock &m_busClock;
    std::array<AxisData, kAxes> m_aAxes;
    int m_iSelectedAxis = 1;
    bool m_bCommandError = false;
    bool m_bServiceRequest = false;
    std::string m_strLine;
    bool m_bLineOverflow = false;
    std::deque<std::string> m_aLines;
    std::string m_strReply;
    size_t m_iReplyPos = 0;

    bool m_bSilent = false;
    bool m_bAbsent = false;
    bool m_bStuckServiceRequest = false;
    ReplyFault m_eReplyFault = ReplyFault::None;
};
