// Fuzz target: an option ROM file from outside through ProgramPXECode
// (forced) onto a fake adapter holding a ROM, and through the header walk on
// its own; any NVRAM access past the end of the part aborts.
#include <cstdint>
#include <vector>

#include "odflash/programming/option_rom.h"
#include "odflash/testing/fuzz_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x20000) return 0;
  std::vector<std::uint8_t> rom(data, data + size);
  bool efi = false, clp = false;
  od1::UpdateNbxHeaders(rom, {0x1D9F, 0xA040, true}, efi);
  od1::CheckNbxImage(rom, false, true, 0x103C, clp);
  od1::testing::FuzzAdapter adapter(od1::testing::FuzzNvram());
  od1::ProgramPXECode(rom.empty() ? nullptr : rom.data(), static_cast<std::uint32_t>(rom.size()), od1::kNbxForce);
  return 0;
}
