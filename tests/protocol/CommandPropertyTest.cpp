// Whatever the operator types, a text that the field check accepts cannot change what a drive
// line does: the line holds the fixed letters of its kind and, between them, exactly the typed
// texts, which are made of blanks, signs and digits only.
#include "CommandLines.h"
#include "FieldText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

struct FieldBounds
{
    const char *strName;
    int32_t lLow;
    int32_t lHigh;
};

// Initial speed, rate, driving speed, movement amount, in the order the lines carry them.
constexpr FieldBounds kFields[] = {
    {"initial speed", 0, 999},
    {"rate", 0, 999},
    {"driving speed", 1, 16000},
    {"movement amount", 0, 9999999},
};
constexpr int kFieldCount = 4;
constexpr int kMovementAmount = 3;
const char *const kStartTexts[kFieldCount] = {"100", "200", "1000", "100"};

enum class LineKind { ContinuousDrive, StepDrive, SpeedSetting };
constexpr LineKind kLineKinds[] = {LineKind::ContinuousDrive, LineKind::StepDrive, LineKind::SpeedSetting};

constexpr uint32_t kSeed = 20261222;
constexpr int kRandomTexts = 10000;

// The window hands accepted texts on as Latin-1, a character beyond it becoming "?".
std::string Narrowed(std::u16string_view strText)
{
    std::string strNarrow;
    for (const char16_t c : strText) {
        strNarrow += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return strNarrow;
}

// A text or line with everything but printable ASCII written as \uXXXX, for failure messages.
template <typename Char>
std::string Shown(std::basic_string_view<Char> strText)
{
    std::string strShown = "\"";
    for (const Char c : strText) {
        const auto iCode = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
        if (iCode >= 0x20 && iCode < 0x7F && c != '\\') {
            strShown += static_cast<char>(c);
        } else {
            char aEscape[8];
            std::snprintf(aEscape, sizeof aEscape, "\\u%04X", iCode);
            strShown += aEscape;
        }
    }
    return strShown + "\"";
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line cut into runs of letters and runs of everything else, in order.
std::vector<std::string> Pieces(std::string_view strLine)
{
    std::vector<std::string> aPieces;
    for (size_t i = 0; i < strLine.size();) {
        const bool bLetters = IsLetter(strLine[i]);
        size_t j = i;
        while (j < strLine.size() && IsLetter(strLine[j]) == bLetters) {
            ++j;
        }
        aPieces.emplace_back(strLine.substr(i, j - i));
        i = j;
    }
    return aPieces;
}

struct BuiltLine
{
    std::string strLine;
    std::vector<std::string> aExpectedPieces;
};

struct LineOf
{
    LineKind eKind;
    int iAxis;
    int iButton;
};

BuiltLine Build(LineOf line, const std::string (&aTexts)[kFieldCount])
{
    const auto [eKind, iAxis, iButton] = line;
    const std::string strAxis = CommandLines::AxisPrefix(iAxis);
    const std::string strDirection(CommandLines::DirectionCode(iButton));
    BuiltLine built;
    built.aExpectedPieces = {"A", std::to_string(iAxis), "L", aTexts[0], "R", aTexts[1], "F", aTexts[2]};
    switch (eKind) {
    case LineKind::ContinuousDrive:
        built.strLine = CommandLines::ContinuousDrive(strAxis, aTexts[0], aTexts[1], aTexts[2], strDirection);
        built.aExpectedPieces.insert(built.aExpectedPieces.end(), {"P", "8000000", strDirection});
        break;
    case LineKind::StepDrive:
        built.strLine = CommandLines::StepDrive(strAxis, aTexts[0], aTexts[1], aTexts[2], aTexts[3], strDirection);
        built.aExpectedPieces.insert(built.aExpectedPieces.end(), {"P", aTexts[3], strDirection});
        break;
    case LineKind::SpeedSetting:
        built.strLine = CommandLines::SpeedSetting(strAxis, aTexts[0], aTexts[1], aTexts[2]);
        break;
    }
    return built;
}

// Characters an operator might type or paste: look-alike digits, signs and blanks, letters of
// the command set, line ends, and characters whose low byte is a digit, a sign or CR.
const std::u16string kForeign =
    std::u16string(u"\t\n\r\v\f\x1B\x7F.,;:eEDLRFPUGSOAHx%?&#*/\\'\"_"
                   u"\u00A0\u00AD\u00B1\u00B2\u00B9\u0130\u0131\u0120\u012B\u012D\u0D0A\u0A0D\u4531"
                   u"\u0660\u0661\u0669\u0966\u0967\u06F1\u2007\u2009\u200B\u2212\u2460\u3000\uFEFF"
                   u"\uFF10\uFF11\uFF19\uFF0B\uFF0D\uFF21\uFFFD")
    + char16_t{0xD800} + char16_t{0xDC00};

std::vector<std::u16string> EdgeTexts()
{
    // clang-format off
    std::vector<std::u16string> aTexts = {
        u"", u" ", u"   ", u"0", u"1", u"999", u"1000", u"16000", u"16001", u"9999999", u"10000000", u"-0", u"+0",
        u"+7", u"007", u"0250", u"+", u"-", u"+-1", u"--1", u"++1", u"1-", u"1+", u"- 1", u"+ 1", u" 12 ", u"  12",
        u"12  ", u"1 2", u" +12 ", u"\t12", u"12\t", u"1\r", u"1\n", u"\r\n1", u"1\r\n", u"\r1", u"\n1", u"1\r\nE",
        u"5\nA1O", u"1\r\nA1S0", u"E", u"e", u"1E3", u"1e3", u"E1", u"1E", u"1E+3", u"1D3", u"0x10", u"&H10",
        u"1.0", u"1.", u".5", u"100.0", u"1,000", u"1 000", u"100UG", u"1A2", u"1%", u"1?A1", u"1P5", u"1L", u"R1",
        u"1O", u"\uFF11\uFF12", u"\u0661\u0662", u"\u0967", u"\u00A012", u"12\u00A0", u"12\u3000", u"\u300012",
        u"\u22121", u"\uFF0B1", u"\uFF0D1", u"1\u0130", u"\u0131", u"\u01201", u"\u012B1", u"1\u0D0A", u"\u00B9",
        u"\u2460", u"\uFEFF1", u"1\u200B"
    };
    // clang-format on
    // Halves of a surrogate pair standing alone.
    aTexts.emplace_back(1, char16_t{0xD800});
    aTexts.push_back(u"1" + std::u16string(1, char16_t{0xDC00}));
    aTexts.push_back(std::u16string(u"1") + u'\0');
    aTexts.push_back(std::u16string(1, u'\0') + u"1");
    aTexts.emplace_back(1, u'\0');
    aTexts.push_back(std::u16string(300, u'0') + u"5");
    aTexts.emplace_back(20, u'9');
    aTexts.push_back(u"-" + std::u16string(50, u'0'));
    aTexts.push_back(u"+" + std::u16string(40, u'0') + u"16000");
    aTexts.push_back(std::u16string(100, u' ') + u"1" + std::u16string(100, u' '));
    aTexts.emplace_back(400, u'1');
    return aTexts;
}

// Half are drawn from all characters of interest; the other half are numeric texts of the
// rule's shape, some with one foreign character put in or in place of one of theirs.
std::vector<std::u16string> RandomTexts(uint32_t iSeed, int iCount)
{
    std::mt19937 random(iSeed);
    const std::u16string strRuleChars = u" +-0123456789";
    const std::u16string strAll = strRuleChars + kForeign;
    auto Pick = [&random](const std::u16string &strFrom) {
        return strFrom[std::uniform_int_distribution<size_t>(0, strFrom.size() - 1)(random)];
    };
    auto Upto = [&random](int iMax) { return std::uniform_int_distribution<int>(0, iMax)(random); };

    std::vector<std::u16string> aTexts;
    aTexts.reserve(static_cast<size_t>(iCount));
    for (int iText = 0; iText < iCount; ++iText) {
        std::u16string strText;
        if (iText % 2 == 0) {
            for (int i = Upto(12); i > 0; --i) {
                strText += Upto(3) == 0 ? Pick(strAll) : Pick(strRuleChars);
            }
        } else {
            strText.append(static_cast<size_t>(Upto(3) == 0 ? Upto(3) : 0), u' ');
            if (Upto(2) == 0) {
                strText += Upto(1) == 0 ? u'+' : u'-';
            }
            for (int i = Upto(2) == 0 ? Upto(20) : 1 + Upto(5); i > 0; --i) {
                strText += static_cast<char16_t>(u'0' + Upto(9));
            }
            strText.append(static_cast<size_t>(Upto(3) == 0 ? Upto(3) : 0), u' ');
            const int iMutation = Upto(3);
            const size_t iAt = std::uniform_int_distribution<size_t>(0, strText.size())(random);
            if (iMutation == 1) {
                strText.insert(iAt, 1, Pick(kForeign));
            } else if (iMutation == 2 && iAt < strText.size()) {
                strText[iAt] = Pick(kForeign);
            }
        }
        aTexts.push_back(std::move(strText));
    }
    return aTexts;
}

// Blanks, at most one sign, one or more digits, blanks: what an accepted text may look like.
bool OfRuleShape(std::u16string_view strText)
{
    size_t i = 0;
    while (i < strText.size() && strText[i] == u' ') {
        ++i;
    }
    if (i < strText.size() && (strText[i] == u'+' || strText[i] == u'-')) {
        ++i;
    }
    const size_t iDigits = i;
    while (i < strText.size() && strText[i] >= u'0' && strText[i] <= u'9') {
        ++i;
    }
    if (i == iDigits) {
        return false;
    }
    while (i < strText.size() && strText[i] == u' ') {
        ++i;
    }
    return i == strText.size();
}

// What is wrong with the line, or nothing.
std::string LineFault(const BuiltLine &built)
{
    for (const char c : built.strLine) {
        const bool bFieldChar = c == ' ' || c == '+' || c == '-' || (c >= '0' && c <= '9');
        const bool bFixedLetter = c >= 'A' && c <= 'Z';
        if (!bFieldChar && !bFixedLetter) {
            return "a character other than a fixed letter, blank, sign or digit in "
                   + Shown(std::string_view(built.strLine));
        }
    }
    if (Pieces(built.strLine) != built.aExpectedPieces) {
        return "the line " + Shown(std::string_view(built.strLine))
               + " does not split into its fixed letters and the typed texts";
    }
    return {};
}

// Every line that carries the text in the given field, on both axes and buttons.
std::string LinesFault(int iField, std::u16string_view strTyped)
{
    std::string aTexts[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i) {
        aTexts[i] = kStartTexts[i];
    }
    aTexts[iField] = Narrowed(strTyped);
    for (const LineKind eKind : kLineKinds) {
        if (eKind == LineKind::SpeedSetting && iField == kMovementAmount) {
            continue;
        }
        for (int iAxis = 1; iAxis <= 2; ++iAxis) {
            for (int iButton = 0; iButton <= 1; ++iButton) {
                std::string strFault = LineFault(Build({.eKind = eKind, .iAxis = iAxis, .iButton = iButton}, aTexts));
                if (!strFault.empty()) {
                    return strFault;
                }
            }
        }
    }
    return {};
}

// Checks the lines of every text that a field accepts, stopping at the first fault; counts
// the texts each field accepted.
void CheckTexts(const std::vector<std::u16string> &aTexts, const std::string &strSource, int (&aAccepted)[kFieldCount])
{
    for (size_t iText = 0; iText < aTexts.size(); ++iText) {
        const std::u16string &strText = aTexts[iText];
        for (int iField = 0; iField < kFieldCount; ++iField) {
            if (!FieldText::Accepted(strText, kFields[iField].lLow, kFields[iField].lHigh)) {
                continue;
            }
            ++aAccepted[iField];
            std::string strFault = LinesFault(iField, strText);
            if (strFault.empty() && !OfRuleShape(strText)) {
                strFault = "the text is not blanks, one sign and digits";
            }
            if (!strFault.empty()) {
                ADD_FAILURE() << strSource << " text " << iText << " " << Shown(std::u16string_view(strText))
                              << " accepted in the " << kFields[iField].strName << " field: " << strFault;
                return;
            }
        }
    }
}

TEST(CommandPropertyTest, EdgeTextsThatPassKeepEveryLineIntact)
{
    int aAccepted[kFieldCount] = {};
    CheckTexts(EdgeTexts(), "edge", aAccepted);
    // The list holds texts that pass in every field, so the lines above were really built.
    for (int iField = 0; iField < kFieldCount; ++iField) {
        EXPECT_GT(aAccepted[iField], 5) << kFields[iField].strName;
    }
}

TEST(CommandPropertyTest, RandomTextsThatPassKeepEveryLineIntact)
{
    int aAccepted[kFieldCount] = {};
    CheckTexts(RandomTexts(kSeed, kRandomTexts), "seed " + std::to_string(kSeed) + ", random", aAccepted);
    for (int iField = 0; iField < kFieldCount; ++iField) {
        EXPECT_GT(aAccepted[iField], kRandomTexts / 20) << kFields[iField].strName;
    }
}

} // namespace
