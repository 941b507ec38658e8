#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The figures measured by starting other programs.

// Variables set for a child beyond this process's own environment.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// The platform a child shows its windows on: offscreen with an empty strDisplay, else the X
// server strDisplay names.
ChildEnvironment DisplayEnvironment(const std::string &strDisplay);

struct StartupRun
{
    double dFirstFrameMs = 0.0; // from just before the program was started to the end of its first frame
    double dPeakMiB = 0.0;      // peak resident memory of the program up to then
};

// A program to time: what to start, and the name of the window whose first frame ends the run.
struct StartupCommand
{
    std::string strProgram;
    std::vector<std::string> aArgs;
    std::string strWindowName;
};

// Starts the program with aEnvironment, with the first-paint plugin from strPluginDir watching
// its window; nothing when it did not report within 30 s.
std::optional<StartupRun> TimeStartup(const StartupCommand &command, const std::string &strPluginDir,
                                      const ChildEnvironment &aEnvironment);

struct RefreshTimes
{
    std::vector<double> aPanelNs; // CPU of one refresh tick with its paint, one value per repetition
    std::vector<double> aFloorNs; // one line edit's new text with its paint
};

// Runs the Google Benchmark program strProgram with iRepetitions repetitions in aEnvironment.
RefreshTimes TimeRefreshes(const std::string &strProgram, int iRepetitions, const ChildEnvironment &aEnvironment);

// Instructions of one tick, strWhich "panel" or "floor", as callgrind counts them over iCount
// ticks on the offscreen platform; nothing when valgrind is missing or failed.
std::optional<double> CountInstructions(const std::string &strProgram, const std::string &strWhich, int iCount);

struct TangoReadTimes
{
    std::vector<double> aAxisUs;  // median Position read of velkcontrol-tango's simulated axis, one per repetition
    std::vector<double> aFloorUs; // the same of the one-attribute floor server
};

// Runs strProgram (velk_bench_tango) against the floor server strFloorServer.
TangoReadTimes TimeTangoReads(const std::string &strProgram, const std::string &strFloorServer, int iRepetitions);

struct ChildRun
{
    double dWallMs = 0.0; // from just before the start to the end
    double dCpuMs = 0.0;  // user and system time of the child
    int iExitStatus = -1; // -1 when a signal ended it
};

// Starts strProgram with aArgs and aEnvironment, its output thrown away, and waits for its end;
// nothing when it could not be started.
std::optional<ChildRun> RunChild(const std::string &strProgram, const std::vector<std::string> &aArgs,
                                 const ChildEnvironment &aEnvironment);

// Starts strProgram once for each argument list, all at the same time, and gathers the numbers
// they print, one a line; a child that fails adds none.
std::vector<double> NumbersFromChildren(const std::string &strProgram,
                                        const std::vector<std::vector<std::string>> &aArgLists);
