#include "PanelCore.h"
#include "PanelTimer.h"
#include "VelkControl.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

// One tick of the panel's refresh timer during a continuous drive, the paint of what it
// changed included, against its floor: one line edit shaped like the position box whose text
// changes once a tick. Both on the platform the environment names; the CPU time is the
// process's, so that the window system's own thread counts too.
//
//   velk_bench_refresh [Google Benchmark options]   times both
//   velk_bench_refresh --instructions panel|floor N runs N ticks for callgrind, which counts
//                                                   only inside velk_bench_panel_ticks or
//                                                   velk_bench_floor_ticks

namespace {

constexpr int64_t kTickUs = 50'000;
// Slow enough that a continuous drive's pulses last for millions of ticks, fast enough that
// the position changes at every one; far limits, so that none is met.
constexpr int kSpeedPps = 100;
constexpr int64_t kPulsesPerTick = kSpeedPps * kTickUs / 1'000'000;
constexpr int64_t kFarLimit = 100'000'000;

// The panel during a continuous drive on a clock that moves one refresh period per tick.
struct DrivingPanel
{
    DrivingPanel()
    {
        panel.controller.SetLimits(1, -kFarLimit, kFarLimit);
        panel.Find<QLineEdit>(QStringLiteral("txtSpeed"))->setText(QString::number(kSpeedPps));
    }

    // After every other window is shown: the panel stops a drive when it loses the activation.
    void Drive()
    {
        panel.Window().activateWindow();
        QApplication::processEvents();
        panel.Press(0);
        for (int i = 0; i < 3; ++i)
            Tick();
    }

    bool Driving() const
    {
        return panel.RefreshTimer().IsActive()
               && panel.Find<QLineEdit>(QStringLiteral("txtStatus"))->text() == QStringLiteral("In operation");
    }

    void Tick()
    {
        // The tick runs inside the advance; then what the event loop does after it: the paint
        // of what changed.
        panel.clock.Advance(kTickUs);
        QApplication::processEvents();
    }

    PanelCore panel{{.iCallLatencyUs = 0,
                     .eTime = PanelTime::Stepped,
                     .bCallLog = false,
                     .bAskWindowSystem = true,
                     .bEnableChanges = false}};
};

// A window of the panel's size and flags with one line edit where the panel has its
// position box, in the font, alignment and colours the panel gives it.
struct LineEditFloor
{
    explicit LineEditFloor(const QLineEdit &model)
        : window(nullptr, model.window()->windowFlags()), pText(new QLineEdit(&window))
    {
        window.setFixedSize(model.window()->size());
        window.setFont(model.window()->font());
        pText->setGeometry(model.geometry());
        pText->setAlignment(model.alignment());
        pText->setReadOnly(model.isReadOnly());
        pText->setPalette(model.palette());
        window.show();
        QApplication::processEvents();
    }

    void Tick()
    {
        iPosition += kPulsesPerTick;
        pText->setText(QString::number(iPosition));
        QApplication::processEvents();
    }

    QWidget window;
    QLineEdit *pText;
    int64_t iPosition = 0;
};

std::unique_ptr<DrivingPanel> g_pPanel;
std::unique_ptr<LineEditFloor> g_pFloor;

void BM_PanelTick(benchmark::State &state)
{
    for (auto _ : state)
        g_pPanel->Tick();
}
BENCHMARK(BM_PanelTick)->MeasureProcessCPUTime();

void BM_LineEditTick(benchmark::State &state)
{
    for (auto _ : state)
        g_pFloor->Tick();
}
BENCHMARK(BM_LineEditTick)->MeasureProcessCPUTime();

} // namespace

// Plain C names and no inlining or cloning, so that callgrind can be told where to count.
extern "C" [[gnu::noipa]] void velk_bench_panel_ticks(int64_t iCount)
{
    for (int64_t i = 0; i < iCount; ++i)
        g_pPanel->Tick();
}

extern "C" [[gnu::noipa]] void velk_bench_floor_ticks(int64_t iCount)
{
    for (int64_t i = 0; i < iCount; ++i)
        g_pFloor->Tick();
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_pPanel = std::make_unique<DrivingPanel>();
    g_pFloor = std::make_unique<LineEditFloor>(*g_pPanel->panel.Find<QLineEdit>(QStringLiteral("txtPosition")));
    g_pPanel->Drive();
    if (argc == 4 && std::string_view(argv[1]) == "--instructions") {
        const int64_t iCount = std::atoll(argv[3]);
        const bool bPanel = std::string_view(argv[2]) == "panel";
        // A first round outside the counted function warms up what is set up lazily.
        for (int i = 0; i < 100; ++i)
            bPanel ? g_pPanel->Tick() : g_pFloor->Tick();
        bPanel ? velk_bench_panel_ticks(iCount) : velk_bench_floor_ticks(iCount);
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    // Ticks of a panel that stopped driving would paint nothing: such figures are no figures.
    const bool bDrove = g_pPanel->Driving();
    if (!bDrove)
        std::fputs("velk_bench_refresh: the panel was not driving throughout\n", stderr);
    g_pFloor.reset();
    g_pPanel.reset();
    return bDrove ? 0 : 1;
}
