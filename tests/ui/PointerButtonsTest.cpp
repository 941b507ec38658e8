#include "PointerButtons.h"
#include "VirtualDisplay.h"
#include "XTestInput.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The X server the whole program runs on; the application connects to it before any test.
std::unique_ptr<VirtualDisplay> g_pDisplay;

struct ButtonRow
{
    int iXButton;
    Qt::MouseButton eButton;
};

class SystemPointer : public testing::TestWithParam<ButtonRow>
{
};

// The window tests stand in for the query; this is the query itself against a real server.
TEST_P(SystemPointer, ReportsAButtonHeldOnTheServerAndItsRelease)
{
    XTestInput input(g_pDisplay->Name());
    ASSERT_TRUE(input.Connected());
    ASSERT_EQ(SystemPointerButtons(), Qt::NoButton);

    input.Press(GetParam().iXButton);
    EXPECT_EQ(SystemPointerButtons(), Qt::MouseButtons(GetParam().eButton));

    input.Release(GetParam().iXButton);
    EXPECT_EQ(SystemPointerButtons(), Qt::NoButton);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, SystemPointer,
    testing::Values(ButtonRow{1, Qt::LeftButton}, ButtonRow{2, Qt::MiddleButton}, ButtonRow{3, Qt::RightButton}),
    [](const testing::TestParamInfo<ButtonRow> &info) {
        return std::string(info.param.iXButton == 1 ? "Left" : info.param.iXButton == 2 ? "Middle" : "Right");
    });

// The X server goes away with the left button held on it: the query that finds no server must not
// report the button as held. In a process of its own, with an X server of its own, since the
// application's connection is gone afterwards.
TEST(SystemPointerDeathTest, AQueryThatFailsCountsAsNoButtonHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            XTestInput input(g_pDisplay->Name());
            input.Press(1);
            const bool bHeld = SystemPointerButtons() == Qt::LeftButton;
            g_pDisplay.reset();
            const bool bLetGo = SystemPointerButtons() == Qt::NoButton;
            std::_Exit(bHeld && bLetGo ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

int main(int argc, char *argv[])
{
    testing::InitGoogleTest(&argc, argv);
    g_pDisplay = std::make_unique<VirtualDisplay>();
    if (g_pDisplay->Name().empty()) {
        std::fprintf(stderr, "no X server could be started (Xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", g_pDisplay->Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int iResult = 0;
    {
        QApplication app(argc, argv);
        iResult = RUN_ALL_TESTS();
    }
    g_pDisplay.reset();
    return iResult;
}
