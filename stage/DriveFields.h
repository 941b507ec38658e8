#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Velk {

// The typed settings of a drive, in the order they are checked.
enum class DriveField {
    InitialSpeed, // pps
    Rate,         // the acceleration and deceleration rate
    DrivingSpeed, // pps
    Amount,       // the movement amount of a step, pulses
};

// A field's inclusive bounds and the messages that refuse it: a drive that starts at the press
// checks the speeds, one that starts at the release the amount as well, each with messages
// of its own (the release's initial-speed message starts with a blank; the rate's is worded
// differently). Messages are English originals, translated by the panel (context "VelkControl").
struct FieldRule
{
    DriveField eField;
    int32_t lLow;
    int32_t lHigh;
    const char *strPressMessage; // nullptr: not checked at the press
    const char *strReleaseMessage;
};

const std::array<FieldRule, 4> &DriveFieldRules();
const FieldRule &RuleOf(DriveField eField);
// A number typed as the panel takes it (blanks, a sign and digits) from lLow to lHigh, read from
// a text of one byte a character; nothing when the panel's check would refuse it.
std::optional<int64_t> TypedNumber(std::string_view strText, int32_t lLow, int32_t lHigh);

// A preset position, and the message that refuses one (context "dlgSetPosition").
inline constexpr int32_t kPositionLow = -9999999;
inline constexpr int32_t kPositionHigh = 9999999;
extern const char *const kPositionMessage;

// What the panel's fields start with, and what a drive of the server or velkctl carries
// unless it is told otherwise.
inline constexpr int kDefaultInitialSpeed = 100;
inline constexpr int kDefaultRate = 200;
inline constexpr int kDefaultDrivingSpeed = 1000;
inline constexpr int kDefaultAmount = 100;

// The speeds a drive line carries, as numbers.
struct DriveSettings
{
    int iInitialSpeed = kDefaultInitialSpeed;
    int iRate = kDefaultRate;
    int iDrivingSpeed = kDefaultDrivingSpeed;
};

} // namespace Velk
