#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A device plugged into the simulated bus at a primary address.
class SimDevice
{
public:
    virtual ~SimDevice() = default;

    // Answers the presence check (ibln).
    virtual bool Listening() = 0;
    // Bytes addressed to the device by ibwrt; bEnd is set when the last byte carried END.
    virtual void Receive(std::string_view strBytes, bool bEnd) = 0;
    // The next byte of the device's pending reply, or nothing when it has none to send
    // (the read then times out). bEnd is set for a byte sent with END.
    virtual std::optional<uint8_t> Talk(bool &bEnd) = 0;
    // Whether the device holds the SRQ line.
    virtual bool RequestingService() = 0;
    // The serial-poll status byte, or nothing when the device does not respond.
    virtual std::optional<uint8_t> SerialPoll() = 0;
    // When, on the bus clock, the device will take the SRQ line if nothing more is sent to it;
    // nothing when time alone makes it request nothing. A blocking wait for SRQ sleeps until then.
    virtual std::optional<int64_t> ServiceRequestDue() { return std::nullopt; }
};
