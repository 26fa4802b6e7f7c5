// Byte builders of the program-level odflash tests: explicit byte order,
// the NVRAM CRC and checksum byte, and option ROM files laid out field by
// field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace odtest::bytes {

using Image = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kExpressRef = 0xA0E0;  // the reference id of a PCI Express ROM build
inline constexpr std::uint16_t kPciRef = 0xA0C0;      // ... of a PCI build
inline constexpr std::uint16_t kVendor = 0x1D9F;

using common::fixture::Be16;
using common::fixture::Be32;
using common::fixture::Le16;
using common::fixture::Le32;
inline std::uint32_t Be32(const Image& b, std::size_t at) { return common::fixture::GetBe32(b, at); }
inline std::uint32_t Crc(const Image& b, std::size_t from, std::size_t to) {
  return common::fixture::Crc32(b, from, to);
}
// The byte that makes [from, to) add up to 0 modulo 256.
inline std::uint8_t NegSum(const Image& b, std::size_t from, std::size_t to) {
  return static_cast<std::uint8_t>(0x100 - common::fixture::Sum8(b, from, to));
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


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

// ---- iSCSI image files.

inline constexpr std::uint32_t kIbInitiatorV4 = 0x62690000;
inline constexpr std::uint32_t kIbInitiatorV6 = 0x36626900;
inline constexpr std::uint32_t kIbCfgV1 = 0x63626900;
inline constexpr std::uint32_t kIbCfgV2 = 0x36636269;
inline constexpr std::uint32_t kIbCfgProgram = 0x6C706269;

// Appends a record: magic, format 2, tag, unused word, payload length, payload.
inline void IbRecord(Image& f, std::uint32_t tag, const Image& payload) {
  const std::size_t at = f.size();
  f.resize(at + 20, 0);
  Le32(f, at, 0x669955AA);
  Le32(f, at + 4, 2);
  Le32(f, at + 8, tag);
  Le32(f, at + 16, static_cast<std::uint32_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
}
// An initiator payload of `size` bytes (a multiple of 4 keeps the stored
// form simple): the version text offset at 4, the format word at 12 (file
// offset 32 when it is the first record), the text "vA.B.C" at 0x40.
inline Image IbInitiator(const std::string& version, std::uint16_t format = 0x0800, std::size_t size = 1000) {
  Image p(size, 0);
  p[2] = 'i';
  p[3] = 'b';
  Le16(p, 4, 0x40);
  Le16(p, 12, format);
  std::copy(version.begin(), version.end(), p.begin() + 0x40);
  for (std::size_t i = 0x60; i < size; ++i) p[i] = static_cast<std::uint8_t>(i * 3 + version.size());
  return p;
}
// A configuration block (V2 2048 bytes, V1 1024): signature, version,
// flags (0x100 for IPv6), a name at 8, address 1 at 168, then its CRC.
inline Image IbCfgBlock(bool v2, bool ipv6, std::uint8_t mark = 1) {
  Image b(v2 ? 2048 : 1024, 0);
  b[0] = 'i';
  b[1] = 'b';
  b[3] = v2 ? 2 : 1;
  Le32(b, 4, 0x21u | (ipv6 ? 0x100u : 0u));
  const std::string name = "iqn.2026-01.example:host";
  std::copy(name.begin(), name.end(), b.begin() + 8);
  b[168] = 10;
  b[171] = mark;
  if (v2) b[184] = 0x55;
  Le32(b, b.size() - 4, Crc(b, 0, b.size() - 4));
  return b;
}
// The stored form of a payload whose length is a multiple of 4: the bytes
// and their CRC.
inline Image IbStored(Image payload) {
  const std::size_t n = payload.size();
  payload.resize(n + 4);
  Le32(payload, n, Crc(payload, 0, n));
  return payload;
}

// The directory slot holding an entry of `type`, or -1.
inline int SlotOf(const Image& nvram, unsigned type) {
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t w1 = Be32(nvram, 0x14 + 12 * static_cast<std::size_t>(i) + 4);
    if ((w1 & 0x3FFFFF) != 0 && (w1 >> 24) == type) return i;
  }
  return -1;
}
// The content of the entry of `type` (empty when absent).
inline Image EntryData(const Image& nvram, unsigned type) {
  const int slot = SlotOf(nvram, type);
  if (slot < 0) return {};
  const std::size_t at = 0x14 + 12 * static_cast<std::size_t>(slot);
  const std::size_t offset = Be32(nvram, at + 8), bytes = (Be32(nvram, at + 4) & 0x3FFFFF) * 4;
  return Image(nvram.begin() + static_cast<long>(offset), nvram.begin() + static_cast<long>(offset + bytes));
}

}  // namespace odtest::bytes
