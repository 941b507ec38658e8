#include "PanelHarness.h"
#include "PanelMessage.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using Lines = std::vector<std::string>;

// ---- Whatever disturbs a continuous drive's hold stops it first ---------------------------

enum class Disturbance {
    WheelBoard,
    KeysBoard,
    WheelAddress,
    KeysAddress,
    WheelAxis,
    KeysAxis,
    KeysMode,
    Popup,
    ContextMenu,
    MessageBox,
    Deactivation,
    GrabByAnotherWidget,
    AnotherProgram,
    PointerTakenAway,
};

void PrintTo(Disturbance disturbance, std::ostream *pStream)
{
    static const char *const aNames[] = {"wheel on the board list",
                                         "keys on the board list",
                                         "wheel on the address list",
                                         "keys on the address list",
                                         "wheel on the axis list",
                                         "keys on the axis list",
                                         "keys on the drive-mode options",
                                         "a list's popup",
                                         "a context menu",
                                         "a message box",
                                         "deactivation",
                                         "a grab by another widget",
                                         "another program taking the pointer",
                                         "the window system taking the pointer from the window"};
    *pStream << aNames[static_cast<int>(disturbance)];
}

// Sends one notch downwards, -120 in Qt's units, with the left button reported as held, just as
// the wheel would turn during a press. sendEvent delivers it before it returns.
void Wheel(QWidget *pWidget)
{
    const QPointF at = QRectF(pWidget->rect()).center();
    QWheelEvent wheel(at, pWidget->mapToGlobal(at), {}, QPoint(0, -120), Qt::LeftButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pWidget, &wheel);
}

// Takes the focus first, as the arrow key acts on the focused list or option, and moves one entry
// on.
void KeyDown(QWidget *pWidget)
{
    pWidget->setFocus();
    QTest::keyClick(pWidget, Qt::Key_Down);
}

class DisturbedHold : public testing::TestWithParam<Disturbance>
{
protected:
    // Disturbs the hold; returns the clock when the operator let go of the button, or -1 when
    // the button is still down afterwards.
    int64_t Disturb(PanelHarness &panel)
    {
        int64_t iLetGoUs = -1;
        // The operator lets go while the disturbing window is open; the refresh period passes.
        const auto LetGoInside = [&panel, &iLetGoUs](QWidget &window) {
            iLetGoUs = panel.clock.NowMicroseconds();
            panel.LetGo(Qt::LeftButton, &window);
            panel.AdvanceMs(60);
            window.close();
        };
        switch (GetParam()) {
        case Disturbance::WheelBoard:
            Wheel(panel.List("cmbBoardNumber"));
            break;
        case Disturbance::KeysBoard:
            KeyDown(panel.List("cmbBoardNumber"));
            break;
        case Disturbance::WheelAddress:
            Wheel(panel.List("cmbAddress"));
            break;
        case Disturbance::KeysAddress:
            KeyDown(panel.List("cmbAddress"));
            break;
        case Disturbance::WheelAxis:
            Wheel(panel.List("cmbAxis"));
            break;
        case Disturbance::KeysAxis:
            KeyDown(panel.List("cmbAxis"));
            break;
        case Disturbance::KeysMode:
            KeyDown(panel.Mode(0));
            EXPECT_TRUE(panel.Mode(1)->isChecked()) << "the keys chose step mode";
            break;
        case Disturbance::Popup:
            // As alt+Down opens it; the popup is not modal, so the clock moves on outside it.
            panel.List("cmbAxis")->showPopup();
            iLetGoUs = panel.clock.NowMicroseconds();
            panel.LetGo(Qt::LeftButton, QApplication::activePopupWidget());
            panel.AdvanceMs(60);
            panel.List("cmbAxis")->hidePopup();
            break;
        case Disturbance::ContextMenu:
            panel.OnNextWindow(LetGoInside);
            {
                // As the context-menu key asks for it.
                QLineEdit *pText = panel.Text("txtLSpeed");
                pText->setFocus();
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, pText->rect().center(),
                                       pText->mapToGlobal(pText->rect().center()));
                QCoreApplication::sendEvent(pText, &menu);
                panel.Pump();
                break;
            }
        case Disturbance::MessageBox:
            panel.OnNextWindow(LetGoInside);
            ShowPanelMessage(&panel.Window(), QStringLiteral("A message from elsewhere in the desktop"));
            break;
        case Disturbance::Deactivation:
            panel.ActivateAnotherWindow();
            iLetGoUs = panel.clock.NowMicroseconds();
            panel.LetGo(Qt::LeftButton);
            break;
        case Disturbance::GrabByAnotherWidget: {
            QWidget other;
            other.show();
            other.grabMouse();
            iLetGoUs = panel.clock.NowMicroseconds();
            panel.LetGo(Qt::LeftButton, &other);
            panel.AdvanceMs(60);
            other.releaseMouse();
            break;
        }
        case Disturbance::AnotherProgram:
            iLetGoUs = panel.clock.NowMicroseconds();
            panel.LetGo(Qt::LeftButton);
            panel.AdvanceMs(60);
            break;
        case Disturbance::PointerTakenAway: {
            // As a compositor's pointer leave reaches the window, its output disabled with the
            // button still down; Qt's own account of the buttons still has it held.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(panel.Window().windowHandle(), &leave);
            panel.AdvanceMs(60);
            break;
        }
        }
        return iLetGoUs;
    }
};

