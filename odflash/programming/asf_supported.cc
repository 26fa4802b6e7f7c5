/*
 * Tests the chip family first, then the NVRAM format, then the selected adapter's record; having
 * no selected adapter also means no.
 */
#include "odflash/programming/asf_supported.h"

#include "odflash/chip/chip.h"
#include "odflash/module/access.h"
#include "odflash/selfboot/selfboot.h"

namespace od1 {

bool asf_supported() {
  if (!util_isQ14_or_later() || util_isQ51() || util_isQ49M() || util_isKiro()) return false;
  if (sb_nvramIsSelfboot()) return false;
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic != nullptr && nic->useNVRAM != 0;
}

}  // namespace od1
