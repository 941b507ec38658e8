/*
 * Hands out the input through one position that only moves forward, so a byte taken by one reader
 * is gone for the others.
 */
#include "FuzzInput.h"

#include <algorithm>

FuzzInput::FuzzInput(const uint8_t *m_pData, size_t m_iSize) : m_pData(m_pData), m_iSize(m_iSize) {}

bool FuzzInput::Empty() const
{
    return m_iPos >= m_iSize;
}

std::optional<uint8_t> FuzzInput::NextByte()
{
    if (Empty())
        return std::nullopt;
    return m_pData[m_iPos++];
}

uint8_t FuzzInput::Byte()
{
    return NextByte().value_or(0);
}

int32_t FuzzInput::Int32()
{
    uint32_t iValue = 0;
    // The bytes 01 02 00 00 give 0x0201, which is 513.
    for (int iShift = 0; iShift < 32; iShift += 8)
        iValue |= static_cast<uint32_t>(Byte()) << iShift;
    return static_cast<int32_t>(iValue);
}

std::string_view FuzzInput::Bytes(size_t iCount)
{
    // Asking for 5 bytes with 2 left gives 2.
    const size_t iTaken = std::min(iCount, m_iSize - std::min(m_iPos, m_iSize));
    // The view points into the input's own memory and copies nothing.
    const std::string_view strBytes(reinterpret_cast<const char *>(m_pData) + m_iPos, iTaken);
    m_iPos += iTaken;
    return strBytes;
}
