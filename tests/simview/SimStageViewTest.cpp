#include "SimStageView.h"
#include "PanelHarness.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimDeviceTap.h"
#include "SimSrqHolder.h"
#include "StageBar.h"
#include "TestClock.h"
#include "VelkControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr int kEosLf = Gpib::BIN | Gpib::REOS | 0x0A;
constexpr int64_t kSecond = 1000000;

// The view beside a controller at address 7 and an SRQ holder at 8 of board 0, with the
// controller behind a tap as the simulated program puts it; the test speaks to it over the bus.
class SimStageViewTest : public ::testing::Test
{
protected:
    SimStageViewTest()
    {
        bus.AddBoard(0);
        bus.Attach(0, 7, tap);
        bus.Attach(0, 8, foreignDevice);
        iBoard = bus.ibfind("GPIB0");
        iDevice = bus.ibdev(0, 7, 0, Gpib::T1s, 1, kEosLf);
        view.show();
    }

    void Send(const std::string &strLine)
    {
        const std::string strBytes = strLine + "\r\n";
        bus.ibwrt(iDevice, strBytes.data(), static_cast<long>(strBytes.size()));
    }

    // The status byte a status query answers, or -1 when no reply comes.
    int StatusByte(int iAxis)
    {
        Send("%A" + std::to_string(iAxis));
        char aReply[5] = {};
        if (bus.ibrd(iDevice, aReply, 5) & Gpib::ERR)
            return -1;
        return static_cast<uint8_t>(aReply[0]);
    }

    // What the repaint timer's tick does, after the test clock has moved on.
    void AdvanceAndTick(int64_t iMicroseconds)
    {
        clock.Advance(iMicroseconds);
        view.Refresh();
    }

    QCheckBox *Switch(const char *strName) const { return view.findChild<QCheckBox *>(QLatin1String(strName)); }

    TestClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    SimSrqHolder foreignDevice;
    SimStageView view{controller, foreignDevice};
    SimDeviceTap tap{controller, [this](std::string_view) { view.Refresh(); }};
    int iBoard = 0;
    int iDevice = 0;
};

TEST_F(SimStageViewTest, EachSwitchTurnsItsFaultOnAndOff)
{
    struct SwitchCase
    {
        const char *strSwitch;
        std::function<bool()> fnFaultShows;
    };
    const SwitchCase aCases[] = {
        {"chkSilent", [&] { return StatusByte(1) == -1; }},
        {"chkAbsent",
         [&] {
             short iListener = 1;
             bus.ibln(iDevice, 7, 0, &iListener);
             return iListener == 0;
         }},
        {"chkNoStage1", [&] { return StatusByte(1) == 0x18 && StatusByte(2) == 0x00; }},
        {"chkNoStage2", [&] { return StatusByte(2) == 0x18 && StatusByte(1) == 0x00; }},
        {"chkStuckSrq",
         [&] {
             char cPoll = 0;
             bus.ibrsp(iDevice, &cPoll);
             return (bus.ibwait(iBoard, 0) & Gpib::SRQI) && (static_cast<uint8_t>(cPoll) & 0x40);
         }},
        {"chkForeignSrq",
         [&] {
             char cPoll = 0;
             bus.ibrsp(iDevice, &cPoll);
             return (bus.ibwait(iBoard, 0) & Gpib::SRQI) && cPoll == 0;
         }},
    };
    for (const SwitchCase &test : aCases) {
        SCOPED_TRACE(test.strSwitch);
        QCheckBox *pSwitch = Switch(test.strSwitch);
        ASSERT_NE(pSwitch, nullptr);
        EXPECT_FALSE(pSwitch->isChecked());
        EXPECT_FALSE(test.fnFaultShows());
        pSwitch->click();
        EXPECT_TRUE(test.fnFaultShows());
        pSwitch->click();
        EXPECT_FALSE(test.fnFaultShows());
    }
}