// Runs each disturbance against a drive that is under way. The stop line has to be the first call
// of any kind, before a query or a change of link, and whatever release comes later must not send
// a command.
TEST_P(DisturbedHold, StopsTheDriveOnItsOwnLinkFirstAndTheLateReleaseSendsNothing)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(120);
    ASSERT_NE(panel.controller.Axis(1).eState, AxisState::Stopped);
    // Remembered before the disturbance, because a new board or address gives the panel another
    // device, and a stop line sent there would leave the first stage running.
    const int16_t iDriveDevice = panel.Window().Device();
    panel.bus.ClearCalls();

    const int64_t iLetGoUs = Disturb(panel);

    const std::vector<BusCall> &aCalls = panel.bus.Calls();
    ASSERT_FALSE(aCalls.empty());
    const BusCall &first = aCalls.front();
    EXPECT_EQ(first.strName, "ibwrt");
    EXPECT_EQ(first.strData, "E\r\n");
    ASSERT_FALSE(first.aArgs.empty());
    EXPECT_EQ(first.aArgs.front(), iDriveDevice) << "the stop line goes to the device that drives";
    if (iLetGoUs >= 0) {
        // A stop sent before the let-go gives a negative difference, which passes as well; the
        // disturbance may end the drive by itself.
        EXPECT_LE(first.iEndUs - iLetGoUs, 50'000) << "stopped within one refresh period of the let-go";
    }
    const AxisState eState = panel.controller.Axis(1).eState;
    EXPECT_TRUE(eState == AxisState::Decelerating || eState == AxisState::Stopped);
    EXPECT_FALSE(panel.Move(0)->isDown());

    panel.bus.ClearCalls();
    // With the button still down, the real release is delivered now. In the other cases it went up
    // during the disturbance.
    if (iLetGoUs < 0)
        panel.Release(0);
    // Eight refresh periods, long enough for a late reaction to the release to show.
    panel.AdvanceMs(400);
    EXPECT_TRUE(panel.Commands().empty()) << "the release after the disturbance starts and stops nothing";
    EXPECT_FALSE(panel.Window().IsMoving());
    EXPECT_TRUE(panel.Settle());
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(Ways, DisturbedHold,
                         testing::Values(Disturbance::WheelBoard, Disturbance::KeysBoard, Disturbance::WheelAddress,
                                         Disturbance::KeysAddress, Disturbance::WheelAxis, Disturbance::KeysAxis,
                                         Disturbance::KeysMode, Disturbance::Popup, Disturbance::ContextMenu,
                                         Disturbance::MessageBox, Disturbance::Deactivation,
                                         Disturbance::GrabByAnotherWidget, Disturbance::AnotherProgram,
                                         Disturbance::PointerTakenAway));

TEST(DisturbedHold, AStepModeHoldEndsWithoutAMoveWhenItsModeChanges)
{
    PanelHarness panel;
    panel.SelectMode(1);
    panel.Press(0);
    panel.bus.ClearCalls();
    // The arrow moves from the step option to the next one while the button is held, so the
    // release finds another mode than the press did.
    KeyDown(panel.Mode(1));
    ASSERT_TRUE(panel.Mode(2)->isChecked());
    panel.Release(0);
    EXPECT_TRUE(panel.Commands().empty()) << "neither the step line of the press's mode nor an origin return";
    EXPECT_TRUE(panel.Idle());
}

// The release is lost, so the panel still takes the button for held when the second press comes.
// It has to start over rather than ignore the press, and the release after it has to send one step
// line, not two: the axis ends at 300, not 600.
TEST(DisturbedHold, APressOfTheHeldButtonAfterALostReleaseIsANewPress)
{
    PanelHarness panel;
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("300"));
    panel.Press(0);
    panel.LetGo(Qt::LeftButton);
    panel.bus.ClearCalls();
    panel.Press(0);
    EXPECT_FALSE(panel.bus.Calls().empty()) << "the new press drains the service requests";
    EXPECT_TRUE(panel.Commands().empty());
    panel.Release(0);
    EXPECT_EQ(panel.Commands(), (Lines{"A1L100R200F1000P300UG\r\n"}));
    EXPECT_EQ(panel.controller.Axis(1).iPosition, 300);
    EXPECT_TRUE(panel.Idle());
}

