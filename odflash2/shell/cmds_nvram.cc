// The NVRAM inspection and editing commands dir, crc, dumpnvram, verify,
// write and show: their own word checks, then the engine through the facade
// with the command's words unchanged.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/usage.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

using EngineCmd = int (IFwUpgOd2::*)(_NVM_INTERFACE_, int, Tcl_Obj* const[]);

int UsageError() { return CodeError(kUsage); }

// The engine operation of the selected adapter's family, or null (with the
// message) for another family.
EngineCmd ByFamily(EngineCmd gigabit, EngineCmd tenGig) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (nic != nullptr && nic->Family() == values::kFamilyGigabit) return gigabit;
  if (nic != nullptr && nic->Family() == values::kFamilyTenGig) return tenGig;
  gpToolHlp->Output(kError, "Unsupported adapter\n");
  return nullptr;
}

int CallEngine(EngineCmd op, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (op == nullptr) return TCL_ERROR;
  return (gpIFwUpgOd2->*op)(nvm_interface_internal(interp, cd), objc, objv) == 0 ? TCL_OK : TCL_ERROR;
}

}  // namespace

int FWUPG_Dir_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (gpToolHlp->IsEngMode() && AsksForUsage(objc, objv)) {
    LogCommandToLogFile(cd, interp, objc, objv);
    gpToolHlp->SetCmdId(kUsageDir);
    gpToolHlp->Output(kNormal,
                      "\r\nUsage: dir [-delete <entry>]\r\n    displays file directory in NVRAM.\r\n"
                      "    optionally deleting a particular image.\r\n    \t<entry> is the image to delete.\r\n\r\n");
    return TCL_OK;
  }
  if (AnswerUsage(kUsageDir, cd, interp, objc, objv)) return TCL_OK;
  if (objc > 3) return UsageError();
  if (objc >= 2) {
    if (strcasecmp(Tcl_GetString(objv[1]), "-delete") != 0) return UsageError();
    if (objc == 2) {
      gpToolHlp->Output(kError, "Missing parameter.\r\n");
      return UsageError();
    }
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  return CallEngine(ByFamily(&IFwUpgOd2::toe_nvm_dir_cmd, &IFwUpgOd2::tcl_al_nvm_dir_cmd), cd, interp, objc, objv);
}

int FWUPG_Crc_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageCrc, cd, interp, objc, objv)) return TCL_OK;
  if (objc > 1) return UsageError();
  if (GeneralChecks() != 0) return TCL_ERROR;
  return CallEngine(ByFamily(&IFwUpgOd2::toe_nvm_crc_cmd, &IFwUpgOd2::tcl_al_nvm_crc_cmd), cd, interp, objc, objv);
}

int FWUPG_DumpNvram_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageDumpNvram, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 2) return UsageError();
  for (int i = 1; i < objc; ++i) {
    const char* w = Tcl_GetString(objv[i]);
    if (strcasecmp(w, "-a") == 0 || strcasecmp(w, "-s") == 0 || strcasecmp(w, "-l") == 0) return UsageError();
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  const EngineCmd op = ByFamily(&IFwUpgOd2::toe_nvm_dump_cmd, &IFwUpgOd2::tcl_al_nvm_dump_cmd);
  if (op == nullptr) return TCL_ERROR;
  const char* file = Tcl_GetString(objv[1]);
  if (!FreeFileName(file)) {
    internal_error_handler(kDumpRemoveFailed);
    return TCL_ERROR;
  }
  return CallEngine(op, cd, interp, objc, objv);
}

int FWUPG_Verify_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageVerify, cd, interp, objc, objv)) return TCL_OK;
  if (GeneralChecks() != 0) return TCL_ERROR;
  if (objc < 2) return TCL_OK;
  const char* file = Tcl_GetString(objv[1]);
  struct stat st;
  if (::stat(file, &st) != 0) {
    internal_error_handler(kBadFileFormat);
    return TCL_ERROR;
  }
  const int rc = CheckDumpFileCrcs(interp, cd, file);
  if (rc > 0) return CodeError(rc);
  return rc == 0 ? TCL_OK : CodeError(kNvramChecksum);
}

int FWUPG_Write_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageWrite, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 3) return UsageError();
  if (GeneralChecks() != 0) return TCL_ERROR;
  return CallEngine(&IFwUpgOd2::toe_nvm_write_cmd, cd, interp, objc, objv);
}

int FWUPG_Show_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageShow, cd, interp, objc, objv)) return TCL_OK;
  if (GeneralChecks() != 0) return TCL_ERROR;
  Tcl_AllowExceptions(interp);
  return CallEngine(&IFwUpgOd2::toe_nvm_show_cmd, cd, interp, objc, objv);
}

}  // namespace od2
