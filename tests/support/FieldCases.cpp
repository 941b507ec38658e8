/*
 * Holds one constant table of field texts with their bounds and the expected verdict, and hands it
 * out as a read-only view, so that each test using it checks the same rows.
 */
#include "FieldCases.h"

#include <climits>

namespace {

// Each row is judged on its own, so a new row can go anywhere. Length and size are separate
// limits: 29 blanks and "100" make 32 characters and pass, one more blank fails. Leading zeros add
// no value, so 22 digits ending in 999 pass for 0 to 999, while twenty nines exceed even a 64-bit
// integer and must be rejected without wrapping. The last row has its low bound above its high
// one, so no number fits.
const FieldCase kCases[] = {
    // Inclusive bounds of the panel's fields.
    {u"0", 0, 999, true},
    {u"999", 0, 999, true},
    {u"1000", 0, 999, false},
    {u"-1", 0, 999, false},
    {u"0", 1, 16000, false},
    {u"1", 1, 16000, true},
    {u"16000", 1, 16000, true},
    {u"16001", 1, 16000, false},
    {u"9999999", 0, 9999999, true},
    {u"-9999999", -9999999, 9999999, true},
    {u"9999999", -9999999, 9999999, true},
    {u"10000000", -9999999, 9999999, false},
    {u"-10000000", -9999999, 9999999, false},
    // Compared as real numbers: no overflow at the ends of the 32-bit range.
    {u"2147483647", INT32_MIN, INT32_MAX, true},
    {u"2147483648", INT32_MIN, INT32_MAX, false},
    {u"-2147483648", INT32_MIN, INT32_MAX, true},
    {u"-2147483649", INT32_MIN, INT32_MAX, false},
    {u"4294967296", INT32_MIN, INT32_MAX, false},
    {u"99999999999999999999", INT32_MIN, INT32_MAX, false},
    {u"-99999999999999999999", INT32_MIN, INT32_MAX, false},
    {u"0000000000000000000007", 0, 999, true},
    // Thirty-two characters at most, blanks included.
    {u"                             100", 0, 999, true},
    {u"                              100", 0, 999, false},
    // Blanks, spaces only, around the number.
    {u"", 0, 999, false},
    {u"   ", 0, 999, false},
    {u" 12 ", 0, 999, true},
    {u"   12", 0, 999, true},
    {u"1 2", 0, 999, false},
    {u"- 5", -999, 999, false},
    {u"\t12", 0, 999, false},
    {u"12\t", 0, 999, false},
    {u"\u300012", 0, 999, false},
    // Signs.
    {u"+7", 0, 999, true},
    {u"007", 0, 999, true},
    {u" -5 ", -999, 999, true},
    {u"-0", 0, 999, true},
    {u"+", 0, 999, false},
    {u"-", 0, 999, false},
    {u"+-1", -999, 999, false},
    {u"--1", -999, 999, false},
    {u"1-", -999, 999, false},
    // A "." anywhere.
    {u"1.5", 0, 999, false},
    {u"1.", 0, 999, false},
    {u".5", 0, 999, false},
    {u"100.0", 0, 999, false},
    {u"12 .", 0, 999, false},
    // No other forms of numbers.
    {u"12abc", 0, 999, false},
    {u"1E3", 0, 9999, false},
    {u"1e3", 0, 9999, false},
    {u"1,000", 0, 9999, false},
    {u"1,5", 0, 999, false},
    {u"0x10", 0, 999, false},
    {u"&H10", 0, 999, false},
    {u"$5", 0, 999, false},
    {u"\uff11\uff12", 0, 999, false},
    {u"\u0661", 0, 999, false},
    // More bounds.
    {u"0", -9999999, 9999999, true},
    {u"0000000000000000000999", 0, 999, true},
    {u"0000000000000000001000", 0, 999, false},
    {u"99999999999999999999", 0, 999, false},
    {u"-99999999999999999999", -9999999, 9999999, false},
    {u"5", 7, 3, false},
};

} // namespace

// The span points into the static table, so it stays valid while the program runs, and its length
// follows the rows.
std::span<const FieldCase> FieldCases()
{
    return kCases;
}
