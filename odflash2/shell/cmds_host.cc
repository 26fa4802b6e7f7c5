// dev, help, version, log, servicename and q, the mode options, and the end
// of the run.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/defer_signals.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/usage.h"

namespace od2 {

using namespace common::result;

namespace {

// The operating-system interface name of an adapter, for messages.
std::string InterfaceName(_NIC_INFO& nic) {
  char name[520] = {};
  // Without an interface name the adapter is named by its MAC address, so a message still
  // identifies it.
  if (gpToolHlp->library().GetServiceName(nic.Handle(), name, sizeof name) != 0) return nic.MacText();
  name[sizeof name - 1] = '\0';
  return name;
}

void ShowAdapterTable() {
  gpToolHlp->disp_dev_title();
  for (unsigned i = 0; i < gpToolHlp->NicCount(); ++i) gpToolHlp->disp_dev_info(i);
}

}  // namespace

// Reads mode options only at the start of the line and stops at the first other word. For "-eng
// -debug dev" it returns both bits and sets *next to 3; with mode options alone, *next equals argc
// and ParseCmdLine finds no command. The same word later on the line stays an argument of the
// command.
unsigned ChkProgMode(int argc, char** argv, int* next) {
  unsigned bits = 0;
  int i = 1;
  for (; i < argc; ++i) {
    const char* w = argv[i];
    if (strcasecmp(w, "-debug") == 0 || strcasecmp(w, "/debug") == 0) {
      bits |= kModeDebug;
    } else if (strcasecmp(w, "-eng") == 0 || strcasecmp(w, "/eng") == 0) {
      bits |= kModeEng;
    } else if (strcasecmp(w, "-nseg") == 0 || strcasecmp(w, "/nseg") == 0) {
      // Includes the engineering bit, so the commands that need it are registered as well.
      bits |= kModeEng | kModeNseg;
    } else {
      break;
    }
  }
  *next = i;
  return bits;
}

int FWUPG_Dev_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageDev, cd, interp, objc, objv)) return TCL_OK;
  Cod2Helper& h = *gpToolHlp;
  if (objc == 1) {
    ShowAdapterTable();
    return TCL_OK;
  }
  unsigned index = 0;
  // Valid indexes run from 0 to one less than the adapter count: with two adapters, 0 and 1.
  if (objc > 2 || !RangeNumber(Tcl_GetString(objv[1]), 0, static_cast<int>(h.NicCount()) - 1, &index)) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  // The error return matters to a one-shot run: ExecCmdForNicAtIndex selects through this command
  // and does not go on to the real one if it fails.
  if (int rc = h.SetSelectedNIC(nvm_interface_internal(interp, nullptr), index); rc != 0) {
    internal_error_handler(rc);
    return TCL_ERROR;
  }
  ShowAdapterTable();
  return TCL_OK;
}

int FWUPG_Help_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  LogCommandToLogFile(cd, interp, objc, objv);
  std::string text =
      "\r\nFollowing is the list of available commands.\r\n"
      "For detailed information on each command, please type 'command "
      "?'\r\n"
      "Note: \r\n"
      "     1) Commands and parameters are case sensitive. \r\n"
      "     2) Use a single forwardslash or double backslashes in file paths. \r\n"
      "     3) Use file/directory paths without quotes/spaces. \r\n\r\n";
  for (const CmdListEntry& row : Cmd_List()) {
    // Applies the same test as registration, so help never offers a command from this table that
    // the current mode lacks.
    if (!IsRowRegistered(row)) continue;
    char line[200];
    std::snprintf(line, sizeof line, "%-12s: %s\r\n", row.name, row.help);
    text += line;
  }
  // Caps the whole list at 2599 characters; rows added beyond that are cut off without notice.
  if (text.size() > 2599) text.resize(2599);
  printfWrapper("%s", text.c_str());
  return TCL_OK;
}

int FWUPG_Version_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageVersion, cd, interp, objc, objv)) return TCL_OK;
  if (objc > 1) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  // VerCmd's status is returned as it is; GuardedCall maps a nonzero one to TCL_ERROR.
  return gpToolHlp->VerCmd();
}

// Not itself written to the log.
int FWUPG_Log_Cmd(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  gpToolHlp->SetCmdId(kUsageLog);
  // A bare "log" turns logging off, and any word other than a usage request is taken as the file
  // name.
  if (objc == 1) {
    Cod2Helper::DisableLog();
  } else if (AsksForUsage(objc, objv)) {
    gpToolHlp->PrintUsage(kUsageLog);
  } else {
    gpToolHlp->EnableLog(Tcl_GetString(objv[1]));
  }
  return TCL_OK;
}

// Has no fallback to the MAC address: without a selected adapter or a name it prints nothing and
// still succeeds.
int FWUPG_Service_Name_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  LogCommandToLogFile(cd, interp, objc, objv);
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO* nic = h.GetNicInfo(h.CurSel());
  char name[520] = {};
  if (nic != nullptr && h.library().GetServiceName(nic->Handle(), name, sizeof name) == 0) {
    name[sizeof name - 1] = '\0';
    h.Output(kError, "%s\r\n", name);
  }
  return TCL_OK;
}

