#include "PanelHarness.h"

#include "TestPanelTimer.h"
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

#include <gtest/gtest.h>

PanelHarness::PanelHarness(const PanelSetup &setup)
{
    bus.SetCallLatency(setup.iCallLatencyUs);
    if (setup.bBoard)
        bus.AddBoard(0);
    if (setup.bBoard && setup.bController)
        bus.Attach(0, 7, setup.fnDevice ? *setup.fnDevice(controller) : static_cast<SimDevice &>(controller));
    qApp->installEventFilter(this);
    auto pTimer = std::make_unique<TestPanelTimer>(clock);
    m_pTimer = pTimer.get();
    m_pLink = std::make_unique<Velk::GpibLink>(
        setup.fnLibrary ? setup.fnLibrary(bus) : static_cast<GpibLibrary &>(bus),
        [this](int iMilliseconds) {
            ++m_iSleeps;
            clock.SleepMicroseconds(iMilliseconds * 1000LL);
        },
        [this](const std::string &strLine) { aDiagnostics.push_back(strLine); });
    m_pWindow = std::make_unique<VelkControl>(*m_pLink, std::move(pTimer), [this] { return m_pointerButtons; });
    m_iWatch = clock.AddListener([this] { WatchWait(); });
    m_pWindow->show();
    m_pWindow->activateWindow();
    Pump();
}

PanelHarness::~PanelHarness()
{
    clock.RemoveListener(m_iWatch);
    for (int iListener : m_aAfterListeners)
        clock.RemoveListener(iListener);
    qApp->removeEventFilter(this);
    m_pWindow.reset();
    m_pLink.reset();
}

VelkControl &PanelHarness::Window() const
{
    return *m_pWindow;
}

QWidget *PanelHarness::WindowWidget() const
{
    return m_pWindow.get();
}

TestPanelTimer &PanelHarness::Timer() const
{
    return *m_pTimer;
}

int PanelHarness::Sleeps() const
{
    return m_iSleeps;
}

QLineEdit *PanelHarness::Text(const QString &strName) const
{
    return Find<QLineEdit>(strName);
}

QComboBox *PanelHarness::List(const QString &strName) const
{
    return Find<QComboBox>(strName);
}

QPushButton *PanelHarness::Button(const QString &strName) const
{
    return Find<QPushButton>(strName);
}

QPushButton *PanelHarness::Move(int iIndex) const
{
    return Find<QPushButton>(QStringLiteral("btnMove(%1)").arg(iIndex));
}

QRadioButton *PanelHarness::Mode(int iIndex) const
{
    return Find<QRadioButton>(QStringLiteral("optMoveStyle(%1)").arg(iIndex));
}

void PanelHarness::Press(int iMove, Qt::MouseButton button)
{
    QTest::mousePress(Move(iMove), button);
}

void PanelHarness::Release(int iMove, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseRelease(Move(iMove), button, {}, pos);
}

void PanelHarness::LetGo(Qt::MouseButton button, QWidget *pReceiver)
{
    m_pointerButtons &= ~Qt::MouseButtons(button);
    if (pReceiver)
        QTest::mouseRelease(pReceiver, button);
}

Qt::MouseButtons PanelHarness::PointerButtons() const
{
    return m_pointerButtons;
}

void PanelHarness::Click(QAbstractButton *pButton)
{
    QTest::mouseClick(pButton, Qt::LeftButton);
}

void PanelHarness::Type(QLineEdit *pText, const QString &strText)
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

void PanelHarness::Choose(QComboBox *pList, int iIndex)
{
    for (int iGuard = 0; pList->currentIndex() != iIndex && iGuard < 64; ++iGuard)
        QTest::keyClick(pList, pList->currentIndex() < iIndex ? Qt::Key_Down : Qt::Key_Up);
}

void PanelHarness::SelectMode(int iIndex)
{
    Click(Mode(iIndex));
}

void PanelHarness::AdvanceMs(int iMilliseconds)
{
    for (int i = 0; i < iMilliseconds; ++i) {
        clock.Advance(1000);
        Pump();
    }
}

bool PanelHarness::Settle(int iLimitMs)
{
    for (int i = 0; i < iLimitMs && m_pTimer->IsActive(); ++i)
        AdvanceMs(1);
    return !m_pTimer->IsActive();
}

void PanelHarness::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PanelHarness::ActivateAnotherWindow()
{
    if (!m_pOtherWindow) {
        m_pOtherWindow = std::make_unique<QWidget>();
        m_pOtherWindow->setObjectName(QStringLiteral("AnotherWindow"));
    }
    m_pOtherWindow->show();
    m_pOtherWindow->activateWindow();
    Pump();
}

void PanelHarness::SetActivationAfterDialogs(bool bGivenBack)
{
    m_bActivationAfterDialogs = bGivenBack;
}

bool PanelHarness::CloseByTitleBar(QWidget *pWindow)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(pWindow->windowHandle(), &event);
    return event.isAccepted();
}

std::vector<std::string> PanelHarness::Commands() const
{
    std::vector<std::string> aLines = bus.Writes();
    std::erase_if(aLines,
                  [](const std::string &strLine) { return strLine.starts_with('%') || strLine.starts_with('?'); });
    return aLines;
}

const std::vector<std::string> &PanelHarness::EnableChanges() const
{
    return m_aEnableChanges;
}

void PanelHarness::ClearEnableChanges()
{
    m_aEnableChanges.clear();
}

