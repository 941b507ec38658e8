/*
 * Both functions sort their own copy of the values, so the caller's order is kept.
 */
#include "Stats.h"

#include <algorithm>
#include <cmath>

Spread SpreadOf(std::vector<double> aValues)
{
    if (aValues.empty())
        return {};
    std::sort(aValues.begin(), aValues.end());
    const size_t n = aValues.size();
    // An even count averages the middle two: 1, 3, 5, 9 gives 4.
    const double dMedian = n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2.0;
    return {dMedian, aValues.front(), aValues.back(), true};
}

double Percentile(std::vector<double> aValues, double dFraction)
{
    if (aValues.empty())
        return 0.0;
    std::sort(aValues.begin(), aValues.end());
    const auto iRank = static_cast<size_t>(std::ceil(dFraction * static_cast<double>(aValues.size())));
    // Fraction 0 gives rank 0, which the clamp raises to 1, the smallest value.
    return aValues[std::clamp<size_t>(iRank, 1, aValues.size()) - 1];
}
