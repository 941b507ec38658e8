/*
 * Compares the command lines that CommandLines builds with literal texts, character for character.
 * Table rows give the axis and, for drives, the button as numbers; AxisPrefix and DirectionCode
 * turn these into the strings that the line builders take. Speeds and movement amounts are passed
 * as text, so their blanks, signs and leading zeros must survive. The position preset takes a
 * number instead and formats it itself.
 */
#include "CommandLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct DriveCase
{
    int iAxis;
    int iButton;
    // The two texts differ in the P field alone: a continuous drive carries the fixed P8000000, a
    // step drive the movement amount passed in, here P100.
    const char *strContinuous;
    const char *strStep;
};

// The texts the window starts with: initial speed 100, rate 200, driving speed 1000, step 100.
constexpr DriveCase kDriveCases[] = {
    {1, 0, "A1L100R200F1000P8000000UG", "A1L100R200F1000P100UG"},
    {1, 1, "A1L100R200F1000P8000000DG", "A1L100R200F1000P100DG"},
    {2, 0, "A2L100R200F1000P8000000UG", "A2L100R200F1000P100UG"},
    {2, 1, "A2L100R200F1000P8000000DG", "A2L100R200F1000P100DG"},
};

TEST(CommandLinesTest, DriveLinesOnBothAxesAndDirections)
{
    for (const DriveCase &c : kDriveCases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.iAxis << " button " << c.iButton);
        const std::string strAxis = CommandLines::AxisPrefix(c.iAxis);
        const std::string_view strDirection = CommandLines::DirectionCode(c.iButton);
        EXPECT_EQ(CommandLines::ContinuousDrive(strAxis, "100", "200", "1000", strDirection), c.strContinuous);
        EXPECT_EQ(CommandLines::StepDrive(strAxis, "100", "200", "1000", "100", strDirection), c.strStep);
    }
}

struct AxisLineCase
{
    int iAxis;
    const char *strPrefix;
    const char *strSelect;
    const char *strSpeedSetting;
    const char *strOriginReturn;
    const char *strStatusQuery;
    const char *strPositionQuery;
};

constexpr AxisLineCase kAxisLineCases[] = {
    {1, "A1", "A1", "A1L100R200F1000", "A1O", "%A1", "?A1"},
    {2, "A2", "A2", "A2L100R200F1000", "A2O", "%A2", "?A2"},
};

TEST(CommandLinesTest, AxisLinesOnBothAxes)
{
    for (const AxisLineCase &c : kAxisLineCases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.iAxis);
        const std::string strAxis = CommandLines::AxisPrefix(c.iAxis);
        EXPECT_EQ(strAxis, c.strPrefix);
        EXPECT_EQ(CommandLines::AxisSelect(strAxis), c.strSelect);
        EXPECT_EQ(CommandLines::SpeedSetting(strAxis, "100", "200", "1000"), c.strSpeedSetting);
        EXPECT_EQ(CommandLines::OriginReturn(strAxis), c.strOriginReturn);
        EXPECT_EQ(CommandLines::StatusQuery(strAxis), c.strStatusQuery);
        EXPECT_EQ(CommandLines::PositionQuery(strAxis), c.strPositionQuery);
    }
    // Stop takes no axis, so one check outside the loop covers it.
    EXPECT_EQ(CommandLines::Stop(), "E");
}

TEST(CommandLinesTest, FieldTextsGoInAsTyped)
{
    EXPECT_EQ(CommandLines::StepDrive("A1", "050", "200", "1000", "0250", "UG"), "A1L050R200F1000P0250UG");
    // The blank before 10 and the one after 1000 both stay in the line, so trimming a field or
    // rewriting +5 as 5 would fail here.
    EXPECT_EQ(CommandLines::ContinuousDrive("A2", " 10", "+5", "1000 ", "DG"), "A2L 10R+5F1000 P8000000DG");
    EXPECT_EQ(CommandLines::SpeedSetting("A1", "007", " 0 ", "16000"), "A1L007R 0 F16000");
}

struct PresetCase
{
    int iAxis;
    int32_t lPosition;
    const char *strLine;
};

constexpr PresetCase kPresetCases[] = {
    {1, 0, "A1S0"},
    {2, 0, "A2S0"},
    {1, 1, "A1S1"},
    {1, -1, "A1SL-1"},
    {1, -500, "A1SL-500"},
    {1, 1000, "A1S1000"},
    {1, 9999999, "A1S9999999"},
    {1, -9999999, "A1SL-9999999"},
    {2, -10, "A2SL-10"},
    {1, std::numeric_limits<int32_t>::max(), "A1S2147483647"},
    {1, std::numeric_limits<int32_t>::min(), "A1SL-2147483648"},
};

// A negative position gets an L between S and its minus sign, so -500 gives SL-500, while zero and
// positive values follow S directly without a plus. The int32_t minimum is a row because negating
// it to print its digits would overflow.
TEST(CommandLinesTest, PositionPresetSignAndDecimalText)
{
    for (const PresetCase &c : kPresetCases) {
        SCOPED_TRACE(c.strLine);
        EXPECT_EQ(CommandLines::PositionPreset(CommandLines::AxisPrefix(c.iAxis), c.lPosition), c.strLine);
    }
}

} // namespace
