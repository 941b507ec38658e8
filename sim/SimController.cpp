#include "SimController.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
constexpr size_t kMaxLine = 256;
constexpr size_t kKeptLines = 32;
constexpr size_t kOverlongPadding = 300;
constexpr double kEpsilon = 1e-6;
constexpr int64_t kFieldOverflow = int64_t{1} << 40; // beyond every accepted value

constexpr uint8_t kStatusMoving = 0x80;
constexpr uint8_t kStatusOrigin = 0x40;
constexpr uint8_t kStatusCwLimit = 0x10;
constexpr uint8_t kStatusCcwLimit = 0x08;
constexpr uint8_t kStatusCommandError = 0x01;
constexpr uint8_t kPollServiceRequest = 0x40;

struct Field
{
    int64_t iValue = 0;
    bool bMinus = false;
};

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// A numeric field: blanks, an optional sign, one or more digits, blanks.
std::optional<Field> ParseField(std::string_view strText)
{
    while (!strText.empty() && Blank(strText.front()))
        strText.remove_prefix(1);
    while (!strText.empty() && Blank(strText.back()))
        strText.remove_suffix(1);
    Field field;
    if (!strText.empty() && (strText.front() == '+' || strText.front() == '-')) {
        field.bMinus = strText.front() == '-';
        strText.remove_prefix(1);
    }
    if (strText.empty())
        return std::nullopt;
    for (const char c : strText) {
        if (c < '0' || c > '9')
            return std::nullopt;
        field.iValue = std::min(field.iValue * 10 + (c - '0'), kFieldOverflow);
    }
    if (field.bMinus)
        field.iValue = -field.iValue;
    return field;
}

std::optional<int64_t> FieldIn(std::string_view strText, int64_t iLow, int64_t iHigh)
{
    const std::optional<Field> field = ParseField(strText);
    if (!field || field->iValue < iLow || field->iValue > iHigh)
        return std::nullopt;
    return field->iValue;
}

int32_t Counter32(int64_t iCounter)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iCounter)));
}

int64_t WholePulses(double dDistance)
{
    return static_cast<int64_t>(std::floor(dDistance + kEpsilon));
}

// Time within a segment at which it has covered dDelta more pulses, if it does.
std::optional<double> TimeToReach(double dSpeed, double dAcceleration, double dDelta)
{
    if (dDelta <= 0.0)
        return 0.0;
    const double dRoot = dSpeed * dSpeed + 2.0 * dAcceleration * dDelta;
    if (dRoot < 0.0)
        return std::nullopt;
    const double dDenominator = dSpeed + std::sqrt(dRoot);
    if (dDenominator <= 0.0)
        return std::nullopt;
    return 2.0 * dDelta / dDenominator;
}
} // namespace

SimController::SimController(Clock &clock) : busClock(clock) {}

bool SimController::Listening()
{
    return !bAbsent;
}

void SimController::Receive(std::string_view strBytes, bool)
{
    if (bAbsent)
        return;
    for (const char c : strBytes) {
        if (c != '\n') {
            if (strLine.size() < kMaxLine)
                strLine += c;
            else
                bLineOverflow = true;
            continue;
        }
        std::string strComplete;
        strComplete.swap(strLine);
        const bool bOverflow = bLineOverflow;
        bLineOverflow = false;
        if (!strComplete.empty() && strComplete.back() == '\r')
            strComplete.pop_back();

        aLines.push_back(strComplete);
        if (aLines.size() > kKeptLines)
            aLines.pop_front();

        Update();
        strReply.clear();
        iReplyPos = 0;
        if (bOverflow)
            bCommandError = true;
        else
            Execute(strComplete);
    }
}

std::optional<uint8_t> SimController::Talk(bool &bEnd)
{
    if (bAbsent || bSilent || iReplyPos >= strReply.size())
        return std::nullopt;
    const auto iByte = static_cast<uint8_t>(strReply[iReplyPos++]);
    bEnd = iReplyPos == strReply.size();
    if (bEnd) {
        strReply.clear();
        iReplyPos = 0;
    }
    return iByte;
}

