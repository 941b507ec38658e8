/*
 * Each exchange is one library call on the caller's descriptor, then a look at the status word,
 * which belongs to the library's last call. TimedOut therefore has to be asked before another call
 * replaces that word. Text travels through local strings and binary replies through a byte array,
 * so the caller's storage is not handed to the library.
 */
#include "CommandChannel.h"

#include "GpibLibrary.h"

#include <algorithm>
#include <vector>

namespace CommandChannel {

bool GpibSend(GpibLibrary &gpib, int16_t iDevice, std::string_view strCommand)
{
    if (iDevice == 0)
        return false;
    std::string strLine(strCommand);
    strLine += "\r\n";
    gpib.ibwrt(iDevice, strLine.data(), static_cast<long>(strLine.size()));
    return !(gpib.ibsta() & Gpib::ERR);
}

bool GpibReceive(GpibLibrary &gpib, int16_t iDevice, std::string &strReply)
{
    std::string strBuffer(kReplyLength, ' ');
    if (iDevice == 0)
        return false;
    gpib.ibrd(iDevice, strBuffer.data(), kReplyLength);
    if (gpib.ibsta() & Gpib::ERR)
        return false;
    // Replaced only after a good read: a failed one leaves the caller's earlier text as it was.
    strReply = std::move(strBuffer);
    return true;
}

bool GpibReceiveBinary(GpibLibrary &gpib, int16_t iDevice, std::span<int16_t> aBuffer, int32_t lCount)
{
    if (iDevice == 0)
        return false;
    // A negative count becomes 0 and a large one is cut to the storage: with four elements, 20
    // asks for 8 bytes and -1 for none.
    const size_t nCount = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(lCount, 0)), aBuffer.size() * 2);

    // The read goes through a byte image of the elements, low byte first, so the layout
    // is the same on any host and the bytes not received come back unchanged.
    std::vector<unsigned char> aBytes(aBuffer.size() * 2);
    for (size_t i = 0; i < aBuffer.size(); ++i) {
        const auto iWord = static_cast<uint16_t>(aBuffer[i]);
        aBytes[2 * i] = static_cast<unsigned char>(iWord & 0xFF);
        aBytes[2 * i + 1] = static_cast<unsigned char>(iWord >> 8);
    }
    gpib.ibrd(iDevice, aBytes.data(), static_cast<long>(nCount));
    // Copied back even when the read ended with ERR, so bytes that came before the failure reach
    // the caller. Bytes 0x34, 0x12 give 0x1234.
    for (size_t i = 0; i < aBuffer.size(); ++i)
        aBuffer[i] = static_cast<int16_t>(aBytes[2 * i] | (aBytes[2 * i + 1] << 8));
    return !(gpib.ibsta() & Gpib::ERR);
}

bool TimedOut(const GpibLibrary &gpib)
{
    return (gpib.ibsta() & Gpib::TIMO) != 0;
}

void SrqClear(GpibLibrary &gpib, int16_t iDevice)
{
    if (iDevice == 0)
        return;
    char cPoll = 0;
    for (int iPoll = 0; iPoll < kSrqClearMaxPolls; ++iPoll) {
        gpib.ibrsp(iDevice, &cPoll);
        if ((gpib.ibsta() & Gpib::ERR) || cPoll == 0)
            return;
    }
}

} // namespace CommandChannel
