/*
 * Settles each question from the chip line, the directory or the first bytes of an image, and
 * keeps no result between calls. ManagementKind asks util_hasUMP first and consults
 * asf_GetNvramVersion only when it says no, so UMP, IPMI and ASF exclude one another. The UMP and
 * APE firmware tests share ReadSignature.
 */
#include "odflash/store/installed.h"

#include <array>
#include <cstring>

#include "odflash/chip/chip.h"
#include "odflash/module/print.h"
#include "odflash/store/asf_nvram_version.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"

namespace od1 {


namespace {

// The first four bytes of the image of primary entry `type`: 0, or the
// library result after "Failed to read NVRAM!".
int ReadSignature(unsigned index, std::array<std::uint8_t, 4>& signature, const char* caller) {
  std::array<std::uint8_t, kDirBytes> dir;
  int rc = nvm::Read(kDirOffset, dir);
  // The image offset comes from the directory just read, so a failed first read must skip this
  // one.
  if (rc == 0) rc = nvm::Read(DecodeDirEntry(dir, kEntryBytes * index).offset, signature);
  if (rc != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    Trace("%s TaviReadFirmware() failed %lu\r\n", caller, static_cast<unsigned long>(rc));
  }
  return rc;
}

// The installed management firmware: 1 IPMI, 0 ASF, -1 none or unreadable.
int ManagementKind(const char* trace) {
  if (util_hasUMP()) return -1;
  Trace("%s", trace);
  int major = 0, minor = 0, ipmi = 0, notInstalled = 1;
  // Neither util_hasIPMI (which tests for 1) nor util_hasASF (which tests for 0) takes -1 for a
  // yes.
  if (asf_GetNvramVersion(major, minor, ipmi, notInstalled) != 0 || notInstalled) return -1;
  return ipmi ? 1 : 0;
}

}  // namespace

int util_hasPXE() {
  unsigned index = 0;
  return FwOd1DirFind(PXE_IMAGE, index) == 0 ? 1 : 0;
}

int util_hasUMP() {
  Trace("util_hasUMP: enter\n");
  if (!util_isQ26()) {
    Trace("util_hasUMP: exit\n");
    return 0;
  }
  unsigned index = 0;
  // ReadSignature decodes entry `index` from a buffer of one directory, so an index past the last
  // entry must stop here.
  if (FwOd1DirFind(ASF_CFG, index) != 0 || index >= kDirEntries) return 0;
  std::array<std::uint8_t, 4> signature;
  if (ReadSignature(index, signature, "util_hasUMP()") != 0) return 0;
  if (std::memcmp(signature.data(), "UCFG", 4) == 0) return 1;
  Trace("util_hasUMP: exit\n");
  return 0;
}

int util_hasIPMI() { return ManagementKind("util_hasIPMI: call asf_GetNvramVersion()\n") == 1 ? 1 : 0; }

int util_hasASF() { return ManagementKind("util_hasASF: call asf_GetNvramVersion()\n") == 0 ? 1 : 0; }

int util_hasAPE() { return util_isMarvo() || util_isLindel() ? 1 : 0; }

int util_hasAPEFW() {
  if (!util_hasAPE()) return 0;
  unsigned index = 0;
  if (FwOd1DirFind(APE_CODE, index) != 0 || index >= kDirEntries) {
    Print(kColorError, "Find APE firmware failed!\r\n");
    return -1;
  }
  std::array<std::uint8_t, 4> signature;
  if (ReadSignature(index, signature, "asf_GetCfgVersion()") != 0) return -1;
  static constexpr std::uint8_t kApeSignature[4] = {'C', 'V', 'X', 0x1A};
  return std::memcmp(signature.data(), kApeSignature, 4) == 0 ? 1 : 0;
}

// Turns the -1 of util_hasAPEFW, which would count as true in a condition, into 0.
int util_hasAPEFW1() { return util_hasAPEFW() == 1 ? 1 : 0; }

}  // namespace od1