bool SimController::RequestingService()
{
    if (bAbsent)
        return false;
    Update();
    return bServiceRequest || bStuckServiceRequest;
}

std::optional<uint8_t> SimController::SerialPoll()
{
    if (bAbsent)
        return std::nullopt;
    Update();
    const bool bRequest = bServiceRequest || bStuckServiceRequest;
    bServiceRequest = false;
    return bRequest ? kPollServiceRequest : uint8_t{0};
}

AxisView SimController::Axis(int iAxis) const
{
    if (iAxis < 1 || iAxis > kAxes)
        return AxisView{};
    bool bEnded = false;
    const int64_t iNow = busClock.NowMicroseconds();
    return View(Settled(aAxes[static_cast<size_t>(iAxis - 1)], iNow, bEnded), iNow);
}

int SimController::SelectedAxis() const
{
    return iSelectedAxis;
}

bool SimController::CommandError() const
{
    return bCommandError;
}

bool SimController::ServiceRequested() const
{
    if (bAbsent)
        return false;
    if (bServiceRequest || bStuckServiceRequest)
        return true;
    const int64_t iNow = busClock.NowMicroseconds();
    return std::any_of(aAxes.begin(), aAxes.end(),
                       [iNow](const AxisData &axis) { return axis.motion && iNow >= axis.motion->iEndTime; });
}

std::vector<std::string> SimController::Lines() const
{
    return {aLines.begin(), aLines.end()};
}

void SimController::SetLimits(int iAxis, int64_t iCcwLimit, int64_t iCwLimit)
{
    // Limits beyond any 32-bit counter's reach would only let distances overflow.
    constexpr int64_t kFarthest = int64_t{1} << 40;
    if (iAxis < 1 || iAxis > kAxes || iCcwLimit >= iCwLimit || iCcwLimit < -kFarthest || iCwLimit > kFarthest)
        return;
    Update();
    AxisData &axis = aAxes[static_cast<size_t>(iAxis - 1)];
    if (axis.motion)
        return;
    axis.iCcwLimit = iCcwLimit;
    axis.iCwLimit = iCwLimit;
}

void SimController::SetSilent(bool bOn)
{
    bSilent = bOn;
}

void SimController::SetAbsent(bool bOn)
{
    bAbsent = bOn;
}

void SimController::SetStageConnected(int iAxis, bool bConnected)
{
    if (iAxis < 1 || iAxis > kAxes)
        return;
    Update();
    AxisData &axis = aAxes[static_cast<size_t>(iAxis - 1)];
    // Pulling the cable stops the stage where it stands.
    if (!bConnected && axis.motion) {
        const Sample sample = Evaluate(*axis.motion, busClock.NowMicroseconds());
        axis.iStage = axis.motion->iStartStage + axis.motion->iDirection * sample.iPulses;
        axis.motion.reset();
        bServiceRequest = true;
    }
    axis.bConnected = bConnected;
}

void SimController::SetStuckServiceRequest(bool bStuck)
{
    bStuckServiceRequest = bStuck;
}

void SimController::SetReplyFault(ReplyFault eFault)
{
    eReplyFault = eFault;
}

SimController::Sample SimController::Evaluate(const Motion &motion, int64_t iNow)
{
    Sample sample;
    const int64_t iFinal = WholePulses(motion.dEndDistance);
    if (iNow >= motion.iEndTime || motion.aSegments.empty()) {
        sample.iPulses = iFinal;
        return sample;
    }
    const double dTime = static_cast<double>(std::max<int64_t>(iNow - motion.iStartTime, 0)) / 1e6;
    const Segment *pSegment = &motion.aSegments.front();
    for (const Segment &segment : motion.aSegments) {
        if (dTime >= segment.dStart)
            pSegment = &segment;
    }
    const double dIn = std::min(dTime - pSegment->dStart, pSegment->dDuration);
    const double dDistance = pSegment->dDistance + pSegment->dSpeed * dIn + 0.5 * pSegment->dAcceleration * dIn * dIn;
    sample.iPulses = std::clamp<int64_t>(WholePulses(dDistance), 0, iFinal);
    sample.dSpeed = pSegment->dSpeed + pSegment->dAcceleration * dIn;
    sample.eState = pSegment->dAcceleration > 0.0   ? AxisState::Accelerating
                    : pSegment->dAcceleration < 0.0 ? AxisState::Decelerating
                                                    : AxisState::Running;
    return sample;
}

