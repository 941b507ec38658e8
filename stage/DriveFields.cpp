#include "DriveFields.h"

#include "FieldText.h"
#include "TranslationMark.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace Velk {

namespace {

// The rows must stand in the order of DriveField, because RuleOf does not search by eField.
const std::array<FieldRule, 4> kRules = {{
    {DriveField::InitialSpeed, 0, 999, QT_TRANSLATE_NOOP("VelkControl", "Input of the initial speed is erroneous."),
     QT_TRANSLATE_NOOP("VelkControl", " Input of the initial speed is erroneous.")},
    {DriveField::Rate, 0, 999, QT_TRANSLATE_NOOP("VelkControl", "Input of the acceleration rate is erroneous."),
     QT_TRANSLATE_NOOP("VelkControl", "Input of the acceleration/deceleration rate is erroneous.")},
    {DriveField::DrivingSpeed, 1, 16000, QT_TRANSLATE_NOOP("VelkControl", "Input of the driving speed is erroneous."),
     QT_TRANSLATE_NOOP("VelkControl", "Input of the driving speed is erroneous.")},
    {DriveField::Amount, 0, 9999999, nullptr,
     QT_TRANSLATE_NOOP("VelkControl", "Input of the movement amount is erroneous.")},
}};

} // namespace

const char *const kPositionMessage =
    QT_TRANSLATE_NOOP("dlgSetPosition", "The value is improper to the position input.");

const std::array<FieldRule, 4> &DriveFieldRules()
{
    return kRules;
}

const FieldRule &RuleOf(DriveField eField)
{
    // The enumerator's value is the row number: Rate is 1 and gets the second row. A value outside
    // the enumeration would read past the table.
    return kRules[static_cast<size_t>(eField)];
}

std::optional<int64_t> TypedNumber(std::string_view strText, int32_t lLow, int32_t lHigh)
{
    const std::u16string strWide(strText.begin(), strText.end());
    if (!FieldText::Accepted(strWide, lLow, lHigh))
        return std::nullopt;
    return static_cast<int64_t>(std::llround(*FieldText::Value(strWide)));
}

} // namespace Velk
