#include "SimController.h"

#include "Clock.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {
constexpr size_t kMaxLine = 256;
constexpr size_t kKeptLines = 32;
constexpr size_t kOverlongPadding = 300;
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
    return std::any_of(aAxes.begin(), aAxes.end(), [iNow](const AxisData &axis) {
        return axis.motion && MotionProfile::Ended(axis.motion->profile, iNow - axis.motion->iStartTime);
    });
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
        const MotionProfile::Sample sample = Evaluate(*axis.motion, busClock.NowMicroseconds());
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

MotionProfile::Sample SimController::Evaluate(const Motion &motion, int64_t iNow)
{
    return MotionProfile::SampleAt(motion.profile, iNow - motion.iStartTime);
}

SimController::AxisData SimController::Settled(const AxisData &axis, int64_t iNow, bool &bEnded)
{
    bEnded = axis.motion && MotionProfile::Ended(axis.motion->profile, iNow - axis.motion->iStartTime);
    if (!bEnded)
        return axis;
    AxisData settled = axis;
    const Motion &motion = *axis.motion;
    settled.iStage = motion.iStartStage + motion.iDirection * MotionProfile::FinalPulses(motion.profile);
    if (motion.bOriginReturn && motion.profile.eEnd == MotionProfile::End::Target) {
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
        const MotionProfile::Sample sample = Evaluate(*axis.motion, iNow);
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
                axis.motion->profile =
                    MotionProfile::StopAt(axis.motion->profile, busClock.NowMicroseconds() - axis.motion->iStartTime);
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
    motion.profile = MotionProfile::Plan({.iInitialSpeed = axis.iInitialSpeed,
                                          .iRate = axis.iRate,
                                          .iDrivingSpeed = axis.iDrivingSpeed,
                                          .iDistance = iDistance,
                                          .iToLimit = axis.bConnected ? iToLimit : 0});
    axis.bOriginDetected = false;
    axis.motion = std::move(motion);
    return true;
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
