// nvm upgrade of the gigabit engine in tests: image files laid down byte
// by byte (append records, CPU firmware payloads, boot-agent option ROMs)
// and an adapter with boot code 1 and sealed fixed regions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/testing/engine_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {

inline void AddLe32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes FileRecord(std::uint32_t version, const char (&tag)[5], std::uint32_t mask, const Bytes& payload) {
  Bytes b;
  AddLe32(b, 0x669955AA);
  AddLe32(b, version);
  b.insert(b.end(), tag, tag + 4);
  if (version == 2) AddLe32(b, mask);
  AddLe32(b, static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A CPU firmware payload of one section, version word at loaded byte 28.
inline Bytes CpuFirmware(std::uint32_t version, std::size_t loaded, const char* name = "") {
  Bytes p;
  AddLe32(p, 0x45901011);
  for (int i = 1; i < 19; ++i) AddLe32(p, 0);
  PutLe32(p, 16, 76);
  PutLe32(p, 20, 0x08000000);
  PutLe32(p, 24, static_cast<std::uint32_t>(loaded));
  Bytes image(loaded, 0x5A);
  for (std::size_t i = 0; i < 16; ++i) image[16 + (i & ~std::size_t{3}) + 3 - (i & 3)] = 0;
  for (std::size_t i = 0; name[i] != '\0' && i < 12; ++i) image[16 + (i & ~std::size_t{3}) + 3 - (i & 3)] = static_cast<std::uint8_t>(name[i]);
  PutLe32(image, 28, version);
  p.insert(p.end(), image.begin(), image.end());
  return p;
}

// An option ROM of one 512-byte legacy image with the given PCI ids.
inline Bytes OptionRom(std::uint16_t vid, std::uint16_t did) {
  Bytes rom(512, 0);
  rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 1;
  rom[24] = 0x40;
  rom[0x40 + 4] = static_cast<std::uint8_t>(vid), rom[0x40 + 5] = static_cast<std::uint8_t>(vid >> 8);
  rom[0x40 + 6] = static_cast<std::uint8_t>(did), rom[0x40 + 7] = static_cast<std::uint8_t>(did >> 8);
  rom[0x40 + 16] = 1;
  rom[0x40 + 18] = 0x06, rom[0x40 + 19] = 0xC4;
  rom[0x40 + 21] = 0x80;
  return rom;
}

// A gigabit adapter with boot code 1 at 0x600 and its fixed regions
// sealed; Upgrade_ runs nvm upgrade with the options on a file of the bytes.
class Upgrade : public EngineTest {
 protected:
  Upgrade() {
    SetToe("PHY_TYPE", "COPPER");
    PutImage(0x600, 0x100, 1);
    PutBootstrap(0x08000000, 0x40, 0x600);
    SealFixedRegions();
  }
  int Upgrade_(const std::vector<std::string>& options, const Bytes& file) {
    const std::filesystem::path path = tmp_ / std::string("f").append(std::to_string(n_++));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::vector<std::string> words = {"upgrade"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(path.string());
    return Run(od2::gbe::toe_nvm_upgrade_cmd, words);
  }
  // The installed block of `type` in file form, and its entry's length.
  Bytes Installed(std::uint32_t type, std::uint32_t* length = nullptr) {
    int index = -1;
    EXPECT_EQ(od2::gbe::nvm_find_dir_entry_internal(Record(), type, &index), 0);
    if (index < 0) return {};
    const std::uint32_t entry = 0x14 + 12 * static_cast<std::uint32_t>(index);
    const std::uint32_t len = Word(entry + 4) & 0x00FFFFFC, at = Word(entry + 8);
    if (length != nullptr) *length = len;
    EXPECT_TRUE(RegionSealed(device_.nvram, at, len));
    Bytes b(len);
    for (std::size_t i = 0; i < len; i += 4) common::StoreLe32(b, i, Word(at + i));
    return b;
  }
  odtest::TempDir tmp_;
  int n_ = 0;
};

}  // namespace gbetest
