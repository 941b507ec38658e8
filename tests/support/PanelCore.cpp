/*
 * Runs the panel window against a simulated GPIB bus and lets a test operate it and see the
 * results. Calls from the window go through the link, the counting library and any library the
 * setup adds, down to the bus and the tapped device. An application-wide event filter follows the
 * mouse buttons, records and answers message boxes, and passes new windows to waiting actions.
 * Listeners on the test clock start delayed actions and watch for moves that do not end. Both
 * queue their actions, so these run from the event loop and not inside the event or clock step
 * that caused them.
 */
#include "PanelCore.h"

#include "CountedLibrary.h"
#include "PointerButtons.h"
#include "QtPanelTimer.h"
#include "TestPanelTimer.h"
#include "TimedTap.h"
#include "VelkControl.h"
#include "dlgSetPosition.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <cstdio>

// Builds from the bus up to the window, since each layer is handed the one below it. The clock is
// picked once, here: with wall time the panel runs on m_wallClock, and advancing the test clock
// does not move it.
PanelCore::PanelCore(const PanelSetup &setup, FailureFunction fnFailure)
    : m_panelClock(setup.eTime == PanelTime::Wall ? static_cast<Clock &>(m_wallClock) : clock),
      m_fnFailure(std::move(fnFailure)), m_bEnableChanges(setup.bEnableChanges)
{
    bus.SetCallLatency(setup.iCallLatencyUs);
    bus.SetCallLog(setup.bCallLog);
    if (setup.bBoard)
        bus.AddBoard(0);
    const bool bAttached = setup.bBoard && setup.bController;
    // A tap is made even with nothing attached, so Tap() can be called in every setup. The setup's
    // own device is used only when there are both a board and a controller.
    m_pTap = std::make_unique<TimedTap>(
        bAttached && setup.fnDevice ? *setup.fnDevice(controller) : static_cast<SimDevice &>(controller), m_panelClock);
    if (bAttached)
        bus.Attach(0, 7, m_pTap->Device());
    // Installed before the window is built, so its first events are seen too. Until the
    // constructor finishes m_pWindow is null, which the filter has to allow for.
    qApp->installEventFilter(this);
    std::unique_ptr<PanelTimer> pTimer;
    if (setup.eTime == PanelTime::Wall) {
        pTimer = std::make_unique<QtPanelTimer>();
    } else {
        auto pTestTimer = std::make_unique<TestPanelTimer>(clock, setup.eTime == PanelTime::Stepped
                                                                      ? TestPanelTimer::Delivery::AtOnce
                                                                      : TestPanelTimer::Delivery::Posted);
        // The plain pointer is taken before the timer is moved on to the window, and must not be
        // used once the window is gone.
        m_pTestTimer = pTestTimer.get();
        pTimer = std::move(pTestTimer);
    }
    m_pTimer = pTimer.get();
    m_pLibrary =
        std::make_unique<CountedLibrary>(setup.fnLibrary ? setup.fnLibrary(bus) : static_cast<GpibLibrary &>(bus));
    m_pLink = std::make_unique<Velk::GpibLink>(
        *m_pLibrary,
        [this](int iMilliseconds) {
            ++m_iSleeps;
            // The LL factor makes the product 64-bit; in int it would overflow above 2,147,483 ms.
            m_panelClock.SleepMicroseconds(iMilliseconds * 1000LL);
        },
        [this](const std::string &strLine) { aDiagnostics.push_back(strLine); });
    // The window asks for the buttons through this function and gets the harness's own account, so
    // a test decides what appears to be held down.
    m_pWindow = std::make_unique<VelkControl>(*m_pLink, std::move(pTimer), [this, bAsk = setup.bAskWindowSystem] {
        // The program's own query, for what it costs at every tick of a hold.
        if (bAsk)
            SystemPointerButtons();
        return m_pointerButtons.load();
    });
    // Registered on the test clock, so the limit on a move wait is measured in test time.
    m_iWatch = clock.AddListener([this] { WatchWait(); });
    m_pWindow->show();
    m_pWindow->activateWindow();
    Pump();
}

// The listeners and the filter refer to this object and go first, so that closing the window no
// longer reaches them. The window goes before the link it was given.
PanelCore::~PanelCore()
{
    clock.RemoveListener(m_iWatch);
    for (int iListener : m_aAfterListeners)
        clock.RemoveListener(iListener);
    qApp->removeEventFilter(this);
    m_pWindow.reset();
    m_pLink.reset();
}

Clock &PanelCore::PanelClock() const
{
    return m_panelClock;
}

VelkControl &PanelCore::Window() const
{
    return *m_pWindow;
}

QWidget *PanelCore::WindowWidget() const
{
    return m_pWindow.get();
}

PanelTimer &PanelCore::RefreshTimer() const
{
    return *m_pTimer;
}

