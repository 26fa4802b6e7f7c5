// The adapter of the odflash fuzz targets: a legacy NVRAM (boot code 3.48, a
// PXE image) on one fake adapter in command-line mode, where an NVRAM access
// past the end aborts.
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
