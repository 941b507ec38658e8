/*
 * Assembles bytes written by the bus into lines, runs each complete line as a command and hands
 * the reply back one byte at a time. A move is stored as a start time, a start position and a
 * motion plan, so position, speed and status are worked out from the clock when asked for. Update
 * turns moves whose time is up into resting positions and latches the service request, and it has
 * to run before code that tests whether an axis is in motion. The stage position and the reported
 * counter are kept apart, joined by an offset that presets and origin returns change.
 */
#include "SimController.h"

#include "Clock.h"
#include "ControllerCommand.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
constexpr size_t kMaxLine = 256;
constexpr size_t kKeptLines = 32;
constexpr size_t kOverlongPadding = 300;

constexpr uint8_t kStatusMoving = 0x80;
constexpr uint8_t kStatusOrigin = 0x40;
constexpr uint8_t kStatusCwLimit = 0x10;
constexpr uint8_t kStatusCcwLimit = 0x08;
constexpr uint8_t kStatusCommandError = 0x01;
constexpr uint8_t kPollServiceRequest = 0x40;

// Goes through unsigned types so that the value wraps modulo 2^32: 2147483648 becomes -2147483648.
int32_t Counter32(int64_t iCounter)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iCounter)));
}

} // namespace

SimController::SimController(Clock &clock) : m_busClock(clock) {}

bool SimController::Listening()
{
    return !m_bAbsent;
}

void SimController::Receive(std::string_view strBytes, bool)
{
    if (m_bAbsent)
        return;
    for (const char c : strBytes) {
        if (c != '\n') {
            // Bytes past the limit are dropped but remembered, so the cut line still reaches the
            // log and is then refused instead of run. A CR before the LF counts towards the 256.
            if (m_strLine.size() < kMaxLine)
                m_strLine += c;
            else
                m_bLineOverflow = true;
            continue;
        }
        std::string strComplete;
        // The swap empties the buffer for the next line. Bytes without an LF stay there until a
        // later call completes them.
        strComplete.swap(m_strLine);
        const bool bOverflow = m_bLineOverflow;
        m_bLineOverflow = false;
        if (!strComplete.empty() && strComplete.back() == '\r')
            strComplete.pop_back();

        m_aLines.push_back(strComplete);
        if (m_aLines.size() > kKeptLines)
            m_aLines.pop_front();

        // Ends finished moves first, since Execute refuses a drive for as long as the axis holds a
        // motion, even one whose time is up.
        Update();
        m_strReply.clear();
        m_iReplyPos = 0;
        if (bOverflow)
            m_bCommandError = true;
        else
            Execute(strComplete);
    }
}

std::optional<uint8_t> SimController::Talk(bool &bEnd)
{
    // A silent controller keeps its reply and read position, so the reply can still be read once
    // the silence is lifted.
    if (m_bAbsent || m_bSilent || m_iReplyPos >= m_strReply.size())
        return std::nullopt;
    const auto iByte = static_cast<uint8_t>(m_strReply[m_iReplyPos++]);
    bEnd = m_iReplyPos == m_strReply.size();
    if (bEnd) {
        m_strReply.clear();
        m_iReplyPos = 0;
    }
    return iByte;
}

bool SimController::RequestingService()
{
    return ServiceRequested();
}

std::optional<uint8_t> SimController::SerialPoll()
{
    if (m_bAbsent)
        return std::nullopt;
    // A move that ended just before the poll has to count in this one. Two moves that end between
    // polls share the one latch and give a single request.
    Update();
    const bool bRequest = m_bServiceRequest || m_bStuckServiceRequest;
    m_bServiceRequest = false;
    return bRequest ? kPollServiceRequest : uint8_t{0};
}

