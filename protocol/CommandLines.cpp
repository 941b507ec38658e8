/*
 * Builds each command line by joining field texts and fixed letters in the order given, with no
 * separator between them. The axis text goes in as it comes, so a complete line needs the "A1"
 * form that AxisPrefix gives, not a bare number. Nothing is stored between calls.
 */
#include "CommandLines.h"

#include <initializer_list>

namespace CommandLines {

namespace {

std::string Joined(std::initializer_list<std::string_view> aParts)
{
    std::string strLine;
    for (std::string_view strPart : aParts) {
        strLine += strPart;
    }
    return strLine;
}

} // namespace

std::string AxisPrefix(int iAxis)
{
    return "A" + std::to_string(iAxis);
}

std::string_view DirectionCode(int iButton)
{
    return iButton == 0 ? "UG" : "DG";
}

std::string AxisSelect(std::string_view strAxis)
{
    return std::string(strAxis);
}

// With "A1", "100", "200", "1000" and "UG" this gives "A1L100R200F1000P8000000UG".
std::string ContinuousDrive(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                            std::string_view strSpeed, std::string_view strDirection)
{
    // A fixed long count: the stop line sent on release ends the motion.
    return Joined({strAxis, "L", strLSpeed, "R", strRate, "F", strSpeed, "P8000000", strDirection});
}

std::string StepDrive(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                      std::string_view strSpeed, std::string_view strStep, std::string_view strDirection)
{
    return Joined({strAxis, "L", strLSpeed, "R", strRate, "F", strSpeed, "P", strStep, strDirection});
}

// The text of a drive up to its speed; without "P" and a direction the line sets the speeds and
// starts no move.
std::string SpeedSetting(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                         std::string_view strSpeed)
{
    return Joined({strAxis, "L", strLSpeed, "R", strRate, "F", strSpeed});
}

std::string OriginReturn(std::string_view strAxis)
{
    return Joined({strAxis, "O"});
}

// 100 gives "A1S100", -100 gives "A1SL-100", and 0 takes the "S" form.
std::string PositionPreset(std::string_view strAxis, int32_t lPosition)
{
    // The controller wants "SL" before a negative value and still expects the minus sign.
    return Joined({strAxis, lPosition < 0 ? "SL" : "S", std::to_string(lPosition)});
}

std::string Stop()
{
    return "E";
}

std::string StatusQuery(std::string_view strAxis)
{
    return Joined({"%", strAxis});
}

std::string PositionQuery(std::string_view strAxis)
{
    return Joined({"?", strAxis});
}

} // namespace CommandLines
