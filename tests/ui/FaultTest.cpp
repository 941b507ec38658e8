#include "ForwardingLibrary.h"
#include "GpibLink.h"
#include "PanelHarness.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// Counts whole writes, line end included, so "E\r\n" does not match a longer line that contains
// it.
size_t Count(const std::vector<std::string> &aWrites, const std::string &strLine)
{
    return static_cast<size_t>(std::count(aWrites.begin(), aWrites.end(), strLine));
}

TEST(Faults, BoardRemovedDuringAStepMoveEndsTheWait)
{
    PanelHarness panel;
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), "50000");
    panel.Press(0);
    // Scheduled before the release because Release does not return until the wait is over, which
    // here has to be through the removal.
    panel.After(300, [&panel] { panel.bus.RemoveBoard(0); });
    panel.Release(0);
    EXPECT_TRUE(panel.Idle());
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB transmission error has occurred.");
    EXPECT_LT(panel.clock.NowMicroseconds(), 2'000'000) << "the wait ended at the removal, not at the move's end";
}

// The texts of the failures stay; the position box shows no position that no controller sent.
TEST(Faults, WithoutABoardAPressAndStopShowNoPosition)
{
    PanelHarness panel({.bBoard = false});
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB board is not found.");
    panel.Press(0);
    panel.Release(0);
    panel.Click(panel.Button("btnStop"));
    EXPECT_TRUE(panel.Idle());
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB transmission error has occurred.");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "");
}

TEST(Faults, StuckServiceRequestStillLetsAPressReturn)
{
    PanelHarness panel;
    panel.controller.SetStuckServiceRequest(true);
    panel.SelectMode(1);
    panel.bus.ClearCalls();
    panel.Press(0);
    size_t nPolls = 0;
    for (const BusCall &call : panel.bus.Calls())
        nPolls += call.strName == "ibrsp";
    // The request never clears, so the press polls until it gives up after 256 polls. The panel
    // stays usable: the release still sends its step line, exactly once.
    EXPECT_EQ(nPolls, 256u);
    EXPECT_TRUE(panel.bus.Writes().empty());
    panel.Release(0);
    EXPECT_TRUE(panel.Idle());
    EXPECT_EQ(Count(panel.bus.Writes(), "A1L100R200F1000P100UG\r\n"), 1u);
}

TEST(Faults, SilentDeviceDuringAContinuousDriveDoesNotPileUpTicks)
{
    PanelHarness panel;
    panel.Press(0);
    panel.AdvanceMs(100);
    panel.controller.SetSilent(true);
    const int iTicksBefore = panel.Timer().Ticks();
    const int64_t iSilentFrom = panel.clock.NowMicroseconds();
    panel.AdvanceMs(60);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB receiving error has occurred.");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "");
    // Each silent refresh costs one 1 s time-out, since it makes no position query after it;
    // the ticks come back to back, one per refresh, never more.
    const int64_t iSilentFor = panel.clock.NowMicroseconds() - iSilentFrom;
    EXPECT_LE(panel.Timer().Ticks() - iTicksBefore, static_cast<int>(iSilentFor / 1'000'000) + 1);
    EXPECT_GE(panel.Timer().Ticks() - iTicksBefore, static_cast<int>(iSilentFor / 1'000'000) - 1);
    panel.controller.SetSilent(false);
    panel.Release(0);
    EXPECT_TRUE(panel.Idle());
    EXPECT_TRUE(panel.Settle());
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text().toInt(), panel.controller.Axis(1).iPosition);
}

TEST(Faults, PressAndReleaseStormsSendOneDriveAndOneStopEach)
{
    PanelHarness panel;
    panel.bus.ClearCalls();
    // Rounds alternate between the two move buttons, hence the sum over both directions below. The
    // right button is pressed and let go inside a left hold, where it may neither start a second
    // drive nor stop the first.
    for (int i = 0; i < 50; ++i) {
        panel.Press(i % 2);
        panel.Press(i % 2, Qt::RightButton);
        panel.Release(i % 2, Qt::RightButton);
        panel.Release(i % 2);
        // A double click as the toolkit delivers it: the second press comes with a double-click event.
        panel.Press(i % 2);
        panel.Release(i % 2);
        panel.Press(i % 2);
        QTest::mouseDClick(panel.Move(i % 2), Qt::LeftButton);
        panel.Release(i % 2);
        EXPECT_TRUE(panel.Idle());
    }
    const std::vector<std::string> aWrites = panel.bus.Writes();
    const size_t nDrives =
        Count(aWrites, "A1L100R200F1000P8000000UG\r\n") + Count(aWrites, "A1L100R200F1000P8000000DG\r\n");
    EXPECT_EQ(nDrives, Count(aWrites, "E\r\n"));
    EXPECT_EQ(nDrives, 50u * 3u) << "a press and its release, then the double click's two presses and releases";
}

