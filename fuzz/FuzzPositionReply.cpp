// The position reply decoder over arbitrary replies: it must not fail, must ignore everything
// after the first CR LF, and must agree with a plain reading of the number wherever a long
// double holds that number exactly enough to round it.
#include "FuzzCheck.h"

#include "Replies.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr size_t kExactDigits = 18;
constexpr int kExponentLimit = 100000;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The expected position, or nothing where the number has too many digits to decide here.
std::optional<int32_t> Expected(std::string_view strReply)
{
    const size_t iEnd = strReply.find("\r\n");
    if (iEnd == std::string_view::npos)
        return 0;
    // Blanks are skipped wherever they stand, so dropping them first reads the same number.
    std::string strText;
    for (const char c : strReply.substr(0, iEnd)) {
        if (c != ' ' && c != '\t' && c != '\n')
            strText += c;
    }

    size_t i = 0;
    std::string strNumber;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        strNumber += strText[i++];
    std::string strDigits;
    while (i < strText.size() && IsDigit(strText[i]))
        strDigits += strText[i++];
    strNumber += strDigits.empty() ? "0" : strDigits;
    std::string strFraction;
    if (i < strText.size() && strText[i] == '.'
        && (!strDigits.empty() || (i + 1 < strText.size() && IsDigit(strText[i + 1])))) {
        ++i;
        while (i < strText.size() && IsDigit(strText[i]))
            strFraction += strText[i++];
    }
    if (strDigits.empty() && strFraction.empty())
        return 0;
    strNumber += "." + strFraction + "0";

    if (i < strText.size() && (strText[i] == 'E' || strText[i] == 'e')) {
        size_t j = i + 1;
        bool bNegative = false;
        if (j < strText.size() && (strText[j] == '+' || strText[j] == '-'))
            bNegative = strText[j++] == '-';
        long lExponent = 0;
        bool bAny = false;
        for (; j < strText.size() && IsDigit(strText[j]); ++j) {
            bAny = true;
            lExponent = std::min<long>(lExponent * 10 + (strText[j] - '0'), kExponentLimit);
        }
        if (bAny) {
            if (lExponent >= kExponentLimit)
                return std::nullopt;
            strNumber += "e" + std::to_string(bNegative ? -lExponent : lExponent);
        }
    }

    const std::string strAll = strDigits + strFraction;
    const size_t iFirst = strAll.find_first_not_of('0');
    const size_t iLast = strAll.find_last_not_of('0');
    if (iFirst != std::string::npos && iLast - iFirst + 1 > kExactDigits)
        return std::nullopt;

    const long double dValue = std::strtold(strNumber.c_str(), nullptr);
    if (!std::isfinite(dValue) || std::fabs(dValue) > 4.0e9L)
        return 0;
    const long double dRounded = std::nearbyint(dValue);
    if (dRounded < std::numeric_limits<int32_t>::min() || dRounded > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(dRounded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const std::string_view strReply(reinterpret_cast<const char *>(pData), iSize);
    const int32_t lPosition = Replies::DecodePosition(strReply);

    const std::optional<int32_t> lExpected = Expected(strReply);
    FuzzCheck(!lExpected || *lExpected == lPosition, "the position differs from the number before CR LF");

    const size_t iEnd = strReply.find("\r\n");
    if (iEnd != std::string_view::npos) {
        std::string strOtherTail(strReply.substr(0, iEnd + 2));
        strOtherTail += "-9.5e3\r\n";
        FuzzCheck(Replies::DecodePosition(strOtherTail) == lPosition,
                  "bytes after the first CR LF changed the position");
    }
    return 0;
}
