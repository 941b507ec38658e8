#include "GpibConfiguration.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

namespace Velk {

namespace {

enum class Kind { Keyword, Bool, TimeValue, Number, Text, Mark, End };

struct Token
{
    Kind eKind = Kind::End;
    std::string strKey;  // a keyword by its one name: "timeout" for timo too, "master" for controller
    std::string strText; // as written; a quoted text without its quotes
    bool bQuoted = false;
    int iValue = 0; // a number's
    int iLine = 1;
};

struct Word
{
    const char *strWord;
    Kind eKind;
    const char *strKey;
    int iValue;
};

// linux-gpib's scanner takes these only whole and in this case; any other run of letters, digits,
// '_' and '-' is a bare text, unless it is all a number.
constexpr Word kWords[] = {
    {"interface", Kind::Keyword, "interface", 0},
    {"base", Kind::Keyword, "base", 0},
    {"irq", Kind::Keyword, "irq", 0},
    {"dma", Kind::Keyword, "dma", 0},
    {"pci_bus", Kind::Keyword, "pci_bus", 0},
    {"pci_slot", Kind::Keyword, "pci_slot", 0},
    {"device", Kind::Keyword, "device", 0},
    {"name", Kind::Keyword, "name", 0},
    {"board_type", Kind::Keyword, "board_type", 0},
    {"minor", Kind::Keyword, "minor", 0},
    {"sysfs_device_path", Kind::Keyword, "sysfs_device_path", 0},
    {"serial_number", Kind::Keyword, "serial_number", 0},
    {"pad", Kind::Keyword, "pad", 0},
    {"sad", Kind::Keyword, "sad", 0},
    {"eos", Kind::Keyword, "eos", 0},
    {"timeout", Kind::Keyword, "timeout", 0},
    {"timo", Kind::Keyword, "timeout", 0},
    {"set-reos", Kind::Keyword, "set-reos", 0},
    {"set-bin", Kind::Keyword, "set-bin", 0},
    {"set-xeos", Kind::Keyword, "set-xeos", 0},
    {"set-eot", Kind::Keyword, "set-eot", 0},
    {"init-string", Kind::Keyword, "init-string", 0},
    {"init-flags", Kind::Keyword, "init-flags", 0},
    {"set-clear", Kind::Keyword, "DCL", 0},
    {"LLO", Kind::Keyword, "LLO", 0},
    {"DCL", Kind::Keyword, "DCL", 0},
    {"EXCL", Kind::Keyword, "EXCL", 0},
    {"controller", Kind::Keyword, "master", 0},
    {"master", Kind::Keyword, "master", 0},
    {"autopoll", Kind::Keyword, "autopoll", 0},
    {"yes", Kind::Bool, "", 1},
    {"no", Kind::Bool, "", 0},
    {"none", Kind::TimeValue, "", 0},
    {"10us", Kind::TimeValue, "", 0},
    {"30us", Kind::TimeValue, "", 0},
    {"100us", Kind::TimeValue, "", 0},
    {"300us", Kind::TimeValue, "", 0},
    {"1ms", Kind::TimeValue, "", 0},
    {"3ms", Kind::TimeValue, "", 0},
    {"10ms", Kind::TimeValue, "", 0},
    {"30ms", Kind::TimeValue, "", 0},
    {"100ms", Kind::TimeValue, "", 0},
    {"300ms", Kind::TimeValue, "", 0},
    {"1s", Kind::TimeValue, "", 0},
    {"3s", Kind::TimeValue, "", 0},
    {"10s", Kind::TimeValue, "", 0},
    {"30s", Kind::TimeValue, "", 0},
    {"100s", Kind::TimeValue, "", 0},
    {"300s", Kind::TimeValue, "", 0},
    {"1000s", Kind::TimeValue, "", 0},
    // The time-out codes are numbers, so "minor = T1s" is minor 11.
    {"TNONE", Kind::Number, "", 0},
    {"T10us", Kind::Number, "", 1},
    {"T30us", Kind::Number, "", 2},
    {"T100us", Kind::Number, "", 3},
    {"T300us", Kind::Number, "", 4},
    {"T1ms", Kind::Number, "", 5},
    {"T3ms", Kind::Number, "", 6},
    {"T10ms", Kind::Number, "", 7},
    {"T30ms", Kind::Number, "", 8},
    {"T100ms", Kind::Number, "", 9},
    {"T300ms", Kind::Number, "", 10},
    {"T1s", Kind::Number, "", 11},
    {"T3s", Kind::Number, "", 12},
    {"T10s", Kind::Number, "", 13},
    {"T30s", Kind::Number, "", 14},
    {"T100s", Kind::Number, "", 15},
    {"T300s", Kind::Number, "", 16},
    {"T1000s", Kind::Number, "", 17},
};

bool IsWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// A whole run that the scanner reads as a number: decimal digits, or 0x and hex digits.
bool IsNumber(std::string_view strRun)
{
    const auto AllOf = [](std::string_view strDigits, auto fnIs) {
        for (const char c : strDigits)
            if (!fnIs(static_cast<unsigned char>(c)))
                return false;
        return !strDigits.empty();
    };
    if (strRun.size() > 2 && strRun[0] == '0' && (strRun[1] == 'x' || strRun[1] == 'X'))
        return AllOf(strRun.substr(2), [](unsigned char c) { return std::isxdigit(c) != 0; });
    return AllOf(strRun, [](unsigned char c) { return std::isdigit(c) != 0; });
}

class Scanner
{
public:
    explicit Scanner(std::string_view strText) : m_strText(strText) {}

