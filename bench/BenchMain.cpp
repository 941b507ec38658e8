/*
 * Measures the panel group by group and sets its samples beside those of a floor, then prints one
 * table with notes; started with --silent-drives, it prints raw latencies instead and ends. The
 * Add functions share nothing but the row vector they append to, so the order of their calls in
 * main is the order of the table. The release group starts this same executable again in the
 * second mode and reads the numbers back from its output. Stdout therefore carries nothing but the
 * report or the numbers, and progress goes to stderr. Groups run one after another, so one group's
 * load does not fall into another's timings.
 */
#include "BenchTable.h"
#include "ChildRuns.h"
#include "PanelBench.h"
#include "Stats.h"
#include "VirtualDisplay.h"

#include <QApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Runs every benchmark, prints one table of the panel's figures beside their floors, and
// with --record FILE writes it there too.
//
//   velk_bench [--record FILE] [--rounds N]
//   velk_bench --silent-drives N --seed S    prints the release latencies of N drives against a
//                                            silent controller, one a line, for the main run

namespace {

// Timed runs of a program on one platform. AddStartupRows makes one round more than this and drops
// the first.
constexpr int kStartupRuns = 15;
// At a 50 ms period a drive of this length holds about 200 intervals, so its p99 rests on the two
// or so worst of them. The progress texts and kNotes spell it as 10 s and must change with it.
constexpr int kDriveMs = 10'000;
constexpr int kSrqMoves = 200;
// Spelt as 3 s in the progress text and in kNotes, which do not follow this constant.
constexpr int kIdleMs = 3'000;
constexpr int kRefreshRepetitions = 7;
// Goes to the counted program as its number of ticks and is also what the total is divided by, so
// the row is per tick.
constexpr int kCountedTicks = 500;
// The period that measured intervals are compared with. It does not set a timer, and the row
// titles spell it as 50 ms.
constexpr double kPeriodMs = 50.0;
constexpr int kTangoRepetitions = 7;
// A call of an instrument that answers: the drives whose release is timed, and the cadence.
constexpr int64_t kNormalCallUs = 2'000;
// With 200 samples a p99 rests on the two or so slowest releases.
constexpr int kNormalDrives = 200;
constexpr int kPlainReleases = 200;
// Each drive against a silent controller waits out read time-outs, asleep: the children that
// make them run side by side.
constexpr int kSilentChildren = 10;
// Ten children of ten drives make 100 silent drives in all when no child fails.
constexpr int kSilentDrivesEach = 10;
// Used for the move-wait rows and again for the panel's side of the velkctl row, so the two stay
// comparable.
constexpr int kWaitMoveMs = 2'000;
constexpr int kVelkctlRuns = 30;
// A step move of 2.2 s at velkctl's default speeds.
constexpr const char *kVelkctlMoveSteps = "2000";

// Writes to stderr because a parent run parses the stdout of its children as numbers, and the main
// run's stdout is the report.
void Progress(const std::string &strText)
{
    std::fprintf(stderr, "velk_bench: %s\n", strText.c_str());
}

// A count that could not be taken becomes an empty list of samples and not a zero: a 0 would count
// as a measured figure and meet any upper bound.
std::vector<double> Optional(std::optional<double> dValue)
{
    return dValue ? std::vector<double>{*dValue} : std::vector<double>{};
}

// Returns a scaled copy in the same order. The refresh rows use 1e-3 to turn nanoseconds into
// microseconds: 2500 ns becomes 2.5 µs.
std::vector<double> Scaled(const std::vector<double> &aValues, double dFactor)
{
    std::vector<double> aScaled;
    aScaled.reserve(aValues.size());
    for (double dValue : aValues)
        aScaled.push_back(dValue * dFactor);
    return aScaled;
}

// Takes absolute distances so that early and late ticks cannot cancel out: with a period of 50 ms,
// intervals of 47 and 53 both give 3, while their mean would look perfect.
std::vector<double> DistancesFromPeriod(const std::vector<double> &aIntervalsMs)
{
    std::vector<double> aDistances;
    aDistances.reserve(aIntervalsMs.size());
    for (double dInterval : aIntervalsMs)
        aDistances.push_back(std::fabs(dInterval - kPeriodMs));
    return aDistances;
}

// Where the rows of each platform come from: offscreen, and the benchmark's own X server.
struct Platform
{
    // Shown in the row titles and the progress texts; it does not select anything.
    std::string strName;
    // Empty means offscreen, which is how DisplayEnvironment reads it.
    std::string strDisplay;
};

// The offscreen platform is in the list in any case. An empty display name means that no X server
// is running, and the table then has fewer rows but the run goes on.
std::vector<Platform> Platforms(const VirtualDisplay &display)
{
    std::vector<Platform> aPlatforms = {{"offscreen", ""}};
    if (display.Name().empty())
        Progress("no X server could be started (Xvfb): the rows under X are left out");
    else
        aPlatforms.push_back({"Xvfb", display.Name()});
    return aPlatforms;
}

// Starts four programs in turn on each platform. The window with a label is the floor of the
// goals, and the empty window is a plain comparison row set against that same label.
void AddStartupRows(std::vector<BenchRow> &aRows, const std::vector<Platform> &aPlatforms)
{
    // The two sample lists are filled together from one run, so they have the same length and
    // index i in both belongs to the same start.
    struct Program
    {
        const char *strName;
        StartupCommand command;
        std::vector<double> aMs;
        std::vector<double> aMiB;
    };
    for (const Platform &platform : aPlatforms) {
        Progress("start-up, " + platform.strName + ": velkcontrol, velkcontrol-sim, the window with a label and the "
                 + "empty window, " + std::to_string(kStartupRuns) + " runs each");
        // The order matters: the code below picks the label at index 2, the empty window at index
        // 3 and the measured programs at 0 and 1. The last text of each command names the window
        // to watch; "BareWindow" is the object name that the bare program gives its window.
        std::array<Program, 4> aPrograms = {{{"velkcontrol", {VELK_BENCH_PROGRAM, {}, "VelkControl"}, {}, {}},
                                             {"velkcontrol-sim", {VELK_BENCH_SIM, {}, "VelkControl"}, {}, {}},
                                             {"label", {VELK_BENCH_BARE, {"--label"}, "BareWindow"}, {}, {}},
                                             {"empty", {VELK_BENCH_BARE, {}, "BareWindow"}, {}, {}}}};
        // All four programs get the same environment, library path included, so a difference
        // between them does not come from how they were started.
        ChildEnvironment aEnvironment = DisplayEnvironment(platform.strDisplay);
        aEnvironment.emplace_back("LD_LIBRARY_PATH", VELK_BENCH_STANDIN);
        // The first round only warms the page and font caches.
        for (int i = 0; i <= kStartupRuns; ++i) {
            // The programs take turns within a round instead of making all their runs in a row, so
            // a slow change in the machine's load falls on all four alike.
            for (Program &program : aPrograms) {
                const auto run = TimeStartup(program.command, VELK_BENCH_PLUGINS, aEnvironment);
                // Round 0 is dropped, and so is a run that reported no first frame. A program may
                // therefore end with fewer than kStartupRuns samples.
                if (i > 0 && run) {
                    program.aMs.push_back(run->dFirstFrameMs);
                    program.aMiB.push_back(run->dPeakMiB);
                }
            }
        }
        const Program &label = aPrograms[2];
        const Program &empty = aPrograms[3];
        for (const Program &program : {aPrograms[0], aPrograms[1]})
            aRows.push_back(
                Row(std::string("Start-up to the end of the first frame, ") + program.strName + ", " + platform.strName,
                    "ms", program.aMs, label.aMs, RatioAtMost(1.15)));
        for (const Program &program : {aPrograms[0], aPrograms[1]})
            aRows.push_back(Row(std::string("Peak resident memory at the first frame, ") + program.strName + ", "
                                    + platform.strName,
                                "MiB", program.aMiB, label.aMiB, RatioAtMost(1.10)));
        // Without a goal argument the row is reported and its verdict stays blank.
        aRows.push_back(
            Row("The empty window's start-up, for comparison, " + platform.strName, "ms", empty.aMs, label.aMs));
        aRows.push_back(
            Row("The empty window's peak memory, for comparison, " + platform.strName, "MiB", empty.aMiB, label.aMiB));
    }
}

// Takes the latencies of three situations: an answering controller, a plain handler as the floor,
// and a silent controller. The first two are finished before the children start, so ten busy
// processes do not disturb them.
void AddReleaseRows(std::vector<BenchRow> &aRows, const std::string &strSelf)
{
    Progress("release to stop line: " + std::to_string(kNormalDrives) + " drives, 2 ms per call, and "
             + std::to_string(kPlainReleases) + " releases to a plain handler");
    // The third argument leaves the controller answering; main passes true there for the silent
    // drives. The fixed seed 1 is also main's default.
    const std::vector<double> aNormal = PanelReleaseLatencies(kNormalCallUs, kNormalDrives, false, 1);
    const std::vector<double> aPlain = FloorReleaseLatencies(kPlainReleases);
    Progress("release to stop line, reads timing out: " + std::to_string(kSilentChildren) + " processes of "
             + std::to_string(kSilentDrivesEach) + " drives");
    // The children get seeds 100 to 109, one each, so no two of them are started with the same
    // arguments.
    std::vector<std::vector<std::string>> aArgLists;
    aArgLists.reserve(kSilentChildren);
    for (int i = 0; i < kSilentChildren; ++i)
        aArgLists.push_back({"--silent-drives", std::to_string(kSilentDrivesEach), "--seed", std::to_string(100 + i)});
    // Blocks until all children have ended. A child that fails adds no numbers, so fewer than 100
    // latencies may come back.
    const std::vector<double> aSilent = NumbersFromChildren(strSelf, aArgLists);
    // The percentiles of the plain releases serve as the floor of both the normal and the silent
    // rows.
    const double dPlain50 = Percentile(aPlain, 0.50);
    const double dPlain99 = Percentile(aPlain, 0.99);
    // Each percentile is passed as a list of one sample, so median, min and max coincide and the
    // table prints a single number without a range. The title gives the number of latencies
    // obtained, not the number asked for.
    aRows.push_back(Row("Release to stop line, 2 ms per call, " + std::to_string(aNormal.size()) + " drives: p50", "ms",
                        {Percentile(aNormal, 0.50)}, {dPlain50}));
    aRows.push_back(
        Row("Release to stop line, 2 ms per call: p99", "ms", {Percentile(aNormal, 0.99)}, {dPlain99}, AtMost(10.0)));
    aRows.push_back(
        Row("Release to stop line, every read timing out, " + std::to_string(aSilent.size()) + " drives: p50", "ms",
            {Percentile(aSilent, 0.50)}, {dPlain50}));
    // With the read time-out of 1 s that the notes give, the limit leaves 300 ms beyond one whole
    // time-out.
    aRows.push_back(Row("Release to stop line, every read timing out: p99", "ms", {Percentile(aSilent, 0.99)},
                        {dPlain99}, AtMost(1300.0)));
}

// CPU time is taken once per platform. The instruction count is taken once in all, because
// CountInstructions sets the offscreen platform itself.
void AddRefreshRows(std::vector<BenchRow> &aRows, const std::vector<Platform> &aPlatforms)
{
    for (const Platform &platform : aPlatforms) {
        Progress("refresh of a moving stage, " + platform.strName + ": a tick and one line edit, Google Benchmark");
        // Panel and floor come from one run of the benchmark program; if that run fails, both
        // lists are empty.
        const RefreshTimes times =
            TimeRefreshes(VELK_BENCH_REFRESH, kRefreshRepetitions, DisplayEnvironment(platform.strDisplay));
        aRows.push_back(Row("Refresh of a moving stage, paint included, " + platform.strName + ": CPU per tick", "µs",
                            Scaled(times.aPanelNs, 1e-3), Scaled(times.aFloorNs, 1e-3), RatioAtMost(1.15)));
    }
    Progress("refresh of a moving stage: instructions under callgrind");
    // Two separate runs of the same program, where "panel" or "floor" selects the function to be
    // counted. A single count has no spread, and a missing one leaves the row without a ratio.
    aRows.push_back(Row("Refresh of a moving stage, paint included, offscreen: instructions per tick (callgrind)",
                        "instr.", Optional(CountInstructions(VELK_BENCH_REFRESH, "panel", kCountedTicks)),
                        Optional(CountInstructions(VELK_BENCH_REFRESH, "floor", kCountedTicks)), RatioAtMost(1.15)));
}

// Index 0 holds the panel and index 1 the floor, as in the other groups that fill pairs of lists.
void AddWaitRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("move wait: " + std::to_string(iRounds) + " step moves of 2 s, and the plain loop's");
    std::array<std::vector<double>, 2> aCpu, aCalls;
    for (int i = 0; i < iRounds; ++i) {
        // A braced list is evaluated from left to right, so the panel's run has ended before the
        // floor's begins, and the two lie close together in time.
        const std::array<WaitLoad, 2> aRuns = {PanelWaitLoad(kWaitMoveMs), FloorWaitLoad(kWaitMoveMs)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            aCpu[k].push_back(aRuns[k].dCpuPercent);
            aCalls[k].push_back(aRuns[k].dCallsPerSecond);
        }
    }
    aRows.push_back(Row("Move wait: CPU", "% of a core", aCpu[0], aCpu[1]));
    aRows.push_back(Row("Move wait: library calls", "per s", aCalls[0], aCalls[1]));
}

