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

void Progress(const std::string &strText)
{
    std::fprintf(stderr, "velk_bench: %s\n", strText.c_str());
}

Spread Single(std::optional<double> dValue)
{
    return dValue ? SpreadOf({*dValue}) : Spread{};
}

std::vector<double> DistancesFromPeriod(const std::vector<double> &aIntervalsMs)
{
    std::vector<double> aDistances;
    for (double dInterval : aIntervalsMs)
        aDistances.push_back(std::fabs(dInterval - kPeriodMs));
    return aDistances;
}

std::optional<bool> RatioAtMost(const Spread &panel, const Spread &floor, double dLimit)
{
    if (!panel.bValid || !floor.bValid || floor.dMedian <= 0.0)
        return std::nullopt;
    return panel.dMedian / floor.dMedian <= dLimit;
}

std::optional<bool> AtMost(const Spread &panel, double dLimit)
{
    if (!panel.bValid)
        return std::nullopt;
    return panel.dMedian <= dLimit;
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
    BenchRow startup{"Start-up to the end of the first frame", "ms", SpreadOf(panel.aMs), SpreadOf(bare.aMs),
                     "ratio ≤ 1.15", {}};
    startup.bHolds = RatioAtMost(startup.panel, startup.floor, 1.15);
    BenchRow memory{"Peak resident memory of those runs", "MiB", SpreadOf(panel.aMiB), SpreadOf(bare.aMiB),
                    "ratio ≤ 1.15", {}};
    memory.bHolds = RatioAtMost(memory.panel, memory.floor, 1.15);
    aRows.push_back(startup);
    aRows.push_back(memory);
    aRows.push_back({"Start-up, floor with one label", "ms", SpreadOf(panel.aMs), SpreadOf(label.aMs), "", {}});
    aRows.push_back({"Peak memory, floor with one label", "MiB", SpreadOf(panel.aMiB), SpreadOf(label.aMiB), "", {}});
}

void AddRefreshRows(std::vector<BenchRow> &aRows)
{
    Progress("refresh: RefreshDisplay and the four library calls, Google Benchmark");
    const RefreshTimes times = TimeRefreshes(VELK_BENCH_REFRESH, kRefreshRepetitions);
    std::vector<double> aPanelUs, aFloorUs;
    for (double dNs : times.aPanelNs)
        aPanelUs.push_back(dNs / 1000.0);
    for (double dNs : times.aFloorNs)
        aFloorUs.push_back(dNs / 1000.0);
    BenchRow time{"Refresh: time of one", "µs", SpreadOf(aPanelUs), SpreadOf(aFloorUs), "ratio ≤ 2", {}};
    time.bHolds = RatioAtMost(time.panel, time.floor, 2.0);

    Progress("refresh: instructions under callgrind");
    BenchRow instructions{"Refresh: instructions of one (callgrind)", "instr.",
                          Single(CountInstructions(VELK_BENCH_REFRESH, "panel", kCountedRefreshes)),
                          Single(CountInstructions(VELK_BENCH_REFRESH, "floor", kCountedRefreshes)), "ratio ≤ 2",
                          {}};
    instructions.bHolds = RatioAtMost(instructions.panel, instructions.floor, 2.0);
    aRows.push_back(time);
    aRows.push_back(instructions);
}

void AddCadenceRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("tick cadence, 2 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::vector<double> aPanelP50, aPanelP99, aFloorP50, aFloorP99;
    for (int i = 0; i < iRounds; ++i) {
        const CadenceRun panel = PanelCadence(2'000, kDriveMs, false);
        const CadenceRun floor = FloorCadence(2'000, kDriveMs, false);
        aPanelP50.push_back(Percentile(DistancesFromPeriod(panel.aIntervalsMs), 0.50));
        aPanelP99.push_back(Percentile(DistancesFromPeriod(panel.aIntervalsMs), 0.99));
        aFloorP50.push_back(Percentile(DistancesFromPeriod(floor.aIntervalsMs), 0.50));
        aFloorP99.push_back(Percentile(DistancesFromPeriod(floor.aIntervalsMs), 0.99));
    }
    aRows.push_back({"Cadence, 2 ms per call: p50 distance of intervals from 50 ms", "ms", SpreadOf(aPanelP50),
                     SpreadOf(aFloorP50), "", {}});
    BenchRow p99{"Cadence, 2 ms per call: p99 distance of intervals from 50 ms", "ms", SpreadOf(aPanelP99),
                 SpreadOf(aFloorP99), "≤ 1 ms", {}};
    p99.bHolds = AtMost(p99.panel, 1.0);
    aRows.push_back(p99);

    Progress("tick cadence, 30 ms per call: " + std::to_string(iRounds) + " drives of 10 s, and the floor's");
    std::vector<double> aPanelInterval, aFloorInterval, aPanelGap, aFloorGap, aPanelMissed, aFloorMissed,
        aPanelAfter, aFloorAfter;
    for (int i = 0; i < iRounds; ++i) {
        const CadenceRun panel = PanelCadence(30'000, kDriveMs, true);
        const CadenceRun floor = FloorCadence(30'000, kDriveMs, true);
        aPanelInterval.push_back(Percentile(panel.aIntervalsMs, 0.50));
        aFloorInterval.push_back(Percentile(floor.aIntervalsMs, 0.50));
        aPanelGap.push_back(panel.dLongestEventGapMs);
        aFloorGap.push_back(floor.dLongestEventGapMs);
        aPanelMissed.push_back(panel.iIntervalsWithoutEvents);
        aFloorMissed.push_back(floor.iIntervalsWithoutEvents);
        aPanelAfter.push_back(panel.iRefreshesAfterStop);
        aFloorAfter.push_back(floor.iRefreshesAfterStop);
    }
    aRows.push_back({"Cadence, 30 ms per call: p50 interval between refreshes", "ms", SpreadOf(aPanelInterval),
                     SpreadOf(aFloorInterval), "", {}});
    aRows.push_back({"Cadence, 30 ms per call: longest time without handling an event", "ms", SpreadOf(aPanelGap),
                     SpreadOf(aFloorGap), "", {}});
    BenchRow missed{"Cadence, 30 ms per call: refresh intervals with no event handled", "count",
                    SpreadOf(aPanelMissed), SpreadOf(aFloorMissed), "0", {}};
    missed.bHolds = AtMost(missed.panel, 0.0);
    BenchRow after{"Cadence, 30 ms per call: refreshes after STOP's own", "count", SpreadOf(aPanelAfter),
                   SpreadOf(aFloorAfter), "0 (no pile-up)", {}};
    after.bHolds = AtMost(after.panel, 0.0);
    aRows.push_back(missed);
    aRows.push_back(after);
}

void AddSrqRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("service request: " + std::to_string(iRounds) + " x " + std::to_string(kSrqMoves) + " step moves");
    std::vector<double> aPanelP50, aPanelP99, aFloorP50, aFloorP99;
    for (int i = 0; i < iRounds; ++i) {
        const std::vector<double> aPanel = PanelSrqLatencies(kSrqMoves);
        const std::vector<double> aFloor = FloorSrqLatencies(kSrqMoves);
        aPanelP50.push_back(Percentile(aPanel, 0.50));
        aPanelP99.push_back(Percentile(aPanel, 0.99));
        aFloorP50.push_back(Percentile(aFloor, 0.50));
        aFloorP99.push_back(Percentile(aFloor, 0.99));
    }
    aRows.push_back({"SRQ to ControlEnable(True): p50", "µs", SpreadOf(aPanelP50), SpreadOf(aFloorP50), "", {}});
    BenchRow p99{"SRQ to ControlEnable(True): p99", "µs", SpreadOf(aPanelP99), SpreadOf(aFloorP99), "≤ 500 µs", {}};
    p99.bHolds = AtMost(p99.panel, 500.0);
    aRows.push_back(p99);
}

void AddIdleRows(std::vector<BenchRow> &aRows, int iRounds)
{
    Progress("idle: " + std::to_string(iRounds) + " x 3 s of the panel and of the bare window");
    std::vector<double> aTicks, aPanelTimers, aFloorTimers, aPanelCpu, aFloorCpu;
    for (int i = 0; i < iRounds; ++i) {
        const IdleRun panel = PanelIdle(kIdleMs);
        const IdleRun floor = FloorIdle(kIdleMs);
        aTicks.push_back(panel.dRefreshTicksPerSecond);
        aPanelTimers.push_back(panel.dTimerEventsPerSecond);
        aFloorTimers.push_back(floor.dTimerEventsPerSecond);
        aPanelCpu.push_back(panel.dCpuMsPerSecond);
        aFloorCpu.push_back(floor.dCpuMsPerSecond);
    }
    BenchRow ticks{"Idle: refresh timer ticks", "per s", SpreadOf(aTicks), {}, "0", {}};
    ticks.bHolds = AtMost(ticks.panel, 0.0);
    BenchRow timers{"Idle: timer events of any timer", "per s", SpreadOf(aPanelTimers), SpreadOf(aFloorTimers), "0",
                    {}};
    timers.bHolds = AtMost(timers.panel, 0.0);
    aRows.push_back(ticks);
    aRows.push_back(timers);
    aRows.push_back({"Idle: CPU time", "ms per s", SpreadOf(aPanelCpu), SpreadOf(aFloorCpu), "", {}});
}

std::string CpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string strLine; std::getline(cpuinfo, strLine);) {
        if (strLine.rfind("model name", 0) == 0 && strLine.find(':') != std::string::npos)
            return strLine.substr(strLine.find(':') + 2);
    }
    return QSysInfo::currentCpuArchitecture().toStdString();
}

const char *kNotes = R"(Medians over repeated runs, with min and max; the ratio is panel median / floor median.
- Start-up: velkcontrol-sim and a bare Qt Widgets program showing one empty window of the panel's size,
  flags, place and title, all on the offscreen platform; the second floor adds one label to that window. A Qt generic plugin, loaded into both alike,
  takes the time from just before the program is spawned to the end of the main window's first frame
  (its first paint event until the first event that is not a paint of it or its children), and the
  peak resident memory (VmHWM) at that moment; then the program quits.
- Refresh: a tick of the panel's refresh timer (RefreshDisplay) against ibwrt "%A1", ibrd 5,
  ibwrt "?A1", ibrd 256 made directly on the simulated bus; both on the tests' test clock, no latency.
- Cadence: a 10 s continuous drive on the wall clock, each library call taking 2 ms (then 30 ms).
  A refresh is timed when its status query reaches the controller. The floor is a plain 50 ms
  precise Qt timer making the four calls. At 30 ms a 5 ms probe timer shows whether events are
  still handled between refreshes.
- SRQ: 200 step moves of 10 pulses at 1000 pps with no ramp, which end 10 ms after the controller
  takes the line; from that end to the enabling of btnSetPosition, the last control that
  ControlEnable(True) enables. The floor is a plain loop of event processing, SRQ test and poll.
- Idle: 3 s of the panel with nothing moving, after its start-up, against the bare window.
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

    std::vector<BenchRow> aRows;
    AddStartupRows(aRows);
    AddRefreshRows(aRows);
    AddCadenceRows(aRows, iRounds);
    AddSrqRows(aRows, iRounds);
    AddIdleRows(aRows, iRounds);

    const std::string strHeader = "VelkControl benchmarks, " + QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()
                                  + ": " + std::to_string(QThread::idealThreadCount()) + " cores (" + CpuModel()
                                  + "), Qt " + qVersion() + ", " + std::to_string(iRounds) + " rounds.\n";
    const std::string strReport = strHeader + "\n" + TableText(aRows) + "\n" + kNotes;
    std::fputs(strReport.c_str(), stdout);
    if (!strRecord.empty()) {
        std::ofstream record(strRecord);
        record << "# Benchmark results\n\nWritten by `make bench RECORD=1`.\n\n" << strReport;
        Progress("recorded in " + strRecord);
    }
    return 0;
}
