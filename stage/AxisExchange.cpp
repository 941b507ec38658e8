/*
 * Carries out one query with the controller and turns the raw reply into a typed result, making a
 * single attempt and leaving the consequences to the caller.
 */
#include "AxisExchange.h"

#include "CommandLines.h"

#include <array>
#include <string>

namespace Velk {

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
    // Reached only after a reply: before one, eStatus still holds its default Stoppage, which
    // would pass for an axis at rest.
    return TextOf(eStatus);
}

StatusReading ExchangeStatus(GpibLink &link, std::string_view strAxis)
{
    StatusReading reading;
    std::array<int16_t, Replies::kStatusBufferWords> aStatus{};
    // Outcome starts as NotWritten, so returning here reports the failed write without setting
    // anything.
    if (!link.GpibSend(CommandLines::StatusQuery(strAxis)))
        return reading;
    if (!link.GpibReceiveBinary(aStatus, Replies::kStatusReplyBytes)) {
        reading.eOutcome = StatusReading::Outcome::NoReply;
        return reading;
    }
    reading.eOutcome = StatusReading::Outcome::Replied;
    reading.iStatusByte = Replies::StatusByte(aStatus);
    reading.eStatus = Replies::DecodeStatus(reading.iStatusByte);
    return reading;
}

std::optional<int32_t> ExchangePosition(GpibLink &link, std::string_view strAxis)
{
    link.GpibSend(CommandLines::PositionQuery(strAxis));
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
