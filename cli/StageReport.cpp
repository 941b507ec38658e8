#include "StageReport.h"

#include "StageText.h"

namespace Velk {

namespace {

const char *YesNo(bool bValue)
{
    return bValue ? "yes" : "no";
}

const char *TrueFalse(bool bValue)
{
    return bValue ? "true" : "false";
}

// A JSON string of a text the stage layer gives, which holds no control characters.
std::string JsonText(const std::string &strText)
{
    std::string strJson = "\"";
    for (const char c : strText) {
        // Quote and backslash would end or bend the JSON string, so each gets a backslash before
        // it: a"b comes out as "a\"b".
        if (c == '"' || c == '\\')
            strJson += '\\';
        strJson += c;
    }
    return strJson + "\"";
}

std::string JsonStart(const Invocation &invocation)
{
    return "{\"board\":" + std::to_string(invocation.iBoard) + ",\"address\":" + std::to_string(invocation.iAddress)
           + ",\"axis\":" + std::to_string(invocation.iAxis);
}

} // namespace

std::string SwitchesText(const LimitSwitches &switches)
{
    return std::string("home ") + YesNo(switches.bHome) + ", CW limit " + YesNo(switches.bCwLimit) + ", CCW limit "
           + YesNo(switches.bCcwLimit);
}

std::string StatusLines(const StatusReading &reading, int32_t lPosition)
{
    return std::string("status:   ") + English(reading.Text()) + "\nswitches: " + SwitchesText(reading.switches)
           + "\nposition: " + std::to_string(lPosition) + "\n";
}

std::string StatusJson(const Invocation &invocation, const StatusReading &reading, int32_t lPosition)
{
    const LimitSwitches &switches = reading.switches;
    return JsonStart(invocation) + ",\"status\":" + JsonText(English(reading.Text())) + ",\"status_byte\":"
           + std::to_string(reading.iStatusByte) + ",\"moving\":" + TrueFalse(reading.eStatus == StageText::InOperation)
           + ",\"home\":" + TrueFalse(switches.bHome) + ",\"cw_limit\":" + TrueFalse(switches.bCwLimit)
           + ",\"ccw_limit\":" + TrueFalse(switches.bCcwLimit) + ",\"position\":" + std::to_string(lPosition) + "}\n";
}

std::string PositionJson(const Invocation &invocation, int32_t lPosition)
{
    return JsonStart(invocation) + ",\"position\":" + std::to_string(lPosition) + "}\n";
}

std::string ErrorJson(const Invocation &invocation, const std::string &strError)
{
    return JsonStart(invocation) + ",\"error\":" + JsonText(strError) + "}\n";
}

} // namespace Velk
