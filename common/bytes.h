// Explicit byte-order access to byte buffers. Every NVRAM, file and record
// field goes through these helpers: no struct is ever laid over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace common {

using Bytes = std::span<const std::uint8_t>;
using MutBytes = std::span<std::uint8_t>;

// Thrown when a field would lie outside its buffer; callers that read lengths
// from NVRAM or files check bounds first, so this marks a programming error.
struct OutOfBounds : std::out_of_range {
  using std::out_of_range::out_of_range;
};

inline void CheckRange(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || width > size - offset) throw OutOfBounds("byte field out of bounds");
}

inline std::uint16_t LoadBe16(Bytes b, std::size_t off) {
  CheckRange(b.size(), off, 2);
  return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}
inline std::uint16_t LoadLe16(Bytes b, std::size_t off) {
  CheckRange(b.size(), off, 2);
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t LoadBe32(Bytes b, std::size_t off) {
  CheckRange(b.size(), off, 4);
  return (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) |
         (std::uint32_t{b[off + 2]} << 8) | std::uint32_t{b[off + 3]};
}
inline std::uint32_t LoadLe32(Bytes b, std::size_t off) {
  CheckRange(b.size(), off, 4);
  return std::uint32_t{b[off]} | (std::uint32_t{b[off + 1]} << 8) |
         (std::uint32_t{b[off + 2]} << 16) | (std::uint32_t{b[off + 3]} << 24);
}

inline void StoreBe16(MutBytes b, std::size_t off, std::uint16_t v) {
  CheckRange(b.size(), off, 2);
  b[off] = static_cast<std::uint8_t>(v >> 8);
  b[off + 1] = static_cast<std::uint8_t>(v);
}
inline void StoreLe16(MutBytes b, std::size_t off, std::uint16_t v) {
  CheckRange(b.size(), off, 2);
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreBe32(MutBytes b, std::size_t off, std::uint32_t v) {
  CheckRange(b.size(), off, 4);
  b[off] = static_cast<std::uint8_t>(v >> 24);
  b[off + 1] = static_cast<std::uint8_t>(v >> 16);
  b[off + 2] = static_cast<std::uint8_t>(v >> 8);
  b[off + 3] = static_cast<std::uint8_t>(v);
}
inline void StoreLe32(MutBytes b, std::size_t off, std::uint32_t v) {
  CheckRange(b.size(), off, 4);
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
  b[off + 2] = static_cast<std::uint8_t>(v >> 16);
  b[off + 3] = static_cast<std::uint8_t>(v >> 24);
}

// Reverses the four bytes of a 32-bit value, by value, so that the answer
// does not depend on the host's byte order. The one word byte-order
// reversal: second-family library words, CRC words and VPD blocks use it.
constexpr std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace common
