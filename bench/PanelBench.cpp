#include "PanelBench.h"

#include "BenchPanel.h"
#include "CommandLines.h"
#include "EventWatch.h"
#include "FloorBus.h"
#include "PanelTimer.h"
#include "Twips.h"
#include "VelkControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>

namespace {

constexpr int kSettleMs = 300; // first paints and start-up are over before anything is measured
constexpr int kRefreshPeriodMs = 50;
constexpr int kAfterStopMs = 500;
// A step of 10 pulses at 1000 pps with no ramp: it ends 10 ms after the controller took the line.
constexpr const char *kStepPulses = "10";
constexpr const char *kStepSpeed = "1000";
constexpr int64_t kStepUs = 10'000;
constexpr uint8_t kRqsBit = 0x40;

void RunEventsFor(int iMs)
{
    QEventLoop loop;
    QTimer::singleShot(iMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

int64_t CpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec
           + usage.ru_stime.tv_usec;
}

// While it runs, it posts itself through the event queue again each time it is handled, as
// input and paints come in, and keeps the longest wait between two of its turns.
struct EventProbe
{
    EventProbe(const Clock &clock, bool bRun) : probeClock(clock), bRunning(bRun)
    {
        if (bRun)
            Post();
    }

    void Post()
    {
        QMetaObject::invokeMethod(
            &context,
            [this] {
                if (!bRunning)
                    return;
                const int64_t iNow = probeClock.NowMicroseconds();
                if (iTurns > 0)
                    iLongestWaitUs = std::max(iLongestWaitUs, iNow - iLastUs);
                iLastUs = iNow;
                ++iTurns;
                Post();
            },
            Qt::QueuedConnection);
    }

    const Clock &probeClock;
    bool bRunning;
    QObject context;
    int64_t iTurns = 0;
    int64_t iLastUs = 0;
    int64_t iLongestWaitUs = 0;
};

// Times the timer events of every QTimer, which in these runs are the refresh timer's ticks,
// as they arrive and before the refresh's bus calls, whose simulated latency has a jitter of
// its own; and how many turns the probe had had by then.
struct TickTimes
{
    TickTimes(const Clock &clock, const EventProbe &probe)
        : watch(nullptr, QEvent::Timer, [this, &clock, &probe](QObject *pReceiver) {
              if (!qobject_cast<QTimer *>(pReceiver))
                  return;
              aTimesUs.push_back(clock.NowMicroseconds());
              aProbeTurns.push_back(probe.iTurns);
          })
    {
    }

    std::vector<int64_t> aTimesUs;
    std::vector<int64_t> aProbeTurns;
    EventWatch watch;
};

// The ticks before iReleaseUs belong to the drive; any after it piled up past the stop.
CadenceRun Analyse(const TickTimes &ticks, int64_t iReleaseUs, const EventProbe &probe)
{
    CadenceRun run;
    size_t nDrive = 0;
    for (int64_t iTime : ticks.aTimesUs) {
        if (iTime < iReleaseUs)
            ++nDrive;
        else
            ++run.iTicksAfterStop;
    }
    for (size_t i = 1; i < nDrive; ++i) {
        run.aIntervalsMs.push_back(static_cast<double>(ticks.aTimesUs[i] - ticks.aTimesUs[i - 1]) / 1000.0);
        if (probe.iTurns > 0 && ticks.aProbeTurns[i] == ticks.aProbeTurns[i - 1])
            ++run.iIntervalsWithoutEvents;
    }
    run.dLongestEventGapMs = static_cast<double>(probe.iLongestWaitUs) / 1000.0;
    return run;
}

QWidget *MakeBareWindow()
{
    auto *pWindow =
        new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                 | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    pWindow->setFixedSize(Twips(6750), Twips(5145));
    pWindow->show();
    return pWindow;
}

IdleRun MeasureIdle(int iMs, PanelTimer *pRefreshTimer)
{
    WallClock clock;
    QEventLoop loop;
    QTimer quitTimer;
    quitTimer.setSingleShot(true);
    QObject::connect(&quitTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    int iTicks = 0;
    if (pRefreshTimer)
        QObject::connect(pRefreshTimer, &PanelTimer::Tick, [&iTicks] { ++iTicks; });
    int iTimerEvents = 0;
    EventWatch watch(nullptr, QEvent::Timer, [&](QObject *pReceiver) {
        if (pReceiver != &quitTimer)
            ++iTimerEvents;
    });
    const int64_t iCpuStart = CpuMicroseconds();
    const int64_t iStart = clock.NowMicroseconds();
    quitTimer.start(iMs);
    loop.exec();
    const double dSeconds = static_cast<double>(clock.NowMicroseconds() - iStart) / 1e6;
    const double dCpuMs = static_cast<double>(CpuMicroseconds() - iCpuStart) / 1000.0;
    return {iTimerEvents / dSeconds, iTicks / dSeconds, dCpuMs / dSeconds};
}

} // namespace

CadenceRun PanelCadence(int64_t iCallLatencyUs, int iDriveMs, bool bProbe)
{
    BenchPanel panel(iCallLatencyUs);
    RunEventsFor(kSettleMs);
    auto *pPlus = panel.Find<QPushButton>(QStringLiteral("btnMove(0)"));
    EventProbe probe(panel.clock, bProbe);
    const TickTimes ticks(panel.clock, probe);
    panel.heldButtons = Qt::LeftButton;
    QTest::mousePress(pPlus, Qt::LeftButton);
    RunEventsFor(iDriveMs);
    probe.bRunning = false;
    const int64_t iReleaseUs = panel.clock.NowMicroseconds();
    panel.heldButtons = Qt::NoButton;
    QTest::mouseRelease(pPlus, Qt::LeftButton);
    RunEventsFor(kAfterStopMs);
    return Analyse(ticks, iReleaseUs, probe);
}

CadenceRun FloorCadence(int64_t iCallLatencyUs, int iDriveMs, bool bProbe)
{
    WallClock clock;
    SimController controller(clock);
    FloorBus floor(clock, controller, iCallLatencyUs);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&floor] { floor.FourCalls(); });
    RunEventsFor(kSettleMs);
    EventProbe probe(clock, bProbe);
    const TickTimes ticks(clock, probe);
    timer.start(kRefreshPeriodMs);
    RunEventsFor(iDriveMs);
    probe.bRunning = false;
    const int64_t iReleaseUs = clock.NowMicroseconds();
    timer.stop();
    floor.FourCalls();
    RunEventsFor(kAfterStopMs);
    return Analyse(ticks, iReleaseUs, probe);
}

