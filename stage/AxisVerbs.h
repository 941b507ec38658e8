#pragma once

#include "DriveFields.h"
#include "GpibLink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Velk {

// The speeds a drive line carries, as numbers; the panel's defaults.
struct DriveSettings
{
    int iInitialSpeed = kDefaultInitialSpeed;
    int iRate = kDefaultRate;
    int iDrivingSpeed = kDefaultDrivingSpeed;
};

// The lines that move or set up an axis, each after the service requests of an earlier move
// have been drained, so that the end of this one is the next request. strAxis is "A1" or "A2".
// True when every line was written.

// A step move by lDistance pulses, plus or minus; |lDistance| at most the movement amount's
// upper bound, and not 0 (the caller sends nothing for no move).
bool SendStepMove(GpibLink &link, std::string_view strAxis, const DriveSettings &settings, int64_t lDistance);
// The speed setting, then the origin return.
bool SendOriginReturn(GpibLink &link, std::string_view strAxis, const DriveSettings &settings);
// A continuous drive, iDirection +1 or -1, which runs until the stop line.
bool SendJog(GpibLink &link, std::string_view strAxis, const DriveSettings &settings, int iDirection);
// The controller's one stop line, which halts both axes; the link's drive is over.
bool SendStop(GpibLink &link);
// The position preset of the axis's counter.
bool SendPreset(GpibLink &link, std::string_view strAxis, int32_t lPosition);

// Whether one pass of a move wait saw the controller's end of the move.
bool MoveEnded(const ServicePoll &poll);

} // namespace Velk
