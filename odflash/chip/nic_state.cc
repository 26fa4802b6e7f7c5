/*
 * Moves diagnostic access from one adapter to another and decides whether the driver and library
 * are recent enough to go on. SetSelectedNIC has to run first, because the other functions that
 * work on an adapter mostly take the selected row, and it also fills the useNVRAM flag that the
 * size decoders read. Marks are written to both ports of a dual-port part. The gates parse version
 * text into triples and share CompareVersion.
 */
#include "odflash/chip/nic_state.h"

#include <cstdio>
#include <string>

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {

bool g_bNoResetFlag = false;
bool g_bForceFlag = false;
bool g_bIdMatchFlag = false;

namespace {

// Applies `update` to the selected row and, on a dual-port part, its twin.
template <typename Update>
void UpdateSelectedAndTwin(Update update) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return;
  update(*nic);
  unsigned twin = 0;
  // The twin's index is checked against the row count before it is used. On a single-port part
  // only the selected row changes.
  if (GetOtherPortIndexIfDualPort(twin) && twin < nvm::NicCount()) update(gpNvm->g_CrvnNics[twin]);
}

struct Version {
  unsigned major = 0, minor = 0, build = 0;
};

// Reads "%u.%u.%u"; missing numbers count as 0.
Version ParseVersion(const std::string& text) {
  Version v;
  // sscanf stops at the first mismatch and leaves the remaining fields at 0, so "3.58" becomes
  // 3.58.0 and text without a leading number becomes 0.0.0.
  std::sscanf(text.c_str(), "%u.%u.%u", &v.major, &v.minor, &v.build);
  return v;
}

constexpr Version kRequiredDriver = {3, 58, 0};
constexpr const char* kDriverName = "vq9";

}  // namespace

int CompareVersion(unsigned aMajor, unsigned aMinor, unsigned aBuild, unsigned bMajor,
                   unsigned bMinor, unsigned bBuild) {
  if (aMajor != bMajor) return aMajor < bMajor ? -1 : 1;
  if (aMinor != bMinor) return aMinor < bMinor ? -1 : 1;
  if (aBuild != bBuild) return aBuild < bBuild ? -1 : 1;
  return 0;
}

int SetSelectedNIC(unsigned index) {
  if (gpNvm == nullptr || gpNvm->g_CrvnNics == nullptr || gpNvm->m_global_vars.g_uCurSel == nullptr)
    return kBadChipRevision;
  _NIC_INFO* rows = gpNvm->g_CrvnNics;
  unsigned& curSel = *gpNvm->m_global_vars.g_uCurSel;
  // A selected row whose access is closed does not return here, so selecting it again retries the
  // open.
  if (index == curSel && rows[index].diagOpen) return kOk;

  if (curSel < nvm::NicCount() && rows[curSel].diagOpen) {
    _NIC_INFO& old = rows[curSel];
    int rc = nvm::UnInitDiag(nvm::HandleOf(old));
    // A failed close does not stop the switch. The old row keeps diagOpen set, since its access
    // was not given up.
    if (rc != 0) Trace("TaviUnInitDiag() failed %lu\r\n", static_cast<unsigned long>(rc));
    else old.diagOpen = 0;
  }

  // The selection moves before the open, so a failed open leaves the new index in place.
  curSel = index;
  _NIC_INFO& nic = rows[index];
  if (int rc = nvm::InitDiag(nvm::HandleOf(nic)); rc != 0) {
    Trace("TaviInitDiag() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kDiagOpenFailed;
  }
  nic.diagOpen = 1;

  int check = util_CheckForQ67();
  Trace("SetSelectedNIC: after util_CheckForQ67, uRet = 0x%x\n", static_cast<unsigned>(check));
  // Access stays open on this path and useNVRAM keeps its earlier value.
  if (check != 0) return check;

  nic.useNVRAM = NicUseNVRAM(&nic) ? 1 : 0;
  Trace("SetSelectedNIC: after NicUseNVRAM, useNVRAM = 0x%x\n", static_cast<unsigned>(nic.useNVRAM));
  return kOk;
}

void UtilResetFWVersion() {
  UpdateSelectedAndTwin([](_NIC_INFO& n) { n.nvmInfoState = 0; });
}

void UtilUpdateNoReset() {
  std::uint32_t value = g_bNoResetFlag ? 1 : 0;
  UpdateSelectedAndTwin([value](_NIC_INFO& n) { n.noReset = value; });
}

int CanUpgradeFW(const _TV_ADAPTER_INFO_EX* record) {
  // The name must match exactly: "vq9x" is refused even at 9.0.0. A null record is refused with
  // the same message.
  if (record != nullptr && tavi::GetText(*record, tavi::adapter::kDriverName) == kDriverName) {
    Version v = ParseVersion(tavi::GetText(*record, tavi::adapter::kDriverVersion));
    if (CompareVersion(v.major, v.minor, v.build, kRequiredDriver.major, kRequiredDriver.minor,
                       kRequiredDriver.build) >= 0)
      return 1;
  }
  Print(kColorError, "Driver version %u.%u.%u or greater must be loaded to use this utility!\r\n",
             kRequiredDriver.major, kRequiredDriver.minor, kRequiredDriver.build);
  return 0;
}

int IsValidDriverUp(const _TV_ADAPTER_INFO_EX* record) {
  if (record == nullptr) return kBadChipRevision;
  // Checked before the driver, so an adapter that fails both reports the interface.
  if (tavi::Get32(*record, tavi::adapter::kIfUp) == 0) {
    Print(kColorError, "Interface is not up!\r\n");
    return kInterfaceDown;
  }
  return CanUpgradeFW(record) ? kOk : kDriverTooOld;
}

int IsQualifiedTAVI(unsigned major, unsigned minor, unsigned build) {
  std::uint32_t ma = 0, mi = 0, bu = 0;
  nvm::GetVersion(&ma, &mi, &bu);
  if (CompareVersion(ma, mi, bu, major, minor, build) >= 0) return kOk;
  Print(kColorError, "TAVI version %u.%u.%u or later is required for the requested operation!\r\n", major,
             minor, build);
  return kLibraryTooOld;
}

int IsQualifiedDriver(int skip, unsigned major, unsigned minor, unsigned build) {
  if (skip) return kOk;
  _NIC_INFO* nic = nvm::SelectedNic();
  Version v;
  if (nic != nullptr) v = ParseVersion(tavi::GetText(nic->adapter, tavi::adapter::kDriverVersion));
  if (CompareVersion(v.major, v.minor, v.build, major, minor, build) >= 0) return 1;
  Print(kColorError, "Driver version %u.%u.%u or later is required for the requested operation!\r\n", major,
             minor, build);
  return 0;
}

std::uint32_t SwapByteU32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
std::uint16_t SwapByteU16(std::uint16_t value) {
  // The shift works on an int, so 0x1234 gives 0x123412 before the cast cuts it to 0x3412.
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

}  // namespace od1
