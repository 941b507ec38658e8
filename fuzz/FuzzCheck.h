#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run the way a crash does, so libFuzzer keeps the input.
inline void FuzzCheck(bool bHolds, const char *strWhat)
{
    if (bHolds)
        return;
    std::fprintf(stderr, "property broken: %s\n", strWhat);
    std::abort();
}
