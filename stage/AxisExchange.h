#pragma once

#include "GpibLink.h"
#include "StageText.h"

#include <cstdint>
#include <optional>

namespace Velk {

// The axis's switches one by one, as the status byte shows them whatever the status it gives:
// a client that shows the switches apart sees a limit hit during a move, and both limits for an
// axis without its stage.
struct LimitSwitches
{
    bool bHome = false;
    bool bCwLimit = false;
    bool bCcwLimit = false;
};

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
    // What a reply's byte says: InOperation, OriginDetection, StageNotConnected, CwLimit,
    // CcwLimit or Stoppage.
    StageText eStatus = StageText::Stoppage;
    LimitSwitches switches;

    // The status, or the failure of the exchange.
    StageText Text() const;
};

// The status query for axis iAxis (1 or 2) and its reply, decoded.
StatusReading ExchangeStatus(GpibLink &link, int iAxis);
// The position query and its reply; nothing when no reply came. The query's own write is not
// looked at: the read follows in any case.
std::optional<int32_t> ExchangePosition(GpibLink &link, int iAxis);
// After an exchange whose read timed out, a position query would only wait out another read
// time-out and hold up whatever comes next, a stop included.
bool PositionWorthAsking(const GpibLink &link);

} // namespace Velk