testing::AssertionResult PanelHarness::Idle() const
{
    if (m_pWindow->IsMoving())
        return testing::AssertionFailure() << "bMoving set outside a wait";
    if (m_pTimer->IsActive()
        && (m_pTimer->Interval() != 50 || Text(QStringLiteral("txtStatus"))->text() != QStringLiteral("In operation")))
        return testing::AssertionFailure() << "timer running while idle, and not settling after a stop";
    for (const char *strName : {"cmbBoardNumber", "cmbAddress", "cmbAxis", "optMoveStyle(0)", "optMoveStyle(1)",
                                "optMoveStyle(2)", "btnMove(0)", "btnMove(1)", "btnSetPosition", "btnClose"})
        if (!Find<QWidget>(strName)->isEnabled())
            return testing::AssertionFailure() << strName << " left locked";
    if (Text(QStringLiteral("txtStep"))->isEnabled() != Mode(1)->isChecked())
        return testing::AssertionFailure() << "txtStep enabled state does not follow the mode";
    const size_t nOpen = bus.OpenDescriptors().size();
    const size_t nHeld = (m_pWindow->Board() != 0 ? 1u : 0u) + (m_pWindow->Device() != 0 ? 1u : 0u);
    if (nOpen != nHeld)
        return testing::AssertionFailure() << nOpen << " descriptors open on the bus, the panel holds " << nHeld;
    return testing::AssertionSuccess();
}

const std::vector<ShownMessage> &PanelHarness::Messages() const
{
    return m_aMessages;
}

QStringList PanelHarness::MessageTexts() const
{
    QStringList aTexts;
    for (const ShownMessage &message : m_aMessages)
        aTexts << message.strText;
    return aTexts;
}

void PanelHarness::ClearMessages()
{
    m_aMessages.clear();
}

void PanelHarness::OnNextDialog(std::function<void(QDialog &)> fnAction)
{
    m_fnDialog = std::move(fnAction);
}

void PanelHarness::OnNextWindow(std::function<void(QWidget &)> fnAction)
{
    m_fnWindow = std::move(fnAction);
}

void PanelHarness::After(int iAfterMs, std::function<void()> fnAction)
{
    AfterTogether(iAfterMs, {std::move(fnAction)});
}

void PanelHarness::AfterTogether(int iAfterMs, std::vector<std::function<void()>> aActions)
{
    const int64_t iDue = clock.NowMicroseconds() + iAfterMs * 1000LL;
    auto pListener = std::make_shared<int>(0);
    *pListener = clock.AddListener([this, iDue, pListener, aActions = std::move(aActions)] {
        if (clock.NowMicroseconds() < iDue || *pListener == 0)
            return;
        clock.RemoveListener(*pListener);
        std::erase(m_aAfterListeners, *pListener);
        *pListener = 0;
        for (const std::function<void()> &fnAction : aActions)
            QMetaObject::invokeMethod(this, fnAction, Qt::QueuedConnection);
    });
    m_aAfterListeners.push_back(*pListener);
}

void PanelHarness::SetWaitLimitSeconds(int iSeconds)
{
    m_iWaitLimitUs = iSeconds * 1'000'000LL;
}

bool PanelHarness::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // The window system's account of the buttons: every press and release, wherever it went.
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_pointerButtons |= static_cast<QMouseEvent *>(pEvent)->button();
        return false;
    case QEvent::MouseButtonRelease:
        m_pointerButtons &= ~Qt::MouseButtons(static_cast<QMouseEvent *>(pEvent)->button());
        return false;
    default:
        break;
    }
    if (pEvent->type() == QEvent::EnabledChange) {
        auto *pWidget = qobject_cast<QWidget *>(pWatched);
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
        m_aMessages.push_back({pBox->windowTitle(), pBox->text(), pBox->icon() != QMessageBox::NoIcon,
                               static_cast<int>(pBox->buttons().size()), pBox->isModal()});
        QPointer<QMessageBox> pGuard(pBox);
        QMetaObject::invokeMethod(
            this,
            [pGuard] {
                if (pGuard && pGuard->button(QMessageBox::Ok))
                    pGuard->button(QMessageBox::Ok)->click();
            },
            Qt::QueuedConnection);
    } else if (auto *pDialog = qobject_cast<dlgSetPosition *>(pWatched); pDialog && m_fnDialog) {
        QPointer<dlgSetPosition> pGuard(pDialog);
        QMetaObject::invokeMethod(
            this,
            [this, pGuard, fnAction = std::exchange(m_fnDialog, nullptr)] {
                if (pGuard)
                    fnAction(*pGuard);
                // A dialog left open would keep the test in its modal loop for ever.
                if (pGuard && pGuard->isVisible()) {
                    ADD_FAILURE() << "the dialog action left the dialog open; closed by the harness";
                    pGuard->reject();
                }
            },
            Qt::QueuedConnection);
    }
    return false;
}

void PanelHarness::WatchWait()
{
    if (!m_pWindow || !m_pWindow->IsMoving()) {
        m_iWaitStartUs = -1;
        return;
    }
    if (m_iWaitStartUs < 0)
        m_iWaitStartUs = clock.NowMicroseconds();
    if (m_bWatchdogFired || clock.NowMicroseconds() - m_iWaitStartUs < m_iWaitLimitUs)
        return;
    m_bWatchdogFired = true;
    ADD_FAILURE() << "a move wait did not end within its limit; stopped by the harness";
    QMetaObject::invokeMethod(
        this, [this] { Button(QStringLiteral("btnStop"))->click(); }, Qt::QueuedConnection);
}