// Repeats the same drives with cheap and with slow calls. By the notes a tick makes four calls: at
// 2 ms they take 8 ms of the 50 ms period, at 30 ms they take 120 ms and outlast it, so the second
// half looks at pile-up and starved events instead of precision.
void AddCadenceRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("tick cadence, 2 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::array<std::vector<double>, 2> aP50, aP99; // panel, floor
    for (int i = 0; i < iRounds; ++i) {
        const std::array<CadenceRun, 2> aRuns = {PanelCadence(kNormalCallUs, kDriveMs, false),
                                                 FloorCadence(kNormalCallUs, kDriveMs, false)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            // The percentile is taken within one drive and Row then takes the median over the
            // rounds. Pooling all intervals first would let one disturbed drive decide the p99.
            aP50[k].push_back(Percentile(DistancesFromPeriod(aRuns[k].aIntervalsMs), 0.50));
            aP99[k].push_back(Percentile(DistancesFromPeriod(aRuns[k].aIntervalsMs), 0.99));
        }
    }
    aRows.push_back(Row("Cadence, 2 ms per call: p50 distance of intervals from 50 ms", "ms", aP50[0], aP50[1]));
    // The machine's load moves the absolute figure; the bare timer in the same run carries it too.
    aRows.push_back(
        Row("Cadence, 2 ms per call: p99 distance of intervals from 50 ms", "ms", aP99[0], aP99[1], RatioAtMost(1.5)));

    Progress("tick cadence, 30 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::array<std::vector<double>, 2> aInterval, aGap, aMissed, aAfter;
    for (int i = 0; i < iRounds; ++i) {
        const std::array<CadenceRun, 2> aRuns = {PanelCadence(30'000, kDriveMs, true),
                                                 FloorCadence(30'000, kDriveMs, true)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            // The interval itself and not its distance from 50 ms, since four calls of 30 ms
            // cannot fit into the period.
            aInterval[k].push_back(Percentile(aRuns[k].aIntervalsMs, 0.50));
            aGap[k].push_back(aRuns[k].dLongestEventGapMs);
            aMissed[k].push_back(aRuns[k].iIntervalsWithoutEvents);
            aAfter[k].push_back(aRuns[k].iTicksAfterStop);
        }
    }
    aRows.push_back(Row("Cadence, 30 ms per call: p50 interval between refreshes", "ms", aInterval[0], aInterval[1]));
    aRows.push_back(Row("Cadence, 30 ms per call: longest wait of a posted event", "ms", aGap[0], aGap[1]));
    // The goal is judged on the median of the rounds: counts of 0, 0 and 1 still meet a limit of
    // zero, and the 1 shows as the max.
    aRows.push_back(Row("Cadence, 30 ms per call: tick intervals with no posted event handled", "count", aMissed[0],
                        aMissed[1], AtMost(0.0)));
    aRows.push_back(Row("Cadence, 30 ms per call: ticks after a refresh saw the stage standing (pile-up)", "count",
                        aAfter[0], aAfter[1], AtMost(0.0)));
}

// Each round gives one p50 and one p99 over its own kSrqMoves latencies, and the rows spread over
// the rounds. A pass with three rounds thus makes 600 moves on each side.
void AddSrqRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("service request: " + std::to_string(iRounds) + " x " + std::to_string(kSrqMoves) + " step moves");
    std::array<std::vector<double>, 2> aP50, aP99;
    for (int i = 0; i < iRounds; ++i) {
        const std::array<std::vector<double>, 2> aRuns = {PanelSrqLatencies(kSrqMoves), FloorSrqLatencies(kSrqMoves)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            aP50[k].push_back(Percentile(aRuns[k], 0.50));
            aP99[k].push_back(Percentile(aRuns[k], 0.99));
        }
    }
    aRows.push_back(Row("SRQ to ControlEnable(True): p50", "µs", aP50[0], aP50[1]));
    aRows.push_back(Row("SRQ to ControlEnable(True): p99", "µs", aP99[0], aP99[1], AtMost(500.0)));
}

// Measures the panel and the bare window for the same time in each round. The refresh ticks are
// kept for the panel alone.
void AddIdleRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("idle: " + std::to_string(iRounds) + " x 3 s of the panel and of the bare window");
    std::vector<double> aTicks;
    std::array<std::vector<double>, 2> aTimers, aCpu;
    for (int i = 0; i < iRounds; ++i) {
        const std::array<IdleRun, 2> aRuns = {PanelIdle(kIdleMs), FloorIdle(kIdleMs)};
        aTicks.push_back(aRuns[0].dRefreshTicksPerSecond);
        for (size_t k = 0; k < aRuns.size(); ++k) {
            aTimers[k].push_back(aRuns[k].dTimerEventsPerSecond);
            aCpu[k].push_back(aRuns[k].dCpuMsPerSecond);
        }
    }
    // The floor is left empty on purpose, so the row has no ratio. An AtMost goal needs nothing
    // but the panel's figure and is still judged.
    aRows.push_back(Row("Idle: refresh timer ticks", "per s", aTicks, {}, AtMost(0.0)));
    aRows.push_back(Row("Idle: timer events of any timer", "per s", aTimers[0], aTimers[1], AtMost(0.0)));
    aRows.push_back(Row("Idle: CPU time", "ms per s", aCpu[0], aCpu[1]));
}

// Makes two comparisons with different floors: the whole run of a short command against the bare
// cost of a process, and the CPU share of an awaited move against the panel's own wait.
void AddVelkctlRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("velkctl: " + std::to_string(kVelkctlRuns) + " runs of status --sim and of true, and "
             + std::to_string(iRounds) + " moves awaited with --wait beside the panel's");
    // Looked up on the search path because RunChild starts a program file directly, with no shell
    // that could supply the command.
    const QString strTrue = QStandardPaths::findExecutable(QStringLiteral("true"));
    std::array<std::vector<double>, 2> aStart; // velkctl, true
    // The first round only warms the page cache.
    for (int i = 0; i <= kVelkctlRuns; ++i) {
        const auto velkctl = RunChild(VELK_BENCH_VELKCTL, {"status", "--sim"}, {});
        const auto floor = RunChild(strTrue.toStdString(), {}, {});
        // A round counts when both programs ran and velkctl succeeded, so both lists keep the same
        // length and cover the same rounds.
        if (i > 0 && velkctl && velkctl->iExitStatus == 0 && floor) {
            aStart[0].push_back(velkctl->dWallMs);
            aStart[1].push_back(floor->dWallMs);
        }
    }
    aRows.push_back(Row("velkctl status --sim, start to end, against true", "ms", aStart[0], aStart[1]));

    std::array<std::vector<double>, 2> aCpu; // velkctl, the panel
    for (int i = 0; i < iRounds; ++i) {
        const auto move = RunChild(VELK_BENCH_VELKCTL, {"move", "--steps", kVelkctlMoveSteps, "--wait"},
                                   {{"LD_LIBRARY_PATH", VELK_BENCH_STANDIN}});
        // CPU time as a share of wall time. For a move of 2200 ms the limit of 1 % allows 22 ms of
        // CPU time, process start included.
        if (move && move->iExitStatus == 0)
            aCpu[0].push_back(100.0 * move->dCpuMs / move->dWallMs);
        // Measured again here instead of reusing the figures of AddWaitRows, so both sides of this
        // row are taken in the same rounds.
        aCpu[1].push_back(PanelWaitLoad(kWaitMoveMs).dCpuPercent);
    }
    aRows.push_back(
        Row("velkctl move --wait: CPU, against the panel's move wait", "% of a core", aCpu[0], aCpu[1], AtMost(1.0)));
}

