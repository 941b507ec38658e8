/*
 * Value scans the text once from left to right and copies only the sign and digits into a narrow
 * string for conversion; Accepted puts the length and range tests around it.
 */
#include "FieldText.h"

#include <cstdlib>
#include <string>

namespace FieldText {

std::optional<double> Value(std::u16string_view strText)
{
    size_t i = 0;
    const size_t iSize = strText.size();
    while (i < iSize && strText[i] == u' ') {
        ++i;
    }
    std::string strNumber;
    if (i < iSize && (strText[i] == u'+' || strText[i] == u'-')) {
        strNumber += static_cast<char>(strText[i]);
        ++i;
    }
    const size_t iDigitsStart = i;
    while (i < iSize && strText[i] >= u'0' && strText[i] <= u'9') {
        strNumber += static_cast<char>(strText[i]);
        ++i;
    }
    // An empty text, blanks alone or a sign alone ends here.
    if (i == iDigitsStart) {
        return std::nullopt;
    }
    while (i < iSize && strText[i] == u' ') {
        ++i;
    }
    // Anything left after the trailing blanks, as in "1 2" or "1.5", refuses the whole text.
    if (i != iSize) {
        return std::nullopt;
    }
    // Sign and digits only, so the reading cannot depend on the locale; too many digits
    // give infinity, which every range test refuses.
    return std::strtod(strNumber.c_str(), nullptr);
}

bool Accepted(std::u16string_view strText, int32_t lLow, int32_t lHigh)
{
    // Tested first, so an over-long text is never scanned.
    if (strText.size() > kMaxLength)
        return false;
    const std::optional<double> dValue = Value(strText);
    return dValue && strText.find(u'.') == std::u16string_view::npos && static_cast<double>(lLow) <= *dValue
           && *dValue <= static_cast<double>(lHigh);
}

} // namespace FieldText
