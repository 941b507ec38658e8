#pragma once

#include "SimDevice.h"

// Another device on the same board that holds the SRQ line and answers a serial poll with
// a byte that lacks 0x40, so a poll of it never looks like the controller's end of move.
// It keeps holding SRQ through polls until told to let go.
class SimSrqHolder final : public SimDevice
{
public:
    // Bit 0x40 of m_iPollByte is dropped.
    explicit SimSrqHolder(uint8_t iByte = 0x01);

    void SetHolding(bool bValue);
    bool Holding() const;
    int Polls() const;

    bool Listening() override;
    void Receive(std::string_view strBytes, bool bEnd) override;
    std::optional<uint8_t> Talk(bool &bEnd) override;
    bool RequestingService() override;
    std::optional<uint8_t> SerialPoll() override;

private:
    uint8_t m_iPollByte;
    bool m_bHolding = true;
    int m_iPolls = 0;
};
