// Fuzz target: image files from outside through FilterDevices, each image
// kind chosen by the first byte, with the fake adapter selected.
#include <cstdint>

#include "odflash/programming/filter_devices.h"
#include "odflash/testing/fuzz_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  od1::testing::FuzzAdapter adapter(od1::testing::FuzzNvram());
  const auto kind = static_cast<od1::eFwFileType>(data[0] % (od1::kUnknown + 1));
  od1::FilterDevices filter(data + 1, static_cast<std::uint32_t>(size - 1), kind);
  if (filter.isValid()) filter.Validate();
  return 0;
}
