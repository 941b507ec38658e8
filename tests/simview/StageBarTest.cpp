/*
 * Checks StageBar::PositionToX against a table covering the ends, the middle, positions beyond the
 * limits and limits that coincide.
 */
#include "StageBar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct MappingCase
{
    int64_t iStage;
    int64_t iCcwLimit;
    int64_t iCwLimit;
    int iExpected;
};

// A bar whose CCW limit is drawn at column 10 and CW limit at column 410.
TEST(StageBar, PositionMapsLinearlyBetweenTheLimitsAndStopsAtThem)
{
    // Each column is 10 + 400 * (stage - CCW) / (CW - CCW), to the nearest column: 50000 gives 10
    // + 300 = 310, and -1 gives 209.998, so 210. Equal limits give the left column, not a division
    // by zero.
    const MappingCase aCases[] = {
        {-100000, -100000, 100000, 10}, {100000, -100000, 100000, 410},
        {0, -100000, 100000, 210},      {50000, -100000, 100000, 310},
        {-1, -100000, 100000, 210},     {150000, -100000, 100000, 410},
        {-150000, -100000, 100000, 10}, {0, -100, 300, 110},
        {200, -100, 300, 310},          {5, 100, 100, 10},
    };
    for (const MappingCase &test : aCases)
        EXPECT_EQ(StageBar::PositionToX(test.iStage, test.iCcwLimit, test.iCwLimit, 10, 410), test.iExpected)
            << "stage " << test.iStage << " between " << test.iCcwLimit << " and " << test.iCwLimit;
}

} // namespace