TEST_F(SimStageViewTest, CarriageFollowsTheStageToTheLimit)
{
    const StageBar &bar1 = view.Bar(1);
    const StageBar &bar2 = view.Bar(2);
    EXPECT_EQ(bar1.CarriageX(), bar1.XOf(0));
    EXPECT_GT(bar1.XOf(0), bar1.XOf(-100000));
    EXPECT_LT(bar1.XOf(0), bar1.XOf(100000));

    // No ramp: the stage runs at the driving speed from the start.
    Send("A2L100R0F1000P5000DG");
    AdvanceAndTick(2 * kSecond);
    EXPECT_EQ(bar2.CarriageX(), bar2.XOf(-2000));
    EXPECT_EQ(bar1.CarriageX(), bar1.XOf(0));

    Send("A1L100R0F16000P9999999UG");
    AdvanceAndTick(3 * kSecond);
    EXPECT_EQ(bar1.CarriageX(), bar1.XOf(48000));
    EXPECT_EQ(bar2.CarriageX(), bar2.XOf(-5000));
    AdvanceAndTick(4 * kSecond);
    EXPECT_EQ(bar1.CarriageX(), bar1.XOf(100000));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("lblState1"))->text(), "Stopped, at the CW limit");
}

TEST_F(SimStageViewTest, RepaintTimerRunsOnlyWhileAnAxisMoves)
{
    EXPECT_FALSE(view.RepaintTimerActive());
    EXPECT_EQ(StatusByte(1), 0x00);
    EXPECT_FALSE(view.RepaintTimerActive());

    // 1000 pulses at 1000 pps, no ramp: one second.
    Send("A2L100R0F1000P1000UG");
    EXPECT_TRUE(view.RepaintTimerActive());
    AdvanceAndTick(kSecond / 2);
    EXPECT_TRUE(view.RepaintTimerActive());
    AdvanceAndTick(kSecond);
    EXPECT_FALSE(view.RepaintTimerActive());

    // A continuous drive ended by the stop line, with a ramp down.
    Send("A1L100R200F1000P8000000UG");
    AdvanceAndTick(kSecond);
    EXPECT_TRUE(view.RepaintTimerActive());
    Send("E");
    EXPECT_TRUE(view.RepaintTimerActive());
    // The carriage is drawn coming to rest after the stop line, not halted at it.
    const QLabel *pCounter = view.findChild<QLabel *>(QStringLiteral("lblCounter1"));
    const QString strAtStopLine = pCounter->text();
    AdvanceAndTick(kSecond / 20);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("lblState1"))->text(), "Decelerating");
    EXPECT_NE(pCounter->text(), strAtStopLine);
    AdvanceAndTick(kSecond);
    EXPECT_FALSE(view.RepaintTimerActive());
    EXPECT_EQ(pCounter->text(), QStringLiteral("%1 pulses").arg(controller.Axis(1).iPosition));
    EXPECT_EQ(view.Bar(1).CarriageX(), view.Bar(1).XOf(controller.Axis(1).iStagePosition));

    // Pulling the stage's cable stops it at once.
    Send("A1L100R0F1000P8000000DG");
    EXPECT_TRUE(view.RepaintTimerActive());
    Switch("chkNoStage1")->click();
    EXPECT_FALSE(view.RepaintTimerActive());
}

TEST_F(SimStageViewTest, EveryTextFitsAtTheSmallestWindowWithALargeFontInEitherLayout)
{
    QFont font = view.font();
    font.setPixelSize(22);
    view.setFont(font);

    auto expectAllFit = [&](const char *strWhen) {
        SCOPED_TRACE(strWhen);
        for (const QLabel *pLabel : view.findChildren<QLabel *>()) {
            // A wrapped text fits when its lines do.
            if (pLabel->wordWrap())
                EXPECT_GE(pLabel->height(), pLabel->heightForWidth(pLabel->width()))
                    << pLabel->objectName().toStdString() << ": " << pLabel->text().toStdString();
            else
                EXPECT_GE(pLabel->width(), pLabel->fontMetrics().horizontalAdvance(pLabel->text()))
                    << pLabel->objectName().toStdString() << ": " << pLabel->text().toStdString();
        }
        for (const QCheckBox *pSwitch : view.findChildren<QCheckBox *>())
            EXPECT_GE(pSwitch->width(), pSwitch->sizeHint().width()) << pSwitch->objectName().toStdString();
        for (const QGroupBox *pFrame : view.findChildren<QGroupBox *>())
            EXPECT_GE(pFrame->width(), pFrame->fontMetrics().horizontalAdvance(pFrame->title()))
                << pFrame->objectName().toStdString();
        for (int iAxis = 1; iAxis <= 2; ++iAxis)
            EXPECT_GE(view.Bar(iAxis).width(), view.Bar(iAxis).minimumSizeHint().width());
    };
    for (bool bCompact : {false, true}) {
        SCOPED_TRACE(bCompact ? "compact" : "wide");
        view.SetCompact(bCompact);
        view.resize(1, 1);
        QApplication::processEvents();
        expectAllFit("idle");

        // The widest values, shown without giving the window a chance to grow.
        Send("A1SL-2147483648");
        Send("A1L100R0F16000P9999999DG");
        AdvanceAndTick(kSecond);
        expectAllFit("running at the top speed");
        AdvanceAndTick(20 * kSecond);
        Switch("chkNoStage2")->click();
        QApplication::processEvents();
        expectAllFit("at a limit, stage 2 not connected");
        Switch("chkNoStage2")->click();
        Send("A1SL0");
    }
}

