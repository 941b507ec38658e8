/*
 * Drives the whole panel through PanelHarness against a simulated GPIB bus and checks what the
 * window shows together with the calls that reached the bus. Constructing the harness runs the
 * startup, so its results can be read at once; the harness options take away the board or the
 * controller, or put a prepared library in place. Tests of a later action first clear the call
 * record where they compare it, so that it holds that action's calls alone. The helpers turn the
 * record into lists of text, and comparing whole lists also catches an extra, missing or misplaced
 * call.
 */
#include "PanelHarness.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The calls of one kind, in order, as "name(args)" texts without the status.
std::vector<std::string> CallsNamed(const SimBus &bus, const std::string &strName)
{
    std::vector<std::string> aCalls;
    for (const BusCall &call : bus.Calls())
        if (call.strName == strName) {
            // Just the arguments are joined, with commas and without the call's name: an ibln with
            // 17, 7 and 0 becomes 17,7,0. The comma goes in only once the text is non-empty, so
            // none leads.
            std::string strCall;
            for (long lArg : call.aArgs)
                strCall += (strCall.empty() ? "" : ",") + std::to_string(lArg);
            aCalls.push_back(strCall);
        }
    return aCalls;
}

// The board names that ibfind was asked for, in order.
std::vector<std::string> BoardsSought(const SimBus &bus)
{
    std::vector<std::string> aNames;
    for (const BusCall &call : bus.Calls())
        if (call.strName == "ibfind")
            aNames.push_back(call.strData);
    return aNames;
}

// Gives every call in order by name, and adds the sent text to ibwrt, so one list shows both the
// library calls and the commands between them.
std::vector<std::string> Sequence(const SimBus &bus)
{
    std::vector<std::string> aNames;
    for (const BusCall &call : bus.Calls())
        aNames.push_back(call.strName == "ibwrt" ? "ibwrt " + call.strData : call.strName);
    return aNames;
}

TEST(Startup, ConnectsToTheControllerAtAddressSevenAndShowsItsState)
{
    PanelHarness panel;
    // The first ibdev runs while the address list has no choice yet, so it gets -1 and fails. The
    // second round starts with a single ibonl, for the board, because no device was opened. With
    // address 7, ibln looks for the listener, A1 selects the axis, and the % and ? commands are
    // each followed by a read of the answer.
    EXPECT_EQ(Sequence(panel.bus),
              (std::vector<std::string>{"ibfind", "ibconfig", "ibdev",                  // board 0, address -1
                                        "ibonl", "ibfind", "ibconfig", "ibdev", "ibln", // board 0, address 7
                                        "ibwrt A1\r\n", "ibwrt %A1\r\n", "ibrd", "ibwrt ?A1\r\n", "ibrd"}));
    EXPECT_EQ(panel.bus.Calls()[0].strData, "GPIB0");
    // Both rounds show board descriptor 16: the ibonl between them gave it up, so the second
    // ibfind gets the same one.
    EXPECT_EQ(CallsNamed(panel.bus, "ibconfig"), (std::vector<std::string>{"16,7,0", "16,7,0"}));
    EXPECT_EQ(CallsNamed(panel.bus, "ibdev"), (std::vector<std::string>{"0,-1,0,11,1,5130", "0,7,0,11,1,5130"}));
    // Call 2, counted from zero, is the ibdev with address -1; its error status is what makes the
    // second round necessary.
    EXPECT_TRUE(panel.bus.Calls()[2].iSta & Gpib::ERR);
    EXPECT_EQ(CallsNamed(panel.bus, "ibln"), (std::vector<std::string>{"17,7,0"}));
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(panel.Text("txtPosition")->text(), "0");
    EXPECT_NE(panel.Window().Device(), 0);
    // The controller answers the first ibln, so there is no pause for a retry.
    EXPECT_EQ(panel.Sleeps(), 0);
}

