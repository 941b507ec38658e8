#include "BenchTable.h"
#include "ChildRuns.h"
#include "PanelBench.h"
#include "Stats.h"

#include <QApplication>
#include <QDateTime>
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

namespace {

constexpr int kStartupRuns = 15;
constexpr int kDriveMs = 10'000;
constexpr int kSrqMoves = 200;
constexpr int kIdleMs = 3'000;
constexpr int kRefreshRepetitions = 7;
constexpr int kCountedRefreshes = 2000;
constexpr double kPeriodMs = 50.0;
constexpr int kTangoRepetitions = 7;

void Progress(const std::string &strText)
{
    std::fprintf(stderr, "velk_bench: %s\n", strText.c_str());
}

std::vector<double> Optional(std::optional<double> dValue)
{
    return dValue ? std::vector<double>{*dValue} : std::vector<double>{};
}

std::vector<double> Scaled(const std::vector<double> &aValues, double dFactor)
{
    std::vector<double> aScaled;
    aScaled.reserve(aValues.size());
    for (double dValue : aValues)
        aScaled.push_back(dValue * dFactor);
    return aScaled;
}

std::vector<double> DistancesFromPeriod(const std::vector<double> &aIntervalsMs)
{
    std::vector<double> aDistances;
    aDistances.reserve(aIntervalsMs.size());
    for (double dInterval : aIntervalsMs)
        aDistances.push_back(std::fabs(dInterval - kPeriodMs));
    return aDistances;
}

void AddStartupRows(std::vector<BenchRow> &aRows)
{
    Progress("start-up: velkcontrol-sim, the bare window and the window with a label, " + std::to_string(kStartupRuns)
             + " runs each");
    struct Program
    {
        const char *strPath;
        std::vector<std::string> aArgs;
        const char *strWindow;
        std::vector<double> aMs;
        std::vector<double> aMiB;
    };
    std::array<Program, 3> aPrograms = {{{VELK_BENCH_SIM, {}, "VelkControl", {}, {}},
                                         {VELK_BENCH_BARE, {}, "BareWindow", {}, {}},
                                         {VELK_BENCH_BARE, {"--label"}, "BareWindow", {}, {}}}};
    // The first round only warms the page and font caches.
    for (int i = 0; i <= kStartupRuns; ++i) {
        for (Program &program : aPrograms) {
            const auto run = TimeStartup(program.strPath, program.aArgs, program.strWindow, VELK_BENCH_PLUGINS);
            if (i > 0 && run) {
                program.aMs.push_back(run->dFirstFrameMs);
                program.aMiB.push_back(run->dPeakMiB);
            }
        }
    }
    const auto &[panel, bare, label] = aPrograms;
    aRows.push_back(Row("Start-up to the end of the first frame", "ms", panel.aMs, bare.aMs, RatioAtMost(1.15)));
    aRows.push_back(Row("Peak resident memory of those runs", "MiB", panel.aMiB, bare.aMiB, RatioAtMost(1.15)));
    aRows.push_back(Row("Start-up, against the floor with one label", "ms", panel.aMs, label.aMs));
    aRows.push_back(Row("Peak memory, against the floor with one label", "MiB", panel.aMiB, label.aMiB));
}

void AddRefreshRows(std::vector<BenchRow> &aRows)
{
    Progress("refresh: RefreshDisplay and the four library calls, Google Benchmark");
    const RefreshTimes times = TimeRefreshes(VELK_BENCH_REFRESH, kRefreshRepetitions);
    aRows.push_back(Row("Refresh: time of one", "µs", Scaled(times.aPanelNs, 1e-3), Scaled(times.aFloorNs, 1e-3),
                        RatioAtMost(2.0)));
    Progress("refresh: instructions under callgrind");
    aRows.push_back(Row("Refresh: instructions of one (callgrind)", "instr.",
                        Optional(CountInstructions(VELK_BENCH_REFRESH, "panel", kCountedRefreshes)),
                        Optional(CountInstructions(VELK_BENCH_REFRESH, "floor", kCountedRefreshes)), RatioAtMost(2.0)));
}

void AddCadenceRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("tick cadence, 2 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::array<std::vector<double>, 2> aP50, aP99; // panel, floor
    for (int i = 0; i < iRounds; ++i) {
        const std::array<CadenceRun, 2> aRuns = {PanelCadence(2'000, kDriveMs, false),
                                                 FloorCadence(2'000, kDriveMs, false)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            aP50[k].push_back(Percentile(DistancesFromPeriod(aRuns[k].aIntervalsMs), 0.50));
            aP99[k].push_back(Percentile(DistancesFromPeriod(aRuns[k].aIntervalsMs), 0.99));
        }
    }
    aRows.push_back(Row("Cadence, 2 ms per call: p50 distance of intervals from 50 ms", "ms", aP50[0], aP50[1]));
    aRows.push_back(
        Row("Cadence, 2 ms per call: p99 distance of intervals from 50 ms", "ms", aP99[0], aP99[1], AtMost(1.0)));

    Progress("tick cadence, 30 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::array<std::vector<double>, 2> aInterval, aGap, aMissed, aAfter;
    for (int i = 0; i < iRounds; ++i) {
        const std::array<CadenceRun, 2> aRuns = {PanelCadence(30'000, kDriveMs, true),
                                                 FloorCadence(30'000, kDriveMs, true)};
        for (size_t k = 0; k < aRuns.size(); ++k) {
            aInterval[k].push_back(Percentile(aRuns[k].aIntervalsMs, 0.50));
            aGap[k].push_back(aRuns[k].dLongestEventGapMs);
            aMissed[k].push_back(aRuns[k].iIntervalsWithoutEvents);
            aAfter[k].push_back(aRuns[k].iTicksAfterStop);
        }
    }
    aRows.push_back(Row("Cadence, 30 ms per call: p50 interval between refreshes", "ms", aInterval[0], aInterval[1]));
    aRows.push_back(Row("Cadence, 30 ms per call: longest wait of a posted event", "ms", aGap[0], aGap[1]));
    aRows.push_back(Row("Cadence, 30 ms per call: tick intervals with no posted event handled", "count", aMissed[0],
                        aMissed[1], AtMost(0.0)));
    aRows.push_back(
        Row("Cadence, 30 ms per call: ticks after STOP (pile-up)", "count", aAfter[0], aAfter[1], AtMost(0.0)));
}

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
    aRows.push_back(Row("Idle: refresh timer ticks", "per s", aTicks, {}, AtMost(0.0)));
    aRows.push_back(Row("Idle: timer events of any timer", "per s", aTimers[0], aTimers[1], AtMost(0.0)));
    aRows.push_back(Row("Idle: CPU time", "ms per s", aCpu[0], aCpu[1]));
}

void AddTangoRows(std::vector<BenchRow> &aRows)
{
    Progress("Tango: Position reads of velkcontrol-tango and of a one-attribute server");
    const TangoReadTimes times = TimeTangoReads(VELK_BENCH_TANGO, VELK_BENCH_TANGO_FLOOR, kTangoRepetitions);
    aRows.push_back(Row("Tango: Position read round trip", "µs", times.aAxisUs, times.aFloorUs, RatioAtMost(1.2)));
}

std::string FirstLineOf(const char *strPath, const std::string &strPrefix)
{
    std::ifstream file(strPath);
    for (std::string strLine; std::getline(file, strLine);) {
        if (strLine.rfind(strPrefix, 0) == 0)
            return strLine;
    }
    return "";
}

std::string MachineText()
{
    std::string strCpu = FirstLineOf("/proc/cpuinfo", "model name");
    strCpu = strCpu.find(':') != std::string::npos ? strCpu.substr(strCpu.find(':') + 2)
                                                   : QSysInfo::currentCpuArchitecture().toStdString();
    // Others' work on the machine shows in the timings; the load says how busy it was.
    const std::string strLoad = FirstLineOf("/proc/loadavg", "");
    return std::to_string(QThread::idealThreadCount()) + " cores (" + strCpu + "), load average "
           + strLoad.substr(0, strLoad.find(' ')) + " at the start";
}

const char *kNotes = R"(Medians over repeated runs, with min and max; the ratio is panel median / floor median.
- Start-up: velkcontrol-sim against a bare Qt Widgets program showing one empty window of the panel's
  size, flags, place and title, all on the offscreen platform; the second floor adds one label to that
  window. A Qt generic plugin, loaded into each program alike, takes the time from just before the
  program is spawned to the end of the main window's first frame (from its first paint event to the
  first event that is not a paint of it or its children), and the peak resident memory (VmHWM) then;
  then the program quits.
- Refresh: a tick of the panel's refresh timer (RefreshDisplay) against ibwrt "%A1", ibrd 5,
  ibwrt "?A1", ibrd 256 made directly on the simulated bus; both on the tests' test clock, no latency.
- Cadence: a 10 s continuous drive on the wall clock, each library call taking 2 ms (then 30 ms).
  A refresh is timed when its tick's timer event arrives. The floor is a plain 50 ms precise Qt
  timer making the four calls. At 30 ms an event that posts itself again each time it is handled
  shows how long a posted event (input, a paint) waits, and whether one is handled between any
  two refreshes.
- SRQ: 200 step moves of 10 pulses at 1000 pps with no ramp, which end 10 ms after the controller
  takes the line; from that end to the enabling of btnSetPosition, the last control that
  ControlEnable(True) enables. The floor is a plain loop of event processing, SRQ test and poll.
- Idle: 3 s of the panel with nothing moving, after its start-up, against the bare window.
- Tango: a DeviceProxy on loopback reading Position from the device (source DEV), 2000 reads a
  repetition, against velkcontrol-tango on the simulated controller (a position query and its reply
  on the simulated bus behind each read) and against a server whose one attribute returns a number.
)";

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string strRecord;
    int iRounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strOption = argv[i];
        if (strOption == "--record")
            strRecord = argv[i + 1];
        else if (strOption == "--rounds")
            iRounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string strHeader = "VelkControl benchmarks, "
                                  + QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + ", Qt "
                                  + qVersion() + ", " + std::to_string(iRounds) + " rounds: " + MachineText() + ".\n";

    std::vector<BenchRow> aRows;
    AddStartupRows(aRows);
    AddRefreshRows(aRows);
    AddCadenceRows(aRows, iRounds);
    AddSrqRows(aRows, iRounds);
    AddIdleRows(aRows, iRounds);
    AddTangoRows(aRows);

    const std::string strReport = strHeader + "\n" + TableText(aRows) + "\n" + kNotes;
    std::fputs(strReport.c_str(), stdout);
    if (!strRecord.empty()) {
        std::ofstream record(strRecord);
        record << "# Benchmark results\n\nWritten by `make bench RECORD=1`.\n\n" << strReport;
        Progress("recorded in " + strRecord);
    }
    return 0;
}
