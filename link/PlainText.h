#pragma once

#include <string>
#include <string_view>

// Texts that the diagnostics and messages of every program build the same way.
namespace Velk {

// strText in double quotes, as a message names a value it was given.
std::string Quoted(std::string_view strText);
// strText without the blanks, tabs and line ends before and after it.
std::string_view Trimmed(std::string_view strText);
// A number as a message shows it, to ten significant digits: 2.5, 10000000, 1e+12.
std::string NumberText(double dValue);

} // namespace Velk
