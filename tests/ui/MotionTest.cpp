#include "PanelHarness.h"
#include "SimSrqHolder.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

// Writes are listed by their data and other calls by their name, so one list shows both what was
// sent and where the reads, polls and closes fell between the lines.
std::vector<std::string> CallNames(const PanelHarness &panel)
{
    std::vector<std::string> aNames;
    for (const BusCall &call : panel.bus.Calls())
        aNames.push_back(call.strName == "ibwrt" ? call.strData : call.strName);
    return aNames;
}

// Puts the stage of axis 1 away from the origin, so that an origin return takes its time.
void StepAway(PanelHarness &panel, const char *strPulses)
{
    // The panel is left in step mode with the amount still in txtStep, so a caller that wants
    // another mode must select it afterwards.
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QString::fromLatin1(strPulses));
    panel.Press(0);
    panel.Release(0);
}

// ---- The lines of each mode ---------------------------------------------------------------

struct LineCase
{
    int iMode;
    int iButton;
    // Zero-based entry of the axis list: entry 0 produces lines for A1 and entry 1 lines for A2.
    int iAxisEntry;
    const char *strStep;   // typed into txtStep in step mode; nullptr keeps "100"
    const char *strLSpeed; // typed into txtLSpeed; nullptr keeps "100"
    // Empty in step and origin mode, where the press sends no command and the whole move belongs
    // to aRelease.
    Lines aPress;
    Lines aRelease;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter when a case fails.
void PrintTo(const LineCase &lineCase, std::ostream *pStream)
{
    *pStream << "mode " << lineCase.iMode << ", button " << lineCase.iButton << ", axis entry " << lineCase.iAxisEntry;
}

class ModeLines : public testing::TestWithParam<LineCase>
{
};

TEST_P(ModeLines, PressAndReleaseSendTheModesLinesWithTheTextsAsTyped)
{
    const LineCase &lineCase = GetParam();
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.Choose(panel.List("cmbAxis"), lineCase.iAxisEntry);
    panel.SelectMode(lineCase.iMode);
    if (lineCase.strStep)
        panel.Type(panel.Text("txtStep"), QString::fromLatin1(lineCase.strStep));
    if (lineCase.strLSpeed)
        panel.Type(panel.Text("txtLSpeed"), QString::fromLatin1(lineCase.strLSpeed));

    panel.bus.ClearCalls();
    panel.Press(lineCase.iButton);
    ASSERT_FALSE(panel.bus.Calls().empty());
    EXPECT_EQ(panel.bus.Calls().front().strName, "ibrsp") << "the press drains the service requests first";
    EXPECT_EQ(panel.Commands(), lineCase.aPress);
    EXPECT_TRUE(panel.Messages().empty());

    // The button stays down for 120 ms, long enough for refresh ticks in continuous mode. The log
    // is then cleared so that the release is judged by its own lines.
    panel.AdvanceMs(120);
    panel.bus.ClearCalls();
    panel.Release(lineCase.iButton);
    EXPECT_EQ(panel.Commands(), lineCase.aRelease);
    EXPECT_TRUE(panel.Messages().empty());
    EXPECT_TRUE(panel.Idle());
}

// The texts go into the line unchanged: "0250" becomes P0250, "+7" becomes P+7 and " 050" keeps
// its space as L 050. Button 0 gives U and button 1 gives D, except in origin mode, where both
// buttons send the same two lines, the speeds first and the O line after them.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeLines,
    testing::Values(LineCase{0, 0, 0, nullptr, nullptr, {"A1L100R200F1000P8000000UG\r\n"}, {"E\r\n"}},
                    LineCase{0, 1, 1, nullptr, nullptr, {"A2L100R200F1000P8000000DG\r\n"}, {"E\r\n"}},
                    LineCase{0, 0, 0, nullptr, " 050", {"A1L 050R200F1000P8000000UG\r\n"}, {"E\r\n"}},
                    LineCase{1, 0, 0, nullptr, nullptr, {}, {"A1L100R200F1000P100UG\r\n"}},
                    LineCase{1, 1, 0, "0250", nullptr, {}, {"A1L100R200F1000P0250DG\r\n"}},
                    LineCase{1, 0, 1, "0250", nullptr, {}, {"A2L100R200F1000P0250UG\r\n"}},
                    LineCase{1, 1, 1, nullptr, nullptr, {}, {"A2L100R200F1000P100DG\r\n"}},
                    LineCase{1, 0, 0, "+7", "050", {}, {"A1L050R200F1000P+7UG\r\n"}},
                    LineCase{2, 0, 0, nullptr, nullptr, {}, {"A1L100R200F1000\r\n", "A1O\r\n"}},
                    LineCase{2, 1, 0, nullptr, nullptr, {}, {"A1L100R200F1000\r\n", "A1O\r\n"}},
                    LineCase{2, 1, 1, nullptr, nullptr, {}, {"A2L100R200F1000\r\n", "A2O\r\n"}}));

