#pragma once

#include "ServerProcess.h"

#include <tango.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The devices every test's server has: both axes of one simulated stage, the first axis
// again read-only and again in units of 400 pulses.
extern const char *const kTestDevices;

// The server the test environment started for this test.
ServerProcess &Server();

// A client of strDevice that reads from the device itself, never from a polling buffer.
std::unique_ptr<Tango::DeviceProxy> Proxy(const std::string &strDevice, const ServerProcess &server = Server());

double ReadDouble(Tango::DeviceProxy &proxy, const char *strAttribute);
std::string ReadString(Tango::DeviceProxy &proxy, const char *strAttribute);
void Write(Tango::DeviceProxy &proxy, const char *strAttribute, double dValue);
void Write(Tango::DeviceProxy &proxy, const char *strAttribute, const std::string &strValue);
void Command(Tango::DeviceProxy &proxy, const char *strCommand);
void Command(Tango::DeviceProxy &proxy, const char *strCommand, double dArgument);

// Polls the state until fnDone holds; false when the watchdog ran out first.
bool WaitUntil(Tango::DeviceProxy &proxy, const std::function<bool(Tango::DevState)> &fnDone,
               std::chrono::milliseconds watchdog = std::chrono::seconds(20));
// Waits until a move has ended: any state but MOVING.
bool WaitForRest(Tango::DeviceProxy &proxy);

// The reason of the DevFailed that fnRequest threw, or "" when it threw none.
std::string RefusalOf(const std::function<void()> &fnRequest);
