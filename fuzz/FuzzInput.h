#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A fuzz input read from its front, piece by piece. Past its end a byte reads as nothing,
// so a short input simply ends the run where it stops.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *m_pData, size_t m_iSize);

    bool Empty() const;
    std::optional<uint8_t> NextByte();
    // The next byte, 0 past the end.
    uint8_t Byte();
    // Four bytes, low first, as a signed number; missing bytes read as 0.
    int32_t Int32();
    // Up to iCount bytes, fewer at the end.
    std::string_view Bytes(size_t iCount);

private:
    const uint8_t *m_pData;
    size_t m_iSize;
    size_t m_iPos = 0;
};
