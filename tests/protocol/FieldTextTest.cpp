/*
 * Checks the two steps of reading a typed field: Value turns a text into an optional number by
 * shape alone, and Accepted adds the bounds and a length limit. Shared cases cover the bounds and
 * a local table covers the shape. The last test shows where the two part: a very long text can
 * still have a value and yet be refused.
 */
#include "FieldText.h"
#include "FieldCases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

TEST(FieldTextTest, BoundsAreInclusiveAndCompareRealValues)
{
    for (const FieldCase &c : FieldCases()) {
        const std::u16string_view strText = c.strText;
        // The case number is the distance from the start of the container, which holds only while
        // FieldCases() returns the same container on each call.
        SCOPED_TRACE(testing::Message() << "case " << (&c - FieldCases().data()) << ", text of " << strText.size()
                                        << " chars, bounds " << c.lLow << ".." << c.lHigh);
        EXPECT_EQ(FieldText::Accepted(strText, c.lLow, c.lHigh), c.bAccepted);
    }
}

struct RuleCase
{
    const char16_t *strText = nullptr;
    // Empty means that the text breaks the rule, which differs from a value of zero.
    std::optional<double> dValue;
};

const RuleCase kRuleCases[] = {
    {u"12", 12.0},
    {u" 12 ", 12.0},
    {u"   -34", -34.0},
    {u"56   ", 56.0},
    {u"+7", 7.0},
    {u"007", 7.0},
    {u"0250", 250.0},
    {u"", std::nullopt},
    {u" ", std::nullopt},
    {u"     ", std::nullopt},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u" - ", std::nullopt},
    {u"12abc", std::nullopt},
    {u"abc", std::nullopt},
    {u"1.5", std::nullopt},
    {u"1.", std::nullopt},
    {u".5", std::nullopt},
    {u"100.0", std::nullopt},
    {u"1E3", std::nullopt},
    {u"1e3", std::nullopt},
    {u"1,000", std::nullopt},
    {u"0x10", std::nullopt},
    {u"\t12", std::nullopt},
    {u"12\t", std::nullopt},
    {u"\uFF11", std::nullopt}, // full-width digit one
    {u"1\uFF12", std::nullopt},
    {u"\u00A012", std::nullopt}, // no-break space
    {u"\u300012", std::nullopt}, // ideographic space
    {u"\u0661", std::nullopt},   // Arabic-Indic digit one
    {u"+-5", std::nullopt},
    {u"-+5", std::nullopt},
    {u"++5", std::nullopt},
    {u"- 5", std::nullopt},
    {u"5 5", std::nullopt},
    {u"5-", std::nullopt},
    {u"12\n", std::nullopt},
    {u"$12", std::nullopt},
};

TEST(FieldTextTest, ValueFollowsTheRule)
{
    for (const RuleCase &c : kRuleCases) {
        const std::u16string_view strText = c.strText;
        SCOPED_TRACE(testing::Message() << "case " << (&c - kRuleCases));
        // Two optionals are equal when both are empty or both hold equal numbers, so this one line
        // covers refused and readable texts.
        EXPECT_EQ(FieldText::Value(strText), c.dValue);
        // A text that breaks the rule is refused whatever the bounds.
        if (!c.dValue) {
            // The widest bounds leave the shape of the text as the only ground for refusal.
            EXPECT_FALSE(
                FieldText::Accepted(strText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        }
    }
}

TEST(FieldTextTest, LongTextsAreReadButRefusedBeyondThirtyTwoCharacters)
{
    // Blanks count: 32000 of them would otherwise make a 32 KB command line.
    const std::u16string strLongest = std::u16string(29, u' ') + u"100";
    // 29 blanks and three digits make exactly 32 characters, the longest text accepted; one more
    // blank makes 33 and is refused.
    EXPECT_TRUE(FieldText::Accepted(strLongest, 0, 999));
    EXPECT_FALSE(FieldText::Accepted(u" " + strLongest, 0, 999));
    EXPECT_FALSE(FieldText::Accepted(std::u16string(32000, u' ') + u"5", 0, 999));

    const std::u16string strNines(20, u'9');
    // Stops the test here if there is no value, since the next line dereferences the optional.
    ASSERT_TRUE(FieldText::Value(strNines).has_value());
    EXPECT_DOUBLE_EQ(*FieldText::Value(strNines), 1e20);

    const std::u16string strHuge = u"-" + std::u16string(100'000, u'9') + u"  ";
    ASSERT_TRUE(FieldText::Value(strHuge).has_value());
    // So many nines exceed the range of a double, so the check asks for a huge negative number,
    // which minus infinity also meets.
    EXPECT_LT(*FieldText::Value(strHuge), -1e300);
    EXPECT_FALSE(FieldText::Accepted(strHuge, std::numeric_limits<int32_t>::min(), 0));

    const std::u16string strZeros = std::u16string(100'000, u' ') + std::u16string(100'000, u'0') + u"5";
    EXPECT_EQ(FieldText::Value(strZeros), 5.0);
    // The value 5 lies within 5..5, so the length alone causes this refusal.
    EXPECT_FALSE(FieldText::Accepted(strZeros, 5, 5));

    EXPECT_FALSE(FieldText::Value(std::u16string(100'000, u' ')).has_value());
}

} // namespace
