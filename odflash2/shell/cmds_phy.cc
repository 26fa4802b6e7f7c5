// phy: the version of, or new firmware for, the external PHY of a
// 10-gigabit port. The image goes whole to the management library; the
// drivers of the port (and of the other port when it reports PHY firmware
// too) are suspended around the write and resumed on every path out.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/shell/change_cur_sel.h"
#include "odflash2/shell/cmds_phy.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/filter_devices.h"
#include "odflash2/shell/usage.h"

namespace od2 {
namespace {

using namespace common::result;

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool IsKnownPhyType(std::uint32_t type) {
  return type == 0x800 || type == 0x300 || type == 0x600 || type == 0x900 || type == 0xB00 || type == 0xD00;
}

// The external PHY firmware version text of an adapter's firmware record:
// false when the record cannot be read.
bool PhyVersionText(_NIC_INFO& nic, std::string* text) {
  _TV_Q57_FW_INFO info{};
  tavi::Set32(info, tavi::q57::kVersion, TV_Q57_FW_INFO_VERSION);
  if (gpToolHlp->library().GetQ57FwInfo(nic.Handle(), &info) != TV_OK) return false;
  *text = tavi::GetText(info, tavi::q57::kExtPhy);
  return true;
}

bool SamePart(const _NIC_INFO& a, const _NIC_INFO& b) { return a.Bus() == b.Bus() && a.Device() == b.Device(); }

// The index of the adapter that owns the PHY firmware of the selected one:
// 0 and *found, or code 4 when a firmware record cannot be read.
int FindTarget(unsigned selected, unsigned* target, bool* found) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO& sel = *h.GetNicInfo(selected);
  *found = false;
  if (sel.WordAfterPort() == 0) {
    *target = selected;
    *found = true;
    return 0;
  }
  for (unsigned i = 0; i < h.NicCount(); ++i) {
    _NIC_INFO& n = *h.GetNicInfo(i);
    if (!SamePart(n, sel) || n.Port() != sel.Port()) continue;
    std::string text;
    if (!PhyVersionText(n, &text)) return kNvramReadFailed;
    if (!text.empty()) {
      *target = i;
      *found = true;
      return 0;
    }
  }
  return 0;
}

// The other port of the target's part that reports PHY firmware, visited
// in index order.
bool SiblingWithPhy(unsigned target, unsigned* sibling, int* code) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO& t = *h.GetNicInfo(target);
  for (unsigned i = 0; i < h.NicCount(); ++i) {
    _NIC_INFO& n = *h.GetNicInfo(i);
    if (i == target || !SamePart(n, t) || n.Port() == t.Port()) continue;
    std::string text;
    if (!PhyVersionText(n, &text)) {
      *code = kAborted;
      return false;
    }
    if (!text.empty()) {
      *sibling = i;
      return true;
    }
  }
  return false;
}

// Resumes one driver (the target, or its other port): 0, or 105 with its
// restart flag set.
int ResumeOne(_NIC_INFO& n, bool otherPort) {
  const TV_STATUS rc = gpToolHlp->library().ResumeDriverEx(n.Handle());
  if (rc == TV_OK) {
    n.driver_suspended = 0;
    return 0;
  }
  gpToolHlp->Output(kError, "Failed to resume driver, Error = %lu%s\r\n", static_cast<unsigned long>(rc),
                    otherPort ? "." : "");
  n.restart_requested = 1;
  return kAborted;
}

}  // namespace

bool TaviSupportPhyCmd() {
  std::uint32_t major = 0, minor = 0, build = 0;
  gpToolHlp->library().GetVersion(&major, &minor, &build);
  const bool ok = major != 6 ? major > 6 : minor != 5 ? minor > 5 : build >= 4;
  if (!ok) gpToolHlp->Output(kError, "TAVI version %u.%u.%u or greater is required to use this command!\r\n", 6u, 5u, 4u);
  return ok;
}

