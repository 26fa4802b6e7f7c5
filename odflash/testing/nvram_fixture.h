// Test fixtures of the store: one selected fake adapter with its registers,
// and NVRAM images built byte by byte from the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/chip/flash.h"
#include "odflash/module/service.h"
#include "odflash/testing/fake_service.h"
#include "platform/tavi/tavi_records.h"

namespace od1::fixture {

using common::fixture::Be32;
using common::fixture::Le16;
using common::fixture::Le32;
// CRC-32 of `len` bytes from `off`.
inline std::uint32_t Crc(const std::vector<std::uint8_t>& b, std::size_t off, std::size_t len) {
  return common::fixture::Crc32(b, off, off + len);
}

// Register 0x7014 bits that give strap code `code` (6 bits).
constexpr std::uint32_t RegForCode(unsigned code) {
  return ((code >> 0 & 1u) << 1) | ((code >> 1 & 1u) << 0) | ((code >> 2 & 1u) << 24) |
         ((code >> 3 & 1u) << 25) | ((code >> 4 & 1u) << 22) | ((code >> 5 & 1u) << 23);
}

constexpr std::uint32_t Rev(std::uint32_t line, std::uint32_t step = 0) { return line << 12 | step; }

inline constexpr std::uint32_t kLoadAddress = 0x08003800;

// A legacy NVRAM of `size` bytes: bootstrap with boot code at `bootOffset`,
// manufacturing region with the size fields, both CRCs right.
inline std::vector<std::uint8_t> LegacyImage(std::size_t size, std::uint16_t nvramKb,
                                             std::uint16_t tpmKb = 0,
                                             std::uint32_t bootOffset = 0x200) {
  std::vector<std::uint8_t> b(size, 0xFF);
  Be32(b, 0x00, 0x669955AA);
  Be32(b, 0x04, kLoadAddress);
  Be32(b, 0x08, 0x40);  // boot length in words
  Be32(b, 0x0C, bootOffset);
  for (std::size_t i = 0x14; i < 0x100; ++i) b[i] = 0;
  b[0x96] = 2;
  b[0x97] = 6;
  Le16(b, 0xF0, tpmKb);
  Le16(b, 0xF2, nvramKb);
  return b;
}
// Renews both head CRCs after a fixture was changed.
inline void FixCrcs(std::vector<std::uint8_t>& b) {
  Le32(b, 0x10, Crc(b, 0, 16));
  Le32(b, 0xFC, Crc(b, 0x74, 136));
}

// One selected adapter (handle 1) with the table published for the scope.
class Board {
 public:
  Board(std::uint32_t chipRev, std::vector<std::uint8_t> nvram, std::uint32_t reg7014 = 0,
        std::uint32_t misc = 0) {
    fake.AddNic(1, chipRev, 4);
    *fake.Adapter(1).nvram = std::move(nvram);
    fake.Adapter(1).regs[0x7014] = reg7014;
    fake.Adapter(1).regs[0x6804] = misc;
    tavi::Set32(fake.Nic(0).adapter, tavi::adapter::kChipId, 1);
    fake.Select(0);
    table = fake.Table();
    gpNvm = &table;
    SetNvramProbeSleep([](unsigned) {});
  }
  ~Board() { gpNvm = nullptr; }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  std::vector<std::uint8_t>& nv() { return *fake.Adapter(1).nvram; }
  std::uint32_t& reg(std::uint32_t r) { return fake.Adapter(1).regs[r]; }
  _NIC_INFO& nic() { return fake.Nic(0); }
  int Count(const std::string& op) const {
    int n = 0;
    for (const std::string& c : fake.calls) n += c == op;
    return n;
  }

  testing::FakeService fake;
  _OD1_NVM_INTERFACE_ table{};
};

}  // namespace od1::fixture
