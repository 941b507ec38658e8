#include "FuzzInput.h"

#include <algorithm>

FuzzInput::FuzzInput(const uint8_t *pData, size_t iSize) : pData(pData), iSize(iSize) {}

bool FuzzInput::Empty() const
{
    return iPos >= iSize;
}

std::optional<uint8_t> FuzzInput::NextByte()
{
    if (Empty())
        return std::nullopt;
    return pData[iPos++];
}

uint8_t FuzzInput::Byte()
{
    return NextByte().value_or(0);
}

int32_t FuzzInput::Int32()
{
    uint32_t iValue = 0;
    for (int iShift = 0; iShift < 32; iShift += 8)
        iValue |= static_cast<uint32_t>(Byte()) << iShift;
    return static_cast<int32_t>(iValue);
}

std::string_view FuzzInput::Bytes(size_t iCount)
{
    const size_t iTaken = std::min(iCount, iSize - std::min(iPos, iSize));
    const std::string_view strBytes(reinterpret_cast<const char *>(pData) + iPos, iTaken);
    iPos += iTaken;
    return strBytes;
}
