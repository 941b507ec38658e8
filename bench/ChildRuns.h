#pragma once

#include <optional>
#include <string>
#include <vector>

// The figures measured by starting other programs.

struct StartupRun
{
    double dFirstFrameMs = 0.0; // from just before the program was started to the end of its first frame
    double dPeakMiB = 0.0;      // peak resident memory of the program up to then
};

// Starts strProgram with aArgs on the offscreen platform, with the first-paint plugin from
// strPluginDir watching its window strWindowName; nothing when it did not report within 30 s.
std::optional<StartupRun> TimeStartup(const std::string &strProgram, const std::vector<std::string> &aArgs,
                                      const std::string &strWindowName, const std::string &strPluginDir);

struct RefreshTimes
{
    std::vector<double> aPanelNs; // one RefreshDisplay, one value per repetition
    std::vector<double> aFloorNs; // the four library calls
};

// Runs the Google Benchmark program strProgram with iRepetitions repetitions.
RefreshTimes TimeRefreshes(const std::string &strProgram, int iRepetitions);

// Instructions of one refresh, strWhich "panel" or "floor", as callgrind counts them over
// iCount refreshes; nothing when valgrind is missing or failed.
std::optional<double> CountInstructions(const std::string &strProgram, const std::string &strWhich, int iCount);

struct TangoReadTimes
{
    std::vector<double> aAxisUs;  // median Position read of velkcontrol-tango's simulated axis, one per repetition
    std::vector<double> aFloorUs; // the same of the one-attribute floor server
};

// Runs strProgram (velk_bench_tango) against the floor server strFloorServer.
TangoReadTimes TimeTangoReads(const std::string &strProgram, const std::string &strFloorServer, int iRepetitions);
