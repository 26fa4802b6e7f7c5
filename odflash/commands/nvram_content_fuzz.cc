// Fuzz target: NVRAM content from outside (the first bytes of the part, the
// rest erased) through HasEEPROMInfo, `dir`, `crc` and a forced boot-code
// upgrade over the fake service table; any access past the end aborts.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/testing/image_files.h"
#include "odflash/chip/flash.h"
#include "odflash/programming/bootcode.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_show.h"
#include "odflash/store/nvram_info.h"
#include "odflash/testing/fuzz_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace od1;
  od1::testing::Nvram nv(od1::testing::kFuzzNvramBytes);
  std::fill(nv.b.begin(), nv.b.end(), 0xFF);
  std::copy_n(data, std::min(size, nv.b.size()), nv.b.begin());
  od1::testing::FuzzAdapter adapter(nv);
  _NIC_INFO& nic = adapter.f.Nic();
  nic.nvmInfoState = 0;  // the cache is read from the NVRAM afresh
  if (!HasEEPROMInfoForRepair()) return 0;
  util_show_dir(1, nullptr);
  EpromChksum(0);
  // A valid boot-code file for the adapter: 3.50 with 0x180 bytes of code.
  std::vector<std::uint8_t> file = common::fixture::BootCodeFile({.codeBytes = 0x180});
  ProgramBootCode(file.data(), static_cast<std::uint32_t>(file.size()), 1, kBcForce, 0);
  return 0;
}