// Window frames as openbox draws them at 96 dpi, a title bar and borders; at a larger scale they
// take fewer logical pixels.
const QMargins kPanelFrame(1, 20, 1, 1);
const QMargins kViewFrame(1, 20, 1, 5);

// The panel's frame at its place, and the view's sizes, from the real windows.
struct Windows
{
    PanelHarness panel;
    SimSrqHolder foreignDevice;
    SimStageView view{panel.controller, foreignDevice};
    const QRect panelFrame{panel.Window().pos(), panel.Window().size().grownBy(kPanelFrame)};
    const SimStageView::FrameSizes sizes = view.Sizes(kViewFrame);
};

// The view beside the panel or below it, on any screen with room for either layout; the
// wide one where it fits whole.
TEST(SimStageViewPlace, BesideThePanelWhereThereIsRoomElseBehindIt)
{
    const Windows windows;
    const SimStageView::FrameSizes &sizes = windows.sizes;
    const QSize panelSize = windows.panelFrame.size();
    const QSize wide = sizes.wide;
    const int iGap = SimStageView::kPlaceGap;
    ASSERT_LT(sizes.compact.width(), wide.width());
    ASSERT_GT(sizes.compact.height(), 768) << "the compact layout is taller than these screens";
    const int iCompactWidth = sizes.compact.width() + sizes.iScrollBar;

    struct PlaceCase
    {
        const char *strWhere = nullptr;
        QPoint panelAt;
        QRect screen;
        QRect view;
        bool bCompact = false;
        bool bBehind = false;
    };
    const QRect screen(0, 0, 1024, 768);
    const int iRightOfTopLeft = panelSize.width() + iGap;
    const PlaceCase aCases[] = {
        {"top left", {0, 0}, screen, {{iRightOfTopLeft, 0}, wide}},
        {"right edge",
         {1024 - panelSize.width(), 50},
         screen,
         {{1024 - panelSize.width() - iGap - wide.width(), 50}, wide}},
        {"middle, compact on the right",
         {(1024 - panelSize.width()) / 2, 100},
         screen,
         {{(1024 - panelSize.width()) / 2 + panelSize.width() + iGap, 0}, QSize(iCompactWidth, 768)},
         true},
        {"bottom", {0, 768 - panelSize.height()}, screen, {{iRightOfTopLeft, 768 - wide.height()}, wide}},
        {"under a bar", {0, 0}, QRect(0, 32, 1024, 736), {{iRightOfTopLeft, 32}, wide}},
        {"second screen",
         {2048 - panelSize.width(), 0},
         QRect(1024, 0, 1024, 768),
         {{2048 - panelSize.width() - iGap - wide.width(), 0}, wide}},
        {"below", {10, 0}, QRect(0, 0, 600, 1200), {{10, panelSize.height() + iGap}, wide}},
        {"small screen", {0, 0}, QRect(0, 0, 400, 300), {{0, 0}, QSize(400, 300)}, false, true},
    };
    for (const PlaceCase &test : aCases) {
        SCOPED_TRACE(test.strWhere);
        const QRect panelFrame(test.panelAt, panelSize);
        const SimStageView::Arrangement arrangement = SimStageView::Arrange(panelFrame, test.screen, sizes);
        EXPECT_EQ(arrangement.frame, test.view);
        EXPECT_EQ(arrangement.bCompact, test.bCompact);
        EXPECT_EQ(arrangement.bBehind, test.bBehind);
        EXPECT_TRUE(test.screen.contains(arrangement.frame));
    }
}

