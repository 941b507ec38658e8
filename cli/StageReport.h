#pragma once

#include "AxisExchange.h"
#include "CommandLine.h"

#include <cstdint>
#include <string>

// The stage as velkctl prints it: lines for people, one JSON object for scripts, whose keys stay.
namespace Velk {

// "home no, CW limit yes, CCW limit no".
std::string SwitchesText(const LimitSwitches &switches);
// The status text, the switches and the position, one line each.
std::string StatusLines(const StatusReading &reading, int32_t lPosition);
// {"board":0,"address":7,"axis":1,"status":"Stoppage","status_byte":0,"moving":false,"home":false,
// "cw_limit":false,"ccw_limit":false,"position":0}
std::string StatusJson(const Invocation &invocation, const StatusReading &reading, int32_t lPosition);
// {"board":0,"address":7,"axis":1,"position":0}
std::string PositionJson(const Invocation &invocation, int32_t lPosition);
// {"board":0,"address":7,"axis":1,"error":"GPIB board is not found."}
std::string ErrorJson(const Invocation &invocation, const std::string &strError);

} // namespace Velk