TestPanelTimer *PanelCore::TestTimer() const
{
    return m_pTestTimer;
}

CountedLibrary &PanelCore::Library() const
{
    return *m_pLibrary;
}

TimedTap &PanelCore::Tap() const
{
    return *m_pTap;
}

int PanelCore::Sleeps() const
{
    return m_iSleeps;
}

QLineEdit *PanelCore::Text(const QString &strName) const
{
    return Find<QLineEdit>(strName);
}

QComboBox *PanelCore::List(const QString &strName) const
{
    return Find<QComboBox>(strName);
}

QPushButton *PanelCore::Button(const QString &strName) const
{
    return Find<QPushButton>(strName);
}

QPushButton *PanelCore::Move(int iIndex) const
{
    return Find<QPushButton>(QStringLiteral("btnMove(%1)").arg(iIndex));
}

QRadioButton *PanelCore::Mode(int iIndex) const
{
    return Find<QRadioButton>(QStringLiteral("optMoveStyle(%1)").arg(iIndex));
}

// QTest sends the event through the application, so eventFilter records the button as held, and
// the window's button query agrees with the press.
void PanelCore::Press(int iMove, Qt::MouseButton button)
{
    QTest::mousePress(Move(iMove), button);
}

void PanelCore::Release(int iMove, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseRelease(Move(iMove), button, {}, pos);
}

// Clears the button from the account before any event is sent. With no receiver the release
// reaches no widget, and the window can learn of it only by asking for the buttons.
void PanelCore::LetGo(Qt::MouseButton button, QWidget *pReceiver)
{
    m_pointerButtons = m_pointerButtons.load() & ~Qt::MouseButtons(button);
    if (pReceiver)
        QTest::mouseRelease(pReceiver, button);
}

Qt::MouseButtons PanelCore::PointerButtons() const
{
    return m_pointerButtons;
}

void PanelCore::SetPointerButtons(Qt::MouseButtons buttons)
{
    m_pointerButtons = buttons;
}

void PanelCore::Click(QAbstractButton *pButton)
{
    QTest::mouseClick(pButton, Qt::LeftButton);
}

// Selects all and deletes before typing, so the new text replaces the old and an empty strText
// leaves the field empty. Going key by key lets the field's own handling see each character.
void PanelCore::Type(QLineEdit *pText, const QString &strText)
{
    pText->setFocus();
    QTest::keyClick(pText, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pText, Qt::Key_Delete);
    for (const QChar ch : strText) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(pText, ch.toLatin1());
            continue;
        }
        // Text beyond ASCII arrives as key events carrying the text, as an input method sends it.
        QTest::sendKeyEvent(QTest::Press, pText, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, pText, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Steps one entry per key, as a user would. The guard stops after 64 keys when the index cannot be
// reached, and the list then stays where it is without a failure being reported.
void PanelCore::Choose(QComboBox *pList, int iIndex)
{
    for (int iGuard = 0; pList->currentIndex() != iIndex && iGuard < 64; ++iGuard)
        QTest::keyClick(pList, pList->currentIndex() < iIndex ? Qt::Key_Down : Qt::Key_Up);
}

void PanelCore::SelectMode(int iIndex)
{
    Click(Mode(iIndex));
}

// Goes one millisecond at a time and pumps after each, so that work queued by one step runs before
// the clock moves on.
void PanelCore::AdvanceMs(int iMilliseconds)
{
    for (int i = 0; i < iMilliseconds; ++i) {
        clock.Advance(1000);
        Pump();
    }
}

// Returns at once when the refresh timer is already stopped; false means it was still active after
// iLimitMs of test time.
bool PanelCore::Settle(int iLimitMs)
{
    for (int i = 0; i < iLimitMs && m_pTimer->IsActive(); ++i)
        AdvanceMs(1);
    return !m_pTimer->IsActive();
}

void PanelCore::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The other window is made once and reused; it has no parent, so activating it takes the
// activation from the panel.
void PanelCore::ActivateAnotherWindow()
{
    if (!m_pOtherWindow) {
        m_pOtherWindow = std::make_unique<QWidget>();
        m_pOtherWindow->setObjectName(QStringLiteral("AnotherWindow"));
    }
    m_pOtherWindow->show();
    m_pOtherWindow->activateWindow();
    Pump();
}

void PanelCore::SetActivationAfterDialogs(bool bGivenBack)
{
    m_bActivationAfterDialogs = bGivenBack;
}

// Sends the close to the native window, as the window system does, so the widget can still refuse
// it; false means it did. The window must have been shown, as there is no native handle before
// that.
bool PanelCore::CloseByTitleBar(QWidget *pWindow)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(pWindow->windowHandle(), &event);
    return event.isAccepted();
}

