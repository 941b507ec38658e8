#include "BenchTable.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Number(double dValue)
{
    const double dSize = std::fabs(dValue);
    const char *strFormat = dSize >= 1000 ? "%.0f" : dSize >= 100 ? "%.1f" : dSize >= 1 ? "%.2f" : "%.3f";
    if (dValue == 0.0)
        strFormat = "%.0f";
    char aText[32];
    std::snprintf(aText, sizeof aText, strFormat, dValue);
    return aText;
}

std::string SpreadText(const Spread &spread)
{
    if (!spread.bValid)
        return "n/a";
    if (spread.dMin == spread.dMax)
        return Number(spread.dMedian);
    return Number(spread.dMedian) + " (" + Number(spread.dMin) + "–" + Number(spread.dMax) + ")";
}

std::string RatioText(const BenchRow &row)
{
    if (!row.panel.bValid || !row.floor.bValid || row.floor.dMedian == 0.0)
        return "n/a";
    char aText[32];
    std::snprintf(aText, sizeof aText, "%.2f", row.panel.dMedian / row.floor.dMedian);
    return aText;
}

} // namespace

std::string TableText(const std::vector<BenchRow> &aRows)
{
    std::string strTable = "| Figure | Unit | Panel: median (min–max) | Floor: median (min–max) | Ratio | Goal | Holds |\n"
                           "|---|---|---|---|---|---|---|\n";
    for (const BenchRow &row : aRows) {
        const std::string strHolds = !row.bHolds ? "" : *row.bHolds ? "yes" : "**no**";
        strTable += "| " + row.strFigure + " | " + row.strUnit + " | " + SpreadText(row.panel) + " | "
                    + SpreadText(row.floor) + " | " + RatioText(row) + " | " + row.strGoal + " | " + strHolds
                    + " |\n";
    }
    return strTable;
}