// Cuts the plan where it reaches the limit, then sets its end time.
void SimController::SetEnd(Motion &motion)
{
    if (motion.dEndDistance >= motion.dLimitDistance) {
        std::vector<Segment> aKept;
        for (Segment segment : motion.aSegments) {
            const double dDelta = motion.dLimitDistance - segment.dDistance;
            const std::optional<double> dReach = TimeToReach(segment.dSpeed, segment.dAcceleration, dDelta);
            if (dReach && *dReach <= segment.dDuration) {
                segment.dDuration = *dReach;
                aKept.push_back(segment);
                break;
            }
            aKept.push_back(segment);
        }
        motion.aSegments = aKept;
        motion.dEndDistance = motion.dLimitDistance;
        motion.eEnd = MotionEnd::Limit;
    }
    const double dDuration =
        motion.aSegments.empty() ? 0.0 : motion.aSegments.back().dStart + motion.aSegments.back().dDuration;
    motion.iEndTime = motion.iStartTime + std::llround(dDuration * 1e6);
}

SimController::AxisData SimController::Settled(const AxisData &axis, int64_t iNow, bool &bEnded)
{
    bEnded = axis.motion && iNow >= axis.motion->iEndTime;
    if (!bEnded)
        return axis;
    AxisData settled = axis;
    const Motion &motion = *axis.motion;
    settled.iStage = motion.iStartStage + motion.iDirection * WholePulses(motion.dEndDistance);
    if (motion.bOriginReturn && motion.eEnd == MotionEnd::Target) {
        settled.bOriginDetected = true;
        settled.iOffset = -settled.iStage;
    }
    settled.motion.reset();
    return settled;
}

AxisView SimController::View(const AxisData &axis, int64_t iNow) const
{
    AxisView view;
    view.iStagePosition = axis.iStage;
    if (axis.motion) {
        const Sample sample = Evaluate(*axis.motion, iNow);
        view.iStagePosition = axis.motion->iStartStage + axis.motion->iDirection * sample.iPulses;
        view.dSpeed = sample.dSpeed;
        view.eState = sample.eState;
    }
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
    if (bCommandError)
        view.iStatus |= kStatusCommandError;
    return view;
}

void SimController::Update()
{
    const int64_t iNow = busClock.NowMicroseconds();
    for (AxisData &axis : aAxes) {
        bool bEnded = false;
        AxisData settled = Settled(axis, iNow, bEnded);
        if (bEnded) {
            axis = std::move(settled);
            bServiceRequest = true;
        }
    }
}

void SimController::Execute(std::string_view strText)
{
    bool bAccepted = false;
    bool bQuery = false;
    if (strText == "E") {
        for (AxisData &axis : aAxes) {
            if (axis.motion)
                Stop(*axis.motion);
        }
        bAccepted = true;
    } else if (strText.size() == 3 && (strText[0] == '%' || strText[0] == '?') && strText[1] == 'A'
               && (strText[2] == '1' || strText[2] == '2')) {
        const int iAxis = strText[2] - '0';
        const AxisView view = View(aAxes[static_cast<size_t>(iAxis - 1)], busClock.NowMicroseconds());
        if (strText[0] == '%') {
            Reply(std::string{static_cast<char>(view.iStatus), static_cast<char>(iAxis), '\0'});
        } else {
            const int64_t iReported = view.iPosition + (eReplyFault == ReplyFault::OutOfRange ? (int64_t{1} << 32) : 0);
            char aText[24];
            std::snprintf(aText, sizeof aText, "%+09lld", static_cast<long long>(iReported));
            std::string strPosition = aText;
            if (eReplyFault == ReplyFault::Overlong)
                strPosition.append(kOverlongPadding, ' ');
            Reply(strPosition);
        }
        bAccepted = true;
        bQuery = true;
    } else if (strText.size() >= 2 && strText[0] == 'A' && (strText[1] == '1' || strText[1] == '2')) {
        bAccepted = ExecuteAxisLine(strText[1] - '0', strText.substr(2));
    }
    if (!bAccepted)
        bCommandError = true;
    else if (!bQuery)
        bCommandError = false;
}

