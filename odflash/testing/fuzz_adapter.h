// The adapter of the odflash fuzz targets: a legacy NVRAM (boot code 3.48, a
// PXE image) on one fake adapter in command-line mode, where an NVRAM access
// past the end aborts, and a valid boot-code file for it.
#pragma once

#include <cstdint>
#include <vector>

#include "odflash/testing/dir_fixture.h"

namespace od1::testing {

inline constexpr std::size_t kFuzzNvramBytes = 0x4000;

inline Nvram FuzzNvram() {
  Nvram nv(kFuzzNvramBytes);
  nv.Entry(0, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 0x55);
  nv.Seal();
  return nv;
}

// A boot-code file for the adapter: 3.50, `codeBytes` of code with its CRC.
inline std::vector<std::uint8_t> FuzzBootCodeFile(std::uint32_t codeBytes = 0x180) {
  std::vector<std::uint8_t> f(0x200 + codeBytes, 0);
  common::StoreBe32(f, 0x00, 0x669955AA);
  common::StoreBe32(f, 0x04, 0x08003800);
  common::StoreBe32(f, 0x08, codeBytes / 4);
  common::StoreBe32(f, 0x0C, 0x200);
  common::fixture::PutCrc32(f, 0x00, 0x10);
  f[0x96] = 3;
  f[0x97] = 0x50;
  common::StoreBe16(f, 0xA0, 0xA040);
  common::fixture::PutCrc32(f, 0x74, 0xFC);
  for (std::size_t i = 0; i + 4 < codeBytes; ++i) f[0x200 + i] = static_cast<std::uint8_t>(0xC3 ^ (i * 5));
  common::fixture::PutCrc32(f, 0x200, 0x200 + codeBytes - 4);
  return f;
}

// One adapter holding `nv`, its table published, nothing asked.
struct FuzzAdapter {
  explicit FuzzAdapter(const Nvram& nv) : f(nv), scope(f.fake) {
    f.fake.flags |= kFlagCommandLine;
    f.fake.abortOutsideNvram = true;
  }
  DirFixture f;
  ScopedTable scope;
};

}  // namespace od1::testing