// A HiDPI desktop: QT_SCALE_FACTOR divides the screen into fewer logical pixels, while the panel
// keeps its place and size in them. The view never covers it.
TEST(SimStageViewPlace, NeverCoversThePanelAtTheDesktopsScales)
{
    const Windows windows;
    const QRect &panel = windows.panelFrame;
    ASSERT_EQ(panel.topLeft(), QPoint(232, 99)) << "the panel's place";
    for (const QSize &pixels : {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)})
        for (double dScale : {1.0, 1.5, 2.0}) {
            const QRect screen(QPoint(0, 0), (QSizeF(pixels) / dScale).toSize());
            SCOPED_TRACE(std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) + " at scale "
                         + std::to_string(dScale));
            const SimStageView::Arrangement arrangement = SimStageView::Arrange(panel, screen, windows.sizes);
            const QRect &view = arrangement.frame;
            EXPECT_FALSE(arrangement.bBehind);
            EXPECT_FALSE(view.intersects(panel)) << "view at " << view.x() << "," << view.y();
            EXPECT_TRUE(view.left() > panel.right() || view.right() < panel.left() || view.top() > panel.bottom());
            EXPECT_TRUE(screen.contains(view));
            EXPECT_GE(view.height(), windows.sizes.iLeastHeight);
            if (pixels == QSize(1920, 1080)) {
                EXPECT_EQ(arrangement.bCompact, dScale == 2.0);
                EXPECT_GT(view.left(), panel.right()) << "on the right";
            }
        }

    // Where neither layout has room, the view goes behind the panel, inside the screen.
    const QRect tiny(0, 0, 320, 240);
    const SimStageView::Arrangement arrangement = SimStageView::Arrange(panel, tiny, windows.sizes);
    EXPECT_TRUE(arrangement.bBehind);
    EXPECT_TRUE(tiny.contains(arrangement.frame));
}

// Placed before it is first shown, the view takes its place and layout by the frame it will have.
// The offscreen screen has room for the compact layout only, left of the panel.
TEST(SimStageViewPlace, AccompanyPlacesTheViewBesideThePanelInTheLayoutThatFits)
{
    PanelHarness panel;
    QWidget &window = panel.Window();
    const QPoint panelAt = window.pos();
    const QRect screen = window.screen()->availableGeometry();
    SimSrqHolder foreignDevice;
    SimStageView view(panel.controller, foreignDevice);
    view.Accompany(window);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(window.pos(), panelAt) << "the panel keeps its place";
    EXPECT_TRUE(view.Compact());
    EXPECT_FALSE(view.frameGeometry().intersects(window.frameGeometry()));
    EXPECT_EQ(view.frameGeometry().right(), window.frameGeometry().left() - 1 - SimStageView::kPlaceGap);
    EXPECT_TRUE(screen.contains(view.frameGeometry()));
}

// Cut to a room's height as Arrange cuts it, with the scroll bar's width added, the compact
// layout scrolls up and down only.
TEST(SimStageViewPlace, CompactLayoutCutToTheRoomScrollsUpAndDownOnly)
{
    PanelHarness panel;
    SimSrqHolder foreignDevice;
    SimStageView view(panel.controller, foreignDevice);
    const SimStageView::FrameSizes sizes = view.Sizes(QMargins());
    view.SetCompact(true);
    view.resize(sizes.compact.width() + sizes.iScrollBar, sizes.iLeastHeight);
    view.show();
    QApplication::processEvents();
    const auto *pScroll = view.findChild<QScrollArea *>(QStringLiteral("scrStage"));
    ASSERT_NE(pScroll, nullptr);
    EXPECT_TRUE(pScroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(pScroll->horizontalScrollBar()->isVisible());
    EXPECT_GE(pScroll->viewport()->width(), pScroll->widget()->minimumSizeHint().width())
        << "nothing cut off at the side";
    EXPECT_GE(pScroll->viewport()->height(), view.findChild<QGroupBox *>(QStringLiteral("fraAxis1"))->height())
        << "a whole axis is in view";
}

// The real panel, a tool window, with the view beside it as the simulated program shows them.
TEST(SimStageViewQuit, ClosingThePanelEndsTheProgramClosingTheViewDoesNot)
{
    PanelHarness panel;
    SimSrqHolder foreignDevice;
    SimStageView view(panel.controller, foreignDevice);
    view.Accompany(panel.Window());
    view.show();

    int iLastWindowClosed = 0;
    const QMetaObject::Connection closed =
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++iLastWindowClosed; });
    int iAfterView = -1;
    int iAfterPanel = -1;
    // The signal comes only from inside the event loop, as in the program.
    QTimer::singleShot(0, qApp, [&] {
        view.close();
        iAfterView = iLastWindowClosed;
        view.show();
        panel.Window().close();
        iAfterPanel = iLastWindowClosed;
        QApplication::quit();
    });
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(true);
    QObject::disconnect(closed);
    EXPECT_EQ(iAfterView, 0);
    EXPECT_EQ(iAfterPanel, 1);
}

} // namespace
