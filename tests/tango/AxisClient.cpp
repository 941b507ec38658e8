/*
 * Wraps the Tango client calls that the device tests share: making a proxy, reading and writing
 * attributes, sending commands and waiting on the state. A test takes a proxy from Proxy, sends
 * requests through it and uses WaitForRest before checking the outcome. A request that the device
 * refuses throws DevFailed, which only RefusalOf catches.
 */
#include "AxisClient.h"

#include <thread>

// Device names and properties in the format of a Tango property file. With Step_per_unit 400, half
// a unit on lab/velk/mm is 200 pulses.
const char *const kTestDevices =
    R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1", "lab/velk/2", "lab/velk/ro", "lab/velk/mm"
lab/velk/1->Simulated: true
lab/velk/2->Simulated: true
lab/velk/2->Axis: 2
lab/velk/ro->Simulated: true
lab/velk/ro->ReadOnly: true
lab/velk/mm->Simulated: true
lab/velk/mm->Step_per_unit: 400
)";

std::unique_ptr<Tango::DeviceProxy> Proxy(const std::string &strDevice, const ServerProcess &server)
{
    std::string strName = server.Name(strDevice);
    auto pProxy = std::make_unique<Tango::DeviceProxy>(strName);
    pProxy->set_source(Tango::DEV);
    return pProxy;
}

double ReadDouble(Tango::DeviceProxy &proxy, const char *strAttribute)
{
    Tango::DeviceAttribute value = proxy.read_attribute(strAttribute);
    double dValue = 0.0;
    value >> dValue;
    return dValue;
}

std::string ReadString(Tango::DeviceProxy &proxy, const char *strAttribute)
{
    Tango::DeviceAttribute value = proxy.read_attribute(strAttribute);
    std::string strValue;
    value >> strValue;
    return strValue;
}

// An integer argument such as 0 also selects this overload, as it converts to double.
void Write(Tango::DeviceProxy &proxy, const char *strAttribute, double dValue)
{
    Tango::DeviceAttribute value(strAttribute, dValue);
    proxy.write_attribute(value);
}

void Write(Tango::DeviceProxy &proxy, const char *strAttribute, const std::string &strValue)
{
    std::string strCopy = strValue;
    Tango::DeviceAttribute value(strAttribute, strCopy);
    proxy.write_attribute(value);
}

void Command(Tango::DeviceProxy &proxy, const char *strCommand)
{
    proxy.command_inout(strCommand);
}

void Command(Tango::DeviceProxy &proxy, const char *strCommand, double dArgument)
{
    Tango::DeviceData argument;
    argument << dArgument;
    proxy.command_inout(strCommand, argument);
}

bool WaitUntil(Tango::DeviceProxy &proxy, const std::function<bool(Tango::DevState)> &fnDone,
               std::chrono::milliseconds watchdog)
{
    const auto tGiveUp = std::chrono::steady_clock::now() + watchdog;
    // The condition is tested before the time, so one that already holds succeeds without a sleep,
    // even with a zero watchdog.
    while (!fnDone(proxy.state())) {
        if (std::chrono::steady_clock::now() > tGiveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool WaitForRest(Tango::DeviceProxy &proxy)
{
    // ALARM and FAULT also count as rest, so callers check the state themselves. A state that is
    // not MOVING at the first poll ends the wait at once.
    return WaitUntil(proxy, [](Tango::DevState eState) { return eState != Tango::MOVING; });
}

std::string RefusalOf(const std::function<void()> &fnRequest)
{
    try {
        fnRequest();
    } catch (const Tango::DevFailed &error) {
        // The fallback text keeps a failure with an empty error list distinct from "", which means
        // that nothing was thrown.
        return error.errors.length() > 0 ? std::string(error.errors[0].reason.in()) : "DevFailed";
    }
    return "";
}
