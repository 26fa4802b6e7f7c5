/*
 * Gives the store code access to the selected adapter's row, with fallbacks when no adapter is
 * selected, along with word writes, byte sums and the yes/no prompt.
 */
#include "odflash/store/dir_io.h"

#include <cstring>

#include "odflash/module/access.h"
#include "odflash/store/utility.h"

namespace od1::dirio {

_NIC_INFO* Nic() { return nvm::SelectedNic(); }

common::MutBytes Cache() {
  _NIC_INFO* nic = Nic();
  // The span views the row's own bytes, so a write through it changes the cache.
  return nic == nullptr ? common::MutBytes() : common::MutBytes(nic->eepromInfo);
}

std::uint32_t NvramSize() {
  _NIC_INFO* nic = Nic();
  return nic == nullptr ? 0 : nic->nvramSize;
}

int WriteWord(std::uint32_t offset, std::uint32_t value) {
  std::uint8_t b[4];
  common::StoreBe32(b, 0, value);
  return nvm::WriteRaw(offset, b);
}

std::uint8_t Sum8(common::Bytes bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

int AskYesNo(bool& yes, const char* question) {
  yes = false;
  if (nvm::Flags() & kFlagCommandLine) return kOk;
  if (gpNvm == nullptr || gpNvm->scrn_yes_no == nullptr) return kBadChipRevision;
  int key = 0;
  // The question is passed as an argument, so a percent sign in it is printed as it stands.
  int rc = gpNvm->scrn_yes_no(&key, kColorPlain, "%s", question);
  if (rc != 0) return rc;
  // Only a capital Y counts as yes.
  yes = key == 'Y';
  return kOk;
}

}  // namespace od1::dirio
