#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// What the status byte says, tested in this order: the first that holds wins.
enum class AxisStatus {
    InOperation,       // bit 0x80
    OriginDetection,   // bit 0x40
    StageNotConnected, // bits 0x10 and 0x08 both
    CwLimit,           // bit 0x10
    CcwLimit,          // bit 0x08
    Stoppage,          // none of the above
};

namespace Replies {

// The status byte: the first byte received, the low byte of element 0 of the binary buffer.
uint8_t StatusByte(std::span<const int16_t> aBuffer);
AxisStatus DecodeStatus(uint8_t iStatusByte);

// The position in a text reply: the text before the first CR LF, the number at its start
// (blanks, tabs and LFs skipped anywhere; optional sign, fraction and exponent), rounded
// half to even. No CR LF, no number, a value outside 32 bits or not finite: 0.
int32_t DecodePosition(std::string_view strReply);

} // namespace Replies
