#include "PanelBench.h"

#include "CommandLines.h"
#include "CountedLibrary.h"
#include "EventWatch.h"
#include "FloorBus.h"
#include "PanelCore.h"
#include "PanelTimer.h"
#include "PanelWindowFlags.h"
#include "Replies.h"
#include "TimedTap.h"
#include "Twips.h"
#include "VelkControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr int kSettleMs = 300; // first paints and start-up are over before anything is measured
constexpr int kRefreshPeriodMs = 50;
constexpr int kAfterStopMs = 500;
constexpr int kStandingLimitMs = 5'000;
// A hold ends at a random moment of the refresh cycle: from the first tick, one period after
// the press, over two periods; a silent controller's refresh lasts a read time-out, so its
// holds spread over one of those.
constexpr int kHoldFromMs = 50;
constexpr int kHoldSpanMs = 100;
constexpr int kSilentHoldSpanMs = 1'050;
// Beyond any stop the panel could still be waiting for.
constexpr int kReleaseLimitMs = 5'000;
// A step of 10 pulses at 1000 pps with no ramp: it ends 10 ms after the controller took the line.
constexpr const char *kStepPulses = "10";
constexpr const char *kStepSpeed = "1000";
constexpr int64_t kStepUs = 10'000;

void RunEventsFor(int iMs)
{
    QEventLoop loop;
    QTimer::singleShot(iMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs events until fnDone holds, looking every millisecond, for at most iLimitMs.
void RunEventsUntil(const std::function<bool()> &fnDone, int iLimitMs)
{
    const WallClock clock;
    const int64_t iEndUs = clock.NowMicroseconds() + iLimitMs * 1000LL;
    while (!fnDone() && clock.NowMicroseconds() < iEndUs)
        RunEventsFor(1);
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

// When a drive's release came, and when a refresh first found the stage standing after it.
struct DriveEnd
{
    int64_t iReleaseUs = 0;
    int64_t iStandingUs = 0;
};

// The ticks before the release belong to the drive; any after the stage was seen standing
// piled up past the end of the refreshing.
CadenceRun Analyse(const TickTimes &ticks, const DriveEnd &end, const EventProbe &probe)
{
    CadenceRun run;
    size_t nDrive = 0;
    for (int64_t iTime : ticks.aTimesUs) {
        if (iTime < end.iReleaseUs)
            ++nDrive;
        else if (iTime > end.iStandingUs)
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

// Plays the operator's hand from a thread of its own, as the window system does, so that the
// release may come while the panel is busy: at iAtUs on the wall clock the button goes up in
// the window system's account (pPanel's, when given) and a release is posted to pReceiver.
struct LetGo
{
    LetGo(QWidget *pReceiver, PanelCore *pPanel, int64_t iAtUs)
        : pEvent(std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, QPointF(pReceiver->rect().center()),
                                               QPointF(pReceiver->mapToGlobal(pReceiver->rect().center())),
                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier)),
          thread([this, pReceiver, pPanel, iAtUs] {
              std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(iAtUs)));
              iReleasedUs = WallClock().NowMicroseconds();
              if (pPanel)
                  pPanel->SetPointerButtons(Qt::NoButton);
              QCoreApplication::postEvent(pReceiver, pEvent.release());
          })
    {
    }

    // When the release was posted, once it has been.
    int64_t ReleasedUs()
    {
        if (thread.joinable())
            thread.join();
        return iReleasedUs;
    }

    std::unique_ptr<QMouseEvent> pEvent;
    std::atomic<int64_t> iReleasedUs{0};
    std::thread thread;
};

// The wait's bus work with nothing of the panel: events, the board's SRQ test, and a serial
// poll while SRQ is up, until the poll shows the end of the move.
void PlainWait(GpibLibrary &gpib, int16_t iDevice)
{
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const int16_t iSrq = SrqTest(gpib, 0);
        if (gpib.ibsta() & Gpib::ERR)
            return;
        if (iSrq == 0)
            continue;
        char cPoll = 0;
        gpib.ibrsp(iDevice, &cPoll);
        if (static_cast<uint8_t>(cPoll) & Replies::kRqsBit)
            return;
    }
}

// Where a wait began, on the clock and in CPU time, and the library calls made until then.
struct WaitStart
{
    const Clock &clock;
    const CountedLibrary &gpib;
    int64_t iUs = clock.NowMicroseconds();
    int64_t iCpuUs = CpuMicroseconds();
    int64_t iCalls = gpib.Calls();

    WaitLoad LoadSince() const
    {
        const double dSeconds = static_cast<double>(clock.NowMicroseconds() - iUs) / 1e6;
        return {static_cast<double>(CpuMicroseconds() - iCpuUs) / 1e4 / dSeconds,
                static_cast<double>(gpib.Calls() - iCalls) / dSeconds};
    }
};

// The panel as the simulated program runs it: the wall clock and the program's own refresh
// timer, every bus call taking iCallLatencyUs and logging nothing, the window system asked for
// the pointer's buttons as the program asks it; the harness keeps no record of enable changes.
PanelSetup WallSetup(int64_t iCallLatencyUs)
{
    return {.iCallLatencyUs = iCallLatencyUs,
            .eTime = PanelTime::Wall,
            .bCallLog = false,
            .bAskWindowSystem = true,
            .bEnableChanges = false};
}

QWidget *MakeBareWindow()
{
    auto *pWindow = new QWidget(nullptr, kPanelWindowFlags);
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
    PanelCore panel(WallSetup(iCallLatencyUs));
    RunEventsFor(kSettleMs);
    const Clock &clock = panel.PanelClock();
    EventProbe probe(clock, bProbe);
    const TickTimes ticks(clock, probe);
    auto *pStatus = panel.Find<QLineEdit>(QStringLiteral("txtStatus"));
    int64_t iReleaseUs = INT64_MAX;
    int64_t iStandingUs = INT64_MAX;
    QObject::connect(pStatus, &QLineEdit::textChanged, pStatus, [&](const QString &strText) {
        if (clock.NowMicroseconds() >= iReleaseUs && iStandingUs == INT64_MAX
            && strText != QStringLiteral("In operation"))
            iStandingUs = clock.NowMicroseconds();
    });
    panel.Press(0);
    RunEventsFor(iDriveMs);
    probe.bRunning = false;
    iReleaseUs = clock.NowMicroseconds();
    panel.Release(0);
    RunEventsUntil([&panel] { return !panel.RefreshTimer().IsActive(); }, kStandingLimitMs);
    RunEventsFor(kAfterStopMs);
    // Never seen standing: every tick after the release counts.
    return Analyse(ticks, {iReleaseUs, iStandingUs == INT64_MAX ? iReleaseUs : iStandingUs}, probe);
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
    return Analyse(ticks, {iReleaseUs, iReleaseUs}, probe);
}

std::vector<double> PanelReleaseLatencies(int64_t iCallLatencyUs, int iDrives, bool bSilent, uint32_t iSeed)
{
    PanelCore panel(WallSetup(iCallLatencyUs));
    // No ramp: the stage stands at the stop line, so the next drive can start at once.
    panel.Find<QLineEdit>(QStringLiteral("txtRate"))->setText(QStringLiteral("0"));
    RunEventsFor(kSettleMs);
    std::mt19937 random(iSeed);
    std::uniform_int_distribution<int64_t> holdUs(kHoldFromMs * 1000LL,
                                                  (kHoldFromMs + (bSilent ? kSilentHoldSpanMs : kHoldSpanMs)) * 1000LL);
    const Clock &clock = panel.PanelClock();
    std::vector<double> aLatencies;
    for (int i = 0; i < iDrives; ++i) {
        // Back and forth, so the stage stays far from its limits.
        panel.Press(i % 2);
        const int64_t iPressUs = clock.NowMicroseconds();
        panel.controller.SetSilent(bSilent);
        QEventLoop loop;
        int64_t iStopUs = -1;
        panel.Tap().OnArrival([&](std::string_view strBytes) {
            if (iStopUs < 0 && strBytes.starts_with(CommandLines::Stop())) {
                iStopUs = clock.NowMicroseconds();
                // Answering again, the controller spares the next drive a time-out of its own.
                panel.controller.SetSilent(false);
                loop.quit();
            }
        });
        LetGo letGo(panel.Move(i % 2), &panel, iPressUs + holdUs(random));
        QTimer::singleShot(kReleaseLimitMs + kSilentHoldSpanMs, &loop, &QEventLoop::quit);
        loop.exec();
        const int64_t iReleasedUs = letGo.ReleasedUs();
        panel.Tap().OnArrival(nullptr);
        panel.controller.SetSilent(false);
        // A stop that never came counts as the longest wait there is.
        aLatencies.push_back(iStopUs < 0 ? kReleaseLimitMs : static_cast<double>(iStopUs - iReleasedUs) / 1000.0);
        RunEventsUntil(
            [&panel] {
                return !panel.RefreshTimer().IsActive() && panel.controller.Axis(1).eState == AxisState::Stopped;
            },
            kStandingLimitMs);
    }
    return aLatencies;
}

std::vector<double> FloorReleaseLatencies(int iReleases)
{
    const std::unique_ptr<QWidget> pWindow(MakeBareWindow());
    RunEventsFor(kSettleMs);
    std::mt19937 random(1);
    std::uniform_int_distribution<int64_t> pauseUs(1'000, 20'000);
    std::vector<double> aLatencies;
    for (int i = 0; i < iReleases; ++i) {
        QEventLoop loop;
        int64_t iSeenUs = -1;
        const EventWatch watch(pWindow.get(), QEvent::MouseButtonRelease, [&](QObject *) {
            iSeenUs = WallClock().NowMicroseconds();
            loop.quit();
        });
        LetGo letGo(pWindow.get(), nullptr, WallClock().NowMicroseconds() + pauseUs(random));
        QTimer::singleShot(kReleaseLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
        const int64_t iReleasedUs = letGo.ReleasedUs();
        aLatencies.push_back(iSeenUs < 0 ? kReleaseLimitMs : static_cast<double>(iSeenUs - iReleasedUs) / 1000.0);
    }
    return aLatencies;
}

WaitLoad PanelWaitLoad(int iMoveMs)
{
    PanelCore panel(WallSetup(0));
    panel.Find<QRadioButton>(QStringLiteral("optMoveStyle(1)"))->click();
    panel.Find<QLineEdit>(QStringLiteral("txtRate"))->setText(QStringLiteral("0"));
    panel.Find<QLineEdit>(QStringLiteral("txtSpeed"))->setText(QString::fromLatin1(kStepSpeed));
    // At 1000 pps a pulse takes a millisecond.
    panel.Find<QLineEdit>(QStringLiteral("txtStep"))->setText(QString::number(iMoveMs));
    RunEventsFor(kSettleMs);
    panel.Press(0);
    const WaitStart start{panel.PanelClock(), panel.Library()};
    // The release starts the move and returns when the wait has seen its end.
    panel.Release(0);
    return start.LoadSince();
}

WaitLoad FloorWaitLoad(int iMoveMs)
{
    WallClock clock;
    SimController controller(clock);
    FloorBus floor(clock, controller, 0);
    CountedLibrary gpib(floor.bus);
    RunEventsFor(kSettleMs);
    const WaitStart start{clock, gpib};
    floor.Link().GpibSend(
        CommandLines::StepDrive("A1", "100", "0", kStepSpeed, std::to_string(iMoveMs), CommandLines::DirectionCode(0)));
    PlainWait(gpib, floor.Device());
    return start.LoadSince();
}

std::vector<double> PanelSrqLatencies(int iMoves)
{
    PanelCore panel(WallSetup(0));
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
            aEnabledUs.push_back(panel.PanelClock().NowMicroseconds());
    });
    panel.Tap().Clear();
    for (int i = 0; i < iMoves; ++i) {
        // Back and forth, so the stage stays far from its limits.
        panel.Press(i % 2);
        panel.Release(i % 2);
    }
    const std::vector<int64_t> aStartsUs = panel.Tap().TimesOf("A1L");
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
        PlainWait(floor.bus, floor.Device());
        aLatencies.push_back(static_cast<double>(clock.NowMicroseconds() - iEndUs));
    }
    return aLatencies;
}

IdleRun PanelIdle(int iMs)
{
    PanelCore panel(WallSetup(0));
    RunEventsFor(kSettleMs);
    return MeasureIdle(iMs, &panel.RefreshTimer());
}

IdleRun FloorIdle(int iMs)
{
    const std::unique_ptr<QWidget> pWindow(MakeBareWindow());
    RunEventsFor(kSettleMs);
    return MeasureIdle(iMs, nullptr);
}
