// The command tables, their registration and the checks shared by the
// command procedures.
#include <strings.h>

#include <algorithm>
#include <exception>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"

namespace od2 {

using namespace common::result;

namespace {

// The two tables tie each command word to its procedure, help text and mode mask, and the
// functions below register them with Tcl and do the steps the command procedures share. At
// start-up the rows the current mode allows become Tcl commands; then either the one-shot command
// runs and the process ends, or adapter 0 is selected for a session. The helpers meet in two
// static fields, the mode bits in mdwFlags and the result code in mdwRetCode. gpToolHlp must be
// set before registration starts.
constexpr CmdListEntry kCmdList[] = {
    {"dev", Guarded<FWUPG_Dev_Cmd>, "select an adapter or List available adapters", 0},
    {"dir", Guarded<FWUPG_Dir_Cmd>, "display file directory in NVRAM", 0},
    {"crc", Guarded<FWUPG_Crc_Cmd>, "check/update NVRAM checksum", 0},
    {"dumpnvram", Guarded<FWUPG_DumpNvram_Cmd>, "save entire NVRAM content to a file", 0},
    {"restorenvram", Guarded<FWUPG_RestoreNvram_Cmd>, "restore entire NVRAM content from a file", 0},
    {"upgrade", Guarded<FWUPG_Upgrade_Cmd>, "upgrades the firmware or bootcode", 0},
    {"prg", Guarded<FWUPG_Prg_Cmd>, "program the firmware or bootcode", 0},
    {"-w", Guarded<FWUPG_Wol_Cmd>, "Enable/Disable WOL", 0},
    {"version", Guarded<FWUPG_Version_Cmd>, "display version of this program", 0},
    {"log", Guarded<FWUPG_Log_Cmd>, "log output to a file", 0},
    {"help", Guarded<FWUPG_Help_Cmd>, "list of available commands", 0},
    {"q", Guarded<FWUPG_Quit_Cmd>, "exit the program", 0},
    {"write", Guarded<FWUPG_Write_Cmd>, "write NVRAM", 1},
    {"show", Guarded<FWUPG_Show_Cmd>, "read NVRAM", 1},
    {"xcfg", Guarded<FWUPG_Xcfg_Cmd>, "edit NVRAM configuration", 1},
    {"cfg", Guarded<FWUPG_Cfg_Cmd>, "Configure NVRAM", 0},
    {"verify", Guarded<FWUPG_Verify_Cmd>, "verify", 1},
    {"servicename", Guarded<FWUPG_Service_Name_Cmd>, "displays the servicename", 1},
    {"reset", Guarded<FWUPG_Reset_Nic_Cmd>, "resets the device", 0},
    {"phy", Guarded<FWUPG_Phy_Cmd>, "PHY operation", 0},
};

// These rows are registered in every mode, and help does not list them because Cmd_List returns
// only the first table.
constexpr CmdListEntry kCmdList2[] = {
    {"_read", Guarded<_toe_nvm_read_cmd>, "labprobe read", 0},
    {"_write", Guarded<_toe_nvm_write_cmd>, "labprobe write", 0},
    {"_show", Guarded<_toe_nvm_show_cmd>, "labprobe show", 0},
    {"_upgrade", Guarded<_toe_nvm_upgrade_cmd>, "labprobe upgrade", 0},
    {"_cfg", Guarded<_toe_nvm_cfg_cmd>, "labprobe cfg", 0},
    {"_prg", Guarded<_toe_nvm_prg_cmd>, "labprobe prg", 0},
    {"_dump", Guarded<_toe_nvm_dump_cmd>, "labprobe dump", 0},
    {"_dir", Guarded<_toe_nvm_dir_cmd>, "labprobe dir", 0},
    {"_crc", Guarded<_toe_nvm_crc_cmd>, "labprobe crc", 0},
    {"_reset", Guarded<FWUPG_Reset_Cmd>, "resets the device", 0},
};

// Fills in a result text only when the command left none, so a more exact message survives. With a
// code of 17 and no text, the result reads "result code 17" and Tcl's errorCode becomes the list
// "ODFLASH2 17".
void SetErrorResult(Tcl_Interp* interp) {
  const int code = Cod2Helper::mdwRetCode;
  Tcl_Obj* text = Tcl_GetObjResult(interp);
  int length = 0;
  Tcl_GetStringFromObj(text, &length);
  if (length == 0) Tcl_SetObjResult(interp, Tcl_ObjPrintf("result code %d", code));
  Tcl_SetErrorCode(interp, "ODFLASH2", Tcl_GetString(Tcl_ObjPrintf("%d", code)), nullptr);
}

}  // namespace

std::span<const CmdListEntry> Cmd_List() { return kCmdList; }

// A row with flags 0 exists in every mode; otherwise one matching mode bit is enough. ChkProgMode
// sets kModeEng for -nseg too, so rows with flag 1 appear under both options.
bool IsRowRegistered(const CmdListEntry& row) {
  const std::uint32_t m = Cod2Helper::mdwFlags;
  return row.flags == 0 || ((row.flags & 1) && (m & kModeEng)) || ((row.flags & 2) && (m & kModeNseg));
}

// C++ exceptions must not unwind through Tcl's C frames, so they end here as TCL_ERROR. Any return
// value other than TCL_OK is also folded into TCL_ERROR, which lets a procedure return a plain
// nonzero status.
int GuardedCall(CmdProc f, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int rc = TCL_ERROR;
  try {
    rc = f(cd, interp, objc, objv) == TCL_OK ? TCL_OK : TCL_ERROR;
  } catch (const ExceptionClass&) {
    rc = TCL_ERROR;
  } catch (const std::exception& e) {
    if (gpToolHlp != nullptr) gpToolHlp->Output(kError, "Internal error: %s\r\n", e.what());
    // A code recorded before the exception is kept, since it names the earlier cause.
    if (Cod2Helper::mdwRetCode == 0) Cod2Helper::mdwRetCode = kNotSupported;
    rc = TCL_ERROR;
  }
  if (rc == TCL_ERROR) SetErrorResult(interp);
  return rc;
}

int CodeError(int code) {
  internal_error_handler(code);
  return TCL_ERROR;
}

// In a one-shot run, a failure that leaves the code at 0 would become kUnknownCommand in
// ExecCmdForNicAtIndex. Here the engine's text is printed and the failure is reported as kUsage
// instead. An interactive session, or a code already set, just gets TCL_ERROR.
int RefusedByEngine(Tcl_Interp* interp) {
  if ((Cod2Helper::mdwFlags & kModeOneShot) == 0 || Cod2Helper::mdwRetCode != 0) return TCL_ERROR;
  const std::string reason = Tcl_GetStringResult(interp);
  if (!reason.empty()) gpToolHlp->Output(kError, "%s\r\n", reason.c_str());
  return CodeError(common::result::kUsage);
}

// Ignores both case and mode, so a match does not prove that Tcl has the command: "write" passes
// here without -eng.
bool IsValidCommand(const std::string& name) {
  auto match = [&](const CmdListEntry& row) { return strcasecmp(row.name, name.c_str()) == 0; };
  return std::any_of(kCmdList, std::end(kCmdList), match) || std::any_of(kCmdList2, std::end(kCmdList2), match);
}

int GeneralChecks() {
  Cod2Helper& h = *gpToolHlp;
  // Must come first, because the lines below dereference the selected adapter's record.
  if (h.CheckCurrentDeviceSelection() != 0) return 1;
  _NIC_INFO* nic = h.GetNicInfo(h.CurSel());
  if (!nic->IfUp()) {
    internal_error_handler(kInterfaceDown);
    return 1;
  }
  if (!h.CanUpgradeFW(*nic)) {
    internal_error_handler(kDriverTooOld);
    return 1;
  }
  return 0;
}

int LogCommandToLogFile(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  if (Cod2Helper::mhLogFile == 0) return 0;
  std::string header = "\r\n" + std::string(80, '*') + "\r\n";
  std::string words;
  for (int i = 0; i < objc; ++i) words += std::string(Tcl_GetString(objv[i])) + " ";
  // The command line of the header is cut to its 520-byte buffer.
  if (words.size() > 519) words.resize(519);
  return Cod2Helper::LogToFile(header + words + "\r\n");
}

// Only the first argument counts: "dev HELP" and "dev ? 3" both ask for usage.
bool AsksForUsage(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return false;
  const char* a = Tcl_GetString(objv[1]);
  return std::string_view(a) == "?" || strcasecmp(a, "help") == 0;
}

// Logs the line and sets the command id even when it returns false. On true the caller has nothing
// left to do but return TCL_OK.
bool AnswerUsage(unsigned usageId, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  LogCommandToLogFile(cd, interp, objc, objv);
  gpToolHlp->SetCmdId(usageId);
  if (!AsksForUsage(objc, objv)) return false;
  gpToolHlp->PrintUsage(usageId);
  return true;
}

int Initialize_FWUPG_Commands(Tcl_Interp* interp) {
  for (const CmdListEntry& row : kCmdList) {
    if (IsRowRegistered(row)) Tcl_CreateObjCommand(interp, row.name, row.proc, nullptr, nullptr);
  }
  for (const CmdListEntry& row : kCmdList2) Tcl_CreateObjCommand(interp, row.name, row.proc, nullptr, nullptr);
  // With Tcl's own exit removed, a session ends through q, whose QuitProgram closes diagnostic
  // access and restarts adapters.
  Tcl_DeleteCommand(interp, "exit");
  gpToolHlp->VerCmd();
  if (Cod2Helper::mbCmdMode) {
    // A one-shot run always ends the process here, whatever DoCmd returns,
    // so that it never falls into the interactive loop.
    const int code = gpToolHlp->DoCmd(interp);
    Tcl_Exit(code);
  }
  LimitTypedLines(interp);
  gpToolHlp->SetTclPromptEnv(interp);  // also when selecting adapter 0 fails
  try {
    Tcl_EvalEx(interp, "dev 0", -1, TCL_EVAL_GLOBAL);
  } catch (const ExceptionClass&) {
    return TCL_ERROR;
  }
  // A failed "dev 0" does not stop the session from starting; its return code is not examined and
  // its result text is dropped here.
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace od2
