/*
 * Drives the panel through PanelHarness to check what a mode change does to captions, enabled
 * states and colours, and what a step or origin move locks while it runs. The kModes table holds
 * the expected look of each mode, and EnabledStates takes a snapshot that can be compared before,
 * during and after a move. The Modes tests only switch modes or palettes, while Lock starts a real
 * move and looks at the panel from a callback that runs while the release is still waiting.
 */
#include "PanelHarness.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <map>

namespace {

// The locked group, in the order in which it is locked and unlocked.
const std::vector<std::string> kLockGroup = {"cmbBoardNumber",  "cmbAddress",      "cmbAxis", "optMoveStyle(0)",
                                             "optMoveStyle(1)", "optMoveStyle(2)", "txtStep", "btnMove(0)",
                                             "btnMove(1)",      "btnSetPosition"};
const std::vector<std::string> kStayUsable = {"txtLSpeed", "txtRate", "txtSpeed", "btnStop"};

struct ModeRow
{
    int iMode;
    const char *strPlus;
    const char *strMinus;
    bool bStepEnabled;
    QPalette::ColorRole stepColour;
};

// A row's position must equal its iMode, because Lock reads kModes[GetParam()] instead of
// searching for the mode.
const ModeRow kModes[] = {
    {0, "(+) >>>", "<<< (-)", false, QPalette::Button},
    {1, "(+) >>>", "<<< (-)", true, QPalette::Base},
    {2, "Origin GO", "Origin GO", false, QPalette::Button},
};

QColor BackColour(const QLineEdit *pText)
{
    return pText->palette().color(QPalette::Base);
}

// The result is keyed by control name, so two snapshots compare with a single ==. btnClose is
// added by itself because its place in the locking order differs from the group's: it is locked
// after the group and unlocked before it.
std::map<std::string, bool> EnabledStates(const PanelHarness &panel)
{
    std::map<std::string, bool> mapStates;
    for (const auto &aNames : {kLockGroup, kStayUsable})
        for (const std::string &strName : aNames)
            mapStates[strName] = panel.Find<QWidget>(QString::fromStdString(strName))->isEnabled();
    mapStates["btnClose"] = panel.Button("btnClose")->isEnabled();
    return mapStates;
}

TEST(Modes, EachModeSetsCaptionsAndTheMovementAmountAndSendsNothing)
{
    PanelHarness panel;
    // If both palette roles had the same colour, the background checks below could not tell a
    // disabled amount field from an enabled one.
    ASSERT_NE(QApplication::palette().color(QPalette::Button), QApplication::palette().color(QPalette::Base));
    QLineEdit *pStep = panel.Text("txtStep");
    panel.SelectMode(1);
    panel.Type(pStep, QStringLiteral("0250"));
    const QString strStatus = panel.Text("txtStatus")->text();
    const QString strPosition = panel.Text("txtPosition")->text();
    panel.bus.ClearCalls();
    // Every mode entered from each of the others.
    for (int iFrom : {0, 1, 2})
        for (const ModeRow &row : kModes) {
            // Skipping equal pairs leaves six transitions, so each mode is entered from both of
            // the others.
            if (row.iMode == iFrom)
                continue;
            SCOPED_TRACE("mode " + std::to_string(iFrom) + " to " + std::to_string(row.iMode));
            panel.SelectMode(iFrom);
            panel.SelectMode(row.iMode);
            EXPECT_TRUE(panel.Mode(row.iMode)->isChecked());
            EXPECT_EQ(panel.Move(0)->text(), row.strPlus);
            EXPECT_EQ(panel.Move(1)->text(), row.strMinus);
            EXPECT_EQ(pStep->isEnabled(), row.bStepEnabled);
            EXPECT_EQ(BackColour(pStep), QApplication::palette().color(row.stepColour));
            EXPECT_EQ(pStep->text(), "0250");
        }
    EXPECT_TRUE(panel.bus.Calls().empty());
    EXPECT_FALSE(panel.Timer().IsActive());
    EXPECT_EQ(panel.Timer().Ticks(), 0);
    EXPECT_EQ(panel.Text("txtLSpeed")->text(), "100");
    EXPECT_EQ(panel.Text("txtRate")->text(), "200");
    EXPECT_EQ(panel.Text("txtSpeed")->text(), "1000");
    EXPECT_EQ(panel.Text("txtStatus")->text(), strStatus);
    EXPECT_EQ(panel.Text("txtPosition")->text(), strPosition);
}

TEST(Modes, BackColoursFollowTheSystemColourScheme)
{
    PanelHarness panel;
    const QPalette original = QApplication::palette();
    QPalette scheme = original;
    scheme.setColor(QPalette::Button, QColor(0x20, 0x40, 0x60));
    scheme.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    QApplication::setPalette(scheme);
    panel.Pump();
    EXPECT_EQ(BackColour(panel.Text("txtStep")), scheme.color(QPalette::Button)) << "continuous mode";
    EXPECT_EQ(BackColour(panel.Text("txtPosition")), scheme.color(QPalette::Button));
    EXPECT_EQ(BackColour(panel.Text("txtStatus")), scheme.color(QPalette::Button));
    EXPECT_EQ(BackColour(panel.Text("txtSpeed")), scheme.color(QPalette::Base));
    // The mode changes while the altered scheme is active and the original palette returns
    // afterwards, so txtStep has to follow both its new role, Base, and the new colours.
    panel.SelectMode(1);
    QApplication::setPalette(original);
    panel.Pump();
    EXPECT_EQ(BackColour(panel.Text("txtStep")), original.color(QPalette::Base)) << "step mode";
    EXPECT_EQ(BackColour(panel.Text("txtStatus")), original.color(QPalette::Button));
}

class Lock : public testing::TestWithParam<int>
{
};

TEST_P(Lock, StepAndOriginMovesLockTheGroupInOrderAndRestoreTheModesWindow)
{
    const int iMode = GetParam();
    const ModeRow &row = kModes[iMode];
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    // Away from the origin first, so that the origin return takes its time.
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), QStringLiteral("3000"));
    panel.Press(0);
    panel.Release(0);
    ASSERT_EQ(panel.controller.Axis(1).iStagePosition, 3000);
    panel.SelectMode(iMode);
    const std::map<std::string, bool> mapBefore = EnabledStates(panel);
    for (const std::string &strName : kLockGroup)
        EXPECT_EQ(mapBefore.at(strName), strName != "txtStep" || row.bStepEnabled) << strName;

    std::map<std::string, bool> mapDuring;
    bool bRan = false;
    bool bMovingDuring = false;
    int iPeriodDuring = 0;
    panel.Press(0);
    // Cleared after the press, so the recorded changes are those of the release alone.
    panel.ClearEnableChanges();
    // The callback has to be scheduled before Release, which does not return until the move has
    // ended. It fires 20 ms into the wait, the only time at which the locked state can be seen.
    panel.After(20, [&] {
        bRan = true;
        bMovingDuring = panel.Window().IsMoving();
        // An inactive timer is recorded as 0, so the later comparison with 200 checks both that
        // the timer runs and that its period is right.
        iPeriodDuring = panel.Timer().IsActive() ? panel.Timer().Interval() : 0;
        mapDuring = EnabledStates(panel);
        // The speed fields stay usable and matter for the next line only.
        panel.Type(panel.Text("txtSpeed"), QStringLiteral("900"));
    });
    panel.Release(0);

    ASSERT_TRUE(bRan);
    EXPECT_TRUE(bMovingDuring);
    EXPECT_EQ(iPeriodDuring, 200);
    for (const std::string &strName : kLockGroup)
        EXPECT_FALSE(mapDuring[strName]) << strName;
    for (const std::string &strName : kStayUsable)
        EXPECT_TRUE(mapDuring[strName]) << strName;
    EXPECT_FALSE(mapDuring["btnClose"]);

    EXPECT_EQ(EnabledStates(panel), mapBefore);
    EXPECT_EQ(BackColour(panel.Text("txtStep")), QApplication::palette().color(row.stepColour));
    EXPECT_EQ(panel.Move(0)->text(), row.strPlus);
    EXPECT_EQ(panel.Move(1)->text(), row.strMinus);
    EXPECT_FALSE(panel.Window().IsMoving());
    EXPECT_FALSE(panel.Timer().IsActive());

    std::vector<std::string> aExpected;
    // Builds the expected change list: the group is disabled in order and then btnClose, after
    // which btnClose is enabled and then the group in the same order. In origin mode txtStep is
    // already disabled and causes no change, which gives 10 entries each way and 20 in all; step
    // mode gives 22.
    for (const char *strSign : {"-", "+"}) {
        if (*strSign == '+')
            aExpected.emplace_back("btnClose+");
        for (const std::string &strName : kLockGroup)
            if (strName != "txtStep" || row.bStepEnabled)
                aExpected.push_back(strName + strSign);
        if (*strSign == '-')
            aExpected.emplace_back("btnClose-");
    }
    EXPECT_EQ(panel.EnableChanges(), aExpected);

    // A second move shows that the speed typed during the wait was kept: its first command must
    // carry F900, although the first move was started with the old text.
    panel.bus.ClearCalls();
    panel.Press(1);
    panel.Release(1);
    ASSERT_FALSE(panel.Commands().empty());
    EXPECT_NE(panel.Commands().front().find("F900"), std::string::npos) << panel.Commands().front();
}

INSTANTIATE_TEST_SUITE_P(StepAndOrigin, Lock, testing::Values(1, 2));

} // namespace
