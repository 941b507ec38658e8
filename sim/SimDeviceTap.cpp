/*
 * Forwards each bus call to a wrapped device, held by reference so it must outlive the tap, and
 * reports received bytes to a callback.
 */
#include "SimDeviceTap.h"

#include <utility>

SimDeviceTap::SimDeviceTap(SimDevice &device, std::function<void(std::string_view strBytes)> fnOnReceived)
    : m_tappedDevice(device), fnReceived(std::move(fnOnReceived))
{
}

bool SimDeviceTap::Listening()
{
    return m_tappedDevice.Listening();
}

void SimDeviceTap::Receive(std::string_view strBytes, bool bEnd)
{
    m_tappedDevice.Receive(strBytes, bEnd);
    // The device has handled the bytes by now, so the callback sees its new state; an empty
    // callback is skipped.
    if (fnReceived)
        fnReceived(strBytes);
}

std::optional<uint8_t> SimDeviceTap::Talk(bool &bEnd)
{
    return m_tappedDevice.Talk(bEnd);
}

bool SimDeviceTap::RequestingService()
{
    return m_tappedDevice.RequestingService();
}

std::optional<uint8_t> SimDeviceTap::SerialPoll()
{
    return m_tappedDevice.SerialPoll();
}

std::optional<int64_t> SimDeviceTap::ServiceRequestDue()
{
    return m_tappedDevice.ServiceRequestDue();
}
