// Numbers typed by a user (command words, option values, menu answers).
// One rule for every program: the whole word is the number, and a value
// outside the field it is meant for is refused rather than cut down.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// base 0 reads "0x"/"0X" as hexadecimal, a leading "0" as octal and the rest
// as decimal (the forms strtoul takes); base 16 also takes an "0x" prefix.
// Refused (nullopt): an empty word, blanks, a sign, any trailing character,
// and a value above max.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base, std::uint64_t max);

// As ParseUnsigned, with an optional leading "-"; refused outside [min, max].
std::optional<std::int64_t> ParseSigned(std::string_view text, int base, std::int64_t min, std::int64_t max);

}  // namespace common
