// FilterDevices: decides which adapters odflash handles and which adapters an
// image file fits.
#pragma once

#include <vector>

#include "odflash/shell/fwupgod1.h"
#include "platform/vivaror/tavi.h"

namespace od1 {

class FilterDevices {
 public:
  // Membership: ASIC revision 0xC or less, or one of the seven later line
  // codes. Reads only the record; needs no selection.
  static bool isDeviceSupported(const _TV_ADAPTER_INFO_EX& record);

  // The facade's entry: the indexes of the adapters that an image of `kind`
  // at `path` fits. False when the image is not valid for its kind.
  static bool getDevicesFor(const char* path, eFwFileType kind, std::vector<unsigned>& devices);
};

}  // namespace od1
