#pragma once

#include "GpibLink.h"
#include "SimBus.h"
#include "SimController.h"
#include "TestClock.h"
#include "WallClock.h"

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CountedLibrary;
class PanelTimer;
class QAbstractButton;
class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TestPanelTimer;
class TimedTap;
class VelkControl;

// Where the panel's time comes from.
enum class PanelTime {
    // The test clock, moved by hand; a refresh tick runs at the next processing of events
    // after its due time, as a real timer's does.
    Test,
    // The test clock; a refresh tick runs at once inside the advance that reaches its due
    // time, with no event of its own, so that a benchmark can time a tick by itself.
    Stepped,
    // The machine's steady clock and the program's own Qt refresh timer.
    Wall,
};

struct PanelSetup
{
    bool bBoard = true;      // board 0 on the bus
    bool bController = true; // the stage controller listening at address 7
    // Gives the device to put at address 7 in the controller's place, such as one wrapping it.
    std::function<SimDevice *(SimController &)> fnDevice = nullptr;
    // What each library call costs on the panel's clock, so that waits move time on.
    int64_t iCallLatencyUs = 100;
    // Gives the library the window calls, such as one standing in front of the bus; the bus itself
    // when not set. Its calls are counted on the way.
    std::function<GpibLibrary &(SimBus &)> fnLibrary = nullptr;
    PanelTime eTime = PanelTime::Test;
    // Whether the bus logs its calls, which Commands() and the bus's own log read.
    bool bCallLog = true;
    // Whether every query of the pointer's buttons also asks the window system, as the program
    // does (under X a round trip to the server), for its cost; the answer is the harness's
    // account all the same, since nothing holds a button on that display.
    bool bAskWindowSystem = false;
    // Whether EnableChanges() is kept; off for a benchmark, whose timed handlers would pay for it.
    bool bEnableChanges = true;
};

// Told what went wrong in a run, as it happens: a move wait past its limit, a dialog left open.
using FailureFunction = std::function<void(const std::string &strWhat)>;

// A message box as the operator saw it; the harness answers every box with OK.
struct ShownMessage
{
    QString strTitle;
    QString strText;
    bool bHasIcon = false;
    int iButtons = 0;
    bool bModal = false;
};

// The real window on the simulated bus and controller, for tests and benchmarks alike: the
// controller behind a tap that times what reaches it, the library calls counted, a test clock
// or the wall clock, and the operator's hands: mouse and keyboard through QTest. Message boxes
// are closed by the harness, and a move wait that runs past its limit on the test clock is
// reported to fnFailure (on standard error when none is given) and stopped with STOP.
class PanelCore : public QObject
{
    Q_OBJECT

public:
    explicit PanelCore(const PanelSetup &setup = {}, FailureFunction fnFailure = nullptr);
    ~PanelCore() override;

    // Moved by hand; the panel runs on it unless the setup asks for the wall clock.
    TestClock clock;

private:
    WallClock m_wallClock;
    // clock, or the wall clock when the setup asks for it; the bus and the controller run on it.
    Clock &m_panelClock;

public:
    SimBus bus{m_panelClock};
    SimController controller{m_panelClock};
    // The diagnostic lines the link wrote, oldest first.
    std::vector<std::string> aDiagnostics;

    Clock &PanelClock() const;
    VelkControl &Window() const;
    PanelTimer &RefreshTimer() const;
    // The refresh timer on the test clock; null with the wall clock.
    TestPanelTimer *TestTimer() const;
    // The library the link calls, counting its calls.
    CountedLibrary &Library() const;
    // What stands on the bus at address 7, in front of the controller or the setup's device.
    TimedTap &Tap() const;
    int Sleeps() const;

    template <class T = QWidget>
    T *Find(const QString &strName) const;
    QLineEdit *Text(const QString &strName) const;
    QComboBox *List(const QString &strName) const;
    QPushButton *Button(const QString &strName) const;
    QPushButton *Move(int iIndex) const;
    QRadioButton *Mode(int iIndex) const;

