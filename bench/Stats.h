#pragma once

#include <vector>

// The median of repeated runs with the lowest and the highest.
struct Spread
{
    double dMedian = 0.0;
    double dMin = 0.0;
    double dMax = 0.0;
    bool bValid = false; // false when there were no runs
};

Spread SpreadOf(std::vector<double> aValues);
// The nearest-rank percentile, dFraction from 0 to 1; 0 for no values.
double Percentile(std::vector<double> aValues, double dFraction);