std::optional<int64_t> SimController::ServiceRequestDue()
{
    std::optional<int64_t> iDue;
    if (m_bAbsent)
        return iDue;
    for (const AxisData &axis : m_aAxes) {
        if (axis.motion) {
            // Nothing is settled here, so a move that is over but not yet settled can give a time
            // already past. A start at 1000 with a duration of 500 gives 1500.
            const int64_t iEnd = axis.motion->iStartTime + axis.motion->profile.iDuration;
            iDue = iDue ? std::min(*iDue, iEnd) : iEnd;
        }
    }
    return iDue;
}

AxisView SimController::Axis(int iAxis)
{
    if (iAxis < 1 || iAxis > kAxes)
        return AxisView{};
    const int64_t iNow = Update();
    return View(m_aAxes[static_cast<size_t>(iAxis - 1)], iNow);
}

int SimController::SelectedAxis() const
{
    return m_iSelectedAxis;
}

bool SimController::CommandError() const
{
    return m_bCommandError;
}

bool SimController::ServiceRequested()
{
    // Asking leaves the request standing; SerialPoll is what clears it.
    if (m_bAbsent)
        return false;
    Update();
    return m_bServiceRequest || m_bStuckServiceRequest;
}

std::vector<std::string> SimController::Lines() const
{
    return {m_aLines.begin(), m_aLines.end()};
}

bool SimController::SetLimits(int iAxis, int64_t iCcwLimit, int64_t iCwLimit)
{
    // Limits beyond any 32-bit counter's reach would only let distances overflow.
    constexpr int64_t kFarthest = int64_t{1} << 40;
    if (iAxis < 1 || iAxis > kAxes || iCcwLimit >= iCwLimit || iCcwLimit < -kFarthest || iCwLimit > kFarthest)
        return false;
    Update();
    AxisData &axis = m_aAxes[static_cast<size_t>(iAxis - 1)];
    if (axis.motion)
        return false;
    axis.iCcwLimit = iCcwLimit;
    axis.iCwLimit = iCwLimit;
    return true;
}

void SimController::SetSilent(bool bOn)
{
    m_bSilent = bOn;
}

void SimController::SetAbsent(bool bOn)
{
    // Cuts off only the bus side: moves run on by the clock, and a half received line and an
    // unread reply are kept.
    m_bAbsent = bOn;
}

bool SimController::Silent() const
{
    return m_bSilent;
}

bool SimController::Absent() const
{
    return m_bAbsent;
}

void SimController::SetStageConnected(int iAxis, bool bConnected)
{
    if (iAxis < 1 || iAxis > kAxes)
        return;
    // A move already over is settled at its proper end first, so that only one still running is
    // cut short below.
    Update();
    AxisData &axis = m_aAxes[static_cast<size_t>(iAxis - 1)];
    // Pulling the cable stops the stage where it stands.
    if (!bConnected && axis.motion) {
        // Started at 500 in direction -1 with 120 pulses done, the stage stays at 380. An origin
        // return cut off this way does not set origin detection.
        const MotionProfile::Sample sample = Evaluate(*axis.motion, m_busClock.NowMicroseconds());
        axis.iStage = axis.motion->iStartStage + axis.motion->iDirection * sample.iPulses;
        axis.motion.reset();
        m_bServiceRequest = true;
    }
    axis.bConnected = bConnected;
}

void SimController::SetStuckServiceRequest(bool bStuck)
{
    m_bStuckServiceRequest = bStuck;
}

void SimController::SetReplyFault(ReplyFault eFault)
{
    m_eReplyFault = eFault;
}

MotionProfile::Sample SimController::Evaluate(const Motion &motion, int64_t iNow)
{
    return MotionProfile::SampleAt(motion.profile, iNow - motion.iStartTime);
}

