#include "FuzzDevice.h"

#include "FuzzInput.h"

namespace {
constexpr uint8_t kNothing = 0xFD;
constexpr uint8_t kWithEnd = 0xFE;
constexpr uint8_t kLiteral = 0xFF;
constexpr uint8_t kRepeat = 0xFE;
} // namespace

FuzzDevice::FuzzDevice(FuzzInput &input) : fuzzInput(input) {}

bool FuzzDevice::Listening()
{
    return true;
}

void FuzzDevice::Receive(std::string_view strBytes, bool)
{
    strReceived += strBytes;
}

std::optional<uint8_t> FuzzDevice::Talk(bool &bEnd)
{
    std::optional<uint8_t> iByte = fuzzInput.NextByte();
    bEnd = false;
    if (iByte == kNothing)
        iByte.reset();
    else if (iByte == kWithEnd) {
        iByte = fuzzInput.NextByte();
        bEnd = true;
    } else if (iByte == kLiteral)
        iByte = fuzzInput.NextByte();
    if (!iByte) {
        bRanDry = true;
        return std::nullopt;
    }
    strSent += static_cast<char>(*iByte);
    return iByte;
}

bool FuzzDevice::RequestingService()
{
    return false;
}

std::optional<uint8_t> FuzzDevice::SerialPoll()
{
    std::optional<uint8_t> iByte;
    if (iRepeatsLeft > 0) {
        --iRepeatsLeft;
        iByte = iRepeatedPoll;
    } else {
        iByte = fuzzInput.NextByte();
        if (iByte == kNothing)
            iByte.reset();
        else if (iByte == kRepeat) {
            iByte = fuzzInput.NextByte();
            if (iByte) {
                iRepeatedPoll = *iByte;
                iRepeatsLeft = kRepeatedPolls - 1;
            }
        }
    }
    aPolls.push_back(iByte);
    return iByte;
}

const std::string &FuzzDevice::Received() const
{
    return strReceived;
}

const std::string &FuzzDevice::Sent() const
{
    return strSent;
}

bool FuzzDevice::RanDry() const
{
    return bRanDry;
}

const std::vector<std::optional<uint8_t>> &FuzzDevice::Polls() const
{
    return aPolls;
}

void FuzzDevice::Clear()
{
    strReceived.clear();
    strSent.clear();
    bRanDry = false;
    aPolls.clear();
    iRepeatsLeft = 0;
}
