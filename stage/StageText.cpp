#include "StageText.h"

#include "TranslationMark.h"

#include <array>

namespace Velk {

namespace {

// In the order of StageText.
constexpr std::array<const char *, kStageTexts> kTexts = {
    QT_TRANSLATE_NOOP("VelkControl", "In operation"),
    QT_TRANSLATE_NOOP("VelkControl", "Origin detection"),
    QT_TRANSLATE_NOOP("VelkControl", "The stage has not been connected."),
    QT_TRANSLATE_NOOP("VelkControl", "CW limit detection"),
    QT_TRANSLATE_NOOP("VelkControl", "CCW limit detection."),
    QT_TRANSLATE_NOOP("VelkControl", "Stoppage"),
    QT_TRANSLATE_NOOP("VelkControl", "GPIB transmission error has occurred."),
    QT_TRANSLATE_NOOP("VelkControl", "GPIB receiving error has occurred."),
    QT_TRANSLATE_NOOP("VelkControl", "GPIB board is not found."),
    QT_TRANSLATE_NOOP("VelkControl", "GPIB connection error"),
    QT_TRANSLATE_NOOP("VelkControl", "The device is not found."),
};

} // namespace

const char *English(StageText eText)
{
    // The enumerator's value is the index: CwLimit is 3 and gives the fourth text. A new StageText
    // needs its text at the same place in the table, or those after it shift.
    return kTexts[static_cast<size_t>(eText)];
}

std::optional<StageText> TextOf(GpibOpenOutcome eOutcome)
{
    switch (eOutcome) {
    case GpibOpenOutcome::BoardNotFound:
        return StageText::BoardNotFound;
    case GpibOpenOutcome::ConnectionError:
        return StageText::ConnectionError;
    case GpibOpenOutcome::DeviceNotFound:
        return StageText::DeviceNotFound;
    case GpibOpenOutcome::Connected:
        break;
    }
    // Empty stands for Connected, so a caller must rule that outcome out before it dereferences
    // the result.
    return std::nullopt;
}

} // namespace Velk