    Token Next()
    {
        while (m_i < m_strText.size()) {
            const char c = m_strText[m_i];
            if (c == '\n') {
                ++m_iLine;
                ++m_i;
            } else if (c == ' ' || c == '\t') {
                ++m_i;
            } else if (m_strText.substr(m_i, 2) == "/*") {
                const size_t iEnd = m_strText.find("*/", m_i + 2);
                Skip(iEnd == std::string_view::npos ? m_strText.size() : iEnd + 2);
            } else if (c == '"') {
                return Quoted();
            } else if (IsWordCharacter(c)) {
                return Run();
            } else {
                Token token{Kind::Mark, "", std::string(1, c), false, 0, m_iLine};
                ++m_i;
                return token;
            }
        }
        return {Kind::End, "", "", false, 0, m_iLine};
    }

private:
    // Moves on to iTo, counting the lines passed.
    void Skip(size_t iTo)
    {
        for (; m_i < iTo; ++m_i)
            m_iLine += m_strText[m_i] == '\n' ? 1 : 0;
    }

    Token Quoted()
    {
        Token token{Kind::Text, "", "", true, 0, m_iLine};
        const size_t iEnd = m_strText.find('"', m_i + 1);
        // Without its closing quote the rest of the file is swallowed.
        if (iEnd == std::string_view::npos) {
            Skip(m_strText.size());
            token.eKind = Kind::End;
            token.iLine = m_iLine;
            return token;
        }
        token.strText = std::string(m_strText.substr(m_i + 1, iEnd - m_i - 1));
        Skip(iEnd + 1);
        return token;
    }

    Token Run()
    {
        const size_t iStart = m_i;
        while (m_i < m_strText.size() && IsWordCharacter(m_strText[m_i]))
            ++m_i;
        const std::string strRun(m_strText.substr(iStart, m_i - iStart));
        Token token{Kind::Text, "", strRun, false, 0, m_iLine};
        for (const Word &word : kWords)
            if (strRun == word.strWord)
                return Known(token, word);
        if (IsNumber(strRun)) {
            token.eKind = Kind::Number;
            // As the scanner takes it: a leading 0 makes it octal, and the long wraps into an int.
            token.iValue = static_cast<int>(std::strtol(strRun.c_str(), nullptr, 0));
        }
        return token;
    }

