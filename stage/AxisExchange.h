#pragma once

#include "GpibLink.h"
#include "Replies.h"
#include "StageText.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Velk {

// What one status exchange with the controller ended with.
struct StatusReading
{
    enum class Outcome {
        NotWritten, // the query could not be written, or no device is open
        NoReply,    // written, but no reply came
        Replied,
    };
    Outcome eOutcome = Outcome::NotWritten;
    uint8_t iStatusByte = 0;
    Replies::AxisStatus eStatus = Replies::AxisStatus::Stoppage; // what a reply's byte says

    StageText Text() const;
};

// The status query for the axis strAxis ("A1", "A2") and its reply, decoded.
StatusReading ExchangeStatus(GpibLink &link, std::string_view strAxis);
// The position query and its reply; nothing when no reply came. The query's own write is not
// looked at: the read follows in any case.
std::optional<int32_t> ExchangePosition(GpibLink &link, std::string_view strAxis);
// After an exchange whose read timed out, a position query would only wait out another read
// time-out and hold up whatever comes next, a stop included.
bool PositionWorthAsking(const GpibLink &link);

} // namespace Velk
