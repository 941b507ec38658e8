/*
 * Opens the position dialog by a click on the panel's btnSetPosition and checks what the operator
 * sees and what reaches the simulated bus. The work inside the dialog is done by a callback handed
 * to OnNextDialog before that click, since the dialog is modal; the checks after the click see the
 * state it left behind. Two tables drive the value tests, one of texts that are accepted and sent,
 * one of texts that are refused. The bus log is cleared just before the click, so what it holds
 * afterwards comes from the dialog and its follow-up.
 */
#include "PanelHarness.h"
#include "VelkControl.h"
#include "dlgSetPosition.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

QLineEdit *NewPosition(QDialog &dialog)
{
    return dialog.findChild<QLineEdit *>("txtNewPosition");
}

QPushButton *DialogButton(QDialog &dialog, const char *strName)
{
    return dialog.findChild<QPushButton *>(strName);
}

// Every opening starts from scratch.
void ExpectFresh(QDialog &dialog)
{
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), "Input position");
    EXPECT_EQ(NewPosition(dialog)->text(), "0");
    // The cast is unchecked, so this helper may be given nothing but the dialog that
    // btnSetPosition opens.
    EXPECT_FALSE(static_cast<dlgSetPosition &>(dialog).OK);
    // The dialog's own focusWidget is asked, not the button's hasFocus, which would also need the
    // dialog to be the active window.
    EXPECT_EQ(dialog.focusWidget(), DialogButton(dialog, "OKButton"));
}

TEST(PositionDialog, StandsAtItsLayoutWithTheTitleBarsCloseButtonOnly)
{
    PanelHarness panel;
    // A callback that never ran would let the test pass without a single check, so bShown is
    // asserted after the click.
    bool bShown = false;
    panel.OnNextDialog([&](QDialog &dialog) {
        bShown = true;
        EXPECT_EQ(dialog.size(), QSize(194, 81));
        // Equal limits are what keep the operator from resizing the dialog.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(NewPosition(dialog)->geometry(), QRect(56, 16, 89, 25));
        EXPECT_TRUE(NewPosition(dialog)->alignment() & Qt::AlignRight);
        for (auto [strName, rect, strCaption] : {std::tuple{"OKButton", QRect(8, 48, 81, 25), "OK"},
                                                 std::tuple{"CancelButton", QRect(104, 48, 81, 25), "Close"}}) {
            QPushButton *pButton = DialogButton(dialog, strName);
            EXPECT_EQ(pButton->geometry(), rect) << strName;
            EXPECT_EQ(pButton->text(), strCaption) << strName;
        }
        // A default button would be pressed by Enter from the text box, which the next test rules
        // out.
        for (const char *strName : {"OKButton", "CancelButton"})
            EXPECT_FALSE(DialogButton(dialog, strName)->isDefault()) << strName;
        // Walks the tab order from OKButton. The focus chain also holds widgets that Tab skips, so
        // the inner loop goes on until one accepts Tab. The fourth name is OKButton again, which
        // proves that the ring closes after three stops.
        QStringList aOrder;
        QWidget *pWidget = DialogButton(dialog, "OKButton");
        for (int i = 0; i < 4; ++i) {
            aOrder << pWidget->objectName();
            do
                pWidget = pWidget->nextInFocusChain();
            while (!(pWidget->focusPolicy() & Qt::TabFocus));
        }
        EXPECT_EQ(aOrder, (QStringList{"OKButton", "CancelButton", "txtNewPosition", "OKButton"}));
        DialogButton(dialog, "CancelButton")->click();
    });
    panel.Click(panel.Button("btnSetPosition"));
    EXPECT_TRUE(bShown);
}

// Tries Enter with the focus on the box and on both buttons in turn, and the dialog has to survive
// each. Space on the OK button then confirms the -7, so the one command expected also shows that
// no earlier key sent anything.
TEST(PositionDialog, EnterConfirmsNothingAndSpacePressesTheFocusedButton)
{
    PanelHarness panel;
    panel.OnNextDialog([&](QDialog &dialog) {
        panel.Type(NewPosition(dialog), QStringLiteral("-7"));
        for (QWidget *pFocus :
             {static_cast<QWidget *>(NewPosition(dialog)), static_cast<QWidget *>(DialogButton(dialog, "OKButton")),
              static_cast<QWidget *>(DialogButton(dialog, "CancelButton"))}) {
            pFocus->setFocus();
            // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter,
            // so both are tried.
            QTest::keyClick(pFocus, Qt::Key_Return);
            QTest::keyClick(pFocus, Qt::Key_Enter);
            EXPECT_TRUE(dialog.isVisible()) << pFocus->objectName().toStdString();
        }
        DialogButton(dialog, "OKButton")->setFocus();
        QTest::keyClick(DialogButton(dialog, "OKButton"), Qt::Key_Space);
        EXPECT_FALSE(dialog.isVisible());
    });
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnSetPosition"));
    EXPECT_EQ(panel.Commands(), (Lines{"A1SL-7\r\n"}));
}