TEST(Startup, FieldsListsAndModeCarryTheirDefaults)
{
    PanelHarness panel;
    EXPECT_EQ(panel.Text("txtLSpeed")->text(), "100");
    EXPECT_EQ(panel.Text("txtRate")->text(), "200");
    EXPECT_EQ(panel.Text("txtSpeed")->text(), "1000");
    EXPECT_EQ(panel.Text("txtStep")->text(), "100");
    // The step box starts disabled, because startup chooses mode 0, continuous movement, which
    // uses no step length.
    EXPECT_FALSE(panel.Text("txtStep")->isEnabled());
    EXPECT_TRUE(panel.Mode(0)->isChecked());
    // The direction signs are part of the caption only after startup; the controls are created
    // with the bare arrows.
    EXPECT_EQ(panel.Move(0)->text(), "(+) >>>");
    EXPECT_EQ(panel.Move(1)->text(), "<<< (-)");
    EXPECT_FALSE(panel.Timer().IsActive());
    EXPECT_FALSE(panel.Window().IsMoving());
    EXPECT_FALSE(panel.Window().IsStopRequested());

    struct ListRow
    {
        const char *strName;
        int iCount;
        int iChosen;
    };
    // Each row gives a list's name, its number of entries and the index chosen at startup. Boards
    // run from 0 to 5 and addresses from 0 to 31, so there the index equals the value, and index 7
    // is address 7.
    for (const ListRow &row :
         {ListRow{"cmbBoardNumber", 6, 0}, ListRow{"cmbAddress", 32, 7}, ListRow{"cmbAxis", 2, 0}}) {
        QComboBox *pList = panel.List(row.strName);
        ASSERT_NE(pList, nullptr) << row.strName;
        EXPECT_EQ(pList->count(), row.iCount) << row.strName;
        EXPECT_EQ(pList->currentIndex(), row.iChosen) << row.strName;
        EXPECT_FALSE(pList->isEditable()) << row.strName;
    }
    EXPECT_EQ(panel.List("cmbAddress")->itemText(31), "31");
    EXPECT_EQ(panel.List("cmbAddress")->itemData(31).toInt(), 31);
    EXPECT_EQ(panel.List("cmbBoardNumber")->itemData(5).toInt(), 5);
    EXPECT_EQ(panel.List("cmbAxis")->itemText(1), "Axis2(Y)");
    // An axis entry's data is its index plus one: index 0 holds axis 1 and index 1 holds axis 2.
    // Code that used the index as the axis number would address the wrong one.
    EXPECT_EQ(panel.List("cmbAxis")->itemData(0).toInt(), 1);
    EXPECT_EQ(panel.List("cmbAxis")->itemData(1).toInt(), 2);
}

TEST(Startup, WithoutBoardZeroSaysSoAndSendsNothing)
{
    PanelHarness panel({.bBoard = false});
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB board is not found.");
    EXPECT_EQ(panel.Window().Device(), 0);
    EXPECT_EQ(panel.Window().Board(), 0);
    // Startup looks for the board twice, once without an address and once with address 7. Neither
    // search opens anything, so no ibonl stands between them and no ibdev follows.
    EXPECT_EQ(Sequence(panel.bus), (std::vector<std::string>{"ibfind", "ibfind"}));
    // The fields get their defaults even when the link can't be opened.
    EXPECT_EQ(panel.Text("txtSpeed")->text(), "1000");
}