// Leaves out the lines starting with % or ?, so that polling does not disturb a comparison of
// commands. The bus keeps its full record.
std::vector<std::string> PanelCore::Commands() const
{
    std::vector<std::string> aLines = bus.Writes();
    std::erase_if(aLines,
                  [](const std::string &strLine) { return strLine.starts_with('%') || strLine.starts_with('?'); });
    return aLines;
}

const std::vector<std::string> &PanelCore::EnableChanges() const
{
    return m_aEnableChanges;
}

void PanelCore::ClearEnableChanges()
{
    m_aEnableChanges.clear();
}

// Returns the first rule found broken, or an empty string when the panel is idle.
std::string PanelCore::WhyNotIdle() const
{
    if (m_pWindow->IsMoving())
        return "bMoving set outside a wait";
    // An active timer is accepted only at a 50 ms interval with the status still "In operation",
    // as while a stop settles.
    if (m_pTimer->IsActive()
        && (m_pTimer->Interval() != 50 || Text(QStringLiteral("txtStatus"))->text() != QStringLiteral("In operation")))
        return "timer running while idle, and not settling after a stop";
    for (const char *strName : {"cmbBoardNumber", "cmbAddress", "cmbAxis", "optMoveStyle(0)", "optMoveStyle(1)",
                                "optMoveStyle(2)", "btnMove(0)", "btnMove(1)", "btnSetPosition", "btnClose"})
        if (!Find<QWidget>(strName)->isEnabled())
            return std::string(strName) + " left locked";
    if (Text(QStringLiteral("txtStep"))->isEnabled() != Mode(1)->isChecked())
        return "txtStep enabled state does not follow the mode";
    // Catches descriptors left open or lost. With a board and a device held the panel counts 2, so
    // 3 open on the bus is reported; a descriptor of 0 counts as none.
    const size_t nOpen = bus.OpenDescriptors().size();
    const size_t nHeld = (m_pWindow->Board() != 0 ? 1u : 0u) + (m_pWindow->Device() != 0 ? 1u : 0u);
    if (nOpen != nHeld)
        return std::to_string(nOpen) + " descriptors open on the bus, the panel holds " + std::to_string(nHeld);
    return {};
}

const std::vector<ShownMessage> &PanelCore::Messages() const
{
    return m_aMessages;
}

QStringList PanelCore::MessageTexts() const
{
    QStringList aTexts;
    for (const ShownMessage &message : m_aMessages)
        aTexts << message.strText;
    return aTexts;
}

void PanelCore::ClearMessages()
{
    m_aMessages.clear();
}

// Serves one dlgSetPosition only, and a second call before it appears replaces the action. Set
// this before the step that opens the dialog, since a modal dialog blocks the caller.
void PanelCore::OnNextDialog(std::function<void(QDialog &)> fnAction)
{
    m_fnDialog = std::move(fnAction);
}

// Serves the next top-level window of any kind except the panel itself, message boxes included.
void PanelCore::OnNextWindow(std::function<void(QWidget &)> fnAction)
{
    m_fnWindow = std::move(fnAction);
}

void PanelCore::After(int iAfterMs, std::function<void()> fnAction)
{
    AfterTogether(iAfterMs, {std::move(fnAction)});
}

void PanelCore::AfterTogether(int iAfterMs, std::vector<std::function<void()>> aActions)
{
    // The due time is absolute: at 2,000,000 us a delay of 50 ms gives 2,050,000.
    const int64_t iDue = clock.NowMicroseconds() + iAfterMs * 1000LL;
    // The listener needs its own number to remove itself, but that is known only after AddListener
    // returns, hence the shared value. Zero means not yet registered or already done.
    auto pListener = std::make_shared<int>(0);
    *pListener = clock.AddListener([this, iDue, pListener, aActions = std::move(aActions)] {
        if (clock.NowMicroseconds() < iDue || *pListener == 0)
            return;
        // Removed before the actions are queued, and taken off the list, so they run once and the
        // destructor does not remove the listener again.
        clock.RemoveListener(*pListener);
        std::erase(m_aAfterListeners, *pListener);
        *pListener = 0;
        // All are queued in the same clock step and keep their order.
        for (const std::function<void()> &fnAction : aActions)
            QMetaObject::invokeMethod(this, fnAction, Qt::QueuedConnection);
    });
    m_aAfterListeners.push_back(*pListener);
}

void PanelCore::SetWaitLimitSeconds(int iSeconds)
{
    m_iWaitLimitUs = iSeconds * 1'000'000LL;
}

