// The internal commands _read ... _crc: checks, then the engine operation
// through the facade with the command's words unchanged.
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"

namespace od2 {
namespace {

// Folds every non-zero engine code into TCL_ERROR. Passed on raw, small codes would take on Tcl's
// own meanings: 2 is TCL_RETURN and 3 is TCL_BREAK, so a failure could look like control flow to a
// script.
int Tcl(int engineResult) { return engineResult == 0 ? TCL_OK : TCL_ERROR; }

// The command's log line and the general checks; false to end the command.
bool Ready(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // Logging comes before the checks, so a command that they turn down has still been handed to the
  // log.
  LogCommandToLogFile(cd, interp, objc, objv);
  return GeneralChecks() == 0;
}

}  // namespace

// Each runs on the selected adapter's engine.
int _toe_nvm_read_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  // The commands below share this order: log and check, find the engine, then build the interface
  // record and run the operation. A failure in either of the first two steps ends the command
  // before the engine is called.
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  // Looked up afresh on each call rather than kept, so the command follows the adapter selected at
  // that moment.
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Read(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_write_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Write(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_show_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Show(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_upgrade_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Upgrade(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_cfg_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  // The one command here that does not go through Tcl(): on a non-zero engine code the value of
  // RefusedByEngine becomes the command's result as it stands, so it has to be a Tcl completion
  // code.
  if (engine->CfgEditor(nvm_interface_internal(i, cd), c, v) != 0) return RefusedByEngine(i);
  return TCL_OK;
}
int _toe_nvm_prg_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Prg(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_dump_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Dump(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_dir_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Dir(nvm_interface_internal(i, cd), c, v));
}
int _toe_nvm_crc_cmd(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) {
  if (!Ready(cd, i, c, v)) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kNotFound);
  if (engine == nullptr) return TCL_ERROR;
  // The words go on with the command name still at v[0], so the engine finds the first argument at
  // index 1.
  return Tcl(engine->Crc(nvm_interface_internal(i, cd), c, v));
}

}  // namespace od2