// ---- Continuous drive ---------------------------------------------------------------------

TEST(ContinuousDrive, TicksEveryFiftyMillisecondsRefreshWhileHeldAndTheReleaseStops)
{
    PanelHarness panel;
    panel.Press(0);
    EXPECT_TRUE(panel.Timer().IsActive());
    EXPECT_EQ(panel.Timer().Interval(), 50);
    panel.bus.ClearCalls();
    // With a period of 50 ms the ticks fall at 50, 100, 150, 200 and 250 ms. The extra 10 ms keep
    // the count of five away from the edge of a sixth tick.
    panel.AdvanceMs(260);
    EXPECT_EQ(panel.Timer().Ticks(), 5);
    const Lines aWrites = panel.bus.Writes();
    EXPECT_EQ(std::count(aWrites.begin(), aWrites.end(), "%A1\r\n"), 5);
    EXPECT_EQ(std::count(aWrites.begin(), aWrites.end(), "?A1\r\n"), 5);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "In operation");
    EXPECT_GT(panel.Text("txtPosition")->text().toInt(), 0);

    panel.bus.ClearCalls();
    panel.Release(0);
    // The release does not leave the refresh to the next tick: the stop line is followed at once
    // by one query pair.
    EXPECT_EQ(panel.bus.Writes(), (Lines{"E\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_FALSE(panel.Window().IsMoving());
    // The axis decelerates after the stop line; the refresh goes on until it stands.
    EXPECT_TRUE(panel.Timer().IsActive());
    EXPECT_TRUE(panel.Settle());
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text().toInt(), panel.controller.Axis(1).iPosition);
    // Once the axis stands the timer must be off, so 200 ms more, four periods, may not add a
    // tick.
    const int iSettledTicks = panel.Timer().Ticks();
    panel.AdvanceMs(200);
    EXPECT_EQ(panel.Timer().Ticks(), iSettledTicks);
}

// Runs an action from the event queue while the next message box is open, ahead of the
// harness's answer to it.
class DuringNextMessage final : public QObject
{
public:
    explicit DuringNextMessage(std::function<void()> fnAction) : m_fnAction(std::move(fnAction))
    {
        // The filter sits on the application because the message box does not exist yet and cannot
        // be watched directly. A QApplication must therefore be alive for the whole life of this
        // object.
        qApp->installEventFilter(this);
    }
    ~DuringNextMessage() override { qApp->removeEventFilter(this); }

    bool Ran() const { return m_bRan; }

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override
    {
        // Show arrives before the box runs its own event loop, so the action is queued rather than
        // called here and runs once that loop dispatches events. Emptying m_fnAction with
        // std::exchange makes it a one-time action: a later Show finds no function and is ignored.
        if (pEvent->type() == QEvent::Show && qobject_cast<QMessageBox *>(pWatched) && m_fnAction) {
            QMetaObject::invokeMethod(
                this,
                [this, fnAction = std::exchange(m_fnAction, nullptr)] {
                    fnAction();
                    m_bRan = true;
                },
                Qt::QueuedConnection);
        }
        // Returning false lets the event go on to the box, which would otherwise not be shown
        // properly.
        return false;
    }

private:
    std::function<void()> m_fnAction;
    // Set after the action has returned, so Ran() proves that the action finished and not merely
    // that a box appeared.
    bool m_bRan = false;
};

struct PressRefusal
{
    const char *strField;
    const char *strText;
    const char *strMessage;
};

void PrintTo(const PressRefusal &refusal, std::ostream *pStream)
{
    *pStream << refusal.strField << " \"" << refusal.strText << '"';
}

class PressRefused : public testing::TestWithParam<PressRefusal>
{
};

TEST_P(PressRefused, ShowsThePressMessageSendsNoDriveAndTheLostReleaseStillStops)
{
    const PressRefusal &refusal = GetParam();
    PanelHarness panel;
    QLineEdit *pText = panel.Text(refusal.strField);
    panel.Type(pText, QString::fromLatin1(refusal.strText));
    // A later field that fails too is not reached.
    panel.Type(panel.Text("txtSpeed"), refusal.strField == std::string("txtSpeed") ? refusal.strText : "99999");
    panel.bus.ClearCalls();

    // Press and release through the window; the release comes while the message box is open,
    // and the toolkit drops it since the window is blocked.
    QWindow *pWindow = panel.Window().windowHandle();
    // The events are sent to the QWindow rather than to the button, so the point must be in window
    // coordinates. This keeps the toolkit's own routing and modal blocking in play, which a direct
    // event to the button would bypass.
    const QPoint at = panel.Move(0)->mapTo(&panel.Window(), panel.Move(0)->rect().center());
    DuringNextMessage releaseInBox([pWindow, at] { QTest::mouseRelease(pWindow, Qt::LeftButton, {}, at); });
    QTest::mousePress(pWindow, Qt::LeftButton, {}, at);
    panel.Pump();

    EXPECT_TRUE(releaseInBox.Ran());
    // Two fields can be wrong at once, since txtSpeed holds 99999 when another field is under
    // test. Exactly one message shows that checking ends at the first failure.
    ASSERT_EQ(panel.Messages().size(), 1u);
    const ShownMessage &message = panel.Messages().front();
    EXPECT_EQ(message.strText, refusal.strMessage);
    EXPECT_EQ(message.strTitle, "VelkControl");
    EXPECT_FALSE(message.bHasIcon);
    EXPECT_EQ(message.iButtons, 1);
    EXPECT_TRUE(message.bModal);
    // No drive line appears, yet the stop line and its refresh do: the press still counts as held
    // after the refusal, and losing its release is handled like a release.
    EXPECT_EQ(panel.bus.Writes(), (Lines{"E\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_FALSE(panel.Timer().IsActive());
    EXPECT_EQ(panel.Window().focusWidget(), pText);
    EXPECT_EQ(pText->selectedText(), pText->text());

    // A release that does arrive afterwards is not a second one.
    panel.bus.ClearCalls();
    // The lost release has already ended the press, so this one finds nothing to finish and must
    // not reach the bus.
    panel.Release(0);
    EXPECT_TRUE(panel.bus.Calls().empty());
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(Fields, PressRefused,
                         testing::Values(PressRefusal{"txtLSpeed", "1000", "Input of the initial speed is erroneous."},
                                         PressRefusal{"txtRate", "2.5", "Input of the acceleration rate is erroneous."},
                                         PressRefusal{"txtSpeed", "0", "Input of the driving speed is erroneous."}));

// Leaves the window inactive after the box closes, then corrects the speed and drives again. The
// panel must not depend on being active, or take its inactive state for a lost release as soon as
// the button is pressed.
TEST(PressRefusedWithoutActivation, ThePanelLeftInactiveAfterTheBoxStillDrivesAndStops)
{
    PanelHarness panel;
    panel.SetActivationAfterDialogs(false);
    panel.Type(panel.Text("txtSpeed"), QStringLiteral("0"));
    panel.Press(0);
    panel.Release(0);
    ASSERT_EQ(panel.MessageTexts(), QStringList{"Input of the driving speed is erroneous."});
    EXPECT_FALSE(panel.Window().isActiveWindow());

    panel.Type(panel.Text("txtSpeed"), QStringLiteral("1000"));
    panel.bus.ClearCalls();
    panel.Press(0);
    panel.AdvanceMs(120);
    EXPECT_EQ(panel.controller.Axis(1).eState, AxisState::Accelerating);
    panel.Release(0);
    // The log was cleared before the second press, so exactly one drive and one stop line are
    // expected. An extra stop line would mean that the inactive window had ended the drive early.
    EXPECT_EQ(panel.Commands(), (Lines{"A1L100R200F1000P8000000UG\r\n", "E\r\n"}));
    EXPECT_TRUE(panel.Settle());
    EXPECT_TRUE(panel.Idle());
}

// ---- Refusals at the release ---------------------------------------------------------------

struct ReleaseRefusal
{
    int iMode;
    const char *strField;
    const char *strText;
    const char *strMessage;
};

void PrintTo(const ReleaseRefusal &refusal, std::ostream *pStream)
{
    *pStream << "mode " << refusal.iMode << ", " << refusal.strField << " \"" << refusal.strText << '"';
}

class ReleaseRefused : public testing::TestWithParam<ReleaseRefusal>
{
};

// The press is silent in these modes, so the check of the fields shows only at the release. A
// refusal there comes before the locking: no command is sent and no control changes its enabled
// state.
TEST_P(ReleaseRefused, ShowsTheReleaseMessageAndChangesNothing)
{
    const ReleaseRefusal &refusal = GetParam();
    PanelHarness panel;
    QLineEdit *pText = panel.Text(refusal.strField);
    // The movement amount can only be typed in step mode; origin mode checks it all the same.
    panel.SelectMode(1);
    panel.Type(pText, QString::fromLatin1(refusal.strText));
    panel.SelectMode(refusal.iMode);
    panel.bus.ClearCalls();
    panel.ClearEnableChanges();

    panel.Press(1);
    panel.Release(1);

    EXPECT_EQ(panel.MessageTexts(), QStringList{refusal.strMessage});
    EXPECT_TRUE(panel.Commands().empty());
    EXPECT_TRUE(panel.EnableChanges().empty());
    EXPECT_TRUE(panel.Idle());
    // The field is enabled in every listed case but one. For txtStep in origin mode the box is
    // disabled and cannot take the focus, so the move button keeps it and nothing is selected.
    if (pText->isEnabled()) {
        EXPECT_EQ(panel.Window().focusWidget(), pText);
        EXPECT_EQ(pText->selectedText(), pText->text());
    } else {
        EXPECT_EQ(panel.Window().focusWidget(), panel.Move(1)) << "a disabled box does not take the focus";
        EXPECT_FALSE(pText->hasSelectedText());
    }
}

// The texts differ from those shown at the press: the initial speed message starts with a space
// here, and the rate message says acceleration/deceleration. Both sets are compared exactly, so
// they must not be merged.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReleaseRefused,
    testing::Values(ReleaseRefusal{1, "txtLSpeed", "abc", " Input of the initial speed is erroneous."},
                    ReleaseRefusal{2, "txtLSpeed", "-1", " Input of the initial speed is erroneous."},
                    ReleaseRefusal{1, "txtRate", "1000", "Input of the acceleration/deceleration rate is erroneous."},
                    ReleaseRefusal{2, "txtSpeed", "16001", "Input of the driving speed is erroneous."},
                    ReleaseRefusal{1, "txtStep", "10000000", "Input of the movement amount is erroneous."},
                    ReleaseRefusal{2, "txtStep", "1.5", "Input of the movement amount is erroneous."}));

// ---- Mouse and keyboard ---------------------------------------------------------------------

struct MouseCase
{
    int iMode;
    Qt::MouseButton button;
    bool bReleaseOutside;
};

void PrintTo(const MouseCase &mouseCase, std::ostream *pStream)
{
    *pStream << "mode " << mouseCase.iMode << ", mouse button " << static_cast<int>(mouseCase.button)
             << (mouseCase.bReleaseOutside ? ", released outside" : "");
}

class MoveMouse : public testing::TestWithParam<MouseCase>
{
};

TEST_P(MoveMouse, AnyMouseButtonPressesAndReleasesWhereverThePointerIs)
{
    const MouseCase &mouseCase = GetParam();
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(mouseCase.iMode);
    panel.bus.ClearCalls();
    QPushButton *pMove = panel.Move(0);
    // Lies 120 pixels beyond the button's right edge and 60 above its top, so the release is
    // clearly off the button.
    const QPoint outside(pMove->width() + 120, -60);
    panel.Press(0, mouseCase.button);
    panel.AdvanceMs(60);
    panel.Release(0, mouseCase.button, mouseCase.bReleaseOutside ? outside : QPoint(-1, -1));
    const Lines aExpected =
        mouseCase.iMode == 0 ? Lines{"A1L100R200F1000P8000000UG\r\n", "E\r\n"} : Lines{"A1L100R200F1000P100UG\r\n"};
    EXPECT_EQ(panel.Commands(), aExpected);
    // A button left looking pressed would show that the panel and the widget disagree about
    // whether the press has ended.
    EXPECT_FALSE(pMove->isDown());
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(Buttons, MoveMouse,
                         testing::Values(MouseCase{0, Qt::RightButton, false}, MouseCase{0, Qt::MiddleButton, true},
                                         MouseCase{0, Qt::LeftButton, true}, MouseCase{1, Qt::RightButton, true},
                                         MouseCase{1, Qt::MiddleButton, false}, MouseCase{1, Qt::LeftButton, true}));

TEST(MoveMouseRouting, WindowRoutesTheReleaseToThePressedButtonOverOtherControlsAndOutside)
{
    PanelHarness panel;
    QWindow *pWindow = panel.Window().windowHandle();
    ASSERT_NE(pWindow, nullptr);
    const auto Centre = [&panel](QWidget *pWidget) {
        return pWidget->mapTo(&panel.Window(), pWidget->rect().center());
    };
    // The three points are STOP, the other move button and a place left of the window. With two
    // mouse buttons this gives six rounds, and each must leave the panel idle for the next.
    const QPoint aReleaseAt[] = {Centre(panel.Button("btnStop")), Centre(panel.Move(1)), QPoint(-40, 500)};
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
        for (const QPoint &releaseAt : aReleaseAt) {
            panel.bus.ClearCalls();
            QTest::mousePress(pWindow, button, {}, Centre(panel.Move(0)));
            panel.AdvanceMs(60);
            QTest::mouseRelease(pWindow, button, {}, releaseAt);
            panel.Pump();
            // A release that went to the control under the pointer would show here: STOP would not
            // act as the end of the drive by the pressed button, and the other move button has no
            // press to finish.
            EXPECT_EQ(panel.Commands(), (Lines{"A1L100R200F1000P8000000UG\r\n", "E\r\n"}))
                << "button " << button << " released at " << releaseAt.x() << "," << releaseAt.y();
            EXPECT_TRUE(panel.Idle());
        }
}

TEST(MoveKeyboard, SpaceEnterAndReturnOnAMoveButtonDoNothing)
{
    PanelHarness panel;
    for (int iMode : {0, 1, 2}) {
        panel.SelectMode(iMode);
        for (int iButton : {0, 1}) {
            QPushButton *pMove = panel.Move(iButton);
            pMove->setFocus();
            panel.bus.ClearCalls();
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Select}) {
                // Each key is tried as a quick click and as a press held for 60 ms. That is longer
                // than the 50 ms period of the continuous refresh, so a drive started by the key
                // would also be caught by its ticks.
                QTest::keyClick(pMove, key);
                QTest::keyPress(pMove, key);
                panel.AdvanceMs(60);
                QTest::keyRelease(pMove, key);
            }
            EXPECT_TRUE(panel.bus.Calls().empty()) << "mode " << iMode << ", button " << iButton;
            EXPECT_FALSE(panel.Timer().IsActive());
            EXPECT_FALSE(pMove->isDown());
        }
    }
    EXPECT_TRUE(panel.Messages().empty());
}

// ---- The wait for a step or origin move -----------------------------------------------------

TEST(MoveWait, StopEndsTheWaitAtOnceUnlocksAndRefreshesTwice)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("50000"));
    panel.Press(0);
    panel.bus.ClearCalls();
    bool bMovingBefore = false;
    // Scheduled before the release so that it runs inside the wait. IsMoving is read before the
    // click because STOP may change it.
    panel.After(300, [&panel, &bMovingBefore] {
        bMovingBefore = panel.Window().IsMoving();
        panel.Click(panel.Button("btnStop"));
    });
    panel.Release(0);

    EXPECT_TRUE(bMovingBefore);
    EXPECT_LT(panel.clock.NowMicroseconds(), 1'000'000);
    const Lines aWrites = panel.bus.Writes();
    const auto itStop = std::find(aWrites.begin(), aWrites.end(), "E\r\n");
    ASSERT_NE(itStop, aWrites.end());
    // Starting at the first stop line leaves out the refreshes made earlier in the wait. Of the
    // two query pairs that follow, the first belongs to STOP and the second to the release handler
    // once its wait has ended.
    EXPECT_EQ(Lines(itStop, aWrites.end()), (Lines{"E\r\n", "%A1\r\n", "?A1\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_TRUE(panel.Window().IsStopRequested());
    EXPECT_TRUE(panel.Idle());
    EXPECT_NE(panel.controller.Axis(1).eState, AxisState::Running) << "the stop line reached the controller";
}

TEST(MoveWait, TheFocusWaitsOnStopAndReturnsToTheMoveButtonAfterwards)
{
    for (int iMode : {1, 2})
        for (int iButton : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << iMode << ", button " << iButton);
            PanelHarness panel;
            panel.SetWaitLimitSeconds(20);
            // Gives the origin return a distance to cover, so the wait is still running when the
            // callback fires at 100 ms. It also leaves 3000 in txtStep for the step cases.
            StepAway(panel, "3000");
            panel.SelectMode(iMode);
            panel.Press(iButton);
            QWidget *pFocusInWait = nullptr;
            panel.After(100, [&panel, &pFocusInWait] {
                pFocusInWait = panel.Window().focusWidget();
                // A stray digit typed during the wait must not become the next move's speed.
                QTest::keyClick(pFocusInWait, Qt::Key_7);
            });
            panel.Release(iButton);
            // During the wait the locked move button cannot hold the focus. If it passed to a text
            // field such as txtLSpeed, the digit 7 typed in the callback would change that text;
            // STOP takes the focus and leaves it at 100.
            EXPECT_EQ(pFocusInWait, panel.Button("btnStop"));
            EXPECT_EQ(panel.Text("txtLSpeed")->text(), "100");
            EXPECT_EQ(panel.Window().focusWidget(), panel.Move(iButton));
            EXPECT_TRUE(panel.Idle());
        }
}

TEST(MoveWait, StopGivenBeforeTheMoveDoesNotEndItsWait)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("1500"));
    panel.Click(panel.Button("btnStop"));
    ASSERT_TRUE(panel.Window().IsStopRequested());
    panel.Press(0);
    // The press clears the earlier stop request. If the request survived, the wait would end on
    // its first pass and the position would fall short of 1500.
    EXPECT_FALSE(panel.Window().IsStopRequested());
    panel.Release(0);
    EXPECT_EQ(panel.controller.Axis(1).iStagePosition, 1500);
    EXPECT_EQ(panel.Text("txtPosition")->text(), "1500");
    EXPECT_TRUE(panel.Idle());
}

TEST(MoveWait, ErrorFromTheSrqTestEndsTheWaitAtOnce)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.Choose(panel.List("cmbBoardNumber"), 1);
    ASSERT_EQ(panel.Window().Device(), 0);
    panel.SelectMode(1);
    panel.Press(0);
    panel.bus.ClearCalls();
    panel.ClearEnableChanges();
    const int64_t iStart = panel.clock.NowMicroseconds();

    panel.Release(0);

    EXPECT_EQ(CallNames(panel), (std::vector<std::string>{"ibwait"})) << "no device: one SRQ test and nothing else";
    EXPECT_TRUE(panel.bus.Calls().front().iSta & Gpib::ERR);
    EXPECT_EQ(panel.bus.Calls().front().aArgs.front(), 1) << "the board number is tested, not a descriptor";
    EXPECT_LT(panel.clock.NowMicroseconds() - iStart, 10'000);
    const std::vector<std::string> &aChanges = panel.EnableChanges();
    ASSERT_FALSE(aChanges.empty());
    EXPECT_EQ(aChanges.front(), "cmbBoardNumber-");
    EXPECT_NE(std::find(aChanges.begin(), aChanges.end(), "btnClose-"), aChanges.end());
    EXPECT_EQ(aChanges.back(), "btnSetPosition+");
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB transmission error has occurred.");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "");
    EXPECT_TRUE(panel.Idle());
}

// Another device holds SRQ throughout a step move from 0 to 2000 and an origin return from 2000.
class ForeignServiceRequest : public testing::TestWithParam<int>
{
};

TEST_P(ForeignServiceRequest, IsPolledOnEveryPassUntilTheControllersRqs)
{
    const int iMode = GetParam();
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    if (iMode == 2)
        StepAway(panel, "2000");
    SimSrqHolder holder;
    // The second device keeps SRQ asserted, so the line alone says nothing about the controller. A
    // wait that ended on SRQI would return on its first pass, long before the stage arrives.
    panel.bus.Attach(0, 8, holder);
    panel.SelectMode(iMode);
    panel.Type(panel.Text("txtStep"), QStringLiteral("2000"));
    panel.Press(0);
    panel.bus.ClearCalls();

    panel.Release(0);

    const std::vector<BusCall> &aCalls = panel.bus.Calls();
    size_t nPasses = 0;
    uint8_t iLastPoll = 0;
    // Each SRQ test must be followed directly by a serial poll of the controller's own descriptor.
    // The status byte of the last poll is kept, since that is the one that ended the wait.
    for (size_t i = 0; i < aCalls.size(); ++i) {
        if (aCalls[i].strName != "ibwait")
            continue;
        ++nPasses;
        ASSERT_TRUE(aCalls[i].iSta & Gpib::SRQI) << "the other device holds SRQ throughout";
        ASSERT_LT(i + 1, aCalls.size());
        ASSERT_EQ(aCalls[i + 1].strName, "ibrsp") << "pass " << nPasses;
        EXPECT_EQ(aCalls[i + 1].aArgs.front(), panel.Window().Device());
        ASSERT_FALSE(aCalls[i + 1].strData.empty()) << "the poll of the controller answers";
        iLastPoll = static_cast<uint8_t>(aCalls[i + 1].strData.at(0));
    }
    EXPECT_GT(nPasses, 100u);
    // Bit 0x40 of a serial poll status byte is RQS, set by the device that requested service. Only
    // the controller's byte can show it here, as the other device is never polled.
    EXPECT_EQ(iLastPoll & 0x40, 0x40) << "the wait ended at the controller's RQS";
    EXPECT_EQ(holder.Polls(), 0);
    const int64_t iTarget = iMode == 1 ? 2000 : 0;
    EXPECT_EQ(panel.controller.Axis(1).iStagePosition, iTarget) << "the wait lasted to the end of the move";
    EXPECT_EQ(panel.controller.Axis(1).eState, AxisState::Stopped);
    EXPECT_EQ(panel.Text("txtPosition")->text(), QString::number(iTarget));
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(StepAndOrigin, ForeignServiceRequest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int> &info) {
                             // Becomes the suffix of the test name, so it may hold only letters,
                             // digits and underscores and must differ between the two parameters.
                             return std::string(info.param == 1 ? "Step" : "Origin");
                         });

// ---- Closing around a wait -------------------------------------------------------------------

TEST(CloseInWait, TitleBarCloseAndTheDisabledCloseButtonAreRefusedAndTheMoveGoesOn)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("2000"));
    panel.Press(0);
    // Both flags start at the value that would fail the test, so a callback that never ran cannot
    // pass for a refused close.
    bool bAccepted = true;
    bool bCloseEnabled = true;
    panel.After(100, [&] {
        bAccepted = PanelHarness::CloseByTitleBar(&panel.Window());
        bCloseEnabled = panel.Button("btnClose")->isEnabled();
        panel.Click(panel.Button("btnClose"));
    });
    panel.Release(0);

    EXPECT_FALSE(bAccepted);
    EXPECT_FALSE(bCloseEnabled);
    EXPECT_TRUE(panel.Window().isVisible()) << "a refused close is not carried out later";
    EXPECT_NE(panel.Window().Device(), 0);
    EXPECT_EQ(panel.controller.Axis(1).iStagePosition, 2000) << "the wait lasted to the end of the move";
    EXPECT_TRUE(panel.Idle());

    panel.bus.ClearCalls();
    // After the wait the same button works again. Closing sends the stop line and one refresh
    // before the descriptors are released, even though nothing is moving.
    panel.Click(panel.Button("btnClose"));
    EXPECT_EQ(panel.bus.Writes(), (Lines{"E\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

TEST(CloseInWait, CloseAcceptedAfterStopInTheSamePassWaitsForTheReleaseHandler)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("50000"));
    panel.Press(0);
    bool bAccepted = true;
    bool bOpenAtClose = false;
    // Both actions run in one pass, STOP first. The close therefore arrives when a stop has been
    // requested but the release handler is still on the stack and has its last refresh to make.
    panel.AfterTogether(200, {[&panel] { panel.Click(panel.Button("btnStop")); },
                              [&] {
                                  bAccepted = PanelHarness::CloseByTitleBar(&panel.Window());
                                  // Recorded inside the callback, because after Release the window
                                  // is hidden and the link closed. It shows that the window and
                                  // the device were still there for the handler to use.
                                  bOpenAtClose = panel.Window().isVisible() && panel.Window().Device() != 0;
                              }});
    panel.bus.ClearCalls();
    panel.Release(0);

    EXPECT_FALSE(bAccepted) << "the request is deferred, not carried out inside the wait";
    EXPECT_TRUE(bOpenAtClose);
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
    // STOP's refresh, the release handler's last refresh over the open link, then the link closes.
    const std::vector<std::string> aNames = CallNames(panel);
    const auto itStop = std::find(aNames.begin(), aNames.end(), "E\r\n");
    ASSERT_NE(itStop, aNames.end());
    // Two refreshes of two queries each give four pairs of a write and an ibrd. The ibonl calls
    // must come last: closing the link any earlier would take it away from the second refresh.
    EXPECT_EQ(std::vector<std::string>(itStop, aNames.end()),
              (std::vector<std::string>{"E\r\n", "%A1\r\n", "ibrd", "?A1\r\n", "ibrd", "%A1\r\n", "ibrd", "?A1\r\n",
                                        "ibrd", "ibonl", "ibonl"}));
    EXPECT_EQ(panel.Text("txtStatus")->text(), "In operation") << "the last refresh read the controller";
}

// ---- A press whose release is lost ---------------------------------------------------------

enum class Loss { Deactivate, Hide, Close };

struct LossCase
{
    int iMode;
    Loss loss;
};

void PrintTo(const LossCase &lossCase, std::ostream *pStream)
{
    // Indexed by the numeric value of Loss, so the texts must stay in the order of the
    // enumerators, and a new enumerator needs its text here.
    static const char *const aLosses[] = {"deactivation", "hiding", "closing"};
    *pStream << "mode " << lossCase.iMode << ", " << aLosses[static_cast<int>(lossCase.loss)];
}

class LostRelease : public testing::TestWithParam<LossCase>
{
};

TEST_P(LostRelease, StopsAContinuousDriveAndStartsNothingElse)
{
    const LossCase &lossCase = GetParam();
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(lossCase.iMode);
    panel.Press(1);
    panel.AdvanceMs(60);
    panel.bus.ClearCalls();
    // Cleared before the loss, so the check at the end covers both the loss and the late release:
    // neither may lock or unlock anything.
    panel.ClearEnableChanges();

    VelkControl &window = panel.Window();
    switch (lossCase.loss) {
    case Loss::Deactivate:
        panel.ActivateAnotherWindow();
        break;
    case Loss::Hide:
        window.hide();
        break;
    case Loss::Close:
        // The close is accepted here because no wait is running, even in step and origin mode: the
        // button is down but its move has not been sent.
        EXPECT_TRUE(PanelHarness::CloseByTitleBar(&window));
        break;
    }
    panel.Pump();

    const std::vector<std::string> aNames = CallNames(panel);
    if (lossCase.iMode == 0) {
        EXPECT_EQ(panel.Commands(), (Lines{"E\r\n"}));
        ASSERT_FALSE(aNames.empty());
        EXPECT_EQ(aNames.front(), "E\r\n") << "stopped before anything else, the closing included";
    } else {
        // In these modes the press has sent no command, so there is no drive to stop, and losing
        // the release simply drops the move.
        EXPECT_TRUE(panel.Commands().empty());
    }
    EXPECT_TRUE(panel.Settle()) << "the refresh stops once the stage stands";
    EXPECT_FALSE(panel.Move(1)->isDown());
    if (lossCase.loss == Loss::Close) {
        EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
        // The names were copied before Settle, so ibonl in last place means that the close left no
        // later bus call behind.
        EXPECT_EQ(aNames.back(), "ibonl");
    }

    // The release that comes late starts and stops nothing.
    panel.bus.ClearCalls();
    panel.Release(1);
    // Six periods of the 50 ms refresh pass, so a timer restarted by the late release would leave
    // calls in the log.
    panel.AdvanceMs(300);
    EXPECT_TRUE(panel.bus.Calls().empty());
    EXPECT_TRUE(panel.EnableChanges().empty());
    EXPECT_FALSE(window.IsMoving());
}

INSTANTIATE_TEST_SUITE_P(Ways, LostRelease,
                         testing::Values(LossCase{0, Loss::Deactivate}, LossCase{0, Loss::Hide},
                                         LossCase{0, Loss::Close}, LossCase{1, Loss::Deactivate},
                                         LossCase{1, Loss::Hide}, LossCase{1, Loss::Close},
                                         LossCase{2, Loss::Deactivate}, LossCase{2, Loss::Close}));

} // namespace