TEST(PositionDialog, WithNoDeviceOpenNothingHappens)
{
    PanelHarness panel({.bController = false});
    bool bShown = false;
    panel.OnNextDialog([&bShown](QDialog &dialog) {
        bShown = true;
        dialog.close();
    });
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnSetPosition"));
    EXPECT_FALSE(bShown);
    EXPECT_TRUE(panel.Window().findChildren<QDialog *>().isEmpty());
    EXPECT_TRUE(panel.bus.Calls().empty());
    // Takes back the unused callback, which refers to bShown: that variable is destroyed before
    // the panel.
    panel.OnNextDialog(nullptr);
}

// One text that OK accepts. The axis entry counts from 0, so entry 1 stands for axis A2. The line
// is the preset expected on the bus, and the position is what the panel shows after its refresh,
// with spaces, plus sign and leading zeros gone.
struct AcceptedCase
{
    const char *strText; // typed; nullptr confirms the "0" the dialog opens with
    int iAxisEntry;
    const char *strLine;
    const char *strPosition;
};

// Names a case in the test output. The null text has to be replaced here, because streaming a null
// char pointer is undefined.
void PrintTo(const AcceptedCase &acceptedCase, std::ostream *pStream)
{
    *pStream << '"' << (acceptedCase.strText ? acceptedCase.strText : "(as opened)") << "\" on axis entry "
             << acceptedCase.iAxisEntry;
}

class PositionAccepted : public testing::TestWithParam<AcceptedCase>
{
};

// Expects exactly three writes in this order: the preset, then one % and one ? query of the same
// axis. For "007" on entry 1 they are A2S7, %A2 and ?A2, and the position box reads 7.
TEST_P(PositionAccepted, SendsThePresetForTheChosenAxisThenRefreshesOnce)
{
    const AcceptedCase &acceptedCase = GetParam();
    PanelHarness panel;
    panel.Choose(panel.List("cmbAxis"), acceptedCase.iAxisEntry);
    const std::string strAxis = "A" + std::to_string(acceptedCase.iAxisEntry + 1);
    // A QPointer turns null when its object is deleted, so it can show after the click that the
    // dialog is gone without touching it.
    QPointer<QDialog> pSeen;
    panel.OnNextDialog([&](QDialog &dialog) {
        pSeen = &dialog;
        ExpectFresh(dialog);
        if (acceptedCase.strText)
            panel.Type(NewPosition(dialog), QString::fromLatin1(acceptedCase.strText));
        panel.Click(DialogButton(dialog, "OKButton"));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(static_cast<dlgSetPosition &>(dialog).OK);
    });
    // Cleared after the axis was chosen, so that whatever the choice sent is not counted among the
    // writes.
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnSetPosition"));

    EXPECT_TRUE(panel.Messages().empty());
    EXPECT_EQ(panel.bus.Writes(), (Lines{acceptedCase.strLine, "%" + strAxis + "\r\n", "?" + strAxis + "\r\n"}));
    EXPECT_EQ(panel.Text("txtPosition")->text(), acceptedCase.strPosition);
    EXPECT_TRUE(pSeen.isNull()) << "the dialog is discarded after its use";
}

// The range ends at seven digits on both sides. A negative number gets an L before its sign, as in
// A1SL-500, while "-0" counts as zero and is sent as A1S0 without it.
INSTANTIATE_TEST_SUITE_P(Values, PositionAccepted,
                         testing::Values(AcceptedCase{nullptr, 0, "A1S0\r\n", "0"},
                                         AcceptedCase{"-500", 0, "A1SL-500\r\n", "-500"},
                                         AcceptedCase{"9999999", 0, "A1S9999999\r\n", "9999999"},
                                         AcceptedCase{"-9999999", 0, "A1SL-9999999\r\n", "-9999999"},
                                         AcceptedCase{" +42 ", 0, "A1S42\r\n", "42"},
                                         AcceptedCase{"-0", 0, "A1S0\r\n", "0"},
                                         AcceptedCase{"007", 1, "A2S7\r\n", "7"}));

// How the operator gets out of the dialog after two refusals; Correct types a valid number and
// confirms it.
enum class Leave { Cancel, TitleBar, Correct };

struct RefusedCase
{
    const char *strText;
    Leave leave;
};

void PrintTo(const RefusedCase &refusedCase, std::ostream *pStream)
{
    *pStream << '"' << refusedCase.strText << "\", leaving " << static_cast<int>(refusedCase.leave);
}

class PositionRefused : public testing::TestWithParam<RefusedCase>
{
};

