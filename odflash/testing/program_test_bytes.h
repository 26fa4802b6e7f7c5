// Byte builders of the program-level odflash tests: explicit byte order,
// the NVRAM CRC and checksum byte, option ROM, boot-code and iSCSI files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"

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

using common::fixture::BootCodeFile;
using Rom = common::fixture::OptionRom;
inline Image RomFile(const Rom& r) { return common::fixture::OptionRomFile(r); }

// Renews the bootstrap CRC (over 0x00-0x0F, at 0x10) and the manufacturing
// CRC (over 0x74-0xFB, at 0xFC).
inline void SealHead(Image& b) {
  Le32(b, 0x10, Crc(b, 0x00, 0x10));
  Le32(b, 0xFC, Crc(b, 0x74, 0xFC));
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