bool DriverSupportPhyCmd(const _NIC_INFO& nic) {
  unsigned major = 0, minor = 0, build = 0;
  const bool parsed = std::sscanf(nic.DriverVersion().c_str(), "%u.%u.%u", &major, &minor, &build) == 3;
  const bool ok = IsTenGig(&nic) && parsed &&
                  (major >= 2 || (major == 1 && (minor > 50 || (minor == 50 && build >= 4))));
  if (!ok) gpToolHlp->Output(kError, "Driver version %u.%u.%u or greater is required to use this command!\r\n", 1u, 50u, 4u);
  return ok;
}

namespace {

// What the driver handling of a target starts with: -1 when there is
// nothing to do (not a 10-gigabit adapter), 107 for an unknown PHY type,
// else 0.
int PhyTargetCheck(const _NIC_INFO& t) {
  if (!IsTenGig(&t)) return -1;
  if (IsKnownPhyType(t.ext_phy_type)) return 0;
  gpToolHlp->Output(kError, "Unknown external PHY type: 0x%x\n", t.ext_phy_type);
  return kUnknownPhy;
}

}  // namespace

int SuspendFunctions(unsigned target) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO& t = *h.GetNicInfo(target);
  if (const int check = PhyTargetCheck(t); check != 0) return check < 0 ? 0 : check;
  const TV_STATUS rc = h.library().SuspendDriverEx(t.Handle());
  if (rc != TV_OK) {
    h.Output(kError, "Failed to suspend driver, Error = %lu\r\n", static_cast<unsigned long>(rc));
    return kAborted;
  }
  unsigned sibling = 0;
  int code = 0;
  if (SiblingWithPhy(target, &sibling, &code)) {
    _NIC_INFO& s = *h.GetNicInfo(sibling);
    const TV_STATUS src = h.library().SuspendDriverEx(s.Handle());
    if (src == TV_OK) {
      s.driver_suspended = 1;
      return 0;
    }
    h.Output(kError, "Failed to suspend driver, Error = %lu.\r\n", static_cast<unsigned long>(src));
    code = kAborted;
  }
  // The target's driver must not stay suspended when the command stops here.
  if (code != 0) ResumeOne(t, false);
  return code;
}

int ResumeFunctions(unsigned target) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO& t = *h.GetNicInfo(target);
  if (const int check = PhyTargetCheck(t); check != 0) return check < 0 ? 0 : check;
  if (const int rc = ResumeOne(t, false); rc != 0) return rc;
  for (unsigned i = 0; i < h.NicCount(); ++i) {
    _NIC_INFO& n = *h.GetNicInfo(i);
    if (i == target || !SamePart(n, t) || n.Port() == t.Port() || n.driver_suspended == 0) continue;
    return ResumeOne(n, true);
  }
  return 0;
}

