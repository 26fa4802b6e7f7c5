// Bounded field reads of an image held as pointer and length: a field that
// does not lie wholly inside the image reads as absent.
#pragma once

#include <cstdint>
#include <cstring>

namespace od1::image {

inline bool Has(std::uint32_t length, std::uint64_t offset, std::uint64_t width) {
  return offset <= length && width <= length - offset;
}
// The byte at `offset`, 0 beyond the end.
inline std::uint8_t Byte(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset) {
  return p != nullptr && offset < length ? p[offset] : 0;
}
inline std::uint16_t Le16(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset) {
  return static_cast<std::uint16_t>(Byte(p, length, offset) | Byte(p, length, offset + 1) << 8);
}
inline std::uint16_t Be16(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset) {
  return static_cast<std::uint16_t>(Byte(p, length, offset) << 8 | Byte(p, length, offset + 1));
}
inline std::uint32_t Le32(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset) {
  return std::uint32_t{Le16(p, length, offset)} | std::uint32_t{Le16(p, length, offset + 2)} << 16;
}
inline std::uint32_t Be32(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset) {
  return std::uint32_t{Be16(p, length, offset)} << 16 | Be16(p, length, offset + 2);
}
// The four bytes at `offset` equal `magic` (which must be 4 characters).
inline bool Magic(const std::uint8_t* p, std::uint32_t length, std::uint64_t offset, const char* magic) {
  return Has(length, offset, 4) && std::memcmp(p + offset, magic, 4) == 0;
}
inline constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
inline bool Legacy(const std::uint8_t* p, std::uint32_t length) {
  return Has(length, 0, 4) && Be32(p, length, 0) == kBootstrapMagic;
}

}  // namespace od1::image
