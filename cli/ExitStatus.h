#pragma once

// velkctl's exit statuses; a signal that ends a command gives 128 + the signal.
namespace Velk::ExitStatus {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1; // the link, an exchange or the wait failed, or the stage refused
inline constexpr int kUsage = 2;   // the command line was refused and nothing was sent

// probe: the first step that failed.
inline constexpr int kLibrary = 3;
inline constexpr int kConfiguration = 4;
inline constexpr int kBoard = 5;
inline constexpr int kDevice = 6;
inline constexpr int kListener = 7;
inline constexpr int kStatusReply = 8;
inline constexpr int kPositionReply = 9;

} // namespace Velk::ExitStatus