// ---- The hold ends with the button held still ---------------------------------------------

// Another widget that takes the mouse has the press, whatever the pointer says: the next tick ends
// the hold. A window hidden, as a window manager may hide it with its activation left as it was,
// ends it at once.
enum class Taken { GrabByAWidget, HideKeepingActivation };

void PrintTo(Taken eTaken, std::ostream *pStream)
{
    *pStream << (eTaken == Taken::GrabByAWidget ? "a grab by a widget of the panel" : "a hide without deactivation");
}

// Keeps the window's activation as it is, whatever the platform would tell it.
class ActivationKept final : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *pEvent) override
    {
        return pEvent->type() == QEvent::ActivationChange || pEvent->type() == QEvent::WindowActivate
               || pEvent->type() == QEvent::WindowDeactivate;
    }
};

class HeldButtonTaken : public testing::TestWithParam<Taken>
{
};

TEST_P(HeldButtonTaken, StopsTheDriveAtTheNextTickOrAtOnce)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(120);
    ASSERT_NE(panel.controller.Axis(1).eState, AxisState::Stopped);
    const int16_t iDriveDevice = panel.Window().Device();
    ActivationKept kept;
    panel.Window().installEventFilter(&kept);
    panel.bus.ClearCalls();
    const int64_t iTakenUs = panel.clock.NowMicroseconds();

    QLineEdit *pGrabber = panel.Text("txtLSpeed");
    if (GetParam() == Taken::GrabByAWidget) {
        pGrabber->grabMouse();
        panel.AdvanceMs(50);
    } else {
        panel.Window().hide();
    }

    EXPECT_TRUE(panel.PointerButtons() & Qt::LeftButton) << "the operator still holds the button";
    const std::vector<BusCall> &aCalls = panel.bus.Calls();
    ASSERT_FALSE(aCalls.empty()) << "no stop line";
    EXPECT_EQ(aCalls.front().strData, "E\r\n");
    EXPECT_EQ(aCalls.front().aArgs.front(), iDriveDevice);
    EXPECT_LE(aCalls.front().iEndUs - iTakenUs, GetParam() == Taken::GrabByAWidget ? 50'000 : 1'000);
    if (GetParam() == Taken::GrabByAWidget)
        pGrabber->releaseMouse();
    panel.Window().removeEventFilter(&kept);
    panel.Window().show();

    panel.bus.ClearCalls();
    panel.Release(0);
    panel.AdvanceMs(200);
    EXPECT_TRUE(panel.Commands().empty()) << "the late release starts and stops nothing";
    EXPECT_TRUE(panel.Settle());
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(Ways, HeldButtonTaken, testing::Values(Taken::GrabByAWidget, Taken::HideKeepingActivation),
                         [](const testing::TestParamInfo<Taken> &info) {
                             return std::string(info.param == Taken::GrabByAWidget ? "Grab" : "Hide");
                         });

// ---- A popup takes the press's grab: the hold ends with its coming -----------------------

struct GrabRow
{
    int iMode; // 0 continuous, 1 step
    bool bContextMenu;
};

void PrintTo(const GrabRow &row, std::ostream *pStream)
{
    *pStream << (row.bContextMenu ? "a context menu" : "a list's popup") << " in "
             << (row.iMode == 0 ? "continuous" : "step") << " mode";
}

class GrabTaken : public testing::TestWithParam<GrabRow>
{
};