bool SimController::Settle(AxisData &axis, int64_t iNow)
{
    if (!axis.motion || !MotionProfile::Ended(axis.motion->profile, iNow - axis.motion->iStartTime))
        return false;
    const Motion &motion = *axis.motion;
    axis.iStage = motion.iStartStage + motion.iDirection * MotionProfile::FinalPulses(motion.profile);
    // An origin return that was stopped or met a limit leaves the counter's offset alone. One that
    // reached its target makes the counter read 0 there.
    if (motion.bOriginReturn && motion.profile.eEnd == MotionProfile::End::Target) {
        axis.bOriginDetected = true;
        axis.iOffset = -axis.iStage;
    }
    // The reference above points into this optional, so everything needed from the move is read
    // before the reset.
    axis.motion.reset();
    return true;
}

// Changes nothing, and takes a stored motion as one still running, so callers run Update
// beforehand.
AxisView SimController::View(const AxisData &axis, int64_t iNow) const
{
    AxisView view;
    view.iStagePosition = axis.iStage;
    if (axis.motion) {
        const MotionProfile::Sample sample = Evaluate(*axis.motion, iNow);
        view.iStagePosition = axis.motion->iStartStage + axis.motion->iDirection * sample.iPulses;
        view.dSpeed = sample.dSpeed;
        view.eState = sample.eState;
    }
    // A stage at 300 with an offset of -100 reads 200; the sum is made in 64 bits and wrapped only
    // here.
    view.iPosition = Counter32(view.iStagePosition + axis.iOffset);
    view.bOriginDetected = axis.bOriginDetected;
    view.bStageConnected = axis.bConnected;
    view.bCwLimit = !axis.bConnected || view.iStagePosition >= axis.iCwLimit;
    view.bCcwLimit = !axis.bConnected || view.iStagePosition <= axis.iCcwLimit;
    view.iCwLimit = axis.iCwLimit;
    view.iCcwLimit = axis.iCcwLimit;
    view.iInitialSpeed = axis.iInitialSpeed;
    view.iRate = axis.iRate;
    view.iDrivingSpeed = axis.iDrivingSpeed;

    view.iStatus = 0;
    if (axis.motion)
        view.iStatus |= kStatusMoving;
    if (view.bOriginDetected)
        view.iStatus |= kStatusOrigin;
    if (view.bCwLimit)
        view.iStatus |= kStatusCwLimit;
    if (view.bCcwLimit)
        view.iStatus |= kStatusCcwLimit;
    if (m_bCommandError)
        view.iStatus |= kStatusCommandError;
    return view;
}

int64_t SimController::Update()
{
    const int64_t iNow = m_busClock.NowMicroseconds();
    for (AxisData &axis : m_aAxes) {
        if (Settle(axis, iNow))
            m_bServiceRequest = true;
    }
    return iNow;
}

void SimController::Execute(std::string_view strText)
{
    const std::optional<ControllerCommand> command = ParseCommand(strText);
    // Queries leave the flag as it is, so repeated status queries after a refused line all show
    // the error.
    if (!command || !Execute(*command))
        m_bCommandError = true;
    else if (command->eKind != CommandKind::StatusQuery && command->eKind != CommandKind::PositionQuery)
        m_bCommandError = false;
}

