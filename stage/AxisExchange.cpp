#include "AxisExchange.h"

#include "CommandLines.h"
#include "Replies.h"

#include <array>
#include <string>

namespace Velk {

namespace {

StageText TextOf(Replies::AxisStatus eStatus)
{
    switch (eStatus) {
    case Replies::AxisStatus::InOperation:
        return StageText::InOperation;
    case Replies::AxisStatus::OriginDetection:
        return StageText::OriginDetection;
    case Replies::AxisStatus::StageNotConnected:
        return StageText::StageNotConnected;
    case Replies::AxisStatus::CwLimit:
        return StageText::CwLimit;
    case Replies::AxisStatus::CcwLimit:
        return StageText::CcwLimit;
    case Replies::AxisStatus::Stoppage:
        break;
    }
    return StageText::Stoppage;
}

} // namespace

StageText StatusReading::Text() const
{
    switch (eOutcome) {
    case Outcome::NotWritten:
        return StageText::TransmissionError;
    case Outcome::NoReply:
        return StageText::ReceivingError;
    case Outcome::Replied:
        break;
    }
    return eStatus;
}

StatusReading ExchangeStatus(GpibLink &link, int iAxis)
{
    StatusReading reading;
    std::array<int16_t, Replies::kStatusBufferWords> aStatus{};
    const std::string strAxis = CommandLines::AxisPrefix(iAxis);
    if (!link.GpibSend(CommandLines::StatusQuery(strAxis)))
        return reading;
    if (!link.GpibReceiveBinary(aStatus, Replies::kStatusReplyBytes)) {
        reading.eOutcome = StatusReading::Outcome::NoReply;
        return reading;
    }
    reading.eOutcome = StatusReading::Outcome::Replied;
    reading.iStatusByte = Replies::StatusByte(aStatus);
    reading.eStatus = TextOf(Replies::DecodeStatus(reading.iStatusByte));
    const Replies::LimitSwitches switches = Replies::Switches(reading.iStatusByte);
    reading.switches = {switches.bHome, switches.bCwLimit, switches.bCcwLimit};
    return reading;
}

std::optional<int32_t> ExchangePosition(GpibLink &link, int iAxis)
{
    link.GpibSend(CommandLines::PositionQuery(CommandLines::AxisPrefix(iAxis)));
    std::string strReply;
    if (!link.GpibReceive(strReply))
        return std::nullopt;
    return Replies::DecodePosition(strReply);
}

bool PositionWorthAsking(const GpibLink &link)
{
    return !link.TimedOut();
}

} // namespace Velk
