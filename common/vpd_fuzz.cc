// Fuzz target: the VPD codec on outside bytes (a 256-byte area of an NVRAM or
// an image file, and the VPD block of a hardware self-boot image).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/vpd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The area: the first 256 bytes, padded with 0xFF as an erased part reads.
  std::vector<std::uint8_t> area(256, 0xFF);
  std::copy_n(data, std::min<std::size_t>(size, area.size()), area.begin());
  common::VPD_INFO record{};
  int checksumFlag = 0;
  if (common::get_vpd_info(record, area, &checksumFlag, common::VpdConsole{}) == 0) {
    std::vector<std::uint8_t> again(256, 0);
    common::set_vpd_info(record, again);
  }
  // The whole input as a hardware self-boot image.
  std::vector<std::uint8_t> image(data, data + size);
  common::VPD_INFO sb{};
  common::get_sb_vpd_info(sb, {}, image, common::VpdConsole{});
  return 0;
}
