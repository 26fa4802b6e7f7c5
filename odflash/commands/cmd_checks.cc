/*
 * Gatekeeping checks that return kOk or a result code, so a command can run them in turn and
 * return the first nonzero code unchanged. Those that read the selected adapter's record return
 * kBadChipRevision, without a message, when none is selected.
 */
#include "odflash/commands/cmd_checks.h"

#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/bad_boot_code.h"
#include "odflash/store/nvram_info.h"

namespace od1 {

int CheckUsesNvram() {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  if (nic->useNVRAM) return kOk;
  Print(kColorPlain, "Can't access OTP of the NIC\n");
  return kOtpReadFailed;
}

int CheckDriver() {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  return IsValidDriverUp(&nic->adapter);
}

int CheckNvramInfo() {
  if (HasEEPROMInfo()) return kOk;
  // While the module is closing only the message is dropped; the failure code still stops the
  // command.
  if (!nvm::Closing())
    Print(kColorError,
                  "Failed to get NVRAM information!\r\nPlease make sure no other applications are "
                  "exercising the same NIC.\r\n");
  return kNvramReadFailed;
}

int CheckNvramSize(int raw) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  unsigned size = GetSeepromSize(raw);
  // Zero means failure and is caught before the store, so the record keeps its earlier size.
  if (size == 0) {
    if (!nvm::Closing()) Print(kColorError, "Failed to get NVRAM size!\r\n");
    return kNvramSizeFailed;
  }
  nic->nvramSize = size;
  return kOk;
}

int CheckOldBootCode() {
  if (!isBadPellisBootCode()) return kOk;
  // Unlike the NVRAM messages above, this one is printed even while closing.
  Print(kColorError,
                "Due to an incompatible boot code in NVRAM, the offline diagnostics program must be "
                "used to upgrade the boot code to v3.27 or later.\r\n");
  return kSpecialUpgradeRequired;
}

}  // namespace od1
