#include "PanelHarness.h"
#include "VelkControl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// STOP given from the keyboard while a move button is held in step or origin mode: the move
// that the release would start has its wait ended by STOP before it begins.
class StopDuringHold : public testing::TestWithParam<int>
{
};

TEST_P(StopDuringHold, TheReleaseStartsNoMoveAndTheNextPressMovesAgain)
{
    PanelHarness panel;
    panel.SetWaitLimitSeconds(20);
    panel.SelectMode(1);
    // Away from the origin, so that an origin return would move too.
    panel.Type(panel.Text("txtStep"), QStringLiteral("3000"));
    panel.Press(0);
    panel.Release(0);
    ASSERT_EQ(panel.controller.Axis(1).iStagePosition, 3000);
    panel.Type(panel.Text("txtStep"), QStringLiteral("5000"));
    panel.SelectMode(GetParam());

    panel.Press(0);
    panel.bus.ClearCalls();
    QTest::keyClick(panel.Button("btnStop"), Qt::Key_Space);
    EXPECT_EQ(panel.Commands(), (Lines{"E\r\n"}));
    EXPECT_FALSE(panel.Move(0)->isDown());
    panel.bus.ClearCalls();
    panel.Release(0);
    panel.AdvanceMs(500);
    EXPECT_TRUE(panel.Commands().empty()) << "a move started at the release";
    EXPECT_EQ(panel.controller.Axis(1).iStagePosition, 3000);
    EXPECT_TRUE(panel.Idle());

    panel.Press(0);
    panel.Release(0);
    EXPECT_EQ(panel.controller.Axis(1).iStagePosition, GetParam() == 1 ? 8000 : 0);
    EXPECT_TRUE(panel.Idle());
}

INSTANTIATE_TEST_SUITE_P(StepAndOrigin, StopDuringHold, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == 1 ? "Step" : "Origin");
                         });

} // namespace