// Returns false on every path: it only watches, and each event still reaches its receiver.
bool PanelCore::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // The window system's account of the buttons: every press and release, wherever it went.
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so the button would seem released if
    // only presses counted.
    case QEvent::MouseButtonDblClick:
        m_pointerButtons = m_pointerButtons.load() | static_cast<QMouseEvent *>(pEvent)->button();
        return false;
    case QEvent::MouseButtonRelease:
        m_pointerButtons = m_pointerButtons.load() & ~Qt::MouseButtons(static_cast<QMouseEvent *>(pEvent)->button());
        return false;
    default:
        break;
    }
    if (pEvent->type() == QEvent::EnabledChange) {
        if (!m_bEnableChanges)
            return false;
        auto *pWidget = qobject_cast<QWidget *>(pWatched);
        // Records named widgets of the panel window as name and new state, so btnStop being
        // enabled gives "btnStop+". The null check covers events sent while the window is being
        // built.
        if (pWidget && m_pWindow && pWidget->window() == m_pWindow.get() && !pWidget->objectName().isEmpty())
            m_aEnableChanges.push_back(pWidget->objectName().toStdString() + (pWidget->isEnabled() ? "+" : "-"));
        return false;
    }
    if (pEvent->type() == QEvent::Hide) {
        // The offscreen platform leaves no window active when a dialog or message box goes
        // away; a desktop gives the activation back to the window beneath it.
        auto *pDialog = qobject_cast<QDialog *>(pWatched);
        if (m_bActivationAfterDialogs && pDialog && pDialog->isWindow() && pDialog->parentWidget())
            pDialog->parentWidget()->window()->activateWindow();
        return false;
    }
    if (pEvent->type() != QEvent::Show)
        return false;
    auto *pShown = qobject_cast<QWidget *>(pWatched);
    // The exchange takes the action at once, so another window shown before the queue runs does
    // not get it too. The QPointer turns null if the window is destroyed first.
    if (m_fnWindow && pShown && pShown->isWindow() && pShown != m_pWindow.get()) {
        QPointer<QWidget> pGuard(pShown);
        QMetaObject::invokeMethod(
            this,
            [pGuard, fnAction = std::exchange(m_fnWindow, nullptr)] {
                if (pGuard)
                    fnAction(*pGuard);
            },
            Qt::QueuedConnection);
    }
    if (auto *pBox = qobject_cast<QMessageBox *>(pWatched)) {
        // Recorded on showing, before the queued click can close the box.
        m_aMessages.push_back({pBox->windowTitle(), pBox->text(), pBox->icon() != QMessageBox::NoIcon,
                               static_cast<int>(pBox->buttons().size()), pBox->isModal()});
        QPointer<QMessageBox> pGuard(pBox);
        // Queued so that the click comes after the box has finished showing. This follows any
        // OnNextWindow action in the queue, so that action is run first. A box without an Ok
        // button is left open.
        QMetaObject::invokeMethod(
            this,
            [pGuard] {
                if (pGuard && pGuard->button(QMessageBox::Ok))
                    pGuard->button(QMessageBox::Ok)->click();
            },
            Qt::QueuedConnection);
    } else if (auto *pDialog = qobject_cast<dlgSetPosition *>(pWatched); pDialog && m_fnDialog) {
        // Queued so that the action runs inside the dialog's modal loop. The guard is tested again
        // afterwards because the action may have destroyed the dialog.
        QPointer<dlgSetPosition> pGuard(pDialog);
        QMetaObject::invokeMethod(
            this,
            [this, pGuard, fnAction = std::exchange(m_fnDialog, nullptr)] {
                if (pGuard)
                    fnAction(*pGuard);
                // A dialog left open would keep the test in its modal loop for ever.
                if (pGuard && pGuard->isVisible()) {
                    Fail("the dialog action left the dialog open; closed by the harness");
                    pGuard->reject();
                }
            },
            Qt::QueuedConnection);
    }
    return false;
}

// Runs at each step of the test clock and times a wait from the first step that finds the window
// moving; -1 means no wait is being timed. With a limit of 2 s, a wait first seen at 5,000,000 us
// fails at 7,000,000.
void PanelCore::WatchWait()
{
    if (!m_pWindow || !m_pWindow->IsMoving()) {
        m_iWaitStartUs = -1;
        return;
    }
    if (m_iWaitStartUs < 0)
        m_iWaitStartUs = clock.NowMicroseconds();
    if (m_bWatchdogFired || clock.NowMicroseconds() - m_iWaitStartUs < m_iWaitLimitUs)
        return;
    // Set before reporting, so one stuck wait gives one failure and not one at every later step.
    m_bWatchdogFired = true;
    Fail("a move wait did not end within its limit; stopped by the harness");
    // The click on Stop is queued, so the window handles it from its event loop and not inside the
    // clock's step.
    QMetaObject::invokeMethod(
        this, [this] { Button(QStringLiteral("btnStop"))->click(); }, Qt::QueuedConnection);
}

// Without a failure function the text goes to stderr only, and the run continues.
void PanelCore::Fail(const std::string &strWhat) const
{
    if (m_fnFailure)
        m_fnFailure(strWhat);
    else
        std::fprintf(stderr, "%s\n", strWhat.c_str());
}
