// The status byte over arbitrary status replies: the buffer is zero-filled and the received
// bytes land in it low byte first, as the status query does; the byte taken must be the first
// one received (0 when none came) and its decoding must follow the order of the status tests.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "Replies.h"

#include <cstdint>
#include <span>
#include <vector>

namespace {

using Replies::AxisStatus;

constexpr uint8_t kMaxElements = 8;

AxisStatus ExpectedStatus(uint8_t iByte)
{
    if (iByte & 0x80)
        return AxisStatus::InOperation;
    if (iByte & 0x40)
        return AxisStatus::OriginDetection;
    if ((iByte & 0x10) && (iByte & 0x08))
        return AxisStatus::StageNotConnected;
    if (iByte & 0x10)
        return AxisStatus::CwLimit;
    if (iByte & 0x08)
        return AxisStatus::CcwLimit;
    return AxisStatus::Stoppage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    FuzzInput input(pData, iSize);
    const size_t iElements = input.Byte() % (kMaxElements + 1);
    // Exactly as long as the span, so that a read past its end is caught.
    std::vector<int16_t> aBuffer(iElements, 0);
    size_t iReceived = 0;
    uint8_t iFirst = 0;
    for (; iReceived < 2 * iElements && !input.Empty(); ++iReceived) {
        const uint8_t iByte = input.Byte();
        if (iReceived == 0)
            iFirst = iByte;
        auto iWord = static_cast<uint16_t>(aBuffer[iReceived / 2]);
        iWord = static_cast<uint16_t>(iReceived % 2 == 0 ? (iWord & 0xFF00) | iByte : (iWord & 0x00FF) | (iByte << 8));
        aBuffer[iReceived / 2] = static_cast<int16_t>(iWord);
    }

    const uint8_t iStatus = Replies::StatusByte(std::span<const int16_t>(aBuffer.data(), aBuffer.size()));
    FuzzCheck(iStatus == iFirst, "the status byte is not the first byte received");
    FuzzCheck(Replies::DecodeStatus(iStatus) == ExpectedStatus(iStatus), "the status tests ran out of order");
    return 0;
}