// IB_CONFIG naming what is no file ends the program inside linux-gpib's ibfind, or blocks it there;
// once a file stands at that path, choosing the board again reads it.
TEST(Startup, IbConfigThatIsNoFileSaysTheBoardIsNotFoundWithoutAskingTheLibrary)
{
    char aTemplate[] = "/tmp/velk-ibconfig-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    const std::string strFolder = mkdtemp(aTemplate);
    struct ConfigurationRow
    {
        // Serves both as the trace label and as part of the expected diagnostic, so its wording
        // has to match the panel's own, article included.
        const char *strKind;
        std::function<void(const std::string &strPath)> fnMake;
        // True where the library is still asked for the board. A path at which nothing exists
        // counts as such a case, unlike a directory or a FIFO.
        bool bSearched;
    };
    const ConfigurationRow aRows[] = {
        {"a directory", [](const std::string &strPath) { std::filesystem::create_directory(strPath); }, false},
        {"a FIFO", [](const std::string &strPath) { mkfifo(strPath.c_str(), 0600); }, false},
        {"a missing file", [](const std::string &) {}, true},
    };
    for (const ConfigurationRow &row : aRows) {
        SCOPED_TRACE(row.strKind);
        const std::string strPath = strFolder + "/gpib.conf";
        // All rows share one path. Without this, the regular file left by the directory row would
        // make mkfifo fail, and the missing file row would find a file.
        std::filesystem::remove_all(strPath);
        row.fnMake(strPath);
        // Has to be set before the harness is built, because the search for the board happens
        // during its construction. The last argument lets each row replace an earlier value.
        setenv("IB_CONFIG", strPath.c_str(), 1);
        // Makes the simulated bus heed IB_CONFIG before startup uses it, then hands the same bus
        // back as the library.
        PanelHarness panel({.fnLibrary = [](SimBus &bus) -> GpibLibrary & {
            bus.SetReadsIbConfig(true);
            return bus;
        }});
        // Two searches are the normal startup count, as in the test without a board; none means
        // the panel turned the path down before calling ibfind.
        EXPECT_EQ(BoardsSought(panel.bus).size(), row.bSearched ? 2u : 0u);
        if (row.bSearched) {
            EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
            // This row is already connected, so it has no diagnostic to compare and nothing to
            // recover from.
            continue;
        }
        EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB board is not found.");
        EXPECT_EQ(panel.Window().Board(), 0);
        // Comparing with a list of one element also fails if the message is given more than once.
        EXPECT_EQ(panel.aDiagnostics, std::vector<std::string>{"board \"GPIB0\" not looked for: IB_CONFIG names "
                                                               + strPath + ", which is " + row.strKind
                                                               + ", not a configuration file; point it at a gpib.conf "
                                                                 "or unset it"});

        std::filesystem::remove_all(strPath);
        std::ofstream(strPath) << "interface {\n}\n";
        // Board 0 is already the current entry, so the way leads over board 1 to make choosing 0 a
        // real change. The record was empty until here, which is why it holds exactly GPIB1 and
        // then GPIB0.
        panel.Choose(panel.List("cmbBoardNumber"), 1);
        panel.Choose(panel.List("cmbBoardNumber"), 0);
        EXPECT_EQ(BoardsSought(panel.bus), (std::vector<std::string>{"GPIB1", "GPIB0"}));
        EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
    }
    // The environment belongs to the whole process, so a later test would otherwise start with a
    // path into the folder deleted next.
    unsetenv("IB_CONFIG");
    std::filesystem::remove_all(strFolder);
}

TEST(Startup, WithoutAControllerTriesTenTimesAndSaysTheDeviceIsNotFound)
{
    PanelHarness panel({.bController = false});
    EXPECT_EQ(panel.Text("txtStatus")->text(), "The device is not found.");
    EXPECT_EQ(panel.Window().Device(), 0);
    EXPECT_NE(panel.Window().Board(), 0);
    // All ten tries belong to the round with address 7; the round with -1 already fails at ibdev
    // and never reaches ibln. Ten sleeps for ten tries mean that a pause follows each failed try,
    // the last one included. The board stays open while the device is 0.
    EXPECT_EQ(CallsNamed(panel.bus, "ibln").size(), 10u);
    EXPECT_EQ(panel.Sleeps(), 10);
    EXPECT_TRUE(panel.bus.Writes().empty());
}