bool SimController::ExecuteAxisLine(int iAxis, std::string_view strRest)
{
    AxisData &axis = aAxes[static_cast<size_t>(iAxis - 1)];
    if (strRest.empty()) {
        iSelectedAxis = iAxis;
        return true;
    }
    if (strRest == "O") {
        if (axis.motion)
            return false;
        return StartMove(axis, axis.iStage > 0 ? -1 : 1, axis.iStage > 0 ? axis.iStage : -axis.iStage, true);
    }
    if (strRest.front() == 'S') {
        if (axis.motion)
            return false;
        std::optional<int64_t> iValue;
        if (strRest.size() >= 2 && strRest[1] == 'L') {
            const std::optional<Field> field = ParseField(strRest.substr(2));
            if (field && field->bMinus && field->iValue >= std::numeric_limits<int32_t>::min())
                iValue = field->iValue;
        } else {
            iValue = FieldIn(strRest.substr(1), 0, std::numeric_limits<int32_t>::max());
        }
        if (!iValue)
            return false;
        axis.iOffset = *iValue - axis.iStage;
        return true;
    }
    if (strRest.front() != 'L')
        return false;

    const size_t iR = strRest.find('R');
    const size_t iF = strRest.find('F');
    if (iR == std::string_view::npos || iF == std::string_view::npos || iF < iR)
        return false;
    const size_t iP = strRest.find('P', iF);
    const std::optional<int64_t> iInitial = FieldIn(strRest.substr(1, iR - 1), 0, 999);
    const std::optional<int64_t> iRate = FieldIn(strRest.substr(iR + 1, iF - iR - 1), 0, 999);
    const std::optional<int64_t> iDriving =
        FieldIn(strRest.substr(iF + 1, iP == std::string_view::npos ? std::string_view::npos : iP - iF - 1), 1, 16000);
    if (!iInitial || !iRate || !iDriving)
        return false;

    std::optional<int64_t> iCount;
    int iDirection = 1;
    if (iP != std::string_view::npos) {
        const std::string_view strDrive = strRest.substr(iP + 1);
        if (strDrive.size() < 2)
            return false;
        const std::string_view strCode = strDrive.substr(strDrive.size() - 2);
        if (strCode != "UG" && strCode != "DG")
            return false;
        iDirection = strCode == "UG" ? 1 : -1;
        iCount = FieldIn(strDrive.substr(0, strDrive.size() - 2), 0, 9999999);
        if (!iCount || axis.motion)
            return false;
    }
    axis.iInitialSpeed = static_cast<int>(*iInitial);
    axis.iRate = static_cast<int>(*iRate);
    axis.iDrivingSpeed = static_cast<int>(*iDriving);
    return !iCount || StartMove(axis, iDirection, *iCount, false);
}

