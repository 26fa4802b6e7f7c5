// The Tcl command set of odflash2: the two command tables, their
// registration, and the helpers every command procedure shares.
#pragma once

#include <tcl.h>

#include <span>
#include <string>
#include <vector>

#include "odflash2/shell/filter_devices.h"

namespace od2 {

using CmdProc = int (*)(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);

struct CmdListEntry {
  const char* name;
  CmdProc proc;
  const char* help;
  int flags;  // 0 always, 1 engineering mode only, 2 only with -nseg
};

// User commands and internal commands, in table order.
std::span<const CmdListEntry> Cmd_List();

// Whether a row is registered (and shown by help) under the current mode bits.
bool IsRowRegistered(const CmdListEntry& row);

// The application initialisation handed to Tcl_Main.
int Initialize_FWUPG_Commands(Tcl_Interp* interp);

// True when `name` equals, in any case, a row of either table.
bool IsValidCommand(const std::string& name);
// 0 when an NVRAM command may run on the selected adapter, else 1.
int GeneralChecks();
// The log entry of a command: blank line, 80 asterisks, the words.
int LogCommandToLogFile(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]);
// The first argument is "?" or "help" (any case).
bool AsksForUsage(int objc, Tcl_Obj* const objv[]);
// The common start of a user command: its log entry, its usage id, and the
// answer to "?" or "help". True when that answer was given (the command
// then returns TCL_OK).
bool AnswerUsage(unsigned usageId, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// Runs a command procedure so that no C++ exception crosses the
// interpreter: an ExceptionClass (its code already in mdwRetCode) or any
// other exception becomes TCL_ERROR, and so does every non-zero result,
// which Tcl would otherwise read as return, break or continue.
template <CmdProc F>
int Guarded(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GuardedCall(CmdProc f, ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
template <CmdProc F>
int Guarded(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return GuardedCall(F, cd, interp, objc, objv);
}

// Command procedures (cmds_host.cc, cmds_wol_reset.cc,
// internal_cmds.cc).
int FWUPG_Dev_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Help_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Version_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Log_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Service_Name_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Quit_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Wol_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Reset_Nic_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Reset_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Dir_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Crc_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_DumpNvram_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_RestoreNvram_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Upgrade_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Prg_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Write_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Show_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Xcfg_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Cfg_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Verify_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int FWUPG_Phy_Cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_read_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_write_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_show_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_upgrade_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_cfg_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_prg_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_dump_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_dir_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);
int _toe_nvm_crc_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]);

// The end of the run: closes diagnostic access, restarts or marks for reboot
// what was written, prints the exit code, deletes the tool context and ends
// the process. `ask` puts the interactive question about failed updates
// first; a "no" answer returns TCL_OK without quitting.
int QuitProgram(bool ask);

// Installed as Tcl's exit procedure: input that ends without `q` quits as
// `q` would (without asking), so nothing is left open and the exit status
// is the run's code.
void ExitProc(ClientData status);

// Evaluates the words as one command, each word as it stands (never parsed
// again as script).
int EvalWords(Tcl_Interp* interp, const std::vector<std::string>& words);
// Frees a file name for a new save or dump file; false when something of
// that name is still there.
bool FreeFileName(const std::string& name);
// The adapter's region CRC check run over a whole-NVRAM file: 0 when
// sound, -1 when a CRC fails, else the code why the file is no image of the
// adapter (19 for another size). The redirection is undone on every path.
int CheckDumpFileCrcs(Tcl_Interp* interp, ClientData cd, const std::string& file);
// Records a shell code (internal_error_handler) and answers TCL_ERROR.
int CodeError(int code);
// An engine command that refused its words without a code (the reason
// printed, or in the interpreter result): in a one-shot run the reason goes
// to the console and the code is 2; the prompt shows the result itself. A
// code already given stays. TCL_ERROR.
int RefusedByEngine(Tcl_Interp* interp);

// The image kind an upgrade option word selects (any letter case).
bool UpgradeKindWord(const std::string& word, eFwFileType* kind);
// One-shot pre-checks of upgrade and restorenvram; the words start with the
// command word. 0, or 2/63 after their own message.
int VfyUpgradeCmd(const std::vector<std::string>& words, eFwFileType* kind, std::string* newImage,
                  std::string* saveImage);
int VfyRestoreCmd(const std::vector<std::string>& words, eFwFileType* kind, std::string* file, bool* mac);

// Refuses typed lines longer than the shell takes, before the interpreter
// sees them (a filter stacked on standard input).
void LimitTypedLines(Tcl_Interp* interp);

// Mode options at the start of the command line.
unsigned ChkProgMode(int argc, char** argv, int* next);

}  // namespace od2
