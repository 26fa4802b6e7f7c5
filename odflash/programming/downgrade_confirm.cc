/*
 * Lets a downgrade pass when forced or when the user answers Y; command-line mode gets an error
 * naming the '-F' option instead of a prompt.
 */
#include "odflash/programming/downgrade_confirm.h"

#include "odflash/module/access.h"
#include "odflash/module/print.h"

namespace od1 {

bool DowngradeAsks(bool force) { return !force && (nvm::Flags() & kFlagCommandLine) == 0; }

int ConfirmDowngrade(bool force, const char* question) {
  if (force) return kOk;
  if (!DowngradeAsks(force)) {
    Print(kColorError, "Supplied firmware has the same or older version. '-F' option is recommended.\r\n");
    return kWrongFirmwareVersion;
  }
  int key = 0;
  // Without a service table or prompt function nobody can be asked, which counts as a no.
  int rc = gpNvm == nullptr || gpNvm->scrn_yes_no == nullptr ? kBadChipRevision
                                                              : gpNvm->scrn_yes_no(&key, kColorPlain, "%s", question);
  if (rc == kOk && key == 'Y') return kOk;
  Print(kColorError, "No downgrade!\r\n");
  return kWrongFirmwareVersion;
}

}  // namespace od1