TEST(Startup, FocusStartsOnTheMinusButtonAndTabFollowsThePanelOrder)
{
    PanelHarness panel;
    EXPECT_EQ(panel.Window().focusWidget(), panel.Move(1));
    const std::vector<std::string> aExpected = {
        "btnMove(1)",      "btnStop",         "btnMove(0)", "btnSetPosition", "btnClose", "optMoveStyle(0)",
        "optMoveStyle(1)", "optMoveStyle(2)", "txtStep",    "txtLSpeed",      "txtRate",  "txtSpeed",
        "cmbBoardNumber",  "cmbAddress",      "cmbAxis",    "txtPosition",    "txtStatus"};
    std::vector<std::string> aOrder;
    QWidget *pWidget = panel.Move(1);
    for (size_t i = 0; i < aExpected.size(); ++i) {
        aOrder.push_back(pWidget->objectName().toStdString());
        // The focus chain holds every widget of the window, not just tab stops. The loop therefore
        // passes over unnamed widgets, such as a list's inner parts, and over named ones that take
        // no focus, such as labels and frames. The chain is circular, so stepping on from the last
        // stop is harmless.
        do
            pWidget = pWidget->nextInFocusChain();
        while (pWidget->objectName().isEmpty() || pWidget->focusPolicy() == Qt::NoFocus);
    }
    EXPECT_EQ(aOrder, aExpected);
}

TEST(Startup, ControlsStandAtTheirPlacesInPixels)
{
    PanelHarness panel;
    const VelkControl &window = panel.Window();
    EXPECT_EQ(window.size(), QSize(450, 343));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window.windowTitle(), "VelkController sample program");

    // The rectangle is relative to the control's parent. Label1 at 8, 16 lies inside Frame1, which
    // itself stands at 8, 8, so on the panel the label is at 16, 24.
    struct Place
    {
        const char *strName = nullptr;
        QRect rect;
        const char *strCaption = nullptr;
    };
    const Place aPlaces[] = {
        {"Frame1", {8, 8, 193, 113}, "Controller setting"},
        {"Label1", {8, 16, 89, 17}, "Board number"},
        {"cmbBoardNumber", {96, 16, 89, 20}, nullptr},
        {"Label2", {8, 48, 81, 17}, "GP-IB Address"},
        {"cmbAddress", {96, 48, 89, 20}, nullptr},
        {"Label3", {8, 80, 57, 17}, "Axis"},
        {"cmbAxis", {96, 80, 89, 20}, nullptr},
        {"Frame2", {8, 128, 193, 105}, "Driving speed setting"},
        {"Label4", {8, 24, 73, 17}, "Initial speed"},
        {"txtLSpeed", {88, 24, 73, 18}, nullptr},
        {"Label8", {168, 32, 17, 17}, "pps"},
        {"Label5", {8, 48, 81, 17}, "Acceleration"},
        {"txtRate", {88, 48, 73, 18}, nullptr},
        {"Label6", {8, 72, 73, 17}, "Driving speed"},
        {"txtSpeed", {88, 72, 73, 18}, nullptr},
        {"Label9", {168, 80, 17, 17}, "pps"},
        {"Frame3", {8, 240, 193, 97}, "Driving method setting"},
        {"optMoveStyle(0)", {8, 16, 145, 17}, "Continuous movement"},
        {"optMoveStyle(1)", {8, 40, 105, 17}, "Step movement"},
        {"txtStep", {112, 40, 41, 18}, nullptr},
        {"Label10", {154, 48, 33, 17}, "pulse"},
        {"optMoveStyle(2)", {8, 64, 113, 17}, "Origin reversion"},
        {"btnClose", {352, 16, 89, 25}, "Close"},
        {"Label11", {208, 200, 57, 17}, "Position"},
        {"txtPosition", {272, 199, 81, 18}, nullptr},
        {"btnSetPosition", {360, 184, 81, 33}, "Position setting"},
        {"Label12", {208, 240, 33, 17}, "Status"},
        {"txtStatus", {256, 232, 185, 41}, nullptr},
        {"btnMove(1)", {208, 280, 81, 57}, nullptr},
        {"btnStop", {288, 280, 73, 57}, "STOP"},
        {"btnMove(0)", {360, 280, 81, 57}, nullptr},
    };
    for (const Place &place : aPlaces) {
        const QWidget *pControl = panel.Find<QWidget>(place.strName);
        ASSERT_NE(pControl, nullptr) << place.strName;
        EXPECT_EQ(pControl->geometry(), place.rect) << place.strName;
        // No caption is given for boxes and lists, which have none, and for the two move buttons,
        // whose captions change after creation and are checked with the defaults.
        if (!place.strCaption)
            continue;
        QString strCaption;
        // The caption has a different getter in each class; QAbstractButton covers push buttons
        // and radio buttons alike. A control of another class leaves the text empty and so fails
        // the comparison.
        if (const auto *pButton = qobject_cast<const QAbstractButton *>(pControl))
            strCaption = pButton->text();
        else if (const auto *pLabel = qobject_cast<const QLabel *>(pControl))
            strCaption = pLabel->text();
        else if (const auto *pFrame = qobject_cast<const QGroupBox *>(pControl))
            strCaption = pFrame->title();
        EXPECT_EQ(strCaption, place.strCaption) << place.strName;
    }
    for (const char *strName : {"txtLSpeed", "txtRate", "txtSpeed", "txtStep", "txtPosition"})
        EXPECT_TRUE(panel.Text(strName)->alignment() & Qt::AlignRight) << strName;
    EXPECT_TRUE(panel.Text("txtStatus")->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(panel.Text("txtStatus")->isReadOnly());
    EXPECT_TRUE(panel.Text("txtPosition")->isReadOnly());
}

