// The user commands whose NVRAM engines are not part of this build yet. They
// are registered, answer "?" with their usage, and otherwise say plainly
// that they are not available and end with 60 (feature not supported).
#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/usage.h"

namespace od2 {
namespace {

int NotAvailable(UsageId id, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(id, cd, interp, objc, objv)) return TCL_OK;
  gpToolHlp->Output(kError, "The '%s' command is not available in this version of odflash2.\r\n", Tcl_GetString(objv[0]));
  internal_error_handler(common::result::kNotSupported);
  return TCL_ERROR;
}

}  // namespace

int FWUPG_Xcfg_Cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return NotAvailable(kUsageXcfg, cd, i, c, v); }
int FWUPG_Cfg_Cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return NotAvailable(kUsageCfg, cd, i, c, v); }

}  // namespace od2
