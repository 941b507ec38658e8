#pragma once

#include "SimDevice.h"

#include <functional>
#include <string_view>

// Stands on the bus in a device's place and passes every call through unchanged; after
// each batch of bytes the device received it calls fnReceived with them, so an observer
// learns what was sent, and that a line may have started a move, without polling and
// without adding bus traffic.
class SimDeviceTap final : public SimDevice
{
public:
    SimDeviceTap(SimDevice &device, std::function<void(std::string_view strBytes)> fnOnReceived);

    bool Listening() override;
    void Receive(std::string_view strBytes, bool bEnd) override;
    std::optional<uint8_t> Talk(bool &bEnd) override;
    bool RequestingService() override;
    std::optional<uint8_t> SerialPoll() override;
    std::optional<int64_t> ServiceRequestDue() override;

private:
    SimDevice &m_tappedDevice;
    std::function<void(std::string_view strBytes)> fnReceived;
};