    static Token Known(Token token, const Word &word)
    {
        token.eKind = word.eKind;
        token.strKey = word.strKey;
        token.iValue = word.iValue;
        return token;
    }

    std::string_view m_strText;
    size_t m_i = 0;
    int m_iLine = 1;
};

// What a setting takes after its keyword.
enum class Takes { Number, Bool, BoolMaybeAfterEquals, TimeOut, Text, Flags, Nothing };

struct Setting
{
    const char *strKey;
    Takes eTakes;
};

constexpr std::array<Setting, 19> kInterfaceSettings = {{
    {"pad", Takes::Number},
    {"sad", Takes::Number},
    {"eos", Takes::Number},
    {"set-reos", Takes::BoolMaybeAfterEquals},
    {"set-bin", Takes::BoolMaybeAfterEquals},
    {"set-xeos", Takes::Bool},
    {"set-eot", Takes::Bool},
    {"timeout", Takes::TimeOut},
    {"base", Takes::Number},
    {"irq", Takes::Number},
    {"dma", Takes::Number},
    {"pci_bus", Takes::Number},
    {"pci_slot", Takes::Number},
    {"master", Takes::BoolMaybeAfterEquals},
    {"board_type", Takes::Text},
    {"name", Takes::Text},
    {"sysfs_device_path", Takes::Text},
    {"serial_number", Takes::Text},
    {"minor", Takes::Nothing}, // only first: a minor among the settings is refused
}};

constexpr std::array<Setting, 13> kDeviceSettings = {{
    {"pad", Takes::Number},
    {"sad", Takes::Number},
    {"init-string", Takes::Text},
    {"eos", Takes::Number},
    {"set-reos", Takes::BoolMaybeAfterEquals},
    {"set-xeos", Takes::Bool},
    {"set-bin", Takes::BoolMaybeAfterEquals},
    {"set-eot", Takes::Bool},
    {"autopoll", Takes::Nothing},
    {"init-flags", Takes::Flags},
    {"name", Takes::Text},
    {"minor", Takes::Number},
    {"timeout", Takes::TimeOut},
}};

const char *WhatItTakes(Takes eTakes)
{
    switch (eTakes) {
    case Takes::Number:
        return "= and a number";
    case Takes::Bool:
    case Takes::BoolMaybeAfterEquals:
        return "= yes or = no";
    case Takes::TimeOut:
        return "= and a time-out such as T3s";
    case Takes::Text:
        return "= and a text in double quotes";
    case Takes::Flags:
        return "= and the flags LLO, DCL, EXCL";
    case Takes::Nothing:
        break;
    }
    return "nothing";
}

std::string Described(const Token &token)
{
    if (token.eKind == Kind::End)
        return "the end of the file";
    if (token.bQuoted)
        return "\"" + token.strText + "\"";
    if (token.eKind != Kind::Mark)
        return token.strText;
    const auto c = static_cast<unsigned char>(token.strText[0]);
    if (c == '\r')
        return "a carriage return (the file has DOS line ends, which linux-gpib does not read)";
    if (!std::isprint(c)) {
        char aByte[8];
        std::snprintf(aByte, sizeof aByte, "0x%02X", c);
        return std::string("the byte ") + aByte;
    }
    return "\"" + token.strText + "\"";
}

bool IsMark(const Token &token, char c)
{
    return token.eKind == Kind::Mark && token.strText[0] == c;
}

class Parser
{
public:
    explicit Parser(std::string_view strText) : m_scanner(strText) { m_token = m_scanner.Next(); }

    ConfigurationReading Read()
    {
        while (!m_reading.fault && m_token.eKind != Kind::End) {
            if (m_token.eKind != Kind::Keyword || (m_token.strKey != "interface" && m_token.strKey != "device")) {
                Fault(Described(m_token) + " where a section should start",
                      "write each section as interface { minor = N ... } or device { ... }, in lower case");
                break;
            }
            Section();
        }
        return std::move(m_reading);
    }

private:
    void Advance() { m_token = m_scanner.Next(); }