// One helper program times both servers and prints the results in pairs, so the two lists have the
// same length.
void AddTangoRows(std::vector<BenchRow> &aRows)
{
    Progress("Tango: Position reads of velkcontrol-tango and of a one-attribute server");
    const TangoReadTimes times = TimeTangoReads(VELK_BENCH_TANGO, VELK_BENCH_TANGO_FLOOR, kTangoRepetitions);
    aRows.push_back(Row("Tango: Position read round trip", "µs", times.aAxisUs, times.aFloorUs, RatioAtMost(1.2)));
}

// Returns the whole line, prefix included. An empty prefix matches any line and so yields the
// first one; a file that cannot be opened yields an empty text.
std::string FirstLineOf(const char *strPath, const std::string &strPrefix)
{
    std::ifstream file(strPath);
    for (std::string strLine; std::getline(file, strLine);) {
        // Searching backwards from position 0 can match at the start of the line alone, so this is
        // a starts-with test.
        if (strLine.rfind(strPrefix, 0) == 0)
            return strLine;
    }
    return "";
}

// Must be called before the measurements, as main does, because its text says that the load is the
// one at the start.
std::string MachineText()
{
    std::string strCpu = FirstLineOf("/proc/cpuinfo", "model name");
    // Skips the colon and the blank after it. Where the processor file has no such line, the
    // architecture's name stands in.
    strCpu = strCpu.find(':') != std::string::npos ? strCpu.substr(strCpu.find(':') + 2)
                                                   : QSysInfo::currentCpuArchitecture().toStdString();
    // Others' work on the machine shows in the timings; the load says how busy it was.
    const std::string strLoad = FirstLineOf("/proc/loadavg", "");
    // Keeps the first field, the average over one minute: "0.42 0.35 0.30 1/512 4321" gives 0.42.
    return std::to_string(QThread::idealThreadCount()) + " cores (" + strCpu + "), load average "
           + strLoad.substr(0, strLoad.find(' ')) + " at the start";
}

