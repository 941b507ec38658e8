#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Replies {

// The status reply: at most this many bytes, the status byte first, read into a buffer of
// 16-bit elements zero-filled before every read.
inline constexpr int32_t kStatusReplyBytes = 5;
inline constexpr size_t kStatusBufferWords = 3;

// The controller requests service at the end of a step or origin move; its serial-poll byte
// then carries this bit.
inline constexpr uint8_t kRqsBit = 0x40;

// Bits of the status byte.
inline constexpr uint8_t kInOperationBit = 0x80;
inline constexpr uint8_t kOriginBit = 0x40;
inline constexpr uint8_t kCwLimitBit = 0x10;
inline constexpr uint8_t kCcwLimitBit = 0x08;

// What the status byte says, tested in this order: the first that holds wins.
enum class AxisStatus {
    InOperation,       // kInOperationBit
    OriginDetection,   // kOriginBit
    StageNotConnected, // kCwLimitBit and kCcwLimitBit both
    CwLimit,           // kCwLimitBit
    CcwLimit,          // kCcwLimitBit
    Stoppage,          // none of the above
};

// The switches one by one, as the status byte shows them whatever the decoded status: a
// client that shows the switches apart sees a limit hit during a move, and both limits for an
// axis without its stage.
struct LimitSwitches
{
    bool bHome = false;
    bool bCwLimit = false;
    bool bCcwLimit = false;
};

// The status byte: the first byte received, the low byte of element 0 of the binary buffer.
uint8_t StatusByte(std::span<const int16_t> aBuffer);
AxisStatus DecodeStatus(uint8_t iStatusByte);
LimitSwitches Switches(uint8_t iStatusByte);
// Whether a serial-poll byte tells that the move has ended.
bool EndOfMove(uint8_t iPollByte);

// The position in a text reply: the text before the first CR LF, the number at its start
// (blanks, tabs and LFs skipped anywhere; optional sign, fraction and exponent), rounded
// half to even. No CR LF, no number, a value outside 32 bits or not finite: 0.
int32_t DecodePosition(std::string_view strReply);

} // namespace Replies
