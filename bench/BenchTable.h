#pragma once

#include "Stats.h"

#include <optional>
#include <string>
#include <vector>

// One figure of the panel beside its floor, both over repeated runs.
struct BenchRow
{
    std::string strFigure;
    std::string strUnit;
    Spread panel;
    Spread floor;
    std::string strGoal;        // empty when the figure is only reported
    std::optional<bool> bHolds; // whether the panel's median meets the goal
};

// The rows as a Markdown table: the medians with their min and max, the ratio of the medians.
std::string TableText(const std::vector<BenchRow> &aRows);