// Fixed text: the run counts, durations and speeds in it are not built from the constants above,
// so a change to one of those has to be repeated here. As a raw string it goes out with its line
// breaks and backticks as they stand.
const char *kNotes = R"(Medians over repeated runs, with min and max; the ratio is panel median / floor median.
- Start-up: velkcontrol, on a stand-in GPIB library that serves board 0 and the controller at address 7
  from the simulated bus, and velkcontrol-sim, against a bare Qt Widgets program showing one window of
  the panel's size, flags, place and title with one label, the panel's first caption where the panel
  has it; the empty window without it is shown for comparison. On the offscreen platform and under an
  X server of the benchmark's own (Xvfb, no window manager). A Qt generic plugin, loaded into each
  program alike, takes the time from just before the program is spawned to the end of the main window's
  first frame (from its first paint event to the first event that is not a paint of it or its
  children), and the peak resident memory (VmHWM) then; then the program quits.
- Release to stop line: continuous drives on the wall clock, each library call taking 2 ms, the
  release posted from another thread at a moment spread evenly over two refresh periods from the first
  tick, as the window system posts it, the pointer's state let go at the same moment. Measured to the
  arrival of the stop line at the controller. With every read timing out (the controller silent from
  the press on, read time-out 1 s) the releases spread over one silent refresh; those drives run in 10
  processes side by side, since each waits out time-outs asleep. The floor is a release posted the same
  way to a plain window, while its event loop idles, until an event filter sees it.
