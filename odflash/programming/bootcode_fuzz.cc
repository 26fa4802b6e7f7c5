// Fuzz target: a boot-code file from outside through ProgramBootCode (forced,
// in place, identity checked) onto a fake adapter; any NVRAM access past the
// end of the part aborts.
#include <cstdint>
#include <vector>

#include "odflash/programming/bootcode.h"
#include "odflash/testing/fuzz_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x10000) return 0;
  od1::testing::FuzzAdapter adapter(od1::testing::FuzzNvram());
  std::vector<std::uint8_t> image(data, data + size);
  od1::ProgramBootCode(image.empty() ? nullptr : image.data(), static_cast<std::uint32_t>(image.size()), 1,
                       od1::kBcForce, 0);
  return 0;
}