TEST(Startup, EveryCaptionAndStatusTextFitsItsControl)
{
    PanelHarness panel;
    const QStringList aStatusTexts = {"GPIB transmission error has occurred.", "GPIB receiving error has occurred.",
                                      "The stage has not been connected.", "CCW limit detection.",
                                      "GPIB board is not found."};
    const QFontMetrics metrics(panel.Window().font());
    const QLineEdit *pStatus = panel.Text("txtStatus");
    // Eight pixels are kept for the box's frame and margins: at a width of 185 the text may take
    // up to 177.
    for (const QString &strText : aStatusTexts)
        EXPECT_LE(metrics.horizontalAdvance(strText), pStatus->width() - 8) << strText.toStdString();
    for (const QAbstractButton *pButton : panel.Window().findChildren<QAbstractButton *>()) {
        // A radio button needs room for its round mark, other buttons for their border. Step
        // movement, 105 wide, leaves 85 pixels for its text, and Position setting, 81 wide, leaves
        // 75.
        const int iIndicator = qobject_cast<const QRadioButton *>(pButton) ? 20 : 6;
        EXPECT_LE(metrics.horizontalAdvance(pButton->text()) + iIndicator, pButton->width())
            << pButton->objectName().toStdString();
    }
    for (const QLabel *pLabel : panel.Window().findChildren<QLabel *>())
        EXPECT_LE(metrics.horizontalAdvance(pLabel->text()), pLabel->width()) << pLabel->objectName().toStdString();
    // The labels are 17 pixels high, so a taller font would be cut off.
    EXPECT_LE(metrics.height(), 17);
}

// ---- Reopening the link from the lists ---------------------------------------------------

TEST(Lists, AddressThirtyOneIsRefusedAndLeavesNoDeviceOpen)
{
    PanelHarness panel;
    // The list offers 31 although GPIB primary addresses end at 30, so the panel has to cope with
    // the refusal.
    panel.Choose(panel.List("cmbAddress"), 31);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB connection error");
    EXPECT_EQ(panel.Window().Device(), 0);
    // The one descriptor left is the board's; the earlier device was closed and no new one opened.
    EXPECT_EQ(panel.bus.OpenDescriptors().size(), 1u);
}

