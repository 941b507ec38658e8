/*
 * Sorts a line by its leading characters: ParseCommand settles stops, queries, axis selections and
 * origin returns itself and hands "S" and "L" lines to ParsePreset and ParseSpeeds. Those two get
 * a command that already holds the axis, fill in the rest and return it, or return nothing when a
 * field is malformed or out of range. Numbers are read by ParseField, and FieldIn adds an
 * inclusive range test. No state is kept between calls.
 */
#include "ControllerCommand.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int64_t kFieldOverflow = int64_t{1} << 40; // beyond every accepted value

struct Field
{
    int64_t iValue = 0;
    // Kept beside the signed value because "-0" leaves no trace of its sign in the number.
    bool bMinus = false;
};

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// A numeric field: blanks, an optional sign, one or more digits, blanks.
std::optional<Field> ParseField(std::string_view strText)
{
    while (!strText.empty() && Blank(strText.front()))
        strText.remove_prefix(1);
    while (!strText.empty() && Blank(strText.back()))
        strText.remove_suffix(1);
    Field field;
    if (!strText.empty() && (strText.front() == '+' || strText.front() == '-')) {
        field.bMinus = strText.front() == '-';
        strText.remove_prefix(1);
    }
    if (strText.empty())
        return std::nullopt;
    for (const char c : strText) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping at every digit keeps the next multiplication by ten far inside 64 bits, so a
        // text of any length ends as a number outside every range tested here.
        field.iValue = std::min(field.iValue * 10 + (c - '0'), kFieldOverflow);
    }
    if (field.bMinus)
        field.iValue = -field.iValue;
    return field;
}

std::optional<int64_t> FieldIn(std::string_view strText, int64_t iLow, int64_t iHigh)
{
    const std::optional<Field> field = ParseField(strText);
    if (!field || field->iValue < iLow || field->iValue > iHigh)
        return std::nullopt;
    return field->iValue;
}

// "S" and a value from 0 up, or "SL" and a value with its minus sign.
std::optional<ControllerCommand> ParsePreset(ControllerCommand command, std::string_view strRest)
{
    std::optional<int64_t> iValue;
    // The "SL" form insists on the minus sign: "SL-100" gives -100, "SL100" gives nothing, and
    // "SL-0" passes as 0.
    if (strRest.size() >= 2 && strRest[1] == 'L') {
        const std::optional<Field> field = ParseField(strRest.substr(2));
        if (field && field->bMinus && field->iValue >= std::numeric_limits<int32_t>::min())
            iValue = field->iValue;
    } else {
        iValue = FieldIn(strRest.substr(1), 0, std::numeric_limits<int32_t>::max());
    }
    if (!iValue)
        return std::nullopt;
    command.eKind = CommandKind::Preset;
    command.lPosition = static_cast<int32_t>(*iValue);
    return command;
}

// "L", "R" and "F" with their values, then for a drive "P", the count and "UG" or "DG".
std::optional<ControllerCommand> ParseSpeeds(ControllerCommand command, std::string_view strRest)
{
    // The letters mark where each field ends. In "L100R200F1000P100UG" they stand at 0, 4, 8 and
    // 13, which cuts out "100", "200" and "1000".
    const size_t iR = strRest.find('R');
    const size_t iF = strRest.find('F');
    if (iR == std::string_view::npos || iF == std::string_view::npos || iF < iR)
        return std::nullopt;
    const size_t iP = strRest.find('P', iF);
    const std::optional<int64_t> iInitial = FieldIn(strRest.substr(1, iR - 1), 0, 999);
    const std::optional<int64_t> iRate = FieldIn(strRest.substr(iR + 1, iF - iR - 1), 0, 999);
    const std::optional<int64_t> iDriving =
        FieldIn(strRest.substr(iF + 1, iP == std::string_view::npos ? std::string_view::npos : iP - iF - 1), 1, 16000);
    if (!iInitial || !iRate || !iDriving)
        return std::nullopt;
    command.eKind = CommandKind::SpeedSetting;
    command.iInitialSpeed = static_cast<int>(*iInitial);
    command.iRate = static_cast<int>(*iRate);
    command.iDrivingSpeed = static_cast<int>(*iDriving);
    if (iP == std::string_view::npos)
        return command;

    // The direction is the last two characters and the count is whatever lies before it, so
    // "100UG" splits into 100 and +1.
    const std::string_view strDrive = strRest.substr(iP + 1);
    if (strDrive.size() < 2)
        return std::nullopt;
    const std::string_view strCode = strDrive.substr(strDrive.size() - 2);
    if (strCode != "UG" && strCode != "DG")
        return std::nullopt;
    const std::optional<int64_t> iCount = FieldIn(strDrive.substr(0, strDrive.size() - 2), 0, 9999999);
    if (!iCount)
        return std::nullopt;
    command.eKind = CommandKind::Drive;
    command.iDirection = strCode == "UG" ? 1 : -1;
    command.iCount = *iCount;
    return command;
}
} // namespace

std::optional<ControllerCommand> ParseCommand(std::string_view strLine)
{
    ControllerCommand command;
    // A fresh command already has the kind Stop and axis 0, so it goes back unchanged.
    if (strLine == "E")
        return command;
    // A query is exactly three characters long. One with another axis or extra text fails this
    // test and is refused by the next, as it does not begin with "A".
    if (strLine.size() == 3 && (strLine[0] == '%' || strLine[0] == '?') && strLine[1] == 'A'
        && (strLine[2] == '1' || strLine[2] == '2')) {
        command.eKind = strLine[0] == '%' ? CommandKind::StatusQuery : CommandKind::PositionQuery;
        command.iAxis = strLine[2] - '0';
        return command;
    }
    if (strLine.size() < 2 || strLine[0] != 'A' || (strLine[1] != '1' && strLine[1] != '2'))
        return std::nullopt;
    command.iAxis = strLine[1] - '0';
    const std::string_view strRest = strLine.substr(2);
    if (strRest.empty()) {
        command.eKind = CommandKind::AxisSelect;
        return command;
    }
    if (strRest == "O") {
        command.eKind = CommandKind::OriginReturn;
        return command;
    }
    // The empty rest has been dealt with above, so there is a first character to look at.
    if (strRest.front() == 'S')
        return ParsePreset(command, strRest);
    if (strRest.front() == 'L')
        return ParseSpeeds(command, strRest);
    return std::nullopt;
}
