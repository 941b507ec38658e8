#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A gpib.conf read as linux-gpib's user library reads it: its words, its grammar (each interface
// section starts with its minor), and the checks after parsing that make its ibfind fail or end the
// program.
namespace Velk {

// The boards linux-gpib has minors for, 0 to 15, and the sections it reads at most.
inline constexpr int kBoardMinors = 16;
inline constexpr int kMaxSections = 63;

// The name of board iBoardNo that ibfind looks for: "GPIB" and the number in decimal (GPIB0).
std::string BoardName(int iBoardNo);

struct ConfigurationSection
{
    bool bInterface = true;
    std::string strName;       // its last name = ..., empty when it has none
    std::optional<int> iMinor; // an interface always has one
    int iLine = 1;             // of its first word
};

// Where linux-gpib stops reading the file, and why, with the fix.
struct ConfigurationFault
{
    int iLine = 1;
    std::string strWhat;
    std::string strFix;
    // linux-gpib ends the program in ibfind instead of failing.
    bool bEndsProgram = false;
};

struct ConfigurationReading
{
    std::vector<ConfigurationSection> aSections; // in order; those up to the fault when there is one
    std::optional<ConfigurationFault> fault;

    // The section ibfind takes for strName: the first one of that name, interface or device.
    const ConfigurationSection *Find(std::string_view strName) const;
};

// strText as linux-gpib parses it; with a fault where it would refuse the file, or where ibfind of
// strBoardName would end the program.
ConfigurationReading ReadConfiguration(std::string_view strText, const std::string &strBoardName);

} // namespace Velk
