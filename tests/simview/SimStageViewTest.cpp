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

TEST_F(SimStageViewTest, EveryTextFitsAtTheSmallestWindowWithALargeFont)
{
    QFont font = view.font();
    font.setPixelSize(22);
    view.setFont(font);
    view.resize(1, 1);
    QApplication::processEvents();

    auto expectAllFit = [&](const char *strWhen) {
        SCOPED_TRACE(strWhen);
        for (const QLabel *pLabel : view.findChildren<QLabel *>())
            EXPECT_GE(pLabel->width(), pLabel->fontMetrics().horizontalAdvance(pLabel->text()))
                << pLabel->objectName().toStdString() << ": " << pLabel->text().toStdString();
        for (const QCheckBox *pSwitch : view.findChildren<QCheckBox *>())
            EXPECT_GE(pSwitch->width(), pSwitch->sizeHint().width()) << pSwitch->objectName().toStdString();
        for (const QGroupBox *pFrame : view.findChildren<QGroupBox *>())
            EXPECT_GE(pFrame->width(), pFrame->fontMetrics().horizontalAdvance(pFrame->title()))
                << pFrame->objectName().toStdString();
        for (int iAxis = 1; iAxis <= 2; ++iAxis)
            EXPECT_GE(view.Bar(iAxis).width(), view.Bar(iAxis).minimumSizeHint().width());
    };
    expectAllFit("idle");

    // The widest values, shown without giving the window a chance to grow.
    Send("A1SL-2147483648");
    Send("A1L100R0F16000P9999999DG");
    AdvanceAndTick(kSecond);
    expectAllFit("running at the top speed");
    AdvanceAndTick(20 * kSecond);
    Switch("chkNoStage2")->click();
    expectAllFit("at a limit, stage 2 not connected");
}

// The panel and the view at the sizes they show at, wherever the panel stands on a 1024x768
// display, or on a screen with a bar, a second screen, one smaller than the view.
TEST(SimStageViewPlace, StaysOnTheScreenBesideThePanelWhenThereIsRoom)
{
    PanelHarness panel;
    SimSrqHolder foreignDevice;
    SimStageView view(panel.controller, foreignDevice);
    view.show();
    const QSize panelFrame = panel.Window().frameGeometry().size();
    const QSize viewFrame = view.frameGeometry().size();
    const int iPanelWidth = panelFrame.width();
    const int iViewWidth = viewFrame.width();
    const int iGap = SimStageView::kPlaceGap;
    const QRect screen(0, 0, 1024, 768);

    struct PlaceCase
    {
        const char *strWhere = nullptr;
        QPoint panelAt;
        QRect screen;
        QPoint viewAt;
    };
    const PlaceCase aCases[] = {
        {"top left", {0, 0}, screen, {iPanelWidth + iGap, 0}},
        {"right edge", {1024 - iPanelWidth, 50}, screen, {1024 - iPanelWidth - iGap - iViewWidth, 50}},
        {"left of the middle", {(1024 - iPanelWidth) / 2 - 1, 100}, screen, {1024 - iViewWidth, 100}},
        {"right of the middle", {(1024 - iPanelWidth) / 2 + 1, 100}, screen, {0, 100}},
        {"bottom", {0, 768 - panelFrame.height()}, screen, {iPanelWidth + iGap, 768 - viewFrame.height()}},
        {"under a bar", {0, 0}, QRect(0, 32, 1024, 736), {iPanelWidth + iGap, 32}},
        {"second screen",
         {2048 - iPanelWidth, 0},
         QRect(1024, 0, 1024, 768),
         {2048 - iPanelWidth - iGap - iViewWidth, 0}},
        {"small screen", {0, 0}, QRect(0, 0, 400, 300), {0, 0}},
    };
    for (const PlaceCase &test : aCases) {
        SCOPED_TRACE(test.strWhere);
        const QPoint viewAt = SimStageView::PlaceBeside(QRect(test.panelAt, panelFrame), viewFrame, test.screen);
        EXPECT_EQ(viewAt, test.viewAt);
        if (test.screen.width() >= iViewWidth && test.screen.height() >= viewFrame.height()) {
            EXPECT_TRUE(test.screen.contains(QRect(viewAt, viewFrame)));
        }
    }
}

// Placed before it is first shown, the view goes where its real frame belongs. The offscreen
// screen has no room beside the panel, so the view stands against its right edge, where its width
// and frame decide.
TEST(SimStageViewPlace, AccompanyPlacesTheViewByTheFrameItWillHave)
{
    PanelHarness panel;
    QWidget &window = panel.Window();
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.left(), screen.top() + 20);
    SimSrqHolder foreignDevice;
    SimStageView view(panel.controller, foreignDevice);
    view.Accompany(window);
    view.show();
    ASSERT_LT(screen.width(), window.frameGeometry().width() + SimStageView::kPlaceGap + view.frameGeometry().width());
    EXPECT_EQ(view.frameGeometry().right(), screen.right());
    EXPECT_EQ(view.frameGeometry().top(), window.frameGeometry().top());
    EXPECT_TRUE(screen.contains(view.frameGeometry()));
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
