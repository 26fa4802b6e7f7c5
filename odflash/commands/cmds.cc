#include "odflash/commands/cmds.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/user_file.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr const char* kParamError = "Command parameter Error!\r\n";

bool CommandLineMode() { return (nvm::Flags() & kFlagCommandLine) != 0; }

int ParamError() {
  Print(kColorError, "%s", kParamError);
  return kUsage;
}

// Questions are asked only when q was typed outside command-line mode; the
// automatic quit step (no words) reports every failure instead.
bool AsksQuestions(int argc) { return argc >= 1 && !CommandLineMode(); }

// Looks for failed adapters before anything is restarted or closed, so that
// a declined quit leaves every adapter as it was. Returns nothing to go on,
// or the result to return at once; `remembered18` is set when a failure is
// reported.
std::optional<int> QuitCheckFailures(int argc, bool& remembered18) {
  for (unsigned i = 0; i < nvm::NicCount(); ++i) {
    _NIC_INFO& nic = gpNvm->g_CrvnNics[i];
    if (!nic.updateFailed) continue;
    if (!AsksQuestions(argc)) {
      Print(kColorError, "NVRAM update failed!\r\n");
      remembered18 = true;
      continue;
    }
    std::string name = tavi::GetText(nic.adapter, tavi::adapter::kName);
    int key = 0;
    int rc = gpNvm->scrn_yes_no(&key, kColorNote3,
                                "You had NVRAM update failure for adapter %s.\r\nYou could use "
                                "'restorenvram' command to restore the original NVRAM content.\r\n"
                                "Do you still want to quit? (y/n)",
                                name.c_str());
    if (rc != kOk) return rc;
    if (key != 'Y') return kOk;
  }
  return std::nullopt;
}

// Restarts one written adapter: reopen diagnostic access when needed, then
// disable and enable it. Returns true when the restart was done.
bool QuitRestart(_NIC_INFO& nic, int argc) {
  std::string name = tavi::GetText(nic.adapter, tavi::adapter::kName);
  std::uint32_t handle = nvm::HandleOf(nic);
  if (!nic.diagOpen) {
    if (nvm::InitDiag(handle) != 0) {
      if (argc >= 1)
        Print(kColorError,
                      "Failed to restart adapter %s.\r\nPlease make sure no other applications are "
                      "exercising the same NIC \r\n and manually restart the driver or the system.\r\n",
                      name.c_str());
      return false;
    }
    nic.diagOpen = 1;
  }
  return nvm::EnableDevice(handle, 0) == 0 && nvm::EnableDevice(handle, 1) == 0;
}

void PrintRestartFailure(const _NIC_INFO& nic) {
  std::string name = tavi::GetText(nic.adapter, tavi::adapter::kName);
  Print(kColorError,
                "Failed to restart adapter %s.\r\nPlease manually restart the driver or the system "
                "in order for the new \r\nfirmware to become effective.\r\n",
                name.c_str());
}

}  // namespace

int CmdDev(int argc, char** argv) {
  if (argc > 2) return ParamError();
  unsigned count = nvm::NicCount();
  if (argc == 2) {
    const std::optional<unsigned> index =
        count == 0 ? std::nullopt : RangeValue(argv[1], 0, static_cast<int>(count) - 1);
    if (!index) return kUsage;
    if (int rc = SetSelectedNIC(*index); rc != 0) return rc;
  }
  Print(kColorPlain, "C Brd      MAC      Drv                     Name\r\n");
  Print(kColorPlain,
                "- ---- ------------ --- ------------------------------------------------------\r\n");
  for (unsigned i = 0; i < count; ++i) {
    const _TV_ADAPTER_INFO_EX& rec = gpNvm->g_CrvnNics[i].adapter;
    bool selected = i == nvm::SelectedIndex();
    if (selected && gpNvm->SetCursorColor) gpNvm->SetCursorColor(kColorNormal);
    std::string mac = tavi::GetText(rec, tavi::adapter::kMacText);
    std::string name = tavi::GetText(rec, tavi::adapter::kName);
    Print(kColorPlain, "%01u %04lX %-12s %-3s %s\r\n", i,
                  static_cast<unsigned long>(tavi::Get32(rec, tavi::adapter::kDeviceId)), mac.c_str(),
                  tavi::Get32(rec, tavi::adapter::kIfUp) ? "Yes" : "No", name.c_str());
    if (selected && gpNvm->SetCursorColor) gpNvm->SetCursorColor(kColorNormal);
  }
  return kOk;
}

int CmdQuit(int argc, char** argv) {
  (void)argv;
  if (argc > 1) return ParamError();
  bool remembered18 = false, remembered95 = false;
  if (std::optional<int> rc = QuitCheckFailures(argc, remembered18)) return *rc;

  for (unsigned i = 0; i < nvm::NicCount(); ++i) {
    _NIC_INFO& nic = gpNvm->g_CrvnNics[i];
    if (nic.nvramUpdated && !nic.updateFailed && !nic.noReset && !QuitRestart(nic, argc) &&
        !remembered95) {
      // A typed q already said how to restart by hand when access failed.
      if (nic.diagOpen || argc == 0) PrintRestartFailure(nic);
      if (CommandLineMode()) remembered95 = true;
    }
    if (nic.diagOpen && nvm::UnInitDiag(nvm::HandleOf(nic)) == 0) nic.diagOpen = 0;
  }
  if (remembered18) return kNvramUpdateFailed;
  if (remembered95) return kRebootRequired;
  return kQuitInteractive;
}

int OpenLogFile(int* descriptor, const char* path) {
  // A new file under the name: a link or FIFO there is replaced, never
  // written through, and another name of the old file keeps its content.
  int fd = common::OpenUserFileWrite(path, common::WriteMode::kReplace, 0640, nullptr);
  // The old log is closed first: a log that cannot be opened leaves the
  // session logging nowhere rather than into the previous file.
  CloseLogFile(descriptor);
  if (fd < 0) {
    // The run must not pass for a success without the log it was asked for.
    Print(kColorError, "Failed to create file %s\n", path);
    return kDumpCreateFailed;
  }
  *descriptor = fd;
  return kOk;
}

void CloseLogFile(int* descriptor) {
  if (*descriptor != -1) close(*descriptor);
  *descriptor = -1;
}

int CmdLog(int argc, char** argv) {
  int* descriptor = gpNvm->m_global_vars.g_hLogFile;
  if (descriptor == nullptr) return kBadChipRevision;
  if (argc >= 2) return OpenLogFile(descriptor, argv[1]);
  CloseLogFile(descriptor);
  return kOk;
}

}  // namespace od1
