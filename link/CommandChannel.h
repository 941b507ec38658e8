#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class GpibLibrary;

// All traffic with the controller once the device is open. Nothing here touches the
// library while iDevice is 0; results are true exactly when the call ended without ERR.
namespace CommandChannel {

inline constexpr int kReplyLength = 256;
// A device whose status byte never reads 0 must not hang the panel.
inline constexpr int kSrqClearMaxPolls = 256;

// Writes the line and CR LF.
bool GpibSend(GpibLibrary &gpib, int16_t iDevice, std::string_view strCommand);
// On success strReply is the whole 256-character buffer: the bytes received, then blanks.
bool GpibReceive(GpibLibrary &gpib, int16_t iDevice, std::string &strReply);
// The bytes fill aBuffer from element 0, low byte first; storage beyond them keeps its
// contents. Never reads more than aBuffer holds, whatever lCount says.
bool GpibReceiveBinary(GpibLibrary &gpib, int16_t iDevice, std::span<int16_t> aBuffer, int32_t lCount);
// Whether the last exchange ended at the device's time-out, which a silent device spends on
// every read.
bool TimedOut(const GpibLibrary &gpib);
// Serial-polls until the status byte reads 0, a poll fails, or the poll limit is reached.
void SrqClear(GpibLibrary &gpib, int16_t iDevice);

} // namespace CommandChannel
