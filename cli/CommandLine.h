#pragma once

#include "DriveFields.h"
#include "StageLink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Velk {

enum class Command { Probe, Status, Position, Move, Home, Stop, Preset };

// What a command line asks for, every number checked against its range.
struct Invocation
{
    Command eCommand = Command::Status;
    int16_t iBoard = 0;
    int16_t iAddress = StageIdentity::kDefaultAddress;
    int iAxis = 1;
    bool bSimulated = false;
    bool bJson = false;
    bool bWait = false;
    int64_t lSteps = 0; // move: pulses, the sign giving the direction
    DriveSettings settings;
    int32_t lPosition = 0; // preset
};

struct ParsedLine
{
    enum class Kind { Run, Help, Version, Refused };
    Kind eKind = Kind::Refused;
    Invocation invocation;
    std::string strError; // why it was refused, one line
    // Help: the command the line names, whose help it asks for; nothing for the whole help.
    std::optional<Command> eHelpFor;
};

// aArgs without the program's name. GNU conventions: long options anywhere, as "--name value" or
// "--name=value", "--" ending them, -h and -V for --help and --version; a word that starts with "-"
// and a digit is a number. The
// checks of the drive's settings are the panel's, in its order and with its messages.
ParsedLine ParseCommandLine(const std::vector<std::string> &aArgs);

} // namespace Velk