- Refresh of a moving stage: one tick of the refresh timer during a continuous drive, on a clock that
  moves 50 ms a tick so the position box changes every tick, with the event processing that paints it;
  against a window with one line edit shaped like the position box whose text changes once a tick.
  CPU time of the process, Google Benchmark; instructions under callgrind. While a move button is
  held the panel asks the window system at every tick which buttons are down, so that a release
  another window took still stops the stage: under X a round trip to the server, which the floor
  does not make.
- Move wait: a step move of 2 s awaited with no call latency: CPU time over wall time, library calls
  per second. The floor is a plain loop of event processing, SRQ test and poll. The wait's loop
  passes again at once, with no pause, so it takes a core while a move lasts: reported, no goal.
- Cadence: a 10 s continuous drive on the wall clock, each library call taking 2 ms (then 30 ms).
  A refresh is timed when its tick's timer event arrives. The floor is a plain 50 ms precise Qt
  timer making the four calls; the machine's load moves both p99 figures, so the goal is on their
  ratio in the same run. At 30 ms an event that posts itself again each time it is handled
  shows how long a posted event (input, a paint) waits, and whether one is handled between any
  two refreshes. After the release the panel refreshes until the stage stands; a tick after that
  refresh piled up.
- SRQ: 200 step moves of 10 pulses at 1000 pps with no ramp, which end 10 ms after the controller
  takes the line; from that end to the enabling of btnSetPosition, the last control that
  ControlEnable(True) enables. The floor is a plain loop of event processing, SRQ test and poll.
