#pragma once

#include "SimDevice.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

// A device whose answers the test sets and whose received bytes it reads back.
class ScriptedDevice final : public SimDevice
{
public:
    bool bListening = true;
    bool bRequesting = false;
    std::optional<uint8_t> iPollByte = 0;
    std::deque<std::optional<uint8_t>> aPollBytes;       // answered first, one per poll, before iPollByte
    std::vector<std::pair<std::string, bool>> aReceived; // each piece with its END flag
    std::deque<std::pair<uint8_t, bool>> aReply;         // bytes still to send, each with END

    void Queue(std::string_view strBytes, bool bEndOnLast)
    {
        for (size_t i = 0; i < strBytes.size(); ++i)
            aReply.emplace_back(static_cast<uint8_t>(strBytes[i]), bEndOnLast && i + 1 == strBytes.size());
    }

    bool Listening() override { return bListening; }
    void Receive(std::string_view strBytes, bool bEnd) override { aReceived.emplace_back(std::string(strBytes), bEnd); }
    std::optional<uint8_t> Talk(bool &bEnd) override
    {
        if (aReply.empty())
            return std::nullopt;
        const auto [iByte, bByteEnd] = aReply.front();
        aReply.pop_front();
        bEnd = bByteEnd;
        return iByte;
    }
    bool RequestingService() override { return bRequesting; }
    std::optional<uint8_t> SerialPoll() override
    {
        if (aPollBytes.empty())
            return iPollByte;
        const std::optional<uint8_t> iByte = aPollBytes.front();
        aPollBytes.pop_front();
        return iByte;
    }
};