    void Fault(std::string strWhat, std::string strFix)
    {
        m_reading.fault = ConfigurationFault{m_token.iLine, std::move(strWhat), std::move(strFix), false};
    }

    void Section()
    {
        ConfigurationSection section;
        section.bInterface = m_token.strKey == "interface";
        section.iLine = m_token.iLine;
        const std::string strKind = section.bInterface ? "interface" : "device";
        Advance();
        if (!IsMark(m_token, '{'))
            return Fault(Described(m_token) + " after " + strKind + ", where \"{\" should follow",
                         "write the section as " + strKind + " { ... }");
        Advance();
        if (section.bInterface && !Minor(section))
            return;
        const auto &aSettings = section.bInterface ? std::span<const Setting>(kInterfaceSettings)
                                                   : std::span<const Setting>(kDeviceSettings);
        while (!IsMark(m_token, '}')) {
            if (m_token.eKind == Kind::End)
                return Fault("the " + strKind + " section of line " + std::to_string(section.iLine)
                                 + " has no closing \"}\"",
                             "close the section with }");
            if (!OneSetting(section, aSettings))
                return;
        }
        Advance();
        m_reading.aSections.push_back(std::move(section));
        if (m_reading.aSections.size() > static_cast<size_t>(kMaxSections)) {
            Fault("section " + std::to_string(m_reading.aSections.size()) + ": linux-gpib reads at most "
                      + std::to_string(kMaxSections) + " sections",
                  "remove the sections that are not used");
            m_reading.fault->iLine = m_reading.aSections.back().iLine;
        }
    }

    bool Minor(ConfigurationSection &section)
    {
        const std::string strFix = "make minor = N, the board's number, the first setting of the interface "
                                   "section, before its name and the rest";
        if (m_token.eKind != Kind::Keyword || m_token.strKey != "minor") {
            Fault(m_token.eKind == Kind::End
                      ? "the interface section of line " + std::to_string(section.iLine) + " ends before its minor"
                      : "the interface section of line " + std::to_string(section.iLine) + " starts with "
                            + Described(m_token) + ", but linux-gpib wants its minor first",
                  strFix);
            return false;
        }
        Advance();
        if (!IsMark(m_token, '=')) {
            Fault("minor takes = and a number, not " + Described(m_token), strFix);
            return false;
        }
        Advance();
        if (m_token.eKind != Kind::Number) {
            Fault("minor takes a number from 0 to " + std::to_string(kBoardMinors - 1) + ", not " + Described(m_token),
                  "give the board's number, 0 to " + std::to_string(kBoardMinors - 1));
            return false;
        }
        if (m_token.iValue < 0 || m_token.iValue >= kBoardMinors) {
            Fault("minor = " + m_token.strText + " is no board linux-gpib has: its minors go from 0 to "
                      + std::to_string(kBoardMinors - 1),
                  "give the board's number, 0 to " + std::to_string(kBoardMinors - 1));
            return false;
        }
        section.iMinor = m_token.iValue;
        Advance();
        return true;
    }