- Idle: 3 s of the panel with nothing moving, after its start-up, against the bare window.
- velkctl: `velkctl status --sim` from just before its start to its end, against `true`, the floor of
  starting a process. A step move of 2000 pulses (2.2 s) awaited with `velkctl move --wait` on the
  stand-in GPIB library: the process's CPU time over its wall time, start-up included, against the
  panel's move wait of 2 s above, which spins.
- Tango: a DeviceProxy on loopback reading Position from the device (source DEV), 2000 reads a
  repetition, against velkcontrol-tango on the simulated controller (a position query and its reply
  on the simulated bus behind each read) and against a server whose one attribute returns a number.
- Every bus logs no calls.
)";

} // namespace

// Reads the options, then either serves as a silent-drive child or runs the groups in turn and
// writes the report.
int main(int argc, char *argv[])
{
    // Has to come before the application object, which chooses its platform when it is built. The
    // panels measured inside this process are thus offscreen, and children inherit the setting
    // unless their own environment replaces it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string strRecord;
    int iRounds = 3;
    int iSilentDrives = 0;
    uint32_t iSeed = 1;
    // Options are read in pairs of name and value. A last option without a value is ignored, and
    // an unknown one is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strOption = argv[i];
        // Text that is no number reads as 0: --rounds then becomes 1, so there is at least one
        // sample, and --silent-drives leaves the full benchmark to run.
        if (strOption == "--record")
            strRecord = argv[i + 1];
        else if (strOption == "--rounds")
            iRounds = std::max(1, std::atoi(argv[i + 1]));
        else if (strOption == "--silent-drives")
            iSilentDrives = std::atoi(argv[i + 1]);
        else if (strOption == "--seed")
            iSeed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    }
    // One of the processes that time releases against a silent controller.
    if (iSilentDrives > 0) {
        // One number a line, in the form that NumbersFromChildren parses. Returning here, ahead of
        // the display below, means that a child starts no X server of its own.
        for (double dMs : PanelReleaseLatencies(kNormalCallUs, iSilentDrives, true, iSeed))
            std::printf("%.3f\n", dMs);
        return 0;
    }

    // Built before any measurement, so that the date and the load describe the machine before the
    // benchmark burdens it.
    const std::string strHeader = "VelkControl benchmarks, "
                                  + QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + ", Qt "
                                  + qVersion() + ", " + std::to_string(iRounds) + " rounds: " + MachineText() + ".\n";
    // Held in main to the end, so that it outlives the start-up and refresh rows that use its
    // display.
    const VirtualDisplay display;
    const std::vector<Platform> aPlatforms = Platforms(display);

    std::vector<BenchRow> aRows;
    AddStartupRows(aRows, aPlatforms);
    // The path of the running executable, which the release group starts again for the silent
    // drives.
    AddReleaseRows(aRows, QCoreApplication::applicationFilePath().toStdString());
    AddRefreshRows(aRows, aPlatforms);
    AddWaitRows(aRows, iRounds);
    AddCadenceRows(aRows, iRounds);
    AddSrqRows(aRows, iRounds);
    AddIdleRows(aRows, iRounds);
    AddVelkctlRows(aRows, iRounds);
    AddTangoRows(aRows);

    const std::string strReport = strHeader + "\n" + TableText(aRows) + "\n" + kNotes;
    std::fputs(strReport.c_str(), stdout);
    // The file is opened after all measurements are done, so a run that breaks off leaves an
    // earlier record untouched.
    if (!strRecord.empty()) {
        std::ofstream record(strRecord);
        record << "# Benchmark results\n\nWritten by `make bench RECORD=1`.\n\n" << strReport;
        Progress("recorded in " + strRecord);
    }
    return 0;
}
