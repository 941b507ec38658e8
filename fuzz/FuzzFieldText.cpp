// The field check over arbitrary UTF-16 texts and bounds: it must not fail, must agree with the
// plain rule (spaces, an optional sign, ASCII digits, spaces), must read the exact value, and
// an accepted text must hold nothing but spaces, at most one sign and digits.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "FieldText.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

struct Bounds
{
    int32_t lLow;
    int32_t lHigh;
};

// The fields' own bounds: initial speed, rate, driving speed, movement amount, new position.
constexpr std::array<Bounds, 5> kFieldBounds = {{{0, 999}, {0, 999}, {1, 16000}, {0, 9999999}, {-9999999, 9999999}}};

constexpr size_t kExactDigits = 15;

struct Reading
{
    bool bNegative = false;
    std::u16string strDigits; // without leading zeros
};

std::optional<Reading> ReadByRule(const std::u16string &strText)
{
    const size_t iStart = strText.find_first_not_of(u' ');
    if (iStart == std::u16string::npos)
        return std::nullopt;
    const size_t iStop = strText.find_last_not_of(u' ') + 1;
    size_t i = iStart;
    Reading reading;
    if (strText[i] == u'+' || strText[i] == u'-')
        reading.bNegative = strText[i++] == u'-';
    if (i == iStop)
        return std::nullopt;
    for (; i < iStop; ++i) {
        if (strText[i] < u'0' || strText[i] > u'9')
            return std::nullopt;
        if (!reading.strDigits.empty() || strText[i] != u'0')
            reading.strDigits += strText[i];
    }
    return reading;
}

double ExactValue(const Reading &reading)
{
    int64_t lMagnitude = 0;
    for (const char16_t c : reading.strDigits)
        lMagnitude = lMagnitude * 10 + (c - u'0');
    const auto dMagnitude = static_cast<double>(lMagnitude);
    return reading.bNegative ? -dMagnitude : dMagnitude;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    FuzzInput input(pData, iSize);
    const uint8_t iChoice = input.Byte();
    Bounds bounds{};
    if (iChoice < kFieldBounds.size()) {
        bounds = kFieldBounds[iChoice];
    } else {
        bounds.lLow = input.Int32();
        bounds.lHigh = input.Int32();
    }
    std::u16string strText;
    while (!input.Empty()) {
        const uint8_t iLow = input.Byte();
        const uint8_t iHigh = input.Byte();
        strText += static_cast<char16_t>(iLow | (iHigh << 8));
    }

    const std::optional<double> dValue = FieldText::Value(strText);
    const bool bAccepted = FieldText::Accepted(strText, bounds.lLow, bounds.lHigh);

    const std::optional<Reading> reading = ReadByRule(strText);
    FuzzCheck(dValue.has_value() == reading.has_value(), "the rule and the value disagree on what is numeric");
    bool bExpected = false;
    if (reading) {
        if (reading->strDigits.size() <= kExactDigits) {
            const double dExact = ExactValue(*reading);
            FuzzCheck(*dValue == dExact, "the value is not the one the digits spell");
            bExpected = strText.size() <= FieldText::kMaxLength && bounds.lLow <= dExact && dExact <= bounds.lHigh;
        } else {
            // Sixteen digits and more lie beyond every 32-bit bound.
            FuzzCheck(std::fabs(*dValue) >= 1e15 && std::signbit(*dValue) == reading->bNegative,
                      "a long digit run lost its size or sign");
        }
    }
    FuzzCheck(bAccepted == bExpected, "the field check disagrees with the rule and the bounds");

    if (bAccepted) {
        int iSigns = 0;
        int iDigits = 0;
        for (const char16_t c : strText) {
            FuzzCheck(c == u' ' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9'),
                      "an accepted text holds a character other than a space, a sign or a digit");
            iSigns += (c == u'+' || c == u'-') ? 1 : 0;
            iDigits += (c >= u'0' && c <= u'9') ? 1 : 0;
        }
        FuzzCheck(iSigns <= 1 && iDigits >= 1, "an accepted text has more than one sign or no digit");
    }
    return 0;
}