bool SimController::Execute(const ControllerCommand &command)
{
    const int64_t iNow = m_busClock.NowMicroseconds();
    if (command.eKind == CommandKind::Stop) {
        for (AxisData &axis : m_aAxes) {
            // The motion stays in place with a shortened plan, so a stop with a ramp ends through
            // Settle and requests service like other moves. With no axis moving, the stop is
            // accepted and has no effect on the axes.
            if (axis.motion)
                axis.motion->profile = MotionProfile::StopAt(axis.motion->profile, iNow - axis.motion->iStartTime);
        }
        return true;
    }
    // Relies on the parser giving axis 1 or 2 for every command other than a stop.
    AxisData &axis = m_aAxes[static_cast<size_t>(command.iAxis - 1)];
    switch (command.eKind) {
    case CommandKind::StatusQuery:
    case CommandKind::PositionQuery:
        Answer(command, View(axis, iNow));
        return true;
    case CommandKind::AxisSelect:
        m_iSelectedAxis = command.iAxis;
        return true;
    case CommandKind::SpeedSetting:
        // Allowed during a move, whose plan was made from the speeds at its start; the new ones
        // apply from the next move.
        SetSpeeds(axis, command);
        return true;
    case CommandKind::Drive:
        // Tested before the speeds are stored, so a refused drive leaves them unchanged.
        if (axis.motion)
            return false;
        SetSpeeds(axis, command);
        return StartMove(axis, command.iDirection, command.iCount, false);
    case CommandKind::OriginReturn:
        if (axis.motion)
            return false;
        // Heads for stage position 0, whatever the counter says: from 250 it goes 250 pulses in
        // direction -1, from -40 it goes 40 in direction 1.
        return StartMove(axis, axis.iStage > 0 ? -1 : 1, axis.iStage > 0 ? axis.iStage : -axis.iStage, true);
    case CommandKind::Preset:
        if (axis.motion)
            return false;
        // The stage does not move. At stage 300, a preset of 1000 gives an offset of 700.
        axis.iOffset = int64_t{command.lPosition} - axis.iStage;
        return true;
    case CommandKind::Stop: // for every axis, above
        break;
    }
    return false;
}

void SimController::Answer(const ControllerCommand &command, const AxisView &view)
{
    if (command.eKind == CommandKind::StatusQuery) {
        // Built from a list of characters so that the zero byte is part of the string.
        Reply(std::string{static_cast<char>(view.iStatus), static_cast<char>(command.iAxis), '\0'});
        return;
    }
    const int64_t iReported = view.iPosition + (m_eReplyFault == ReplyFault::OutOfRange ? (int64_t{1} << 32) : 0);
    char aText[24];
    // The width of 9 includes the sign, so -5 becomes "-00000005"; larger values simply take more
    // digits.
    std::snprintf(aText, sizeof aText, "%+09lld", static_cast<long long>(iReported));
    std::string strPosition = aText;
    if (m_eReplyFault == ReplyFault::Overlong)
        strPosition.append(kOverlongPadding, ' ');
    Reply(strPosition);
}

void SimController::SetSpeeds(AxisData &axis, const ControllerCommand &command)
{
    axis.iInitialSpeed = command.iInitialSpeed;
    axis.iRate = command.iRate;
    axis.iDrivingSpeed = command.iDrivingSpeed;
}

bool SimController::StartMove(AxisData &axis, int iDirection, int64_t iDistance, bool bOriginReturn)
{
    Motion motion;
    motion.iStartTime = m_busClock.NowMicroseconds();
    motion.iStartStage = axis.iStage;
    motion.iDirection = iDirection;
    motion.bOriginReturn = bOriginReturn;
    // Pulses left in the direction of travel: at 99000 with the CW limit at 100000, a drive in
    // direction 1 has 1000. An axis without a stage gets 0.
    const int64_t iToLimit = iDirection > 0 ? axis.iCwLimit - axis.iStage : axis.iStage - axis.iCcwLimit;
    motion.profile = MotionProfile::Plan({.iInitialSpeed = axis.iInitialSpeed,
                                          .iRate = axis.iRate,
                                          .iDrivingSpeed = axis.iDrivingSpeed,
                                          .iDistance = iDistance,
                                          .iToLimit = axis.bConnected ? iToLimit : 0});
    // Cleared for origin returns too; Settle sets it again if the return succeeds.
    axis.bOriginDetected = false;
    axis.motion = std::move(motion);
    return true;
}

void SimController::Reply(std::string strPayload)
{
    // Applied before CR LF is added, so the reader still finds the line end. A "0" (0x30) goes out
    // as "p" (0x70).
    if (m_eReplyFault == ReplyFault::Garbled) {
        for (char &c : strPayload)
            c = static_cast<char>(c ^ 0x40);
    }
    m_strReply = std::move(strPayload) + "\r\n";
    m_iReplyPos = 0;
}
