/*
 * Calls the panel's NumberCheck directly with a box and a range, and checks its answer together
 * with its effect on focus, selection and text. The table test runs each shared field case through
 * one box, and the two tests below it cover a disabled box and the correction of a refused text.
 */
#include "FieldCases.h"
#include "PanelHarness.h"
#include "VelkControl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
// Found by the case's own namespace, the global one.
void PrintTo(const FieldCase &fieldCase, std::ostream *pStream)
{
    *pStream << '"' << QString::fromUtf16(fieldCase.strText).toStdString() << "\" in " << fieldCase.lLow << ".."
             << fieldCase.lHigh;
}

namespace {

class FieldCheck : public testing::TestWithParam<FieldCase>
{
};

TEST_P(FieldCheck, AcceptsOnlyWholeNumbersInRangeAndSelectsARefusedBox)
{
    const FieldCase &fieldCase = GetParam();
    PanelHarness panel;
    QLineEdit *pText = panel.Text("txtLSpeed");
    QPushButton *pStop = panel.Button("btnStop");
    const QString strText = QString::fromUtf16(fieldCase.strText);
    pText->setText(strText);
    // The focus is parked on the STOP button, so the checks can tell a box that was given the
    // focus from one that already had it.
    pStop->setFocus();
    ASSERT_EQ(panel.Window().focusWidget(), pStop);
    panel.bus.ClearCalls();

    EXPECT_EQ(panel.Window().NumberCheck(pText, fieldCase.lLow, fieldCase.lHigh), fieldCase.bAccepted);
    panel.Pump();

    EXPECT_EQ(pText->text(), strText);
    if (fieldCase.bAccepted) {
        EXPECT_EQ(panel.Window().focusWidget(), pStop);
        EXPECT_FALSE(pText->hasSelectedText());
    } else {
        EXPECT_EQ(panel.Window().focusWidget(), pText);
        EXPECT_TRUE(pText->hasFocus());
        // An empty box has nothing to select, and QLineEdit then reports -1 as the start. Any
        // other refused text has to be selected from index 0 to its end.
        EXPECT_EQ(pText->selectionStart(), strText.isEmpty() ? -1 : 0);
        EXPECT_EQ(pText->selectedText(), strText);
    }
    EXPECT_TRUE(panel.bus.Calls().empty()) << "the check sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldCheck, testing::ValuesIn(FieldCases().begin(), FieldCases().end()));

// The focus and a one-character selection sit in another box, and the cursor of the disabled one
// at index 1, so that a change to either box would show. The check still answers false.
TEST(FieldCheckBox, RefusedTextInADisabledBoxMovesNeitherFocusNorSelection)
{
    PanelHarness panel;
    QLineEdit *pStep = panel.Text("txtStep");
    ASSERT_FALSE(pStep->isEnabled()) << "continuous mode disables the movement amount";
    pStep->setText(QStringLiteral("abc"));
    pStep->setCursorPosition(1);
    QLineEdit *pRate = panel.Text("txtRate");
    pRate->setFocus();
    pRate->setSelection(1, 1);

    EXPECT_FALSE(panel.Window().NumberCheck(pStep, 0, 9999999));
    panel.Pump();

    EXPECT_EQ(panel.Window().focusWidget(), pRate);
    EXPECT_EQ(pRate->selectedText(), "0");
    EXPECT_FALSE(pStep->hasSelectedText());
    EXPECT_EQ(pStep->cursorPosition(), 1);
    EXPECT_EQ(pStep->text(), "abc");
}

TEST(FieldCheckBox, TypedTextIsCheckedAsItStandsAndTypingReplacesTheSelection)
{
    PanelHarness panel;
    QLineEdit *pSpeed = panel.Text("txtSpeed");
    panel.Type(pSpeed, QStringLiteral(" 1.0 "));
    panel.Button("btnStop")->setFocus();
    EXPECT_FALSE(panel.Window().NumberCheck(pSpeed, 1, 16000));
    // No selection is made here: the keys replace the text because the refusal left all of it
    // selected. Otherwise 750 would be mixed into " 1.0 " and the second check would fail.
    QTest::keyClicks(pSpeed, QStringLiteral("750"));
    EXPECT_EQ(pSpeed->text(), "750");
    EXPECT_TRUE(panel.Window().NumberCheck(pSpeed, 1, 16000));
}

} // namespace
