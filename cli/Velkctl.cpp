#include "Velkctl.h"

#include "DriveFields.h"
#include "Probe.h"
#include "StageCommands.h"
#include "StageLink.h"

#include <cstring>
#include <string>
#include <utility>

namespace Velk {

int RunCommand(const Invocation &invocation, GpibLibrary &gpib, const GpibSystemLibrary *pSystem, Clock &clock,
               const ProcessHooks &hooks, const Terminal &terminal)
{
    // Probe is given the output stream alone, so it has no error stream to report to, unlike the
    // commands below.
    if (invocation.eCommand == Command::Probe)
        return Probe(gpib, pSystem, clock, hooks, terminal.out).Run(invocation);
    // Run makes the choice among the remaining commands; a new Command value lands here unless it
    // is caught above.
    return StageCommands(gpib, clock, hooks, terminal).Run(invocation);
}

std::string VersionText()
{
    // The pieces are joined as adjacent literals at compile time, so VELK_VERSION has to expand to
    // a quoted string.
    return "velkctl (VelkControl) " VELK_VERSION "\n";
}

namespace {

std::string Range(int64_t lLow, int64_t lHigh)
{
    return std::to_string(lLow) + " to " + std::to_string(lHigh);
}

// The help with its numbers, each from where it is kept, in the place of its name in braces.
std::string Filled(std::string strText)
{
    const FieldRule &initial = RuleOf(DriveField::InitialSpeed);
    const FieldRule &rate = RuleOf(DriveField::Rate);
    const FieldRule &speed = RuleOf(DriveField::DrivingSpeed);
    const int32_t lMaxStep = RuleOf(DriveField::Amount).lHigh;
    const std::pair<const char *, std::string> aNumbers[] = {
        {"{Boards}", Range(0, StageIdentity::kLastBoard)},
        {"{Addresses}", Range(0, StageIdentity::kLastAddress)},
        {"{Address}", std::to_string(StageIdentity::kDefaultAddress)},
        {"{Initial}", Range(initial.lLow, initial.lHigh)},
        {"{InitialDefault}", std::to_string(kDefaultInitialSpeed)},
        {"{Rate}", Range(rate.lLow, rate.lHigh)},
        {"{RateDefault}", std::to_string(kDefaultRate)},
        {"{Speed}", Range(speed.lLow, speed.lHigh)},
        {"{SpeedDefault}", std::to_string(kDefaultDrivingSpeed)},
        {"{Steps}", Range(-lMaxStep, lMaxStep)},
        {"{Positions}", Range(kPositionLow, kPositionHigh)},
    };
    for (const auto &[strName, strValue] : aNumbers)
        for (size_t i = strText.find(strName); i != std::string::npos; i = strText.find(strName, i))
            strText.replace(i, std::strlen(strName), strValue);
    return strText;
}

// The options every command takes.
constexpr const char *kCommonOptions = R"(      --board N     GPIB board number, {Boards} (default 0)
      --address A   the controller's primary address, {Addresses} (default {Address})
      --axis 1|2    the axis (default 1)
      --sim         the simulated controller, at address {Address} of board 0, in this
                    process: every run starts it anew, standing at 0
)";

constexpr const char *kDriveOptions = R"(      --initial L   initial speed, {Initial} pps (default {InitialDefault})
      --rate R      acceleration rate, {Rate} ms per 1000 pps (default {RateDefault})
      --speed F     driving speed, {Speed} pps (default {SpeedDefault})
      --wait        return when the controller's service request says the move
                    ended, then print the stage as status does; a signal sends
                    the stop line first, prints where the stage came to rest and
                    exits with 128 and the signal
      --json        with --wait: one JSON object, also for an error
)";

