// Test fixture for the directory engine: a legacy NVRAM built byte by byte
// from the layout, installed on one fake adapter with its 512-byte cache.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/testing/fixture_bytes.h"
#include "odflash/testing/fake_service.h"

namespace od1::testing {

// A legacy NVRAM image under construction.
struct Nvram {
  std::vector<std::uint8_t> b;

  explicit Nvram(std::size_t size) : b(size, 0xFF) {
    std::fill(b.begin(), b.begin() + 0x200, 0);
    Bootstrap(0x08003800, 0x200, 0x100);
    Image(0x200, 0x100, 0xB0);
    b[0x96] = 3;
    b[0x97] = 0x30;
    common::fixture::Le16(b, 0xF2, static_cast<std::uint16_t>(size / 1024));
  }
  void Be32(std::size_t at, std::uint32_t v) { common::fixture::Be32(b, at, v); }
  std::uint32_t Be(std::size_t at) const { return common::fixture::GetBe32(b, at); }
  void Bootstrap(std::uint32_t sram, std::uint32_t offset, std::uint32_t bytes) {
    Be32(0, 0x669955AA);
    Be32(4, sram);
    Be32(8, bytes / 4);
    Be32(12, offset);
  }
  // Directory entry i (0-7) or, with `block`, entry i of the block there.
  void Entry(unsigned i, unsigned type, std::uint32_t offset, std::uint32_t bytes, std::uint32_t sram = 0,
             std::uint32_t exec = 0, std::size_t block = 0x14) {
    std::size_t at = block + 12 * i;
    Be32(at, sram);
    Be32(at + 4, (type << 24) | exec | (bytes / 4));
    Be32(at + 8, offset);
  }
  // `bytes` of pattern from `seed` with the CRC of the rest in the last word.
  void Image(std::size_t at, std::size_t bytes, std::uint8_t seed) {
    for (std::size_t i = 0; i + 4 < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(seed + i * 7);
    common::fixture::PutCrc32(b, at, at + bytes - 4);
  }
  // An extended directory block at `at` (entries empty) and its CRC.
  void ExtBlock(std::size_t at) {
    std::fill(b.begin() + at, b.begin() + at + 192, 0);
    SealExt(at);
  }
  void SealExt(std::size_t at) {
    common::fixture::PutCrc32(b, at, at + 192);
  }
  // Bootstrap CRC, directory checksum byte and manufacturing CRC.
  void Seal() {
    common::fixture::PutCrc32(b, 0, 0x10);
    unsigned sum = 0;
    for (std::size_t i = 0x14; i < 0x74; ++i) sum += b[i];
    b[0x75] = static_cast<std::uint8_t>(-sum);
    common::fixture::PutCrc32(b, 0x74, 0xFC);
  }
};

// The adapter under test: handle 1 on a gigabit line without 264-byte pages.
inline constexpr std::uint32_t kHandle = 1;
inline constexpr std::uint32_t kChipRev = 0x6100;

struct DirFixture {
  FakeService fake;
  unsigned row = 0;

  explicit DirFixture(const Nvram& nv) {
    row = fake.AddNic(kHandle, kChipRev, static_cast<std::uint32_t>(nv.b.size()));
    Load(nv);
  }
  // Installs the image and refills the cache as a fresh command would.
  void Load(const Nvram& nv) {
    *fake.Adapter(kHandle).nvram = nv.b;
    _NIC_INFO& nic = fake.Nic(row);
    std::copy(nv.b.begin(), nv.b.begin() + 512, nic.eepromInfo);
    nic.nvmInfoState = 5;
    nic.nvramSize = static_cast<std::uint32_t>(nv.b.size());
    nic.versionFlags = 0;
  }
  std::vector<std::uint8_t>& Nv() { return *fake.Adapter(kHandle).nvram; }
  std::uint32_t Be(std::size_t at) { return common::fixture::GetBe32(Nv(), at); }
  _NIC_INFO& Nic() { return fake.Nic(row); }
  int Writes() const {
    int n = 0;
    for (const std::string& c : fake.calls) n += c == "TaviWriteFirmware";
    return n;
  }
  // Every checksum the directory engine keeps: 0x75, 0xFC, and the CRC of
  // each non-empty entry's data (extended entries included).
  void ExpectConsistent(const char* where) {
    const std::vector<std::uint8_t>& nv = Nv();
    unsigned sum = 0;
    for (std::size_t i = 0x14; i < 0x76; ++i) sum += nv[i];
    EXPECT_EQ(sum % 256, 0u) << where << ": directory checksum";
    EXPECT_EQ(common::fixture::GetLe32(nv, 0xFC), common::fixture::Crc32(nv, 0x74, 0xFC))
        << where << ": manufacturing CRC";
    for (unsigned i = 0; i < 8; ++i) {
      std::uint32_t w1 = common::fixture::GetBe32(nv, 0x14 + 12 * i + 4), off = common::fixture::GetBe32(nv, 0x14 + 12 * i + 8);
      std::uint32_t len = (w1 & 0x3FFFFF) * 4;
      if (len == 0) continue;
      ExpectIntact(off, len, where, i);
      if ((w1 >> 24) == 0x10) {
        for (unsigned p = 0; p < 16; ++p) {
          std::uint32_t e1 = common::fixture::GetBe32(nv, off + 12 * p + 4), eo = common::fixture::GetBe32(nv, off + 12 * p + 8);
          if ((e1 & 0x3FFFFF) != 0) ExpectIntact(eo, (e1 & 0x3FFFFF) * 4, where, 0x80 + p);
        }
      }
    }
  }
  // A state the checksum report fails: the directory checksum byte does not
  // sum to zero, while every entry left still describes intact data.
  void ExpectDetected(const char* where) {
    const std::vector<std::uint8_t>& nv = Nv();
    unsigned sum = 0;
    for (std::size_t i = 0x14; i < 0x76; ++i) sum += nv[i];
    EXPECT_NE(sum % 256, 0u) << where << ": directory checksum";
    for (unsigned i = 0; i < 8; ++i) {
      std::uint32_t w1 = common::fixture::GetBe32(nv, 0x14 + 12 * i + 4), off = common::fixture::GetBe32(nv, 0x14 + 12 * i + 8);
      if ((w1 & 0x3FFFFF) != 0) ExpectIntact(off, (w1 & 0x3FFFFF) * 4, where, i);
    }
  }
  void ExpectIntact(std::uint32_t off, std::uint32_t len, const char* where, unsigned index) {
    const std::vector<std::uint8_t>& nv = Nv();
    ASSERT_LE(std::uint64_t{off} + len, nv.size()) << where << ": entry " << index;
    EXPECT_EQ(common::fixture::GetLe32(nv, off + len - 4), common::fixture::Crc32(nv, off, off + len - 4))
        << where << ": data of entry " << index << " at " << std::hex << off;
  }
};

// `bytes` of data with its CRC in the last word, as written by the tests.
inline std::vector<std::uint8_t> Payload(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> d(bytes);
  for (std::size_t i = 0; i + 4 < bytes; ++i) d[i] = static_cast<std::uint8_t>(seed ^ (i * 13));
  if (bytes >= 4) common::fixture::PutCrc32(d, 0, bytes - 4);
  return d;
}

}  // namespace od1::testing
