// -w (Wake-on-LAN), reset and _reset.
#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/ethtool_wol.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/usage.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

// Stores the Wake-on-LAN setting through the selected adapter's engine, then tries to bring the
// driver's current setting in line with it. The result is the engine's alone: a failed sync only
// prints the ethtool command to run by hand.
int FWUPG_Wol_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageWol, cd, interp, objc, objv)) return TCL_OK;
  Cod2Helper& h = *gpToolHlp;
  if (objc == 1) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  const std::string arg = Tcl_GetString(objv[1]);
  // The text is compared as it stands, so "01" or "on" gets the usage error just as a surplus word
  // does.
  if (objc > 2 || (arg != "0" && arg != "1")) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  // Must pass before CurSel() is used, because the adapter pointer is dereferenced below without a
  // null check.
  if (GeneralChecks() != 0) return TCL_ERROR;
  const int value = arg == "1" ? 1 : 0;
  _NIC_INFO& nic = *h.GetNicInfo(h.CurSel());
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  const int rc = engine->SetWol(nvm_interface_internal(interp, cd), value);
  if (EthtoolSetWOL(nic, value, h.library(), SystemEthtool()) != 0) {
    h.Output(kPlain, "Sync of current WOL setting failed.\n");
    h.Output(kPlain, value ? "Please use \"ethtool -s <ethx> wol g\" to enable current WOL setting.\n"
                           : "Please use \"ethtool -s <ethx> wol d\" to disable current WOL setting.\n");
  }
  return rc;
}

// Accepted only in a one-shot run. AnswerUsage comes first because it sets the usage id that
// internal_error_handler(kUsage) prints.
int FWUPG_Reset_Nic_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageReset, cd, interp, objc, objv)) return TCL_OK;
  Cod2Helper& h = *gpToolHlp;
  if (objc > 1) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  if ((Cod2Helper::mdwFlags & kModeOneShot) == 0) {
    h.Output(kError, "The reset command is invalid in Interactive Mode\r\n");
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  // Only marks the adapter; nothing is restarted at this point.
  h.GetNicInfo(h.CurSel())->restart_requested = 1;
  return TCL_OK;
}

// Sets the same mark as reset, but also works at the interactive prompt and ignores extra words.
int FWUPG_Reset_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageInternalReset, cd, interp, objc, objv)) return TCL_OK;
  Cod2Helper& h = *gpToolHlp;
  if (GeneralChecks() != 0) return TCL_ERROR;
  h.GetNicInfo(h.CurSel())->restart_requested = 1;
  return TCL_OK;
}

}  // namespace od2
