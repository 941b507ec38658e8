#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The rule for a typed numeric field: spaces, then an optional "+" or "-" and one or
// more digits 0-9, then spaces; nothing else. Letters never pass, so a text that passes
// cannot change what a command line does.
namespace FieldText {

// The value the sign and digits spell, or nothing when the text breaks the rule.
// Any number of digits is read (as a real number), so an over-long text cannot fail.
std::optional<double> Value(std::u16string_view strText);
// The longest text the check accepts: every valid value fits many times over, and a text
// of thousands of blanks would otherwise go out as a command line as long.
inline constexpr size_t kMaxLength = 32;

// At most kMaxLength characters, the rule, no "." anywhere, and lLow <= value <= lHigh
// compared on real numbers.
bool Accepted(std::u16string_view strText, int32_t lLow, int32_t lHigh);

} // namespace FieldText
