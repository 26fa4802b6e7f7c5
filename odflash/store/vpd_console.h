// The VPD codec of common/vpd.h as the command module uses it: errors go to
// the console in the error colour, the pause to the wait-display slot.
#pragma once

#include <cstdint>

#include "common/vpd.h"

namespace od1 {

using common::VPD_INFO;

// A console bound to the service table of the call in progress.
const common::VpdConsole& OdVpdConsole();

// The codec on a 256-byte area / a hardware self-boot image in NVRAM order.
int get_vpd_info(VPD_INFO& record, std::uint8_t* area, int* checksumFlag);
int set_vpd_info(const VPD_INFO& record, std::uint8_t* area);
int get_sb_vpd_info(VPD_INFO& record, std::uint8_t* image, unsigned imageBytes);
int vpd_set_defaults(VPD_INFO& record, unsigned mask);

}  // namespace od1
