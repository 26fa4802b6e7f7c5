// The internal commands _read ... _crc: checks, then the engine operation
// through the facade with the command's words unchanged.
#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/values.h"

namespace od2 {
namespace {

using EngineCmd = int (IFwUpgOd2::*)(_NVM_INTERFACE_, int, Tcl_Obj* const[]);

// `tenGig` null: the gigabit operation serves every family.
int RunEngine(EngineCmd gigabit, EngineCmd tenGig, ClientData cd, Tcl_Interp* interp, int objc,
              Tcl_Obj* const objv[]) {
  LogCommandToLogFile(cd, interp, objc, objv);
  if (GeneralChecks() != 0) return TCL_ERROR;
  EngineCmd op = gigabit;
  if (tenGig != nullptr) {
    _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
    if (nic == nullptr) {
      internal_error_handler(common::result::kAdapterNotFound);
      return TCL_ERROR;
    }
    if (nic->Family() == values::kFamilyTenGig) {
      op = tenGig;
    } else if (nic->Family() != values::kFamilyGigabit) {
      gpToolHlp->Output(kError, "Unsupported adapter\n");
      return TCL_ERROR;
    }
  }
  return (gpIFwUpgOd2->*op)(nvm_interface_internal(interp, cd), objc, objv) == 0 ? TCL_OK : TCL_ERROR;
}

}  // namespace

int _toe_nvm_read_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_read_cmd, nullptr, cd, i, c, v);
}
int _toe_nvm_write_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_write_cmd, nullptr, cd, i, c, v);
}
int _toe_nvm_show_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_show_cmd, nullptr, cd, i, c, v);
}
int _toe_nvm_upgrade_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_upgrade_cmd, &IFwUpgOd2::tcl_al_nvm_upgrade_cmd, cd, i, c, v);
}
int _toe_nvm_cfg_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_cfg_cmd, nullptr, cd, i, c, v);
}
int _toe_nvm_prg_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_prg_cmd, &IFwUpgOd2::tcl_al_nvm_prg_cmd, cd, i, c, v);
}
int _toe_nvm_dump_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_dump_cmd, &IFwUpgOd2::tcl_al_nvm_dump_cmd, cd, i, c, v);
}
int _toe_nvm_dir_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_dir_cmd, &IFwUpgOd2::tcl_al_nvm_dir_cmd, cd, i, c, v);
}
int _toe_nvm_crc_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  return RunEngine(&IFwUpgOd2::toe_nvm_crc_cmd, &IFwUpgOd2::tcl_al_nvm_crc_cmd, cd, i, c, v);
}

}  // namespace od2
