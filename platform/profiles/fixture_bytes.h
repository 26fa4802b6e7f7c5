// Test helpers: store fields into a byte fixture at explicit offsets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace profiles::fixture {

using Buf = std::vector<std::uint8_t>;

// Storage goes through at(), so a field that runs past the fixture throws std::out_of_range; the
// bytes before the bad one are already stored by then. Storing 0x01020304 gives 01 02 03 04.
inline void Be32(Buf& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void Be16(Buf& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v >> 8);
  b.at(off + 1) = static_cast<std::uint8_t>(v);
}
inline void Le16(Buf& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void Le32(Buf& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes the characters alone, with no terminator or padding, so the bytes behind the text keep
// what they held.
inline void Text(Buf& b, std::size_t off, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
}
inline std::uint32_t GetBe32(const Buf& b, std::size_t off) {
  // The high bytes are widened to unsigned before the shift, because a byte of 0x80 or more
  // promoted to signed int would not fit after << 24.
  return std::uint32_t{b.at(off)} << 24 | std::uint32_t{b.at(off + 1)} << 16 | std::uint32_t{b.at(off + 2)} << 8 |
         b.at(off + 3);
}
inline std::uint32_t GetLe32(const Buf& b, std::size_t off) {
  return std::uint32_t{b.at(off)} | std::uint32_t{b.at(off + 1)} << 8 | std::uint32_t{b.at(off + 2)} << 16 |
         std::uint32_t{b.at(off + 3)} << 24;
}
inline unsigned GetLe16(const Buf& b, std::size_t off) { return b.at(off) | b.at(off + 1) << 8; }
// The sum wraps modulo 256, so 0xFF and 0x02 give 0x01; an empty range gives 0.
inline std::uint8_t Sum8(const Buf& b, std::size_t from, std::size_t to) {  // [from, to)
  std::uint8_t s = 0;
  for (std::size_t i = from; i < to; ++i) s = static_cast<std::uint8_t>(s + b.at(i));
  return s;
}

}  // namespace profiles::fixture