    // The operator's actions. The buttons pressed and not released, wherever their events
    // went, are what the window system reports when the panel asks for the pointer's state.
    void Press(int iMove, Qt::MouseButton button = Qt::LeftButton);
    void Release(int iMove, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(-1, -1));
    // The operator lets go of the button with the release going to pReceiver (a popup, another
    // window), or to another program when pReceiver is null: the panel gets no release.
    void LetGo(Qt::MouseButton button = Qt::LeftButton, QWidget *pReceiver = nullptr);
    Qt::MouseButtons PointerButtons() const;
    // The window system's account of the buttons, set from any thread, as a hand that lets go
    // while the panel is busy sets it before the release is handled.
    void SetPointerButtons(Qt::MouseButtons buttons);
    void Click(QAbstractButton *pButton);
    void Type(QLineEdit *pText, const QString &strText);
    void Choose(QComboBox *pList, int iIndex);
    void SelectMode(int iIndex);
    // Moves the test clock on in 1 ms steps, processing events after each.
    void AdvanceMs(int iMilliseconds);
    // Moves the clock on until the timer has stopped (the stage has come to rest after a stop),
    // at most iLimitMs; true when it stopped.
    bool Settle(int iLimitMs = 5000);
    void Pump();
    // Another window of the desktop takes the activation from the panel, as a click on it would.
    void ActivateAnotherWindow();
    // Whether the panel gets the activation back when a dialog or message box goes away, as
    // on a desktop (the default); some window managers leave no window active then.
    void SetActivationAfterDialogs(bool bGivenBack);
    // A close request as the title bar's close button sends it; true when the window accepted it.
    static bool CloseByTitleBar(QWidget *pWindow);

    // The lines written since the last ClearCalls, with their CR LF, leaving out the status
    // and position queries of the refreshes.
    std::vector<std::string> Commands() const;
    // Every change of a window control's enabled state since the last ClearEnableChanges, in
    // order: its name and "+" when enabled, "-" when disabled.
    const std::vector<std::string> &EnableChanges() const;
    void ClearEnableChanges();

    // What must hold between operator actions, when no move is awaited and no button is held:
    // bMoving clear, the timer stopped (or refreshing at 50 ms while the status still reads
    // "In operation" after a stop), the locked group unlocked with txtStep following the mode,
    // btnClose enabled, and on the bus exactly the descriptors the panel holds. Empty when it
    // holds, else what does not.
    std::string WhyNotIdle() const;

    const std::vector<ShownMessage> &Messages() const;
    QStringList MessageTexts() const;
    void ClearMessages();
    // Runs once, inside the modal loop, when the next position-setting dialog is shown; the
    // action must leave the dialog hidden or closed.
    void OnNextDialog(std::function<void(QDialog &)> fnAction);
    // Runs once from the event queue when the next window other than the panel is shown (a
    // popup, a menu, a message box, a dialog): inside that window's own event loop if it has
    // one, and ahead of the harness's answer to a message box.
    void OnNextWindow(std::function<void(QWidget &)> fnAction);

    // Runs fnAction from the event queue once the test clock has moved iAfterMs on from now:
    // inside a move wait, it runs in the wait's own event processing, as an operator's
    // action would.
    void After(int iAfterMs, std::function<void()> fnAction);
    // As After, with actions posted together so that one pass of event processing runs them
    // one after the other, as two operator actions handled in the same pass.
    void AfterTogether(int iAfterMs, std::vector<std::function<void()>> aActions);

    // Simulated seconds a move wait may take before the watchdog stops it.
    void SetWaitLimitSeconds(int iSeconds);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    void WatchWait();
    void Fail(const std::string &strWhat) const;

    QWidget *WindowWidget() const;

    FailureFunction m_fnFailure;
    std::unique_ptr<QWidget> m_pOtherWindow;
    bool m_bActivationAfterDialogs = true;
    bool m_bEnableChanges = true;
    std::unique_ptr<TimedTap> m_pTap;
    std::unique_ptr<CountedLibrary> m_pLibrary;
    std::unique_ptr<Velk::GpibLink> m_pLink;
    std::unique_ptr<VelkControl> m_pWindow;
    PanelTimer *m_pTimer = nullptr;
    TestPanelTimer *m_pTestTimer = nullptr;
    int m_iSleeps = 0;
    std::atomic<Qt::MouseButtons> m_pointerButtons{Qt::NoButton};
    std::vector<ShownMessage> m_aMessages;
    std::vector<std::string> m_aEnableChanges;
    std::function<void(QDialog &)> m_fnDialog;
    std::function<void(QWidget &)> m_fnWindow;
    std::vector<int> m_aAfterListeners;
    int m_iWatch = 0;
    int64_t m_iWaitStartUs = -1;
    int64_t m_iWaitLimitUs = 600'000'000;
    bool m_bWatchdogFired = false;
};

template <class T>
T *PanelCore::Find(const QString &strName) const
{
    return WindowWidget()->findChild<T *>(strName);
}
