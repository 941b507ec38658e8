#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FuzzInput;

// A device whose every answer comes from the fuzz input, read when the bus asks for it.
// A reply byte is the next input byte, except: 0xFD sends nothing (the read times out),
// 0xFE b sends b with END, 0xFF b sends b as it is. A poll answers the next input byte,
// except: 0xFD gives no answer, 0xFE b answers b to this poll and the next 299 until Clear.
// An input at its end sends and answers nothing. What went to and from it is logged until Clear.
class FuzzDevice final : public SimDevice
{
public:
    static constexpr int kRepeatedPolls = 300;

    explicit FuzzDevice(FuzzInput &input);

    bool Listening() override;
    void Receive(std::string_view strBytes, bool bEnd) override;
    std::optional<uint8_t> Talk(bool &bEnd) override;
    bool RequestingService() override;
    std::optional<uint8_t> SerialPoll() override;

    const std::string &Received() const;
    // The bytes handed to the bus, and whether a read found nothing more to send.
    const std::string &Sent() const;
    bool RanDry() const;
    const std::vector<std::optional<uint8_t>> &Polls() const;
    void Clear();

private:
    FuzzInput &m_fuzzInput;
    std::string m_strReceived;
    std::string m_strSent;
    bool m_bRanDry = false;
    std::vector<std::optional<uint8_t>> m_aPolls;
    uint8_t m_iRepeatedPoll = 0;
    int m_iRepeatsLeft = 0;
};