bool SimController::StartMove(AxisData &axis, int iDirection, int64_t iDistance, bool bOriginReturn)
{
    Motion motion;
    motion.iStartTime = busClock.NowMicroseconds();
    motion.iStartStage = axis.iStage;
    motion.iDirection = iDirection;
    motion.bOriginReturn = bOriginReturn;
    const int64_t iToLimit = iDirection > 0 ? axis.iCwLimit - axis.iStage : axis.iStage - axis.iCcwLimit;
    motion.dLimitDistance = axis.bConnected ? static_cast<double>(std::max<int64_t>(iToLimit, 0)) : 0.0;
    motion.dEndDistance = static_cast<double>(iDistance);

    const double dDistance = static_cast<double>(iDistance);
    const double dLow = axis.iInitialSpeed;
    const double dHigh = axis.iDrivingSpeed;
    motion.dInitialSpeed = dLow;
    motion.dAcceleration = (axis.iRate == 0 || dHigh <= dLow) ? 0.0 : 1e6 / axis.iRate;
    if (iDistance > 0) {
        if (motion.dAcceleration == 0.0) {
            motion.aSegments.push_back({0.0, dDistance / dHigh, 0.0, dHigh, 0.0});
        } else {
            const double dAcceleration = motion.dAcceleration;
            const double dRamp = (dHigh * dHigh - dLow * dLow) / (2.0 * dAcceleration);
            if (2.0 * dRamp <= dDistance) {
                const double dRampTime = (dHigh - dLow) / dAcceleration;
                const double dRunTime = (dDistance - 2.0 * dRamp) / dHigh;
                motion.aSegments.push_back({0.0, dRampTime, 0.0, dLow, dAcceleration});
                if (dRunTime > 0.0)
                    motion.aSegments.push_back({dRampTime, dRunTime, dRamp, dHigh, 0.0});
                motion.aSegments.push_back({dRampTime + dRunTime, dRampTime, dDistance - dRamp, dHigh, -dAcceleration});
            } else {
                // Too short to reach F: ramp up to the peak and straight down.
                const double dPeak = std::sqrt(dLow * dLow + dAcceleration * dDistance);
                const double dRampTime = (dPeak - dLow) / dAcceleration;
                motion.aSegments.push_back({0.0, dRampTime, 0.0, dLow, dAcceleration});
                motion.aSegments.push_back({dRampTime, dRampTime, dDistance / 2.0, dPeak, -dAcceleration});
            }
        }
    }
    SetEnd(motion);
    axis.bOriginDetected = false;
    axis.motion = std::move(motion);
    return true;
}

void SimController::Stop(Motion &motion)
{
    const int64_t iNow = busClock.NowMicroseconds();
    const double dTime = static_cast<double>(iNow - motion.iStartTime) / 1e6;

    std::vector<Segment> aKept;
    for (const Segment &segment : motion.aSegments) {
        if (segment.dStart > dTime)
            break;
        aKept.push_back(segment);
    }
    if (aKept.empty())
        return;
    Segment &current = aKept.back();
    if (current.dAcceleration < 0.0)
        return; // already ramping down to its end
    const double dIn = std::min(dTime - current.dStart, current.dDuration);
    const double dSpeed = current.dSpeed + current.dAcceleration * dIn;
    const double dDistance = current.dDistance + current.dSpeed * dIn + 0.5 * current.dAcceleration * dIn * dIn;
    current.dDuration = dIn;
    const double dStopTime = current.dStart + dIn;

    const double dLow = motion.dInitialSpeed;
    const double dAcceleration = motion.dAcceleration;
    double dEnd = dDistance;
    if (dAcceleration > 0.0 && dSpeed > dLow) {
        aKept.push_back({dStopTime, (dSpeed - dLow) / dAcceleration, dDistance, dSpeed, -dAcceleration});
        dEnd = dDistance + (dSpeed * dSpeed - dLow * dLow) / (2.0 * dAcceleration);
    }
    motion.aSegments = aKept;
    motion.dEndDistance = std::min(dEnd, motion.dEndDistance);
    motion.eEnd = MotionEnd::Stopped;
    SetEnd(motion);
}

void SimController::Reply(std::string strPayload)
{
    if (eReplyFault == ReplyFault::Garbled) {
        for (char &c : strPayload)
            c = static_cast<char>(c ^ 0x40);
    }
    strReply = std::move(strPayload) + "\r\n";
    iReplyPos = 0;
}