std::vector<double> PanelSrqLatencies(int iMoves)
{
    BenchPanel panel(0);
    panel.Find<QRadioButton>(QStringLiteral("optMoveStyle(1)"))->click();
    panel.Find<QLineEdit>(QStringLiteral("txtRate"))->setText(QStringLiteral("0"));
    panel.Find<QLineEdit>(QStringLiteral("txtSpeed"))->setText(QString::fromLatin1(kStepSpeed));
    panel.Find<QLineEdit>(QStringLiteral("txtStep"))->setText(QString::fromLatin1(kStepPulses));
    RunEventsFor(kSettleMs);

    // btnSetPosition is the last control that ControlEnable(True) enables.
    std::vector<int64_t> aEnabledUs;
    auto *pSetPosition = panel.Find<QPushButton>(QStringLiteral("btnSetPosition"));
    EventWatch watch(pSetPosition, QEvent::EnabledChange, [&](QObject *) {
        if (pSetPosition->isEnabled())
            aEnabledUs.push_back(panel.clock.NowMicroseconds());
    });
    panel.tap.Clear();
    for (int i = 0; i < iMoves; ++i) {
        // Back and forth, so the stage stays far from its limits.
        QPushButton *pMove = panel.Find<QPushButton>(QStringLiteral("btnMove(%1)").arg(i % 2));
        QTest::mousePress(pMove, Qt::LeftButton);
        QTest::mouseRelease(pMove, Qt::LeftButton);
        // The bus logs every call, and the wait makes many; the floor clears its log alike.
        panel.bus.ClearCalls();
    }
    const std::vector<int64_t> aStartsUs = panel.tap.TimesOf("A1L");
    std::vector<double> aLatencies;
    for (size_t i = 0; i < std::min(aStartsUs.size(), aEnabledUs.size()); ++i)
        aLatencies.push_back(static_cast<double>(aEnabledUs[i] - (aStartsUs[i] + kStepUs)));
    return aLatencies;
}

std::vector<double> FloorSrqLatencies(int iMoves)
{
    WallClock clock;
    SimController controller(clock);
    TimedTap tap(controller, clock);
    FloorBus floor(clock, tap.Device(), 0);
    RunEventsFor(kSettleMs);
    std::vector<double> aLatencies;
    for (int i = 0; i < iMoves; ++i) {
        floor.Link().GpibSend(
            CommandLines::StepDrive("A1", "100", "0", kStepSpeed, kStepPulses, CommandLines::DirectionCode(i % 2)));
        const int64_t iEndUs = tap.TimesOf("A1L").back() + kStepUs;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const int16_t iSrq = SrqTest(floor.bus, 0);
            if (floor.bus.ibsta() & Gpib::ERR)
                break;
            if (iSrq == 0)
                continue;
            char cPoll = 0;
            floor.bus.ibrsp(floor.Device(), &cPoll);
            if (static_cast<uint8_t>(cPoll) & kRqsBit)
                break;
        }
        aLatencies.push_back(static_cast<double>(clock.NowMicroseconds() - iEndUs));
        floor.bus.ClearCalls();
    }
    return aLatencies;
}

IdleRun PanelIdle(int iMs)
{
    BenchPanel panel(0);
    RunEventsFor(kSettleMs);
    return MeasureIdle(iMs, panel.Find<PanelTimer>(QStringLiteral("Timer1")));
}

IdleRun FloorIdle(int iMs)
{
    const std::unique_ptr<QWidget> pWindow(MakeBareWindow());
    RunEventsFor(kSettleMs);
    return MeasureIdle(iMs, nullptr);
}
