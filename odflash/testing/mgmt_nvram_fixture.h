// Legacy NVRAM images with management firmware entries and ASF
// configuration tables, built byte by byte from the layouts for the
// program-level tests of secfg and asfcfg.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace odtest::mgmt {

using Image = std::vector<std::uint8_t>;

using common::fixture::Be32;
using common::fixture::Crc32;
using common::fixture::GetBe32;
using common::fixture::Le32;
// The manufacturing region's CRC at 0xFC, least significant byte first.
inline void RenewRegionCrc(Image& b) { common::fixture::PutCrc32(b, 0x74, 0xFC); }
// The directory checksum byte at 0x75 makes the 96 directory bytes sum to 0.
inline void RenewDirChecksum(Image& b) {
  unsigned sum = 0;
  for (std::size_t i = 0x14; i < 0x74; ++i) sum += b[i];
  b[0x75] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// Seals a table of `size` bytes: the complemented CRC-32 of all bytes but
// the last word, in the last word.
inline void SealTable(Image& t, std::size_t size) { Le32(t, size - 4, Crc32(t, 0, size - 4)); }

// An ASF table of version 4 (436 bytes), 5 (468) or 6 (552, the size in
// bytes 2-3), SMBus address 0x64, sealed.
inline Image AsfTable(unsigned version) {
  const std::size_t size = version == 4 ? 436 : version == 5 ? 468 : 552;
  Image t(size, 0);
  t[0] = static_cast<std::uint8_t>(version);
  t[1] = 0x64;
  if (version == 6) {
    t[2] = static_cast<std::uint8_t>(size >> 8);
    t[3] = static_cast<std::uint8_t>(size);
  }
  SealTable(t, size);
  return t;
}

inline constexpr std::size_t kInitAt = 0x7000, kTableAt = 0x8000;

// Puts `data` in the first free primary directory entry as `type` at
// `offset` (`words` long when given, else the data's length), with the
// directory checksum and the region CRC renewed.
inline void AddEntry(Image& nvram, unsigned type, std::uint32_t offset, const Image& data, std::uint32_t words = 0,
                     std::uint32_t sram = 0) {
  for (std::size_t at = 0x14; at < 0x74; at += 12) {
    if ((GetBe32(nvram, at + 4) & 0x3FFFFF) != 0) continue;
    Be32(nvram, at, sram);
    Be32(nvram, at + 4, type << 24 | (words != 0 ? words : static_cast<std::uint32_t>(data.size() / 4)));
    Be32(nvram, at + 8, offset);
    break;
  }
  std::copy(data.begin(), data.end(), nvram.begin() + offset);
  RenewDirChecksum(nvram);
  RenewRegionCrc(nvram);
}

// An image of 64 bytes with its CRC in the last word; INIT images (`text`
// given) have word 2 pointing at the version text 24 bytes in (SRAM
// 0x08000000).
inline Image CodeImage(const std::string& text = "") {
  Image c(64, 0);
  if (!text.empty()) {
    Be32(c, 8, 0x08000000 + 24);
    std::copy(text.begin(), text.end(), c.begin() + 24);
  }
  SealTable(c, c.size());
  return c;
}

// Adds ASF or IPMI firmware (INIT, CPUA, CPUB) with the version text, and
// `table` as the type-4 entry at kTableAt; the region's SMBus address is the
// table's.
inline Image WithManagementFirmware(Image nvram, const std::string& versionText, const Image& table) {
  AddEntry(nvram, 1, kInitAt, CodeImage(versionText), 0, 0x08000000);
  AddEntry(nvram, 2, kInitAt + 0x400, CodeImage(), 0, 0x08000000);
  AddEntry(nvram, 3, kInitAt + 0x800, CodeImage(), 0, 0x08000000);
  AddEntry(nvram, 4, kTableAt, table);
  nvram[0xAB] = table.at(1);
  RenewRegionCrc(nvram);
  return nvram;
}

// The ASF table where the directory's type-4 entry says it is, `bytes` long.
inline Image StoredTable(const Image& n, std::size_t bytes) {
  for (std::size_t at = 0x14; at < 0x74; at += 12) {
    if ((GetBe32(n, at + 4) >> 24) != 4 || (GetBe32(n, at + 4) & 0x3FFFFF) == 0) continue;
    const std::size_t from = GetBe32(n, at + 8);
    return Image(n.begin() + from, n.begin() + from + bytes);
  }
  return {};
}

}  // namespace odtest::mgmt
