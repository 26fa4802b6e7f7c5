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
#include "odflash2/shell/engines.h"
#include "odflash2/shell/usage.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

int UsageError() { return CodeError(kUsage); }

// Folds an engine's result into Tcl's two codes: 0 becomes TCL_OK and any other number TCL_ERROR,
// so the number itself goes no further.
int Tcl(int engineResult) { return engineResult == 0 ? TCL_OK : TCL_ERROR; }

}  // namespace

int FWUPG_Dir_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // Engineering mode has its own usage text, the one that mentions -delete. This test must stay
  // ahead of AnswerUsage, which would otherwise take the question first; since it returns early,
  // it does its own logging and sets the command id itself.
  if (gpToolHlp->IsEngMode() && AsksForUsage(objc, objv)) {
    LogCommandToLogFile(cd, interp, objc, objv);
    gpToolHlp->SetCmdId(kUsageDir);
    gpToolHlp->Output(kNormal,
                      "\r\nUsage: dir [-delete <entry>]\r\n    displays file directory in NVRAM.\r\n"
                      "    optionally deleting a particular image.\r\n    \t<entry> is the image to delete.\r\n\r\n");
    return TCL_OK;
  }
  if (AnswerUsage(kUsageDir, cd, interp, objc, objv)) return TCL_OK;
  // objc counts the command word too, so the longest accepted form, dir -delete <entry>, is 3.
  if (objc > 3) return UsageError();
  if (objc >= 2) {
    if (strcasecmp(Tcl_GetString(objv[1]), "-delete") != 0) return UsageError();
    if (objc == 2) {
      gpToolHlp->Output(kError, "Missing parameter.\r\n");
      return UsageError();
    }
  }
  // The word checks come first, so a mistyped command ends before GeneralChecks or the engine is
  // reached.
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Dir(nvm_interface_internal(interp, cd), objc, objv));
}

int FWUPG_Crc_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageCrc, cd, interp, objc, objv)) return TCL_OK;
  if (objc > 1) return UsageError();
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Crc(nvm_interface_internal(interp, cd), objc, objv));
}

int FWUPG_DumpNvram_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageDumpNvram, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 2) return UsageError();
  // These three words are refused in every position, the file name's included. Other words are not
  // judged here and reach the engine as typed.
  for (int i = 1; i < objc; ++i) {
    const char* w = Tcl_GetString(objv[i]);
    if (strcasecmp(w, "-a") == 0 || strcasecmp(w, "-s") == 0 || strcasecmp(w, "-l") == 0) return UsageError();
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  const char* file = Tcl_GetString(objv[1]);
  // The output name is freed only after the words, the general checks and the engine lookup have
  // passed, so a refused command leaves an existing file alone. If it cannot be freed, the engine
  // is not called.
  if (!FreeFileName(file)) {
    internal_error_handler(kDumpRemoveFailed);
    return TCL_ERROR;
  }
  return Tcl(engine->Dump(nvm_interface_internal(interp, cd), objc, objv));
}

int FWUPG_Verify_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageVerify, cd, interp, objc, objv)) return TCL_OK;
  if (GeneralChecks() != 0) return TCL_ERROR;
  // Without a file name, the outcome of GeneralChecks is the whole answer.
  if (objc < 2) return TCL_OK;
  const char* file = Tcl_GetString(objv[1]);
  struct stat st;
  if (::stat(file, &st) != 0) {
    internal_error_handler(kBadFileFormat);
    return TCL_ERROR;
  }
  const int rc = CheckDumpFileCrcs(interp, cd, file);
  // The CRC check answers in three ways: a positive number is a result code and is passed on, 0 is
  // a match, and a negative one such as -1 becomes kNvramChecksum.
  if (rc > 0) return CodeError(rc);
  return rc == 0 ? TCL_OK : CodeError(kNvramChecksum);
}

int FWUPG_Write_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageWrite, cd, interp, objc, objv)) return TCL_OK;
  // At least two words must follow the command; what they mean is left to the engine.
  if (objc < 3) return UsageError();
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  return Tcl(engine->Write(nvm_interface_internal(interp, cd), objc, objv));
}

int FWUPG_Show_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageShow, cd, interp, objc, objv)) return TCL_OK;
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  // Lets the next top-level evaluation in this interpreter return codes such as TCL_BREAK
  // unchanged instead of as errors, so it has to come before the engine call.
  Tcl_AllowExceptions(interp);
  return Tcl(engine->Show(nvm_interface_internal(interp, cd), objc, objv));
}

}  // namespace od2