// The bus, but a stop line written once armed fails without reaching the controller.
class LostStopLine final : public ForwardingLibrary
{
public:
    using ForwardingLibrary::ForwardingLibrary;

    bool bArmed = false;

    int ibwrt(int ud, const void *pData, long lCount) override
    {
        if (!bArmed || std::string_view(static_cast<const char *>(pData), static_cast<size_t>(lCount)) != "E\r\n")
            return ForwardingLibrary::ibwrt(ud, pData, lCount);
        bArmed = false;
        m_bFailed = true;
        return Gpib::ERR;
    }
    uint16_t ibsta() const override { return m_bFailed ? Gpib::ERR : ForwardingLibrary::ibsta(); }
    int iberr() const override { return m_bFailed ? Gpib::EBUS : ForwardingLibrary::iberr(); }
    long ibcntl() const override { return m_bFailed ? 0 : ForwardingLibrary::ibcntl(); }

private:
    void Calling() override { m_bFailed = false; }

    bool m_bFailed = false;
};

// A stop whose line did not go out leaves the drive to the one a crash sends, in either mode.
TEST(Faults, AStopLineThatFailsLeavesTheDriveToTheCrashHandlersStop)
{
    for (const int iMode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(iMode));
        std::unique_ptr<LostStopLine> pLibrary;
        PanelHarness panel({.fnLibrary = [&pLibrary](SimBus &bus) -> GpibLibrary & {
            pLibrary = std::make_unique<LostStopLine>(bus);
            return *pLibrary;
        }});
        panel.SelectMode(iMode);
        panel.Type(panel.Text("txtStep"), "50000");
        pLibrary->bArmed = true;
        // The release stops a continuous drive; STOP during the wait, a step move.
        panel.Press(0);
        if (iMode == 0)
            panel.AdvanceMs(100);
        else
            panel.After(100, [&panel] { panel.Click(panel.Button("btnStop")); });
        panel.Release(0);
        ASSERT_FALSE(pLibrary->bArmed) << "no stop line was written";
        const AxisState eDriving = panel.controller.Axis(1).eState;
        ASSERT_TRUE(eDriving == AxisState::Accelerating || eDriving == AxisState::Running);
        panel.bus.ClearCalls();

        Velk::GpibLink::SendToDrivesFromHandler("E\r\n", 3);

        EXPECT_EQ(panel.bus.Writes(), std::vector<std::string>{"E\r\n"});
        panel.AdvanceMs(2000);
        EXPECT_EQ(panel.controller.Axis(1).eState, AxisState::Stopped);
    }
}

TEST(Faults, StopPressedRepeatedlyDuringAWait)
{
    PanelHarness panel;
    panel.SelectMode(1);
    panel.Type(panel.Text("txtStep"), "20000");
    panel.Press(1);
    // Three clicks come almost together and one later. How many of them send a stop line is left
    // open; one is enough, and the axis has to stand at the end.
    for (int iMs : {100, 101, 102, 250})
        panel.After(iMs, [&panel] { panel.Click(panel.Button("btnStop")); });
    panel.Release(1);
    EXPECT_TRUE(panel.Idle());
    EXPECT_GE(Count(panel.bus.Writes(), "E\r\n"), 1u);
    panel.AdvanceMs(2000);
    EXPECT_EQ(panel.controller.Axis(1).eState, AxisState::Stopped);
}

TEST(Faults, CloseRequestsDuringAWaitAreRefusedAndOneAfterStopWaitsForTheHandler)
{
    PanelHarness panel;
    panel.SelectMode(1);
    // Moves the stage off the origin first, as an origin return from the origin would leave no
    // wait in which to ask for the close.
    panel.Type(panel.Text("txtStep"), "5000");
    panel.Press(0);
    panel.Release(0);
    ASSERT_EQ(panel.controller.Axis(1).iStagePosition, 5000);
    panel.SelectMode(2);
    panel.Press(0);
    panel.After(50, [&panel] { EXPECT_FALSE(panel.Window().close()); });
    panel.After(120, [&panel] {
        panel.Click(panel.Button("btnStop"));
        // After STOP the close is taken up but not yet carried out: window and device stay until
        // the release handler has finished. Closing the device earlier would take it from under
        // that handler.
        panel.Window().close();
        EXPECT_TRUE(panel.Window().isVisible()) << "the close waits for the release handler";
        EXPECT_NE(panel.Window().Device(), 0);
    });
    panel.Release(0);
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_EQ(panel.Window().Device(), 0);
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

} // namespace
