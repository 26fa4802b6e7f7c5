/*
 * Combines chip line, cached boot-code version and one flash register into a yes or no; without a
 * selected adapter the answer is no.
 */
#include "odflash/store/bad_boot_code.h"

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"

namespace od1 {

bool isBadPellisBootCode() {
  if (!util_isQ26()) return false;
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return false;
  unsigned major = nic->eepromInfo[0x96], minor = nic->eepromInfo[0x97];
  if (major > 3 || (major == 3 && minor >= 27)) return false;
  unsigned reg = 0;
  return GetFlashCFG1(reg) && (reg & 0x3000003) == 0x3000001;
}

}  // namespace od1
