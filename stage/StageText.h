#pragma once

#include "GpibLink.h"

#include <cstddef>
#include <optional>

namespace Velk {

// Every text the programs show of the stage and its link. The panel shows them translated,
// the server and velkctl as they are.
enum class StageText {
    InOperation,
    OriginDetection,
    StageNotConnected,
    CwLimit,
    CcwLimit,
    Stoppage,
    TransmissionError, // the status query could not be written, or no device is open
    ReceivingError,    // no status reply came
    BoardNotFound,
    ConnectionError,
    DeviceNotFound,
};

// How many there are: DeviceNotFound is the last.
inline constexpr size_t kStageTexts = static_cast<size_t>(StageText::DeviceNotFound) + 1;

// The text in its English original, also the key of its translation (context "VelkControl").
const char *English(StageText eText);
// Nothing for a link that opened.
std::optional<StageText> TextOf(GpibOpenOutcome eOutcome);

} // namespace Velk