    bool OneSetting(ConfigurationSection &section, std::span<const Setting> aSettings)
    {
        const std::string strKind = section.bInterface ? "an interface" : "a device";
        const Setting *pSetting = nullptr;
        for (const Setting &setting : aSettings)
            if (m_token.eKind == Kind::Keyword && m_token.strKey == setting.strKey)
                pSetting = &setting;
        if (pSetting == nullptr || (section.bInterface && pSetting->eTakes == Takes::Nothing)) {
            const bool bMinor = m_token.eKind == Kind::Keyword && m_token.strKey == "minor";
            Fault(Described(m_token)
                      + (bMinor ? " once more: the minor of an interface section comes first, once"
                                : " is no setting of " + strKind + " section"),
                  bMinor ? std::string("keep the one minor = N at the start of the section")
                         : "remove it, or write it as linux-gpib's documentation names the settings");
            return false;
        }
        const std::string strKey = m_token.strKey;
        const std::string strWant = strKey + " takes " + WhatItTakes(pSetting->eTakes) + ", not ";
        const std::string strFix = "write it as " + strKey + " " + WhatItTakes(pSetting->eTakes);
        Advance();
        if (pSetting->eTakes == Takes::Nothing)
            return true;
        if (pSetting->eTakes == Takes::BoolMaybeAfterEquals && m_token.eKind == Kind::Bool) {
            Advance();
            return true;
        }
        if (!IsMark(m_token, '=')) {
            Fault(strWant + Described(m_token), strFix);
            return false;
        }
        Advance();
        if (pSetting->eTakes == Takes::Flags) {
            while (IsMark(m_token, ',')
                   || (m_token.eKind == Kind::Keyword
                       && (m_token.strKey == "LLO" || m_token.strKey == "DCL" || m_token.strKey == "EXCL")))
                Advance();
            return true;
        }
        bool bTaken = false;
        switch (pSetting->eTakes) {
        case Takes::Number:
            bTaken = m_token.eKind == Kind::Number;
            break;
        case Takes::Bool:
        case Takes::BoolMaybeAfterEquals:
            bTaken = m_token.eKind == Kind::Bool;
            break;
        case Takes::TimeOut:
            bTaken = m_token.eKind == Kind::TimeValue || m_token.eKind == Kind::Number;
            break;
        case Takes::Text:
            bTaken = m_token.eKind == Kind::Text;
            break;
        case Takes::Flags:
        case Takes::Nothing:
            break;
        }
        if (!bTaken) {
            Fault(strWant + Described(m_token), strFix);
            return false;
        }
        if (strKey == "name")
            section.strName = m_token.strText;
        else if (strKey == "minor")
            section.iMinor = m_token.iValue;
        Advance();
        return true;
    }

    Scanner m_scanner;
    Token m_token;
    ConfigurationReading m_reading;
};

// What linux-gpib does after a parse: each interface's minor takes a board of its own, and the
// settings of every section after the first one without a minor stay unset.
void CheckParsed(ConfigurationReading &reading, std::string_view strBoardName)
{
    const std::vector<ConfigurationSection> &aSections = reading.aSections;
    for (size_t i = 0; i < aSections.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (aSections[i].bInterface && aSections[k].bInterface && aSections[i].iMinor == aSections[k].iMinor) {
                reading.fault = ConfigurationFault{
                    aSections[i].iLine,
                    "the interface sections of lines " + std::to_string(aSections[k].iLine) + " and "
                        + std::to_string(aSections[i].iLine)
                        + " both have minor = " + std::to_string(*aSections[i].iMinor)
                        + ", on which linux-gpib's first ibfind fails (\"tried to allocate board descriptor twice\")",
                    "give each interface section a minor of its own", false};
                return;
            }
    const ConfigurationSection *pBoard = reading.Find(strBoardName);
    if (pBoard == nullptr)
        return;
    for (const ConfigurationSection &section : aSections) {
        if (&section == pBoard)
            return;
        if (!section.iMinor) {
            reading.fault = ConfigurationFault{
                section.iLine,
                "the device section of line " + std::to_string(section.iLine)
                    + " has no minor, after which linux-gpib leaves every section unset: its ibfind of \""
                    + std::string(strBoardName) + "\" ends the program (an assertion fails)",
                "give that device section the minor of its board, or move it after the interface sections", true};
            return;
        }
    }
}

} // namespace

std::string BoardName(int iBoardNo)
{
    return "GPIB" + std::to_string(iBoardNo);
}

const ConfigurationSection *ConfigurationReading::Find(std::string_view strName) const
{
    if (strName.empty())
        return nullptr;
    for (const ConfigurationSection &section : aSections)
        if (section.strName == strName)
            return &section;
    return nullptr;
}

ConfigurationReading ReadConfiguration(std::string_view strText, const std::string &strBoardName)
{
    ConfigurationReading reading = Parser(strText).Read();
    if (!reading.fault)
        CheckParsed(reading, strBoardName);
    return reading;
}

} // namespace Velk
