/*
 * Checks the parser of single command lines against a table that pairs a line with the command it
 * must give, or with no command when it must be refused. The builders below make the expected
 * commands from designated initialisers, so a field that a line does not set stays at its default.
 * One test walks the table, and a printer gives gtest readable fields when a comparison fails.
 */
#include "ControllerCommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// gtest finds this by argument-dependent lookup, so it stands in the global namespace beside the
// type and not in the unnamed one below.
void PrintTo(const ControllerCommand &command, std::ostream *pStream)
{
    *pStream << "kind " << static_cast<int>(command.eKind) << " axis " << command.iAxis << " L" << command.iInitialSpeed
             << " R" << command.iRate << " F" << command.iDrivingSpeed << " direction " << command.iDirection << " P"
             << command.iCount << " S" << command.lPosition;
}

namespace {

ControllerCommand On(CommandKind eKind, int iAxis)
{
    return {.eKind = eKind, .iAxis = iAxis};
}

ControllerCommand Speeds(int iAxis, int iInitialSpeed, int iRate, int iDrivingSpeed)
{
    return {.eKind = CommandKind::SpeedSetting,
            .iAxis = iAxis,
            .iInitialSpeed = iInitialSpeed,
            .iRate = iRate,
            .iDrivingSpeed = iDrivingSpeed};
}

// Takes the speeds by value and turns the copy into a drive, because a drive line carries L, R and
// F as well. UG is direction 1 and DG is -1.
ControllerCommand Drive(ControllerCommand speeds, int iDirection, int64_t iCount)
{
    speeds.eKind = CommandKind::Drive;
    speeds.iDirection = iDirection;
    speeds.iCount = iCount;
    return speeds;
}

ControllerCommand Preset(int iAxis, int32_t lPosition)
{
    return {.eKind = CommandKind::Preset, .iAxis = iAxis, .lPosition = lPosition};
}

struct ParseCase
{
    std::string strLine;
    std::optional<ControllerCommand> command; // none: refused
};

// Numbers may have leading zeros, a plus sign and blanks around them: "L050R+20F 1000 P 0100 UG"
// gives 50, 20, 1000 and 100. A negative preset needs the L, so "SL-500" is read while "S-5" and
// "SL500" are refused. The boundary rows fix L and R at up to 999, F at 1 to 16000 and P at 0 to
// 9999999.
const ParseCase kCases[] = {
    {"E", ControllerCommand{}},
    {"%A1", On(CommandKind::StatusQuery, 1)},
    {"?A2", On(CommandKind::PositionQuery, 2)},
    {"A2", On(CommandKind::AxisSelect, 2)},
    {"A1O", On(CommandKind::OriginReturn, 1)},
    {"A1S1000", Preset(1, 1000)},
    {"A2S0", Preset(2, 0)},
    {"A1SL-500", Preset(1, -500)},
    {"A1S+0001234", Preset(1, 1234)},
    {"A1S 12 ", Preset(1, 12)},
    {"A1S\t7", Preset(1, 7)},
    {"A1S2147483647", Preset(1, INT32_MAX)},
    {"A1SL-2147483648", Preset(1, INT32_MIN)},
    {"A1L100R200F1000", Speeds(1, 100, 200, 1000)},
    {"A2L050R+20F 1500 ", Speeds(2, 50, 20, 1500)},
    {"A1L999R999F16000", Speeds(1, 999, 999, 16000)},
    {"A1L100R200F1000P100UG", Drive(Speeds(1, 100, 200, 1000), 1, 100)},
    {"A2L100R200F1000P8000000DG", Drive(Speeds(2, 100, 200, 1000), -1, 8000000)},
    {"A1L050R+20F 1000 P 0100 UG", Drive(Speeds(1, 50, 20, 1000), 1, 100)},
    {"A1L0R0F1P9999999DG", Drive(Speeds(1, 0, 0, 1), -1, 9999999)},
    {"A1L100R200F1000P0UG", Drive(Speeds(1, 100, 200, 1000), 1, 0)},

    // Not a command in any state.
    {"", std::nullopt},
    {"e", std::nullopt},
    {" E", std::nullopt},
    {"E1", std::nullopt},
    {"a1", std::nullopt},
    {"A0", std::nullopt},
    {"A3", std::nullopt},
    {"A12", std::nullopt},
    {"A1 ", std::nullopt},
    {"A1Q", std::nullopt},
    {"A1O1", std::nullopt},
    {"%A3", std::nullopt},
    {"%A12", std::nullopt},
    {"?A", std::nullopt},
    {"A1\rS5", std::nullopt},
    {"A1S", std::nullopt},
    {"A1SL", std::nullopt},
    {"A1SL500", std::nullopt},
    {"A1S-5", std::nullopt},
    {"A1S1.5", std::nullopt},
    {"A1S1 2", std::nullopt},
    {"A1S2147483648", std::nullopt},
    {"A1SL-2147483649", std::nullopt},
    {"A1S99999999999999999999999", std::nullopt}, // no wrap into range
    {"A1L1000R200F1000", std::nullopt},
    {"A1L100R1000F1000", std::nullopt},
    {"A1L100R200F0", std::nullopt},
    {"A1L100R200F16001", std::nullopt},
    {"A1L-1R200F1000", std::nullopt},
    {"A1LR200F1000", std::nullopt},
    {"A1L100R200", std::nullopt},
    {"A1L100F1000R200", std::nullopt},
    {"A1L100R200F1000UG", std::nullopt},
    {"A1L100R200F1000P10000000UG", std::nullopt},
    {"A1L100R200F1000P-1UG", std::nullopt},
    {"A1L100R200F1000PUG", std::nullopt},
    {"A1L100R200F1000P100", std::nullopt},
    {"A1L100R200F1000P100XG", std::nullopt},
    {"A1L100R200F1000P100ug", std::nullopt},
    {"A1L100R0F16000O", std::nullopt},
};

TEST(ControllerCommand, LinesReadAsTheirCommandOrRefused)
{
    for (const ParseCase &c : kCases) {
        // Names the line in a failure, since the loop goes on to the next row after a mismatch.
        SCOPED_TRACE(c.strLine);
        EXPECT_EQ(ParseCommand(c.strLine), c.command);
    }
}

} // namespace