// Presses OK twice on the same bad text. The message count has to grow by one each time, so the
// second refusal works like the first, and the box has to keep its text, selected in full, with
// the focus on it.
TEST_P(PositionRefused, KeepsTheDialogOpenWithTheTextSelectedAndSendsNothing)
{
    const RefusedCase &refusedCase = GetParam();
    PanelHarness panel;
    panel.OnNextDialog([&](QDialog &dialog) {
        QLineEdit *pText = NewPosition(dialog);
        panel.Type(pText, QString::fromLatin1(refusedCase.strText));
        // The focus starts on the button, so finding it in the box later proves that the refusal
        // moved it there.
        DialogButton(dialog, "OKButton")->setFocus();
        for (int iTry = 1; iTry <= 2; ++iTry) {
            panel.Click(DialogButton(dialog, "OKButton"));
            // The operator's next action comes after the window system has given the dialog back its activation.
            panel.Pump();
            ASSERT_EQ(panel.Messages().size(), static_cast<size_t>(iTry));
            const ShownMessage &message = panel.Messages().back();
            EXPECT_EQ(message.strText, "The value is improper to the position input.");
            EXPECT_EQ(message.strTitle, "VelkControl");
            EXPECT_FALSE(message.bHasIcon);
            EXPECT_EQ(message.iButtons, 1);
            EXPECT_TRUE(message.bModal);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(static_cast<dlgSetPosition &>(dialog).OK);
            EXPECT_EQ(dialog.focusWidget(), pText);
            EXPECT_EQ(pText->text(), refusedCase.strText);
            // For the empty text this compares two empty strings, so there the focus check above
            // is what counts.
            EXPECT_EQ(pText->selectedText(), pText->text()) << "try " << iTry;
        }
        switch (refusedCase.leave) {
        case Leave::Cancel:
            panel.Click(DialogButton(dialog, "CancelButton"));
            break;
        case Leave::TitleBar:
            PanelHarness::CloseByTitleBar(&dialog);
            break;
        case Leave::Correct:
            // The whole text is selected, so typing replaces it.
            QTest::keyClicks(pText, QStringLiteral("-25"));
            panel.Click(DialogButton(dialog, "OKButton"));
            break;
        }
        EXPECT_FALSE(dialog.isVisible());
    });
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnSetPosition"));

    // A corrected entry sends the same three lines as one accepted at once, with no trace of the
    // refused tries. On the other ways out even a read or a poll would fail the test, since Calls
    // is checked and not just Writes.
    if (refusedCase.leave == Leave::Correct)
        EXPECT_EQ(panel.bus.Writes(), (Lines{"A1SL-25\r\n", "%A1\r\n", "?A1\r\n"}));
    else
        EXPECT_TRUE(panel.bus.Calls().empty());
}

// 10000000 lies one past the accepted end, and twenty nines do not fit in 64 bits. "12.0" and
// "1E3" have whole values but are refused for the way they are written.
INSTANTIATE_TEST_SUITE_P(Texts, PositionRefused,
                         testing::Values(RefusedCase{"10000000", Leave::Cancel},
                                         RefusedCase{"-10000000", Leave::TitleBar}, RefusedCase{"12.0", Leave::Correct},
                                         RefusedCase{"abc", Leave::Cancel}, RefusedCase{"", Leave::TitleBar},
                                         RefusedCase{"99999999999999999999", Leave::Correct},
                                         RefusedCase{"1E3", Leave::Cancel}));

// The log is cleared once, before the first opening, so the check at the end covers both.
// ExpectFresh in the second callback would find 123 if the first entry had been kept.
TEST(PositionDialog, EveryOpeningStartsAfreshAndLeavingSendsNothing)
{
    PanelHarness panel;
    QPointer<QDialog> pFirst;
    panel.OnNextDialog([&](QDialog &dialog) {
        pFirst = &dialog;
        ExpectFresh(dialog);
        panel.Type(NewPosition(dialog), QStringLiteral("123"));
        panel.Click(DialogButton(dialog, "CancelButton"));
    });
    panel.bus.ClearCalls();
    panel.Click(panel.Button("btnSetPosition"));
    EXPECT_TRUE(pFirst.isNull());

    bool bSecond = false;
    panel.OnNextDialog([&](QDialog &dialog) {
        bSecond = true;
        ExpectFresh(dialog);
        panel.Type(NewPosition(dialog), QStringLiteral("456"));
        EXPECT_TRUE(PanelHarness::CloseByTitleBar(&dialog));
    });
    panel.Click(panel.Button("btnSetPosition"));
    EXPECT_TRUE(bSecond);
    EXPECT_TRUE(panel.bus.Calls().empty());
    EXPECT_TRUE(panel.Window().findChildren<QDialog *>().isEmpty());
}

} // namespace
