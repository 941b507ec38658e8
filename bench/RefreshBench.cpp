#include "FloorBus.h"
#include "PanelHarness.h"
#include "TestPanelTimer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// One RefreshDisplay of the panel against its floor, the four library calls of a refresh made
// directly on the simulated bus; both with no bus latency, on the tests' test clock.
//
//   velk_bench_refresh [Google Benchmark options]   times both
//   velk_bench_refresh --instructions panel|floor N runs N of one for callgrind, which counts
//                                                   only inside velk_bench_panel_refreshes or
//                                                   velk_bench_floor_refreshes

// The bus logs every call; clearing the log now and then keeps it small, in both loops alike.
constexpr int64_t kClearEvery = 1024;

// The four calls on a bus of their own, as the panel's harness has it: the test clock, no latency.
struct FloorSetup
{
    TestClock clock;
    SimController controller{clock};
    FloorBus floor{clock, controller, 0};
};

namespace {

PanelSetup NoLatency()
{
    PanelSetup setup;
    setup.iCallLatencyUs = 0;
    return setup;
}

// A tick of the panel's refresh timer runs RefreshDisplay.
void PanelRefresh(PanelHarness &panel)
{
    emit panel.Timer().Tick();
}

void BM_RefreshDisplay(benchmark::State &state)
{
    PanelHarness panel(NoLatency());
    int64_t iDone = 0;
    for (auto _ : state) {
        PanelRefresh(panel);
        if (++iDone % kClearEvery == 0)
            panel.bus.ClearCalls();
    }
}
BENCHMARK(BM_RefreshDisplay);

void BM_FourCalls(benchmark::State &state)
{
    FloorSetup setup;
    int64_t iDone = 0;
    for (auto _ : state) {
        setup.floor.FourCalls();
        if (++iDone % kClearEvery == 0)
            setup.floor.bus.ClearCalls();
    }
}
BENCHMARK(BM_FourCalls);

} // namespace

// Plain C names and no inlining or cloning, so that callgrind can be told where to count.
extern "C" [[gnu::noipa]] void velk_bench_panel_refreshes(PanelHarness &panel, int64_t iCount)
{
    for (int64_t i = 1; i <= iCount; ++i) {
        PanelRefresh(panel);
        if (i % kClearEvery == 0)
            panel.bus.ClearCalls();
    }
}

extern "C" [[gnu::noipa]] void velk_bench_floor_refreshes(FloorBus &floor, int64_t iCount)
{
    for (int64_t i = 1; i <= iCount; ++i) {
        floor.FourCalls();
        if (i % kClearEvery == 0)
            floor.bus.ClearCalls();
    }
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "--instructions") {
        const int64_t iCount = std::atoll(argv[3]);
        // A first round outside the counted function warms up what is set up lazily.
        if (std::string_view(argv[2]) == "panel") {
            PanelHarness panel(NoLatency());
            for (int i = 0; i < 100; ++i)
                PanelRefresh(panel);
            velk_bench_panel_refreshes(panel, iCount);
        } else {
            FloorSetup setup;
            for (int i = 0; i < 100; ++i)
                setup.floor.FourCalls();
            velk_bench_floor_refreshes(setup.floor, iCount);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
