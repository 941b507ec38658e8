#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Facts of the system GPIB library's set-up that the programs tell an operator about: the
// configuration file linux-gpib reads its boards from, as it reads it, and the board's device
// node, with the fix of what stands in the way.
namespace Velk {

// What stands in the way, and its fix.
struct SetUpFault
{
    std::string strFound;
    std::string strFix;
    // linux-gpib would end the program, or block it, instead of failing: it is not to be asked.
    bool bEndsProgram = false;
};

// The configuration file for board iBoardNo as this process sees it.
struct ConfigurationCheck
{
    // Which file, and why that one: "IB_CONFIG names /x", "/y, the library's built-in path ...".
    std::string strWhere;
    std::optional<SetUpFault> fault;
    // The minor of the board's interface section when nothing is in the way.
    std::optional<int> iMinor;
};

// The file IB_CONFIG names, else strBuiltIn, the library's own path (nothing when it is not known),
// checked as linux-gpib's ibfind of "GPIBn" for board n would read it.
ConfigurationCheck CheckConfiguration(const std::optional<std::string> &strBuiltIn, int16_t iBoardNo);

// What keeps the library from opening strNode, the device node of minor iMinor, as this process's
// own look at it and its own open show; lLibraryErrno is the error number the library left, which
// after a failed open of the node is EBADF whatever the cause. Nothing when the node opens and the
// number tells nothing of the board.
std::optional<SetUpFault> NodeFault(const std::string &strNode, int16_t iMinor, long lLibraryErrno);

// The configuration file built into the library file strLibraryFile, which it reads when
// IB_CONFIG is not set: the first absolute path ending in /gpib.conf among the file's strings.
// Nothing when the file cannot be read or holds no such path.
std::optional<std::string> BuiltInConfiguration(const std::string &strLibraryFile);

} // namespace Velk
