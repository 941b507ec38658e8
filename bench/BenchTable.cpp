/*
 * Reduces repeated samples to median, min and max and renders the resulting rows as a Markdown
 * table with a verdict on each goal. Row drops the samples at once, so ratios and verdicts rest on
 * medians alone. A missing figure travels through as an empty optional and ends as "n/a" or a
 * blank cell.
 */
#include "BenchTable.h"

#include <cmath>
#include <cstdio>

namespace {

// Fewer decimals as the value grows: 1234.6 gives 1235, 123.46 gives 123.5, 5.678 gives 5.68 and
// 0.1234 gives 0.123. Zero prints as a plain 0.
std::string Number(double dValue)
{
    const double dSize = std::fabs(dValue);
    const char *strFormat = dSize >= 1000 || dValue == 0.0 ? "%.0f"
                            : dSize >= 100                 ? "%.1f"
                            : dSize >= 1                   ? "%.2f"
                                                           : "%.3f";
    char aText[32];
    std::snprintf(aText, sizeof aText, strFormat, dValue);
    return aText;
}

std::string SpreadText(const Spread &spread)
{
    if (!spread.bValid)
        return "n/a";
    // A single sample, or samples that all agree, need no range.
    if (spread.dMin == spread.dMax)
        return Number(spread.dMedian);
    return Number(spread.dMedian) + " (" + Number(spread.dMin) + "–" + Number(spread.dMax) + ")";
}

std::optional<double> Ratio(const BenchRow &row)
{
    // A floor of zero gives no ratio, so the division cannot yield infinity.
    if (!row.panel.bValid || !row.floor.bValid || row.floor.dMedian == 0.0)
        return std::nullopt;
    return row.panel.dMedian / row.floor.dMedian;
}

std::string GoalText(const BenchRow &row)
{
    char aLimit[32];
    std::snprintf(aLimit, sizeof aLimit, "%g", row.goal.dLimit);
    switch (row.goal.eKind) {
    case Goal::Kind::None:
        break;
    case Goal::Kind::AtMost:
        // A zero limit is written as a bare 0, without sign or unit.
        return row.goal.dLimit == 0.0 ? "0" : "≤ " + std::string(aLimit) + " " + row.strUnit;
    case Goal::Kind::RatioAtMost:
        return "ratio ≤ " + std::string(aLimit);
    }
    return "";
}

} // namespace

Goal AtMost(double dLimit)
{
    return {Goal::Kind::AtMost, dLimit};
}

Goal RatioAtMost(double dLimit)
{
    return {Goal::Kind::RatioAtMost, dLimit};
}

BenchRow Row(std::string strFigure, std::string strUnit, const std::vector<double> &aPanel,
             const std::vector<double> &aFloor, Goal goal)
{
    return {std::move(strFigure), std::move(strUnit), SpreadOf(aPanel), SpreadOf(aFloor), goal};
}

// Compares the unrounded values: a ratio of 1.154 prints as 1.15 and still misses a limit of 1.15.
std::optional<bool> Holds(const BenchRow &row)
{
    switch (row.goal.eKind) {
    case Goal::Kind::None:
        break;
    case Goal::Kind::AtMost:
        if (row.panel.bValid)
            return row.panel.dMedian <= row.goal.dLimit;
        break;
    case Goal::Kind::RatioAtMost:
        if (const std::optional<double> dRatio = Ratio(row))
            return *dRatio <= row.goal.dLimit;
        break;
    }
    return std::nullopt;
}

std::string TableText(const std::vector<BenchRow> &aRows)
{
    std::string strTable =
        "| Figure | Unit | Panel: median (min–max) | Floor: median (min–max) | Ratio | Goal | Holds |\n"
        "|---|---|---|---|---|---|---|\n";
    // Ratio is worked out here for display and again inside Holds, from the same medians.
    for (const BenchRow &row : aRows) {
        const std::optional<double> dRatio = Ratio(row);
        const std::optional<bool> bHolds = Holds(row);
        char aRatio[32] = "n/a";
        if (dRatio)
            std::snprintf(aRatio, sizeof aRatio, "%.2f", *dRatio);
        strTable += "| " + row.strFigure + " | " + row.strUnit + " | " + SpreadText(row.panel) + " | "
                    + SpreadText(row.floor) + " | " + aRatio + " | " + GoalText(row) + " | "
                    + (!bHolds   ? ""
                       : *bHolds ? "yes"
                                 : "**no**")
                    + " |\n";
    }
    return strTable;
}
