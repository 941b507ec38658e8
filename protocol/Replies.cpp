#include "Replies.h"

#include <limits>
#include <string>

namespace Replies {

uint8_t StatusByte(std::span<const int16_t> aBuffer)
{
    if (aBuffer.empty()) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<uint16_t>(aBuffer[0]) & 0xFFu);
}

AxisStatus DecodeStatus(uint8_t iStatusByte)
{
    if (iStatusByte & kInOperationBit) {
        return AxisStatus::InOperation;
    }
    if (iStatusByte & kOriginBit) {
        return AxisStatus::OriginDetection;
    }
    if ((iStatusByte & kCwLimitBit) && (iStatusByte & kCcwLimitBit)) {
        return AxisStatus::StageNotConnected;
    }
    if (iStatusByte & kCwLimitBit) {
        return AxisStatus::CwLimit;
    }
    if (iStatusByte & kCcwLimitBit) {
        return AxisStatus::CcwLimit;
    }
    return AxisStatus::Stoppage;
}

LimitSwitches Switches(uint8_t iStatusByte)
{
    return {(iStatusByte & kOriginBit) != 0, (iStatusByte & kCwLimitBit) != 0, (iStatusByte & kCcwLimitBit) != 0};
}

bool EndOfMove(uint8_t iPollByte)
{
    return (iPollByte & kRqsBit) != 0;
}

namespace {

// Reads the number at the start of a text with blanks ignored anywhere inside it, keeping
// it exact as decimal digits so that rounding and the range test involve no binary fraction.
class NumberReader
{
public:
    explicit NumberReader(std::string_view strText) : m_strText(strText) {}

    int32_t Rounded()
    {
        const bool bNegative = ReadSign();
        if (!ReadMantissa()) {
            return 0;
        }
        ReadExponent();
        return RoundHalfEven(bNegative);
    }

private:
    // Saturation bound of the exponent: far beyond any text length, far below int64 overflow.
    static constexpr int64_t kExponentCap = 1'000'000'000'000'000;

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Index of the next character that is not a blank, starting at iFrom.
    size_t NextAt(size_t iFrom) const
    {
        while (iFrom < m_strText.size() && IsBlank(m_strText[iFrom])) {
            ++iFrom;
        }
        return iFrom;
    }

    bool PeekIs(size_t iAt, char c) const { return iAt < m_strText.size() && m_strText[iAt] == c; }
    bool PeekDigit(size_t iAt) const { return iAt < m_strText.size() && IsDigit(m_strText[iAt]); }

    bool ReadSign()
    {
        m_iPos = NextAt(m_iPos);
        const bool bNegative = PeekIs(m_iPos, '-');
        if (bNegative || PeekIs(m_iPos, '+')) {
            ++m_iPos;
        }
        return bNegative;
    }

    // Integer digits, then an optional fraction. True when at least one digit was read.
    bool ReadMantissa()
    {
        bool bAnyDigit = false;
        for (size_t i = NextAt(m_iPos); PeekDigit(i); i = NextAt(m_iPos)) {
            const char c = m_strText[i];
            m_iPos = i + 1;
            bAnyDigit = true;
            if (!m_strDigits.empty() || c != '0') {
                m_strDigits += c;
                ++m_lPointExponent;
            }
        }
        const size_t iPoint = NextAt(m_iPos);
        if (PeekIs(iPoint, '.')) {
            const size_t iAfter = NextAt(iPoint + 1);
            if (bAnyDigit || PeekDigit(iAfter)) {
                m_iPos = iPoint + 1;
                for (size_t i = iAfter; PeekDigit(i); i = NextAt(m_iPos)) {
                    const char c = m_strText[i];
                    m_iPos = i + 1;
                    bAnyDigit = true;
                    if (!m_strDigits.empty() || c != '0') {
                        m_strDigits += c;
                    } else {
                        --m_lPointExponent;
                    }
                }
            }
        }
        while (!m_strDigits.empty() && m_strDigits.back() == '0') {
            m_strDigits.pop_back();
        }
        return bAnyDigit;
    }

    // The exponent is the last part of the number, so an "E" without digits simply adds nothing.
    void ReadExponent()
    {
        size_t i = NextAt(m_iPos);
        if (!PeekIs(i, 'E') && !PeekIs(i, 'e')) {
            return;
        }
        i = NextAt(i + 1);
        const bool bNegative = PeekIs(i, '-');
        if (bNegative || PeekIs(i, '+')) {
            i = NextAt(i + 1);
        }
        int64_t lExponent = 0;
        for (; PeekDigit(i); i = NextAt(i + 1)) {
            if (lExponent < kExponentCap) {
                lExponent = lExponent * 10 + (m_strText[i] - '0');
            }
        }
        m_lPointExponent += bNegative ? -lExponent : lExponent;
    }

    // The value is 0.d1d2d3... times ten to m_lPointExponent, d1 not zero.
    int32_t RoundHalfEven(bool bNegative) const
    {
        if (m_strDigits.empty() || m_lPointExponent < 0) {
            return 0;
        }
        // Ten integer digits already exceed the 32-bit range; more would overflow the sum.
        if (m_lPointExponent > 10) {
            return 0;
        }
        const size_t iIntegerDigits = static_cast<size_t>(m_lPointExponent);
        int64_t lMagnitude = 0;
        for (size_t i = 0; i < iIntegerDigits; ++i) {
            lMagnitude = lMagnitude * 10 + (i < m_strDigits.size() ? m_strDigits[i] - '0' : 0);
        }
        if (iIntegerDigits < m_strDigits.size()) {
            const char cFirst = m_strDigits[iIntegerDigits];
            // Trailing zeros were dropped, so any digit after the first fraction digit is a nonzero rest.
            const bool bRest = iIntegerDigits + 1 < m_strDigits.size();
            if (cFirst > '5' || (cFirst == '5' && (bRest || (lMagnitude % 2) != 0))) {
                ++lMagnitude;
            }
        }
        const int64_t lValue = bNegative ? -lMagnitude : lMagnitude;
        if (lValue < std::numeric_limits<int32_t>::min() || lValue > std::numeric_limits<int32_t>::max()) {
            return 0;
        }
        return static_cast<int32_t>(lValue);
    }

    std::string_view m_strText;
    size_t m_iPos = 0;
    std::string m_strDigits;      // significant digits, no leading or trailing zeros
    int64_t m_lPointExponent = 0; // position of the decimal point relative to m_strDigits
};

} // namespace

int32_t DecodePosition(std::string_view strReply)
{
    const size_t iEnd = strReply.find("\r\n");
    if (iEnd == std::string_view::npos) {
        return 0;
    }
    return NumberReader(strReply.substr(0, iEnd)).Rounded();
}

} // namespace Replies
