/*
 * Checks the command-line parser by turning each result into one line of text and comparing that
 * with the text a table row expects. Because the text holds every field of a run, a row also
 * checks the defaults of the options it does not give. The parser is called directly, so no
 * program is started and no bus is needed.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Velk::ParsedLine;

// What a parsed line asks for, every field, in one text that a failure shows whole.
std::string Described(const ParsedLine &line)
{
    // Help, version and refusal return here, so the invocation is described only for a line that
    // runs.
    switch (line.eKind) {
    case ParsedLine::Kind::Help:
        return "help";
    case ParsedLine::Kind::Version:
        return "version";
    case ParsedLine::Kind::Refused:
        return "refused: " + line.strError;
    case ParsedLine::Kind::Run:
        break;
    }
    // Indexed by the command's enumerator value, so the names must stand in the order of the
    // enumeration and cover all of it; a value past the end would read outside the array.
    static const char *const aCommands[] = {"probe", "status", "position", "move", "home", "stop", "preset"};
    const Velk::Invocation &run = line.invocation;
    return std::string(aCommands[static_cast<int>(run.eCommand)]) + " board " + std::to_string(run.iBoard) + " address "
           + std::to_string(run.iAddress) + " axis " + std::to_string(run.iAxis) + (run.bSimulated ? " sim" : "")
           + (run.bJson ? " json" : "") + (run.bWait ? " wait" : "") + " steps " + std::to_string(run.lSteps) + " L"
           + std::to_string(run.settings.iInitialSpeed) + " R" + std::to_string(run.settings.iRate) + " F"
           + std::to_string(run.settings.iDrivingSpeed) + " preset " + std::to_string(run.lPosition);
}

// The words after the program's name, and the text they must give. A lone "status" gives board 0,
// address 7, axis 1 and L100 R200 F1000, which are the defaults.
struct LineCase
{
    std::vector<std::string> aArgs;
    std::string strMeaning;
};

class CommandLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(CommandLine, MeansWhatItSays)
{
    // Order counts: "--version" wins although an unknown option follows it, while an unknown
    // option ahead of "--help" is refused.
    EXPECT_EQ(Described(Velk::ParseCommandLine(GetParam().aArgs)), GetParam().strMeaning);
}

// Refusals are the program's test, which also sees that nothing reaches the library.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        LineCase{{"status"}, "status board 0 address 7 axis 1 steps 0 L100 R200 F1000 preset 0"},
        LineCase{{"--board", "2", "probe", "--address=12", "--axis", "2"},
                 "probe board 2 address 12 axis 2 steps 0 L100 R200 F1000 preset 0"},
        LineCase{{"move", "--steps", "-500", "--wait", "--initial", " 50 ", "--rate=0", "--speed", "+16000", "--sim",
                  "--json"},
                 "move board 0 address 7 axis 1 sim json wait steps -500 L50 R0 F16000 preset 0"},
        LineCase{{"move", "--steps=+9999999", "--address", "0", "--board", "15"},
                 "move board 15 address 0 axis 1 steps 9999999 L100 R200 F1000 preset 0"},
        LineCase{{"home", "--wait", "--speed=1"}, "home board 0 address 7 axis 1 wait steps 0 L100 R200 F1 preset 0"},
        LineCase{{"preset", "-9999999"}, "preset board 0 address 7 axis 1 steps 0 L100 R200 F1000 preset -9999999"},
        LineCase{{"--axis", "2", "--", "preset", "-5"},
                 "preset board 0 address 7 axis 2 steps 0 L100 R200 F1000 preset -5"},
        LineCase{{"stop", "--axis=2", "--address", "30"},
                 "stop board 0 address 30 axis 2 steps 0 L100 R200 F1000 preset 0"},
        LineCase{{"status", "--help"}, "help"}, LineCase{{"bogus", "--version", "--also-bogus"}, "version"},
        LineCase{{"--bogus", "--help"}, "refused: unknown option \"--bogus\""}));

} // namespace