// DoCmd also ends a one-shot run through this command, and in that mode no questions are asked.
int FWUPG_Quit_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageQuit, cd, interp, objc, objv)) return TCL_OK;
  if (objc > 1) {
    internal_error_handler(kUsage);
    return TCL_ERROR;
  }
  return QuitProgram((Cod2Helper::mdwFlags & kModeOneShot) == 0);
}

// Every question is asked before anything is done, so that a "no" leaves
// every adapter as it was (diagnostic access open, nothing restarted). An
// adapter is asked about whenever one of its writes failed.
int QuitProgram(bool ask) {
  Cod2Helper& h = *gpToolHlp;
  if (ask) {
    for (unsigned i = 0; i < h.NicCount(); ++i) {
      _NIC_INFO& nic = *h.GetNicInfo(i);
      if (nic.write_failed == 0) continue;
      char answer = 0;
      if (h.ScreenYesNo(&answer, kQuestion,
                        "You had NVRAM update failure for adapter %s.\r\nYou could use 'restorenvram' command to "
                        "restore the original NVRAM content.\r\nDo you still want to quit? (y/n)",
                        InterfaceName(nic).c_str()) != 0) {
        // No answer could be read, so the quit is abandoned before anything has been changed.
        return TCL_ERROR;
      }
      // Anything but 'Y' cancels the quit; TCL_OK returns to the session without an error.
      if (answer != 'Y') return TCL_OK;
    }
  }
  const bool oneShot = (Cod2Helper::mdwFlags & kModeOneShot) != 0;
  bool reboot = false;
  DeferSignals defer;  // until the process ends
  for (unsigned i = 0; i < h.NicCount(); ++i) {
    _NIC_INFO& nic = *h.GetNicInfo(i);
    // Diagnostic access is closed before the restart below, and the flag is cleared only if
    // closing succeeded.
    if (nic.diag != 0) {
      if (TV_STATUS rc = h.library().UnInitDiag(nic.Handle()); rc != 0) {
        h.DebugPrint("TaviUnInitDiag() failed %lu(%s)\r\n", static_cast<unsigned long>(rc), InterfaceName(nic).c_str());
      } else {
        nic.diag = 0;
      }
    }
    h.DebugPrint("pNicInfo->no_reset = 0x%x\r\n", nic.no_reset);
    // An explicit request always counts, whereas written NVRAM counts only if no write failed, so
    // an adapter with a half-finished update is not restarted on that ground.
    const bool wanted = nic.restart_requested != 0 || (nic.written != 0 && nic.write_failed == 0);
    // no_reset overrides both reasons, including an explicit request.
    if (!wanted || nic.no_reset != 0) continue;
    h.DebugPrint("Restart adapter %s\r\n", InterfaceName(nic).c_str());
    // These adapters are restarted here only on explicit request; after a mere NVRAM write they
    // need a system reboot instead.
    if ((h.IsQ21(nic) || IsTenGig(&nic)) && nic.restart_requested == 0) {
      reboot = true;
      h.Output(kError, "The System Reboot is required in order for the upgrade to take effect.\r\n");
    } else if (TV_STATUS rc = h.library().EnableDevice(nic.Handle(), 2); rc != 0) {
      h.DebugPrint("TaviEnableDevice() failed %lu\r\n", static_cast<unsigned long>(rc));
      h.Output(kError, "Failed to restart adapter %s.\r\nPlease manually restart the driver or the system.\r\n",
               InterfaceName(nic).c_str());
      // In a one-shot run the failed restart also shows in the exit code; an interactive session
      // gets only the message.
      if (oneShot) reboot = true;
    }
  }
  h.LogPrnt(&Cod2Helper::mdwRetCode, Cod2Helper::mdwRetCode, kPlain, "Quitting program ...\n");
  // A reboot request never hides a failure: 95 replaces only a success.
  if (reboot && Cod2Helper::mdwRetCode == 0) internal_error_handler(kRebootRequired);
  h.Output(kPlain, "Program Exit Code: (%d)\n", Cod2Helper::mdwRetCode);
  const int code = Cod2Helper::mdwRetCode;
  delete gpToolHlp;
  // The null pointer tells ExitProc that the shutdown work is done, so it does not run QuitProgram
  // a second time on a deleted object.
  gpToolHlp = nullptr;
  Tcl_Exit(code);
  return TCL_OK;  // not reached
}

// When the tool context still exists, QuitProgram does the closing work without questions and
// calls Tcl_Exit itself with the run's result code.
void ExitProc(ClientData status) {
  if (gpToolHlp != nullptr) {
    // Input ended without q (q deletes the tool context before it exits).
    QuitProgram(false);
  }
  // Tcl's channel and C's stdout keep separate buffers, so each is flushed before the process
  // ends.
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT); out != nullptr) Tcl_Flush(out);
  std::fflush(stdout);
  // Tcl passes the exit status inside a pointer-sized argument, hence the cast through intptr_t.
  std::exit(static_cast<int>(reinterpret_cast<std::intptr_t>(status)));
}

}  // namespace od2
