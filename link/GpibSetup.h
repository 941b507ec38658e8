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

// Where linux-gpib reads its boards from when IB_CONFIG is not set, for the operator.
inline constexpr const char *kBuiltInPath =
    "its built-in path, usually /etc/gpib.conf, or /usr/local/etc/gpib.conf for a build from source";

// What keeps the library from opening the board of minor iMinor, whose node is strNode, with its
// fix: from the error number the library left after EDVR and from what this process sees of the
// configuration file and the node. Empty when the number says nothing of the set-up.
std::string SetUpFault(long lErrno, const std::string &strNode, int16_t iMinor);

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
