/*
 * Stores and reads numbers of either byte order in a byte vector and computes the sums and CRCs
 * that fixtures carry. Nothing here grows the vector, so the caller sizes it first. A store that
 * runs over the end throws midway and keeps the bytes already written.
 */
#include "common/testing/fixture_bytes.h"

namespace common::fixture {

void Be16(Buf& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}
void Be32(Buf& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Le16(Buf& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void Le32(Buf& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes no terminating 0; a caller that needs one stores it.
void Text(Buf& b, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(text[i]);
}

std::uint32_t GetBe32(const Buf& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
std::uint32_t GetLe32(const Buf& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
unsigned GetLe16(const Buf& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
unsigned GetBe16(const Buf& b, std::size_t at) { return b.at(at) << 8 | b.at(at + 1); }

std::uint8_t Sum8(const Buf& b, std::size_t from, std::size_t to) {
  unsigned s = 0;
  for (std::size_t i = from; i < to; ++i) s += b.at(i);
  return static_cast<std::uint8_t>(s);
}

std::uint32_t Crc32(const Buf& b, std::size_t from, std::size_t to) {
  std::uint32_t r = 0xFFFFFFFF;
  for (std::size_t i = from; i < to; ++i) {
    r ^= b.at(i);
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return ~r;
}

// The four bytes at `to` must already exist and lie outside the range summed.
void PutCrc32(Buf& b, std::size_t from, std::size_t to) { Le32(b, to, Crc32(b, from, to)); }

}  // namespace common::fixture
