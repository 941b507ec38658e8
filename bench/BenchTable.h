#pragma once

#include "Stats.h"

#include <optional>
#include <string>
#include <vector>

// What a figure asks of the panel's median: nothing, a bound, or a bound on its ratio to the floor.
struct Goal
{
    enum class Kind { None, AtMost, RatioAtMost };
    Kind eKind = Kind::None;
    double dLimit = 0.0;
};

Goal AtMost(double dLimit);
Goal RatioAtMost(double dLimit);

// One figure of the panel beside its floor, both over repeated runs.
struct BenchRow
{
    std::string strFigure;
    std::string strUnit;
    Spread panel;
    Spread floor;
    Goal goal;
};

BenchRow Row(std::string strFigure, std::string strUnit, const std::vector<double> &aPanel,
             const std::vector<double> &aFloor, Goal goal = {});
// Nothing when the row has no goal or lacks the figures it needs.
std::optional<bool> Holds(const BenchRow &row);

// The rows as a Markdown table: the medians with their min and max, the ratio of the medians.
std::string TableText(const std::vector<BenchRow> &aRows);