// Here the mouse button stays down while the popup opens, so nothing but the popup's arrival can
// end the hold. In continuous mode that sends the stop line at once; in step mode the move would
// start at the release, so there is nothing to stop.
TEST_P(GrabTaken, TheHoldEndsAtOnceAndTheReleaseAndARePressOfItStartNothing)
{
    PanelHarness panel;
    panel.SelectMode(GetParam().iMode);
    panel.Press(0);
    panel.AdvanceMs(120);
    const int16_t iDriveDevice = panel.Window().Device();
    panel.bus.ClearCalls();

    // Opened from the keyboard, with the mouse button still down on the move button.
    QWidget *pPopup = nullptr;
    if (GetParam().bContextMenu) {
        // Keeps the menu open and notes it, so the checks run while it holds the grab.
        panel.OnNextWindow([&pPopup](QWidget &menu) { pPopup = &menu; });
        QLineEdit *pText = panel.Text("txtRate");
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pText->rect().center(),
                               pText->mapToGlobal(pText->rect().center()));
        QCoreApplication::sendEvent(pText, &menu);
        panel.Pump();
    } else {
        panel.List("cmbAxis")->showPopup();
        pPopup = QApplication::activePopupWidget();
    }
    ASSERT_NE(pPopup, nullptr);
    // Rules out a let-go as the reason for the stop checked next.
    EXPECT_TRUE(panel.PointerButtons() & Qt::LeftButton);
    if (GetParam().iMode == 0) {
        ASSERT_FALSE(panel.bus.Calls().empty()) << "no stop line when the popup came";
        EXPECT_EQ(panel.bus.Calls().front().strData, "E\r\n");
        EXPECT_EQ(panel.bus.Calls().front().aArgs.front(), iDriveDevice);
    } else {
        EXPECT_TRUE(panel.Commands().empty());
    }
    EXPECT_FALSE(panel.Move(0)->isDown());

    // Closed before the release, so that the release reaches the move button and not the popup.
    pPopup->close();
    panel.Pump();
    panel.bus.ClearCalls();
    // The operator lets go over the move button, and the panel gets the release.
    panel.Release(0);
    panel.AdvanceMs(200);
    EXPECT_TRUE(panel.Commands().empty()) << "the release after the popup starts or stops nothing";
    EXPECT_TRUE(panel.Settle());
    EXPECT_TRUE(panel.Idle());

    // A new press that the panel gets is a new press.
    panel.Press(0);
    panel.Release(0);
    EXPECT_FALSE(panel.Commands().empty());
    EXPECT_TRUE(panel.Settle(30000));
}

INSTANTIATE_TEST_SUITE_P(Popups, GrabTaken,
                         testing::Values(GrabRow{0, false}, GrabRow{0, true}, GrabRow{1, false}, GrabRow{1, true}));

// ---- A controller that stops answering does not hold a stop up ----------------------------

TEST(StopLatency, ASilentDeviceDelaysTheStopLineByOneReadTimeOutAtMost)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(100);
    panel.controller.SetSilent(true);
    // Releases at several moments into the silent refreshes, each a fresh drive.
    for (int iReleaseAfterMs : {10, 400, 990, 1500}) {
        SCOPED_TRACE(testing::Message() << "released " << iReleaseAfterMs << " ms into the silence");
        // The moment of release is fixed before the clock moves, since the advance below can
        // overshoot it when a read is timing out. The LL suffix keeps the product in 64 bits.
        const int64_t iReleaseUs = panel.clock.NowMicroseconds() + iReleaseAfterMs * 1000LL;
        panel.bus.ClearCalls();
        panel.After(iReleaseAfterMs, [&panel] { panel.Release(0); });
        panel.AdvanceMs(iReleaseAfterMs + 1);
        // Steps on until the stop line is logged. The limit of 3000 rounds lets a missing line
        // fail at the assertion below instead of hanging the test.
        for (int i = 0; i < 3000 && panel.Commands().empty(); ++i)
            panel.AdvanceMs(1);
        const std::vector<BusCall> &aCalls = panel.bus.Calls();
        const auto itStop =
            std::find_if(aCalls.begin(), aCalls.end(), [](const BusCall &call) { return call.strData == "E\r\n"; });
        ASSERT_NE(itStop, aCalls.end());
        // One read time-out of 1 s plus 0.3 s of margin; a second time-out before the stop line
        // would exceed it.
        EXPECT_LE(itStop->iEndUs - iReleaseUs, 1'300'000);
        panel.Settle();
        // Starts the drive for the next round. The last round starts one too, which the release
        // after the loop ends.
        panel.Press(0);
    }
    panel.controller.SetSilent(false);
    panel.Release(0);
    EXPECT_TRUE(panel.Settle());
}

