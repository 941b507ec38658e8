#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builders of the controller's command lines, without the line end. Field texts
// go in exactly as typed: the caller has checked them and nothing is reformatted.
namespace CommandLines {

// "A" and the axis number in decimal: 1 gives "A1".
std::string AxisPrefix(int iAxis);
// Direction code of a move button: index 0 is plus ("UG"), index 1 minus ("DG").
std::string_view DirectionCode(int iButton);

std::string AxisSelect(std::string_view strAxis);
std::string ContinuousDrive(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                            std::string_view strSpeed, std::string_view strDirection);
std::string StepDrive(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                      std::string_view strSpeed, std::string_view strStep, std::string_view strDirection);
std::string SpeedSetting(std::string_view strAxis, std::string_view strLSpeed, std::string_view strRate,
                         std::string_view strSpeed);
std::string OriginReturn(std::string_view strAxis);
// "S" and the value for 0 and above, "SL" and the value with its minus sign below 0.
std::string PositionPreset(std::string_view strAxis, int32_t lPosition);
std::string Stop();
std::string StatusQuery(std::string_view strAxis);
std::string PositionQuery(std::string_view strAxis);

} // namespace CommandLines
