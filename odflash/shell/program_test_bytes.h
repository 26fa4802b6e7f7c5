// Byte builders of the program-level odflash tests: explicit byte order,
// the NVRAM CRC and checksum byte, and option ROM files laid out field by
// field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace odtest::bytes {

using Image = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kExpressRef = 0xA0E0;  // the reference id of a PCI Express ROM build
inline constexpr std::uint16_t kPciRef = 0xA0C0;      // ... of a PCI build
inline constexpr std::uint16_t kVendor = 0x1D9F;

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline void Le16(Image& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void Le32(Image& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Be32(const Image& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}
inline std::uint32_t Crc(const Image& b, std::size_t from, std::size_t to) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = from; i < to; ++i) {
    c ^= b.at(i);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
inline std::uint8_t NegSum(const Image& b, std::size_t from, std::size_t to) {
  unsigned s = 0;
  for (std::size_t i = from; i < to; ++i) s += b.at(i);
  return static_cast<std::uint8_t>(0x100 - (s & 0xFF));
}

struct Rom {
  std::size_t size = 2048;
  std::uint16_t device = kExpressRef;
  std::uint16_t flags = 0x1800;  // bus type valid, PCI Express
  std::uint32_t version = 14 << 16 | 3 << 8 | 0;
  bool clp = false;
  std::uint16_t pcirLength = 0;  // 0: the image size
  bool last = true;
};

// One x86 image: signature, size/512, checksum byte 7, vendor data at 0x40
// (flags, version at +0x1C), PCI data structure at 0x60 (vendor, device,
// length, revision, code type 0, indicator), a CLP marker at 35 when asked.
inline Image RomFile(const Rom& r) {
  Image b(r.size, 0);
  b[0] = 0x55;
  b[1] = 0xAA;
  b[2] = static_cast<std::uint8_t>(r.size / 512);
  Le16(b, 0x08, 0x40);
  Le16(b, 0x18, 0x60);
  if (r.clp) std::copy_n("CLP HDR ", 8, b.begin() + 35);
  Le16(b, 0x40, r.flags);
  Le32(b, 0x40 + 0x1C, r.version);
  std::copy_n("PCIR", 4, b.begin() + 0x60);
  Le16(b, 0x64, kVendor);
  Le16(b, 0x66, r.device);
  Le16(b, 0x70, r.pcirLength != 0 ? r.pcirLength : static_cast<std::uint16_t>(r.size / 512));
  Le16(b, 0x72, 0x0100);
  b[0x74] = 0;
  b[0x75] = r.last ? 0x80 : 0;
  for (std::size_t i = 0x80; i < r.size; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  b[7] = NegSum(b, 0, r.size);
  return b;
}

inline void Be16(Image& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}
inline void Be32(Image& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// Renews the bootstrap CRC (over 0x00-0x0F, at 0x10) and the manufacturing
// CRC (over 0x74-0xFB, at 0xFC).
inline void SealHead(Image& b) {
  Le32(b, 0x10, Crc(b, 0x00, 0x10));
  Le32(b, 0xFC, Crc(b, 0x74, 0xFC));
}

// A legacy boot-code file: bootstrap (magic, SRAM address, `words` of code
// at 0x200, CRC), an empty directory, a manufacturing region with only the
// version and the device id, and code whose last word is its CRC.
inline Image BootCodeFile(std::uint16_t device, std::uint8_t major, std::uint8_t minor, std::size_t words = 64) {
  Image f(0x200 + words * 4, 0);
  Be32(f, 0x00, 0x669955AA);
  Be32(f, 0x04, 0x08003800);
  Be32(f, 0x08, static_cast<std::uint32_t>(words));
  Be32(f, 0x0C, 0x200);
  f[0x96] = major;
  f[0x97] = minor;
  Be16(f, 0xA0, device);
  SealHead(f);
  for (std::size_t i = 0x200; i < f.size() - 4; ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Le32(f, f.size() - 4, Crc(f, 0x200, f.size() - 4));
  return f;
}

}  // namespace odtest::bytes
