/*
 * Turns a whole word into a number or refuses it. ParseSigned takes off one minus and hands the
 * rest to ParseUnsigned, which lets DigitsBase settle the base before std::from_chars reads the
 * digits.
 */
#include "common/user_number.h"

#include <charconv>
#include <limits>

namespace common {
namespace {

// More than two characters are needed, so a bare "0x" keeps its text and is refused at the "x".
bool HasHexPrefix(std::string_view t) { return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); }

// Picks the base of the digits and strips the prefix that names it.
int DigitsBase(std::string_view& text, int base) {
  if ((base == 0 || base == 16) && HasHexPrefix(text)) {
    text.remove_prefix(2);
    return 16;
  }
  if (base != 0) return base;
  return text.size() > 1 && text[0] == '0' ? 8 : 10;
}

}  // namespace

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base, std::uint64_t max) {
  const int digits_base = DigitsBase(text, base);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, digits_base);
  if (ec != std::errc{} || stop != end || value > max) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseSigned(std::string_view text, int base, std::int64_t min, std::int64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // A negative magnitude may reach 2^63, one more than a positive one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  const auto magnitude = ParseUnsigned(text, base, limit);
  if (!magnitude) return std::nullopt;
  // 2^63 does not fit a positive int64_t, so the minimum is returned directly instead of being
  // made by negation.
  const std::int64_t value =
      negative ? (*magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*magnitude))
               : static_cast<std::int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace common
