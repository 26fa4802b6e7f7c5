// Downgrade tests of ASF/IPMI and UMP firmware files held by FilterDevices
// against the firmware installed on the selected adapter.
#include <cstring>

#include "odflash/chip/chip.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/asf_install.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/ump.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/asf_nvram_version.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

// The version of the header's text at byte 12 (16 bytes).
void HeaderVersion(const std::uint8_t* image, int& major, int& minor) {
  // The 17th byte stays zero and ends a version text that fills all 16 bytes. The copy needs 28
  // image bytes, so both callers test the header with `Starts` first.
  char text[17] = {};
  std::memcpy(text, image + 12, 16);
  AsfParseVersion(text, major, minor);
}

// The null and length tests come before the compare, so a short file is refused without being
// read.
bool Starts(const std::uint8_t* image, std::uint32_t length, const std::array<std::uint8_t, 4>& sig) {
  return image != nullptr && length >= kAsfBinHeaderBytes && std::memcmp(image, sig.data(), 4) == 0;
}

}  // namespace

// The return value tells whether the comparison was made, and `downgrade` holds its answer, which
// means something only on true. Device and link state are tested before the file, and the file
// before the NVRAM.
bool FilterDevices::isASFVersionDowngrade(bool& downgrade) {
  downgrade = false;
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || !nic->useNVRAM || util_isKiro() || sb_nvramIsSelfboot()) return Fail(kAsfNotInHardware);
  if (tavi::Get32(nic->adapter, tavi::adapter::kIfUp) == 0) return Fail(kInterfaceDown);
  if (!Starts(mImage, mImageSize, kAsfFileSignature)) return Fail(kInvalidAsfImage);
  // Byte 9 tells the kinds apart: 2 and 3 are IPMI, other values ASF.
  const bool ipmiImage = mImage[9] == 2 || mImage[9] == 3;
  int major = 0, minor = 0;
  HeaderVersion(mImage, major, minor);
  int isTable = 0;
  // This failure and the next return false without setting a code through `Fail`.
  if (asf_GetCfgVersion(&isTable) == -1 || !isTable) return false;
  int installedMajor = 0, installedMinor = 0, ipmi = 0, notInstalled = 1;
  if (asf_GetNvramVersion(installedMajor, installedMinor, ipmi, notInstalled) != 0) return false;
  Print(kColorPlain, "\r\n");
  if (notInstalled) return Fail(kNoModuleVersion);
  // Versions are compared only within one kind: an ASF file against installed IPMI firmware is a
  // mismatch, not a downgrade.
  if ((ipmi != 0) != ipmiImage) return Fail(kDirMismatch);
  downgrade = MgmtIsDowngrade(installedMajor, installedMinor, major, minor);
  return true;
}

bool FilterDevices::isUMPVersionDowngrade(bool& downgrade) {
  downgrade = false;
  if (!ump_supported()) return Fail(kUmpNotSupported);
  if (!Starts(mImage, mImageSize, kUmpFileSignature)) return Fail(kInvalidUmpImage);
  int major = 0, minor = 0;
  HeaderVersion(mImage, major, minor);
  int installedMajor = 0, installedMinor = 0, notInstalled = 1;
  // Unlike the ASF test, a failed version read is reported through `Fail` here.
  if (ump_GetNvramVersion(installedMajor, installedMinor, notInstalled) != 0) return Fail(kNoModuleVersion);
  if (notInstalled) return Fail(kUmpCfgMissing);
  downgrade = MgmtIsDowngrade(installedMajor, installedMinor, major, minor);
  return true;
}

}  // namespace od1
