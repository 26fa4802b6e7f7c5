/*
 * Decides between copper and SERDES from register values the caller has already read, and
 * recognises fiber parts by looking the device id up in a fixed table. Neither function touches
 * hardware or keeps state.
 */
#include "odflash2/shell/media.h"

#include <algorithm>

#include "odflash2/shell/values.h"

namespace od2 {

unsigned GetMediaTypeForVelda(std::uint32_t chipReg, std::uint32_t dual, unsigned function) {
  if ((chipReg >> 16) != values::chip::kQ21) return (chipReg & 1) ? kMediaSerdes : kMediaCopper;
  switch (dual & 0xF) {
    case 0: {
      // Bit 25 picks the strap source: bits 21-23 when set, else bits 8-10. With dual 0x500 the
      // strap is 5, which gives SERDES for function 0 and copper for the others.
      const std::uint32_t strap = (dual & (1u << 25)) ? (dual >> 21) & 7 : (dual >> 8) & 7;
      if (strap == 7) return kMediaUnknown;
      if (function == 0) return (strap & 4) ? kMediaSerdes : kMediaCopper;
      return (strap == 1 || strap == 2 || strap == 4) ? kMediaSerdes : kMediaCopper;
    }
    case 3:
    case 8:
      return kMediaCopper;
    case 9:
    case 12:
      return kMediaSerdes;
    default:
      return kMediaUnknown;
  }
}

bool IsMediaTypeFiber(std::uint16_t deviceId) {
  return std::find(values::kFiberDeviceIds.begin(), values::kFiberDeviceIds.end(), deviceId) !=
         values::kFiberDeviceIds.end();
}

}  // namespace od2