std::string CommandText(Command eCommand)
{
    switch (eCommand) {
    case Command::Probe:
        return std::string(R"(Usage: velkctl probe [OPTION]...
Walk the set-up step by step: the GPIB library, its configuration file, the
board, the device, a listener at the address, a status reply, a position reply.
One line a step, and the fix for the first that fails; sends nothing but a
status and a position query. Exit status: 0, or 3 to 9 for the step that failed.

)") + kCommonOptions;
    case Command::Status:
        return std::string(R"(Usage: velkctl status [OPTION]...
Print the axis's status, its limit switches and its position.

      --json        one JSON object, also for an error
)") + kCommonOptions;
    case Command::Position:
        return std::string(R"(Usage: velkctl position [OPTION]...
Print the axis's position counter.

      --json        one JSON object, also for an error
)") + kCommonOptions;
    case Command::Move:
        return std::string(R"(Usage: velkctl move --steps N [OPTION]...
Move the axis by N pulses, minus for CCW ({Steps}). Without --wait
it returns once the line is sent, and the stage runs on: stop it with
velkctl stop.

)") + kDriveOptions
               + kCommonOptions;
    case Command::Home:
        return std::string(R"(Usage: velkctl home [OPTION]...
Return the axis to its origin. Without --wait it returns once the line is sent,
and the stage runs on: stop it with velkctl stop.

)") + kDriveOptions
               + kCommonOptions;
    case Command::Stop:
        return std::string(R"(Usage: velkctl stop [OPTION]...
Send the stop line, which halts both axes.

)") + kCommonOptions;
    case Command::Preset:
        return std::string(R"(Usage: velkctl preset [OPTION]... [--] N
Preset the axis's position counter to N ({Positions}), read it back and
print it.

)") + kCommonOptions;
    }
    return {};
}

} // namespace

std::string HelpText(std::optional<Command> eCommand)
{
    if (eCommand)
        return Filled(CommandText(*eCommand));
    return Filled(R"(Usage: velkctl [OPTION]... COMMAND [ARGUMENT]
The two-axis stepping-motor stage controller on GPIB, from a shell.

Commands:
  probe             walk the set-up step by step, from the GPIB library to a
                    position reply; one line a step, and the fix for the first
                    that fails; sends nothing but a status and a position query
  status            the axis's status, limit switches and position
  position          the axis's position counter
  move --steps N    move the axis by N pulses, minus for CCW ({Steps})
  home              return the axis to its origin
  stop              send the stop line, which halts both axes
  preset N          preset the axis's position counter to N ({Positions}),
                    read it back and print it

Options, anywhere on the line:
      --board N     GPIB board number, {Boards} (default 0)
      --address A   the controller's primary address, {Addresses} (default {Address})
      --axis 1|2    the axis (default 1)
      --initial L   move, home: initial speed, {Initial} pps (default {InitialDefault})
      --rate R      move, home: acceleration rate, {Rate} ms per 1000 pps
                    (default {RateDefault})
      --speed F     move, home: driving speed, {Speed} pps (default {SpeedDefault})
      --wait        move, home: return when the controller's service request
                    says the move ended, then print the stage as status does
      --json        status, position, move and home with --wait: one JSON object,
                    also for an error
      --sim         the simulated controller, at address {Address} of board 0, in this
                    process: every run starts it anew, standing at 0
  -h, --help        this text; with a command, that command's help
  -V, --version     the version
  --                ends the options: velkctl preset -- -500

Without --wait, move and home return once the line is sent and the stage runs
on to its target with nobody waiting: stop it with velkctl stop. During --wait,
Ctrl+C (SIGINT), SIGTERM and SIGHUP send the stop line first, print where the
stage came to rest and exit with 128 and the signal (130, 143, 129); Ctrl+Z
sends it and then suspends velkctl, which after fg prints where the stage came
to rest and exits with 148.

Exit status: 0 done; 1 the link, an exchange or the wait failed, the controller
refused, the move ended on a limit switch, or the output could not be written;
2 a command line refused, nothing sent; probe: 3 library, 4 configuration,
5 board, 6 device, 7 listener, 8 status reply, 9 position reply; 128 + N ended
by signal N.
)");
}

} // namespace Velk
