#pragma once

#include "CommandLine.h"
#include "SignalActions.h"
#include "Terminal.h"

#include <optional>
#include <string>

class Clock;
class GpibLibrary;
class GpibSystemLibrary;

namespace Velk {

// The command of a checked command line, on gpib; pSystem is the system library that gpib is,
// for probe, and nothing on the simulated bus. The exit status.
int RunCommand(const Invocation &invocation, GpibLibrary &gpib, const GpibSystemLibrary *pSystem, Clock &clock,
               const ProcessHooks &hooks, const Terminal &terminal);

// What --help prints: the whole help, or that of the command the line names.
std::string HelpText(std::optional<Command> eCommand = std::nullopt);
// What --version prints.
std::string VersionText();

} // namespace Velk
