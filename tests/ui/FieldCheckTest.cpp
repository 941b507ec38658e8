#include "PanelHarness.h"
#include "VelkControl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

struct FieldCase
{
    const char *strText;
    int32_t lLow;
    int32_t lHigh;
    bool bAccepted;
};

void PrintTo(const FieldCase &fieldCase, std::ostream *pStream)
{
    *pStream << '"' << fieldCase.strText << "\" in " << fieldCase.lLow << ".." << fieldCase.lHigh;
}

const FieldCase kCases[] = {
    // Inclusive bounds of the panel's fields.
    {"0", 0, 999, true},
    {"999", 0, 999, true},
    {"1000", 0, 999, false},
    {"-1", 0, 999, false},
    {"0", 1, 16000, false},
    {"1", 1, 16000, true},
    {"16000", 1, 16000, true},
    {"16001", 1, 16000, false},
    {"9999999", 0, 9999999, true},
    {"-9999999", -9999999, 9999999, true},
    {"9999999", -9999999, 9999999, true},
    {"10000000", -9999999, 9999999, false},
    {"-10000000", -9999999, 9999999, false},
    // Compared as real numbers: no overflow at the ends of the 32-bit range.
    {"2147483647", INT32_MIN, INT32_MAX, true},
    {"2147483648", INT32_MIN, INT32_MAX, false},
    {"-2147483648", INT32_MIN, INT32_MAX, true},
    {"-2147483649", INT32_MIN, INT32_MAX, false},
    {"4294967296", INT32_MIN, INT32_MAX, false},
    {"99999999999999999999", INT32_MIN, INT32_MAX, false},
    {"-99999999999999999999", INT32_MIN, INT32_MAX, false},
    {"0000000000000000000007", 0, 999, true},
    // Thirty-two characters at most, blanks included.
    {"                             100", 0, 999, true},
    {"                              100", 0, 999, false},
    // Blanks, spaces only, around the number.
    {"", 0, 999, false},
    {"   ", 0, 999, false},
    {" 12 ", 0, 999, true},
    {"   12", 0, 999, true},
    {"1 2", 0, 999, false},
    {"- 5", -999, 999, false},
    {"\t12", 0, 999, false},
    {"12\t", 0, 999, false},
    {"\u300012", 0, 999, false},
    // Signs.
    {"+7", 0, 999, true},
    {"007", 0, 999, true},
    {" -5 ", -999, 999, true},
    {"-0", 0, 999, true},
    {"+", 0, 999, false},
    {"-", 0, 999, false},
    {"+-1", -999, 999, false},
    {"--1", -999, 999, false},
    {"1-", -999, 999, false},
    // A "." anywhere.
    {"1.5", 0, 999, false},
    {"1.", 0, 999, false},
    {".5", 0, 999, false},
    {"100.0", 0, 999, false},
    {"12 .", 0, 999, false},
    // No other forms of numbers.
    {"12abc", 0, 999, false},
    {"1E3", 0, 9999, false},
    {"1e3", 0, 9999, false},
    {"1,000", 0, 9999, false},
    {"1,5", 0, 999, false},
    {"0x10", 0, 999, false},
    {"&H10", 0, 999, false},
    {"$5", 0, 999, false},
    {"\uff11\uff12", 0, 999, false},
    {"\u0661", 0, 999, false},
};

class FieldCheck : public testing::TestWithParam<FieldCase>
{
};

TEST_P(FieldCheck, AcceptsOnlyWholeNumbersInRangeAndSelectsARefusedBox)
{
    const FieldCase &fieldCase = GetParam();
    PanelHarness panel;
    QLineEdit *pText = panel.Text("txtLSpeed");
    QPushButton *pStop = panel.Button("btnStop");
    const QString strText = QString::fromUtf8(fieldCase.strText);
    pText->setText(strText);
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
        EXPECT_EQ(pText->selectionStart(), strText.isEmpty() ? -1 : 0);
        EXPECT_EQ(pText->selectedText(), strText);
    }
    EXPECT_TRUE(panel.bus.Calls().empty()) << "the check sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldCheck, testing::ValuesIn(kCases));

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
    QTest::keyClicks(pSpeed, QStringLiteral("750"));
    EXPECT_EQ(pSpeed->text(), "750");
    EXPECT_TRUE(panel.Window().NumberCheck(pSpeed, 1, 16000));
}

} // namespace
