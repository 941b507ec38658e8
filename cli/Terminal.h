#pragma once

#include <ostream>

namespace Velk {

// Where a command writes: its results, and its errors with the link's diagnostics.
struct Terminal
{
    std::ostream &out;
    std::ostream &err;
};

} // namespace Velk
