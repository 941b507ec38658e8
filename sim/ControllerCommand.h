#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class CommandKind {
    Stop,          // E, for every moving axis
    StatusQuery,   // %A1
    PositionQuery, // ?A1
    AxisSelect,    // A1
    SpeedSetting,  // A1L100R200F1000
    Drive,         // A1L100R200F1000P100UG: the speed setting, then the move
    OriginReturn,  // A1O
    Preset,        // A1S100, A1SL-100
};

// What a line asks of the simulated controller, read without its state: whether the axis may do
// it now is the controller's decision. Read apart from the panel's own line builders, so that a
// mistake in those shows up against this instead of being shared.
struct ControllerCommand
{
    CommandKind eKind = CommandKind::Stop;
    int iAxis = 0;         // 1 or 2; 0 for a stop
    int iInitialSpeed = 0; // L, 0 to 999
    int iRate = 0;         // R, 0 to 999
    int iDrivingSpeed = 0; // F, 1 to 16000
    int iDirection = 0;    // +1 for UG, -1 for DG
    int64_t iCount = 0;    // P, 0 to 9999999
    int32_t lPosition = 0; // the preset's counter value

    bool operator==(const ControllerCommand &) const = default;
};

// The command in a line without its line end; none for a line refused in every state. Numeric
// fields may carry blanks around the digits, a sign and leading zeros.
std::optional<ControllerCommand> ParseCommand(std::string_view strLine);