TEST(StopLatency, ANormalDeviceGetsTheStopLineAtTheRelease)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(125);
    panel.bus.ClearCalls();
    const int64_t iReleaseUs = panel.clock.NowMicroseconds();
    panel.Release(0);
    ASSERT_FALSE(panel.bus.Calls().empty());
    EXPECT_EQ(panel.bus.Calls().front().strData, "E\r\n");
    // The limit is far below the refresh period of 50 ms, so a stop line left to the next tick
    // could fail here.
    EXPECT_LE(panel.bus.Calls().front().iEndUs - iReleaseUs, 10'000);
}

// ---- The display after a stop shows where the stage came to rest ---------------------------

enum class Stop { Button, Release, LostRelease, WaitStopped };

void PrintTo(Stop stop, std::ostream *pStream)
{
    static const char *const aNames[] = {"STOP during a drive", "the release", "a lost release", "STOP in a wait"};
    *pStream << aNames[static_cast<int>(stop)];
}

class SettleAfter : public testing::TestWithParam<Stop>
{
};

// Stops a fast drive in four ways and expects the same follow-up each time: refreshes go on
// through the deceleration, the last one shows the position of rest, and then the timer falls
// silent.
TEST_P(SettleAfter, RefreshesUntilTheStageStandsThenNoTickComes)
{
    PanelHarness panel;
    // A high speed with this rate makes the deceleration outlast the 60 ms advanced below; with a
    // short one the stage would already stand and the test would prove nothing.
    panel.Type(panel.Text("txtSpeed"), QStringLiteral("8000"));
    panel.Type(panel.Text("txtRate"), QStringLiteral("900"));
    if (GetParam() == Stop::WaitStopped) {
        panel.SelectMode(1);
        panel.Type(panel.Text("txtStep"), QStringLiteral("90000"));
        panel.Press(0);
        // The release handler waits for the step move, so the click on STOP is scheduled before
        // Release is called.
        panel.After(1500, [&panel] { panel.Click(panel.Button("btnStop")); });
        panel.Release(0);
    } else {
        panel.Press(0);
        panel.AdvanceMs(1500);
        if (GetParam() == Stop::Button)
            QTest::keyClick(panel.Button("btnStop"), Qt::Key_Space);
        else if (GetParam() == Stop::Release)
            panel.Release(0);
        else
            panel.LetGo(Qt::LeftButton);
    }
    panel.AdvanceMs(60);
    ASSERT_NE(panel.controller.Axis(1).eState, AxisState::Stopped) << "a long deceleration lies ahead";
    EXPECT_EQ(panel.Text("txtStatus")->text(), "In operation");

    EXPECT_TRUE(panel.Settle());
    EXPECT_EQ(panel.controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text(), QString::number(panel.controller.Axis(1).iPosition));
    // The tick count and the bus log are both compared over a further second, so neither an idle
    // tick nor a stray query goes unnoticed.
    const int iTicks = panel.Timer().Ticks();
    panel.bus.ClearCalls();
    panel.AdvanceMs(1000);
    EXPECT_EQ(panel.Timer().Ticks(), iTicks);
    EXPECT_TRUE(panel.bus.Calls().empty());
    if (GetParam() == Stop::Button)
        panel.Release(0);
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(Stops, SettleAfter,
                         testing::Values(Stop::Button, Stop::Release, Stop::LostRelease, Stop::WaitStopped));

// Each way gets a fresh panel and is tried while the timer still follows a deceleration, which the
// assertion before the switch makes sure of.
TEST(Settle, ANewPressALinkChangeOrACloseEndsIt)
{
    enum class End { Press, Link, Close };
    for (End end : {End::Press, End::Link, End::Close}) {
        SCOPED_TRACE(testing::Message() << "end " << static_cast<int>(end));
        PanelHarness panel;
        panel.Press(0);
        panel.AdvanceMs(300);
        panel.Release(0);
        ASSERT_TRUE(panel.Timer().IsActive());
        switch (end) {
        case End::Press:
            // Step mode is chosen first because a continuous press would start the timer again for
            // its own drive, and the check for a stopped timer could not tell the two apart.
            panel.SelectMode(1);
            panel.Press(1);
            break;
        case End::Link:
            panel.Choose(panel.List("cmbAddress"), 8);
            break;
        case End::Close:
            panel.Window().close();
            break;
        }
        EXPECT_FALSE(panel.Timer().IsActive());
        // A stopped timer may not come back either, so the count has to stay the same over six
        // refresh periods.
        const int iTicks = panel.Timer().Ticks();
        panel.AdvanceMs(300);
        EXPECT_EQ(panel.Timer().Ticks(), iTicks);
        panel.LetGo(Qt::LeftButton);
    }
}

} // namespace
