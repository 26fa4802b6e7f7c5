/*
 * Connects the shared VPD routines to this module's console by passing them callbacks that print
 * errors and wait for the user.
 */
#include "odflash/store/vpd_console.h"

#include "odflash/module/print.h"

namespace od1 {
namespace {

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void ShowError(void*, const char* text) {
  Print(kColorError, "%s", text);
}

int Wait(void*, const char* text) {
  if (gpNvm == nullptr || gpNvm->scrn_dispWait == nullptr) return kBadChipRevision;
  return gpNvm->scrn_dispWait(kColorPlain, "%s", text);
}

}  // namespace

const common::VpdConsole& OdVpdConsole() {
  // Built once, on the first call; the reference stays valid afterwards.
  static const common::VpdConsole console{ShowError, Wait, nullptr};
  return console;
}

// `area` carries no length, so it must hold kVpdAreaBytes.
int get_vpd_info(VPD_INFO& record, std::uint8_t* area, int* checksumFlag) {
  return common::get_vpd_info(record, common::MutBytes(area, common::kVpdAreaBytes), checksumFlag, OdVpdConsole());
}

int set_vpd_info(const VPD_INFO& record, std::uint8_t* area) {
  return common::set_vpd_info(record, common::MutBytes(area, common::kVpdAreaBytes));
}

int get_sb_vpd_info(VPD_INFO& record, std::uint8_t* image, unsigned imageBytes) {
  return common::get_sb_vpd_info(record, {}, common::MutBytes(image, imageBytes), OdVpdConsole());
}

int vpd_set_defaults(VPD_INFO& record, unsigned mask) {
  return common::vpd_set_defaults(record, mask, OdVpdConsole());
}

}  // namespace od1
