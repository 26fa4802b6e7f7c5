/*
 * Takes the program from start to exit code: OdflashMain checks the library version, opens the
 * library, builds the adapter table, then runs one command or the shell and releases everything.
 * The globals defined here are shared with the shell code. A signal only sets the closing bit in
 * g_uFlags and prints a notice; the main path polls that bit and does the real shutdown. The
 * adapter lookups work on the table, so they find nothing before InitResources has filled it.
 */
#include "odflash/shell/main_host.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/values.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/commands/cmds.h"
#include "odflash/shell/console.h"
#include "odflash/shell/fwupg.h"
#include "odflash/commands/fwupgod1.h"
#include "odflash/shell/host_globals.h"
#include "odflash/shell/wrapper.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {

// ReleaseResources also runs after a failed start, so the null table and the log value -1 must
// hold before anything is opened.
_NIC_INFO* g_CrvnNics = nullptr;
unsigned g_nCrvnNics = 0;
unsigned g_uCurSel = 0;
unsigned g_uFlags = 0;
int g_hLogFile = -1;
int g_MemRef = 0;
int gReturnCode = 0;
bool g_bAppendMACAtEnd = false;
IFwUpgOd1* gIFwUpgOd1 = nullptr;

namespace {

constexpr const char* kProgramName = "Corvane Network Controller Firmware Upgrade Utility for Linux";
constexpr const char* kProgramVersion = "v2.0.27";
constexpr unsigned kMinMajor = 6, kMinMinor = 3, kMinBuild = 41;
constexpr std::uint32_t kFirstFamily = 2;

std::uint32_t Field(const _TV_ADAPTER_INFO_EX& r, std::size_t off) { return tavi::Get32(r, off); }

// A row the command-line path may name: first family and not an excluded part.
bool IsNamedRow(const _NIC_INFO& row) {
  return Field(row.adapter, tavi::adapter::kFamily) == kFirstFamily && !IsQ12(&row.adapter);
}

// Uses write() because stdio calls are not allowed in a signal handler. A failed write is ignored,
// as the handler could do nothing about it.
void WriteSignalSafe(int fd, const char* text) {
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = HandlerRoutine;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read at a prompt ends at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGABRT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Closes diagnostic access that is still open (a run that ended before any
// quit step), so that no adapter is left held.
void CloseOpenDiagnostics() {
  for (unsigned i = 0; g_CrvnNics != nullptr && i < g_nCrvnNics; ++i) {
    _NIC_INFO& row = g_CrvnNics[i];
    // The mark is cleared only when the library reports success.
    if (row.diagOpen && TaviUnInitDiag(Field(row.adapter, tavi::adapter::kHandle)) == 0) row.diagOpen = 0;
  }
}

}  // namespace

// Compares major, then minor, then build, so a lower field counts only when the higher ones are
// equal: 6.4.0 passes although its build is below 41, and 6.3.40 does not.
bool IsLibraryVersionAccepted(unsigned major, unsigned minor, unsigned build) {
  return major > kMinMajor || (major == kMinMajor && minor > kMinMinor) ||
         (major == kMinMajor && minor == kMinMinor && build >= kMinBuild);
}

void PrintBanner() { Output(kColorPlain, "%s %s\r\n", kProgramName, kProgramVersion); }

// Runs in signal context, so it is limited to volatile accesses and write(). It returns normally,
// and the interrupted code finds the closing bit at its next check.
void HandlerRoutine(int) {
  volatile unsigned* flags = &g_uFlags;
  *flags = *flags | kFlagClosing;
  *static_cast<volatile int*>(&gReturnCode) = kClosing;
  WriteSignalSafe(STDOUT_FILENO, "\r\nClosing...\r\n");
  int log = *static_cast<volatile int*>(&g_hLogFile);
  if (log != -1) WriteSignalSafe(log, "\r\nClosing...\r\n");
}

// All three must match: the vendor, the family and a device id from the list. A listed device id
// under another vendor is not enough.
bool IsQ12(const _TV_ADAPTER_INFO_EX* record) {
  const auto& ids = common::values::device::kQ12;
  std::uint32_t device = Field(*record, tavi::adapter::kDeviceId);
  return Field(*record, tavi::adapter::kVendorId) == common::values::kMakerVendorId &&
         Field(*record, tavi::adapter::kFamily) == kFirstFamily &&
         std::find(ids.begin(), ids.end(), device) != ids.end();
}

// Compares the whole text without regard to case, so the separators must be those of the table's
// MAC text. The handle is left untouched when no row matches.
bool GetNicByMAC(const char* text, unsigned* handle) {
  for (unsigned i = 0; i < g_nCrvnNics; ++i) {
    const _NIC_INFO& row = g_CrvnNics[i];
    if (IsNamedRow(row) &&
        strcasecmp(tavi::GetText(row.adapter, tavi::adapter::kMacText).c_str(), text) == 0) {
      *handle = Field(row.adapter, tavi::adapter::kHandle);
      return true;
    }
  }
  return false;
}

// On failure the index holds the largest unsigned value, which must not be used as a row number.
bool GetNicIdxByHandle(unsigned handle, unsigned* index) {
  *index = static_cast<unsigned>(-1);
  for (unsigned i = 0; i < g_nCrvnNics; ++i) {
    const _NIC_INFO& row = g_CrvnNics[i];
    if (IsNamedRow(row) && Field(row.adapter, tavi::adapter::kHandle) == handle) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Accepts - or / before an exact, case-sensitive name and stops at the first word that fits none.
// The command -w is no mode, so it ends the scan and stays available as a command.
unsigned ChkProgMode(int argc, char** argv, unsigned* next) {
  struct { const char* name; unsigned bits; } static const kModes[] = {
      {"debug", kFlagDebug}, {"eng", kFlagEngineering}, {"nseg", kFlagEngineering | kFlagNseg},
      {"all", kFlagAll}};
  unsigned flags = 0;
  int i = 1;
  for (; i < argc; ++i) {
    const char* w = argv[i];
    if (w[0] != '-' && w[0] != '/') break;
    unsigned bits = 0;
    for (const auto& m : kModes)
      if (std::strcmp(w + 1, m.name) == 0) bits = m.bits;
    if (bits == 0) break;
    flags |= bits;
  }
  *next = static_cast<unsigned>(i);
  return flags;
}

// Rows are allocated for all n reported adapters, but the kept ones are packed at the front, so
// only the first *count rows are valid. An adapter that fails a query or a filter is skipped
// without ending the scan. The caller owns the table and has to free it even when no row was kept.
int BuildNICList(_NIC_INFO** table, unsigned* count) {
  *table = nullptr;
  *count = 0;
  std::uint32_t n = 0;
  if (TaviGetNumPhyNicEx(&n) != 0 || n == 0) return 0;
  std::vector<std::uint32_t> handles(n);
  if (TaviGetAllPhyNicHandles(handles.data(), n) != 0) return 0;
  auto* rows = static_cast<_NIC_INFO*>(std::calloc(n, sizeof(_NIC_INFO)));
  if (rows == nullptr) return 0;
  *table = rows;

  unsigned kept = 0;
  for (std::uint32_t handle : handles) {
    _TV_ADAPTER_INFO_EX adapter{};
    // The record goes to the library zeroed except for its version field, which must be set before
    // the call.
    tavi::Set32(adapter, tavi::adapter::kVersion, TV_ADAPTER_INFO_EX_VERSION);
    if (TaviGetPhyNic(handle, &adapter) != 0) continue;
    if ((Field(adapter, tavi::adapter::kFlags) & 1) != 0 ||
        Field(adapter, tavi::adapter::kFamily) != kFirstFamily || IsQ12(&adapter) ||
        !FilterDevices::isDeviceSupported(adapter))
      continue;
    _TV_CRVN_NIC_INFO_EX crvn{};
    tavi::Set32(crvn, tavi::crvn::kVersion, TV_CRVN_NIC_INFO_EX_VERSION);
    if (TaviGetCRVNNicInfoEx(handle, &crvn) != 0) continue;
    rows[kept].crvn = crvn;
    rows[kept].adapter = adapter;
    ++kept;
  }
  *count = kept;
  return kept != 0;
}

// The order matters: the table needs the open library, and selecting row 0 needs a table with at
// least one row, which a nonzero BuildNICList result ensures. A failure cleans up nothing here;
// OdflashMain calls ReleaseResources in either case.
int InitResources() {
  Output(kColorPlain, "Initializing...\n\n");
  if (TaviInitializeEx(0) != 0) {
    Output(kColorError, "Initialization failed!\r\n");
    return kInitFailed;
  }
  if (!BuildNICList(&g_CrvnNics, &g_nCrvnNics)) {
    Output(kColorError, "No Corvane network adapter found!\r\n");
    return kAdapterNotFound;
  }
  gIFwUpgOd1 = get_FwUpgOd1();
  if (gIFwUpgOd1 == nullptr) return kInitFailed;
  if (gIFwUpgOd1->util_SetSelectedNic(od1_nvm_interface(), 0) != 0) {
    Output(kColorError, "Failed to set selected adapter!\r\n");
    return kInitFailed;
  }
  return kOk;
}

// Diagnostic access is closed first, because that needs both the table and the open library.
// Clearing the pointer and the count keeps later lookups off the freed rows.
void ReleaseResources() {
  CloseOpenDiagnostics();
  if (g_CrvnNics != nullptr) {
    std::free(g_CrvnNics);
    g_CrvnNics = nullptr;
    g_nCrvnNics = 0;
  }
  CloseLogFile(&g_hLogFile);
  // Zero is the answer on which the library is closed, so a failed TaviInitializeEx need not be
  // tracked separately.
  if (TaviIsInitialized() == 0) {
    Output(kColorPlain, "\n\nUnInitializing...\n");
    TaviUninitialize();
  }
}

int OdflashMain(int argc, char** argv) {
  std::uint32_t major = 0, minor = 0, build = 0;
  // The numbers start at 0, so a call that fills in nothing leads to a refusal. This return needs
  // no release step, since nothing has been opened yet.
  TaviGetVersion(&major, &minor, &build);
  if (!IsLibraryVersionAccepted(major, minor, build)) {
    Output(kColorError, "Unsupported TAVI version %u.%u.%u.\r\nExpect TAVI version %u.%u.%u or later.\r\n",
           major, minor, build, kMinMajor, kMinMinor, kMinBuild);
    return kLibraryTooOld;
  }
  SetCursorColor(kColorNormal);
  PrintBanner();
  int code = InitResources();
  if (code == kOk) {
    unsigned next = 0;
    g_uFlags |= ChkProgMode(argc, argv, &next);
    InstallSignalHandlers();
    // A signal that arrives right after the handlers are installed skips the command, and the code
    // stays kOk.
    if ((HostFlags() & kFlagClosing) == 0) {
      if (static_cast<int>(next) < argc) {
        code = DoCmdFromParams(argc, argv, next);
      } else {
        // Runs dev without arguments before the first prompt. The word is a local array because
        // handlers take writable strings.
        char dev[] = "dev";
        char* words[] = {dev, nullptr};
        CmdDev_Wrapper(1, words);
        code = HandleInteractiveCmds();
      }
    }
  }
  ReleaseResources();
  Output(kColorPlain, "Program Exit Code: (%d)\n", code);
  return code;
}

}  // namespace od1