TEST(Lists, AnAbsentBoardClosesThePresentLinkFirst)
{
    PanelHarness panel;
    // Kept before the choice, because the panel drops this descriptor when it closes the link.
    const int16_t iOldDevice = panel.Window().Device();
    panel.bus.ClearCalls();
    panel.Choose(panel.List("cmbBoardNumber"), 1);
    // An assertion that ends the test, since the lines below index the first three calls.
    ASSERT_GE(panel.bus.Calls().size(), 3u);
    EXPECT_EQ(panel.bus.Calls()[0].strName, "ibonl");
    EXPECT_EQ(panel.bus.Calls()[0].aArgs.front(), iOldDevice);
    EXPECT_EQ(panel.bus.Calls()[1].strName, "ibonl");
    EXPECT_EQ(panel.bus.Calls()[2].strData, "GPIB1");
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB board is not found.");
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

TEST(Lists, ReopeningAfterAFailureSelectsTheAxisAndRefreshes)
{
    PanelHarness panel;
    // Nothing answers at address 8, so the panel is left without a device before it goes back to
    // 7.
    panel.Choose(panel.List("cmbAddress"), 8);
    EXPECT_EQ(panel.Text("txtStatus")->text(), "The device is not found.");
    panel.bus.ClearCalls();
    panel.Choose(panel.List("cmbAddress"), 7);
    EXPECT_EQ(panel.bus.Writes(), (std::vector<std::string>{"A1\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_EQ(panel.Text("txtStatus")->text(), "Stoppage");
}

TEST(Lists, PickingTheSecondAxisSelectsItThenQueriesStatusAndPosition)
{
    PanelHarness panel;
    panel.bus.ClearCalls();
    panel.Choose(panel.List("cmbAxis"), 1);
    // Changing the axis keeps the link open: there is no ibonl or ibfind, and the selection goes
    // out before both queries.
    EXPECT_EQ(Sequence(panel.bus),
              (std::vector<std::string>{"ibwrt A2\r\n", "ibwrt %A2\r\n", "ibrd", "ibwrt ?A2\r\n", "ibrd"}));
}

TEST(Lists, PickingAnAxisWithNoDeviceChangesNothing)
{
    PanelHarness panel({.bController = false});
    panel.bus.ClearCalls();
    panel.Choose(panel.List("cmbAxis"), 1);
    EXPECT_TRUE(panel.bus.Calls().empty());
    EXPECT_EQ(panel.Text("txtStatus")->text(), "The device is not found.");
}

// ---- Closing -------------------------------------------------------------------------------

TEST(Closing, TitleBarCloseTakesDeviceThenBoardOfflineWithoutStop)
{
    PanelHarness panel;
    const int16_t iDevice = panel.Window().Device();
    const int16_t iBoard = panel.Window().Board();
    panel.bus.ClearCalls();
    EXPECT_TRUE(panel.Window().close());
    // A second argument of 0 takes a descriptor offline. The device goes before the board it was
    // opened on.
    EXPECT_EQ(CallsNamed(panel.bus, "ibonl"),
              (std::vector<std::string>{std::to_string(iDevice) + ",0", std::to_string(iBoard) + ",0"}));
    // Closing from the title bar sends no command at all, unlike the Close button, which sends E
    // first.
    EXPECT_TRUE(panel.bus.Writes().empty());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

TEST(Closing, CloseButtonStopsRefreshesAndCloses)
{
    PanelHarness panel;
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnClose"));
    // E goes out first, then one refresh of status and position, and all of it before the
    // descriptors are closed.
    EXPECT_EQ(panel.bus.Writes(), (std::vector<std::string>{"E\r\n", "%A1\r\n", "?A1\r\n"}));
    EXPECT_FALSE(panel.Window().isVisible());
    EXPECT_TRUE(panel.bus.OpenDescriptors().empty());
}

TEST(Closing, CloseButtonWithNoDeviceClosesAtOnce)
{
    PanelHarness panel({.bBoard = false});
    panel.Click(panel.Button("btnClose"));
    EXPECT_FALSE(panel.Window().isVisible());
    // The stop command can't be sent without a device, which leaves this text, but the failure
    // doesn't keep the window open.
    EXPECT_EQ(panel.Text("txtStatus")->text(), "GPIB transmission error has occurred.");
}

} // namespace
