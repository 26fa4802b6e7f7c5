// Byte-built management firmware files for tests: firmware image files
// (FWIMG_HDR with one text segment) and combined ASF/IPMI/UMP files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace od1::testing {

using File = std::vector<std::uint8_t>;

enum class TextAt { kStart, kJumpAndLink, kQ18 };

// A firmware image file whose text segment (at file offset 76, SRAM `sram`)
// holds `text` where `at` says, padded to `textBytes`.
inline File FwImage(const std::string& text, TextAt at, std::uint32_t sram = 0x08000000,
                    std::size_t textBytes = 64) {
  File f(76 + textBytes, 0);
  common::fixture::Le32(f, 0, 0x45901011);
  common::fixture::Le32(f, 4, 1);
  common::fixture::Le32(f, 12, sram);
  common::fixture::Le32(f, 16, 76);                                  // text: file offset
  common::fixture::Le32(f, 20, sram);                                // SRAM address
  common::fixture::Le32(f, 24, static_cast<std::uint32_t>(textBytes));  // length
  std::size_t textAt = 76;
  if (at == TextAt::kJumpAndLink) {
    f[76] = 0x0C;                      // top six bits 000011
    common::fixture::Be16(f, 76 + 10, 32);  // text 32 bytes into the segment
    textAt = 76 + 32;
  } else if (at == TextAt::kQ18) {
    common::fixture::Be32(f, 76 + 8, sram + 24);
    textAt = 76 + 24;
  }
  for (std::size_t i = 0; i < text.size(); ++i) f[textAt + i] = static_cast<std::uint8_t>(text[i]);
  return f;
}

struct MgmtFileSpec {
  char sig[4] = {'A', 'S', 'F', 0x1A};
  std::uint8_t cfgVersion = 6, codeType = 0, device = 0, media = 3;
  std::string version = "CRVN ASF v6.10";
};

// A combined file: the 52-byte header, then INIT, CPUA and CPUB.
inline File MgmtFile(const MgmtFileSpec& s, const File& init, const File& cpua, const File& cpub) {
  File f(52, 0);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<std::uint8_t>(s.sig[i]);
  f[4] = 1;
  f[8] = s.cfgVersion;
  f[9] = s.codeType;
  f[10] = s.device;
  f[11] = s.media;
  for (std::size_t i = 0; i < s.version.size() && i < 16; ++i) f[12 + i] = static_cast<std::uint8_t>(s.version[i]);
  std::uint32_t at = 52;
  unsigned field = 28;
  for (const File* part : {&init, &cpua, &cpub}) {
    common::fixture::Le32(f, field, at);
    common::fixture::Le32(f, field + 4, static_cast<std::uint32_t>(part->size()));
    f.insert(f.end(), part->begin(), part->end());
    at += static_cast<std::uint32_t>(part->size());
    field += 8;
  }
  return f;
}

}  // namespace od1::testing

namespace od1::testing {

// Writes `bytes` to a file of the running test alone (ctest runs test cases
// in parallel processes) and returns its path.
inline std::string WriteTestFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace od1::testing
