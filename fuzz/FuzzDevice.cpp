/*
 * Answers the bus with bytes from the fuzz input and logs the traffic for later checks. Replies
 * and polls draw on one shared input, so the order of the calls decides what a byte means. Clear
 * empties the logs but does not rewind the input.
 */
#include "FuzzDevice.h"

#include "FuzzInput.h"

namespace {
constexpr uint8_t kNothing = 0xFD;
constexpr uint8_t kWithEnd = 0xFE;
constexpr uint8_t kLiteral = 0xFF;
// Shares its value with kWithEnd; whether a read or a poll fetches the byte decides which is
// meant.
constexpr uint8_t kRepeat = 0xFE;
} // namespace

FuzzDevice::FuzzDevice(FuzzInput &input) : m_fuzzInput(input) {}

bool FuzzDevice::Listening()
{
    return true;
}

void FuzzDevice::Receive(std::string_view strBytes, bool)
{
    m_strReceived += strBytes;
}

std::optional<uint8_t> FuzzDevice::Talk(bool &bEnd)
{
    std::optional<uint8_t> iByte = m_fuzzInput.NextByte();
    bEnd = false;
    // An empty optional equals none of the codes, so an input at its end falls through to the
    // check below, as does a code with no byte after it.
    if (iByte == kNothing)
        iByte.reset();
    else if (iByte == kWithEnd) {
        iByte = m_fuzzInput.NextByte();
        bEnd = true;
    } else if (iByte == kLiteral)
        iByte = m_fuzzInput.NextByte();
    if (!iByte) {
        m_bRanDry = true;
        return std::nullopt;
    }
    m_strSent += static_cast<char>(*iByte);
    return iByte;
}

bool FuzzDevice::RequestingService()
{
    return false;
}

std::optional<uint8_t> FuzzDevice::SerialPoll()
{
    std::optional<uint8_t> iByte;
    if (m_iRepeatsLeft > 0) {
        --m_iRepeatsLeft;
        iByte = m_iRepeatedPoll;
    } else {
        iByte = m_fuzzInput.NextByte();
        if (iByte == kNothing)
            iByte.reset();
        else if (iByte == kRepeat) {
            iByte = m_fuzzInput.NextByte();
            if (iByte) {
                m_iRepeatedPoll = *iByte;
                // The poll being answered now is the first of the run.
                m_iRepeatsLeft = kRepeatedPolls - 1;
            }
        }
    }
    m_aPolls.push_back(iByte);
    return iByte;
}

const std::string &FuzzDevice::Received() const
{
    return m_strReceived;
}

const std::string &FuzzDevice::Sent() const
{
    return m_strSent;
}

bool FuzzDevice::RanDry() const
{
    return m_bRanDry;
}

const std::vector<std::optional<uint8_t>> &FuzzDevice::Polls() const
{
    return m_aPolls;
}

void FuzzDevice::Clear()
{
    m_strReceived.clear();
    m_strSent.clear();
    m_bRanDry = false;
    m_aPolls.clear();
    // Repeats left over would answer the next step's polls without reading the input.
    m_iRepeatsLeft = 0;
}