namespace {

bool IsInteractive() { return (Cod2Helper::mdwFlags & kModeOneShot) == 0; }

int ShowVersion(unsigned target) {
  std::string text;
  if (!PhyVersionText(*gpToolHlp->GetNicInfo(target), &text)) return CodeError(kNvramReadFailed);
  gpToolHlp->Output(kPlain, "PHY firmware version: %s\r\n", text.c_str());
  return TCL_OK;
}

// Suspends, writes the file's bytes, resumes. TCL_OK when the write and
// the resume succeeded.
int WriteWithDriversSuspended(unsigned target, const FilterDevices& f, std::uint32_t length) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO& t = *h.GetNicInfo(target);
  if (const int rc = SuspendFunctions(target); rc != 0) return CodeError(rc);
  h.Output(kPlain, t.ext_phy_type == 0x800 ? "Start to download PHY firmware, this can take up to 10 minutes...\r\n"
                                           : "Start to download PHY firmware, this can take up to 3 minutes...\r\n");
  const std::string id(common::values::kAccessId);
  const TV_STATUS w = h.library().WritePhyFirmware(t.Handle(), f.getDataBuf(), length, id.c_str());
  if (w == TV_OK) {
    h.Output(kPlain, "The PHY firmware is upgraded successfully.\r\n");
    h.Output(kPlain, "Make sure to upgrade the PHY firmware for the other port of the dual-port NIC.\r\n");
  } else {
    internal_error_handler(kPhyCorrupted);
    h.DebugPrint("uRet = %d from TaviWritePhyFirmware().\r\n", static_cast<int>(w));
    h.Output(kError,
             "Please try to upgrade the PHY firmware again.\r\nDO NOT reboot the system until the PHY firmwrae is "
             "upgraded successfully.\r\n");
  }
  if (ResumeFunctions(target) != 0) {
    h.Output(kPlain, "Failed to resume all drivers, please quit the program NOW!\n");
    // A failed write has its code already; a resume failure after a good
    // write must not end in success.
    if (w == TV_OK) internal_error_handler(kAborted);
    return TCL_ERROR;
  }
  return w == TV_OK ? TCL_OK : TCL_ERROR;
}

int Upgrade(Tcl_Interp* interp, unsigned selected, unsigned target, const char* file) {
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO* sel = h.GetNicInfo(selected);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return CodeError(kFileMissing);
  if ((sel->Connection() & 0x8) != 0) {
    h.Output(kPlain, "Upgrading PHY firmware is not allowed with iSCSI boot connection.\r\n");
    return CodeError(kAborted);
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  FilterDevices f(interp, file, kPHY);
  if (!f.isValid()) return CodeError(f.errorCode() != 0 ? f.errorCode() : kInvalidPhyFile);
  if (!f.isPHYValidForDevice(selected)) return CodeError(f.errorCode() != 0 ? f.errorCode() : kInvalidPhyFile);
  // The PHY gets the file as it is (the validator's buffer is padded to
  // whole words).
  const auto length = static_cast<std::uint32_t>(std::min<std::uintmax_t>(std::filesystem::file_size(file, ec), f.getBufLen()));
  if (target == selected) return WriteWithDriversSuspended(target, f, length);
  // The target is selected for the write only; the previous selection comes
  // back on every path.
  ChangeCurSel change(interp, target);
  if (!change.switched()) return TCL_ERROR;
  return WriteWithDriversSuspended(target, f, length);
}

}  // namespace

int FWUPG_Phy_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsagePhy, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 2) return CodeError(kUsage);
  Cod2Helper& h = *gpToolHlp;
  const unsigned selected = h.CurSel();
  _NIC_INFO* sel = h.GetNicInfo(selected);
  if (sel == nullptr || !IsTenGig(sel)) return CodeError(kNotApplicable);
  if (!sel->IfUp()) return CodeError(kInterfaceDown);
  if (!TaviSupportPhyCmd()) return CodeError(kLibraryTooOld);
  if (!DriverSupportPhyCmd(*sel)) return CodeError(kDriverTooOld);

  unsigned target = selected;
  bool found = false;
  if (const int rc = FindTarget(selected, &target, &found); rc != 0) return CodeError(rc);
  const char* what = Tcl_GetString(objv[1]);
  const bool upgrade = Same(what, "-upg");
  if (!found) {
    if (IsInteractive()) h.Output(kPlain, "External PHY is not detected\n");
    // Nothing can be written: an upgrade must not end in success.
    return upgrade ? CodeError(kUnknownPhy) : TCL_OK;
  }
  h.GetNicInfo(target)->ext_phy_type = GetExtPhyType(interp, sel);
  if (Same(what, "-ver")) {
    if (objc != 2) return CodeError(kUsage);
    return ShowVersion(target);
  }
  if (!upgrade || objc != 3) return CodeError(kUsage);
  return Upgrade(interp, selected, target, Tcl_GetString(objv[2]));
}

}  // namespace od2
