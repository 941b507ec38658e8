#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Facts of the system GPIB library's set-up that the programs tell an operator about: where
// linux-gpib reads its boards from, what that file names, and the fixes its errors point to.
namespace Velk {

// What IB_CONFIG names when that is there but no regular file, or nothing: linux-gpib's
// configuration scanner ends the whole process on a directory and waits for a writer on a FIFO.
std::optional<std::string> ConfigurationThatIsNoFile();

// What an error number from opening the device node of board iBoardNo (minor iBoardNo, which a
// board named GPIBn is configured with) says about the set-up, with its fix; empty for a number
// that says nothing about it.
std::string DeviceNodeFix(long lErrno, int16_t iBoardNo);

// The configuration file built into the library file strLibraryFile, which it reads when
// IB_CONFIG is not set: the first absolute path ending in /gpib.conf among the file's strings.
// Nothing when the file cannot be read or holds no such path.
std::optional<std::string> BuiltInConfiguration(const std::string &strLibraryFile);

// One interface section of a gpib.conf.
struct ConfiguredInterface
{
    std::string strName;       // its name = "..."; empty when it has none
    std::optional<int> iMinor; // its minor = n
};

// The interface sections of a gpib.conf text, in order; comments are skipped.
std::vector<ConfiguredInterface> ConfiguredInterfaces(std::string_view strText);

} // namespace Velk
