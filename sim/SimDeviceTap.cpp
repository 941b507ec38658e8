#include "SimDeviceTap.h"

#include <utility>

SimDeviceTap::SimDeviceTap(SimDevice &device, std::function<void(std::string_view strBytes)> fnOnReceived)
    : tappedDevice(device), fnReceived(std::move(fnOnReceived))
{
}

bool SimDeviceTap::Listening()
{
    return tappedDevice.Listening();
}

void SimDeviceTap::Receive(std::string_view strBytes, bool bEnd)
{
    tappedDevice.Receive(strBytes, bEnd);
    if (fnReceived)
        fnReceived(strBytes);
}

std::optional<uint8_t> SimDeviceTap::Talk(bool &bEnd)
{
    return tappedDevice.Talk(bEnd);
}

bool SimDeviceTap::RequestingService()
{
    return tappedDevice.RequestingService();
}

std::optional<uint8_t> SimDeviceTap::SerialPoll()
{
    return tappedDevice.SerialPoll();
}
