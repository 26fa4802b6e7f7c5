/*
 * Turns words typed at the prompt or given on the command line into calls of the handlers in
 * cmd_list. Both paths meet in ExecuteCmd, which finds the row, checks its visibility and runs the
 * handler. HandleInteractiveCmds reads and splits lines, while DoCmdFromParams first works out
 * which adapters are meant, selects each and runs the same words on it. Apart from help, version
 * and log, the handlers call gIFwUpgOd1, so InitResources must have set that pointer. In
 * command-line mode, a bit in g_uFlags, the quit step follows each command; in the shell it waits
 * for the quit command or a closing signal.
 */
#include "odflash/shell/fwupg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmds.h"
#include "odflash/commands/fwupgod1.h"
#include "odflash/shell/console.h"
#include "odflash/shell/host_globals.h"
#include "odflash/shell/main_host.h"
#include "odflash/shell/usage.h"
#include "odflash/shell/wrapper.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

// Module handlers: a fresh service table for every call.
#define OD1_WRAPPER(Name)                                 \
  int Name##_Wrapper(int argc, char** argv) {             \
    return gIFwUpgOd1->Name(od1_nvm_interface(), argc, argv); \
  }
// A new module command takes one line here, which defines its _Wrapper function, and one row in
// cmd_list.
OD1_WRAPPER(CmdDir)
OD1_WRAPPER(CmdUpgfrm)
OD1_WRAPPER(CmdDumpNvram)
OD1_WRAPPER(CmdSeChkSum)
OD1_WRAPPER(CmdRestoreNvram)
OD1_WRAPPER(CmdAsfPrg)
OD1_WRAPPER(CmdErase)
OD1_WRAPPER(CmdSeRead)
OD1_WRAPPER(CmdSeWrite)
OD1_WRAPPER(CmdSeCfg)
OD1_WRAPPER(CmdAsfCfg)
OD1_WRAPPER(CmdSePrg)
OD1_WRAPPER(CmdWol)
OD1_WRAPPER(CmdNvmPrg)
OD1_WRAPPER(CmdNvmCfg)
OD1_WRAPPER(CmdNicReset)
OD1_WRAPPER(CmdOtpChk)
#undef OD1_WRAPPER

bool CommandLineMode() { return (HostFlags() & kFlagCommandLine) != 0; }
bool Closing() { return (HostFlags() & kFlagClosing) != 0; }

// ChkProgMode sets both the engineering and the nseg bit for -nseg, so that option shows every row
// of the table, while -eng alone still hides secfg and asfcfg. A visibility above 2 would hide a
// row under any flags.
bool IsVisible(const CMD_ENTRY& row) {
  unsigned flags = HostFlags();
  return row.visibility == 0 || (row.visibility == 1 && (flags & kFlagEngineering)) ||
         (row.visibility == 2 && (flags & kFlagNseg));
}

// The search stops at the null name, so cmd_list must keep its last row. Hidden rows are returned
// too; ExecuteCmd rejects them.
const CMD_ENTRY* FindCommand(const char* name) {
  for (const CMD_ENTRY* row = cmd_list; row->name != nullptr; ++row)
    if (std::strcmp(row->name, name) == 0) return row;
  return nullptr;
}

}  // namespace

// Results must be folded in the order of the adapters, and a success must not be folded at all:
// FoldResult(95, 0) gives 0, which would lose the reboot request. The codes 95, 35, 4 fold to 95,
// then 35, then 35 again.
int FoldResult(int run, int result) {
  if (run == kNvramUpdateFailed) return run;
  if (result == kNvramUpdateFailed) return result;
  if (run == kOk || run == kRebootRequired) return result;
  return run;
}

// The row order is the order of the help listing. The usage number is an id, not a position:
// otpchk has 22 at index 21. The null name in the last row ends both loops over the table, and
// that row's other fields are not used.
const CMD_ENTRY cmd_list[] = {
    {"help", 0, CmdHelp_Wrapper, "list of available commands", 0},
    {"q", 1, CmdQuit_Wrapper, "exit the program", 0},
    {"dev", 2, CmdDev_Wrapper, "select an adapter or List available adapters", 0},
    {"log", 3, CmdLog_Wrapper, "log all command input and output to a file", 0},
    {"dir", 4, CmdDir_Wrapper, "display file directory in NVRAM", 0},
    {"crc", 5, CmdSeChkSum_Wrapper, "check/update NVRAM checksum", 0},
    {"upgrade", 6, CmdUpgfrm_Wrapper,
     "upgrade PXE, Boot Code, ASF, IPMI, iSCSI Boot, or UMP from a File", 0},
    {"dumpnvram", 7, CmdDumpNvram_Wrapper, "save entire NVRAM content to a file", 0},
    {"restorenvram", 8, CmdRestoreNvram_Wrapper, "restore entire NVRAM content from a file", 0},
    {"seprg", 9, CmdSePrg_Wrapper, "Program NVRAM (deprecated)", 0},
    {"asfprg", 10, CmdAsfPrg_Wrapper, "Program asf firmware into NVRAM", 0},
    {"secfg", 11, CmdSeCfg_Wrapper, "Configure NVRAM (deprecated)", 2},
    {"asfcfg", 12, CmdAsfCfg_Wrapper, "Configure ASF in NVRAM", 2},
    {"erase", 13, CmdErase_Wrapper, "erase file from directory in NVRAM", 1},
    {"show", 14, CmdSeRead_Wrapper, "read NVRAM", 1},
    {"write", 15, CmdSeWrite_Wrapper, "write NVRAM", 1},
    {"version", 16, CmdVersion_Wrapper, "display version of this program", 0},
    {"-w", 17, CmdWol_Wrapper, "Enable/Disable WOL", 0},
    {"prg", 18, CmdNvmPrg_Wrapper, "Program NVRAM", 0},
    {"cfg", 19, CmdNvmCfg_Wrapper, "Configure NVRAM", 0},
    {"reset", 20, CmdNicReset_Wrapper, "Restart driver of the NIC", 0},
    {"otpchk", 22, CmdOtpChk_Wrapper, "Check OTP content against a file", 0},
    {nullptr, 23, nullptr, nullptr, 0},
};

int CmdDev_Wrapper(int argc, char** argv) { return gIFwUpgOd1->CmdDev(od1_nvm_interface(), argc, argv); }
int CmdQuit_Wrapper(int argc, char** argv) { return gIFwUpgOd1->CmdQuit(od1_nvm_interface(), argc, argv); }

// Takes no notice of its arguments, which lets PrintUsage call it with none. Hidden rows are left
// out, so the list matches what ExecuteCmd accepts under the current flags.
int CmdHelp_Wrapper(int, char**) {
  Output(kColorNote6,
         "\r\nFollowing is the list of available commands.\r\nFor detail information of each "
         "command, please type 'command ?'\r\n");
  Output(kColorNote2, "All commands are case sensitive.\r\n\r\n");
  for (const CMD_ENTRY* row = cmd_list; row->name != nullptr; ++row) {
    if (!IsVisible(*row)) continue;
    Output(kColorNormal, "%-12s: ", row->name);
    Output(kColorNormal, "%s\r\n", row->description);
  }
  return kOk;
}

// argc includes the command word, so a value above 1 means an extra word. Returning kUsage makes
// ExecuteCmd print the usage text below the error.
int CmdVersion_Wrapper(int argc, char**) {
  if (argc > 1) {
    Output(kColorError, "Command parameter Error!\r\n");
    return kUsage;
  }
  PrintBanner();
  return kOk;
}

// With a file name the log is opened; without one the current log is closed. Words after the name
// are ignored.
int CmdLog_Wrapper(int argc, char** argv) {
  if (argc >= 2) {
    // OpenLogFile prints through the table when it fails; give it one.
    _OD1_NVM_INTERFACE_ table = od1_nvm_interface();
    SObject scope(&table);
    return OpenLogFile(&g_hLogFile, argv[1]);
  }
  CloseLogFile(&g_hLogFile);
  return kOk;
}

// Id 0 belongs to help, whose usage is the command list itself. An id without a text prints
// nothing.
void PrintUsage(unsigned id) {
  if (id == 0) {
    CmdHelp_Wrapper(0, nullptr);
    return;
  }
  if (const char* text = UsageText(id)) Output(kColorNormal, "%s", text);
}

// Runs one command and returns its code, which the quit step may replace in command-line mode. A
// hidden command is answered exactly like an unknown one, and so is a count of 0.
int ExecuteCmd(int count, char** words) {
  const CMD_ENTRY* row = count > 0 ? FindCommand(words[0]) : nullptr;
  if (row == nullptr || !IsVisible(*row)) {
    Output(kColorError, "Unknown command!\r\n");
    if (CommandLineMode()) {
      // InitResources or DoCmdFromParams has already selected an adapter, so the quit step runs
      // even though no command did.
      CmdQuit_Wrapper(0, nullptr);
    } else {
      Output(kColorNote3, "Use 'help' for command information!\r\n");
      Output(kColorNote3, "All commands are case sensitive.\r\n");
    }
    return kUnknownCommand;
  }
  int result;
  // The question mark is caught before the handler is called, so "erase ?" prints the usage and
  // erases nothing.
  if (count >= 2 && std::strcmp(words[1], "?") == 0) {
    PrintUsage(row->usage);
    result = kOk;
  } else {
    result = row->handler(count, words);
    if (result == kUsage) PrintUsage(row->usage);
  }
  if (CommandLineMode()) {
    // A failed update reported by the quit step outranks everything, but a reboot request replaces
    // just a success. A handler result of 0 with a quit result of 95 gives 95; 35 with 95 stays
    // 35; 35 with 18 gives 18.
    int quit = CmdQuit_Wrapper(0, nullptr);
    if (quit == kNvramUpdateFailed) result = quit;
    else if (quit == kRebootRequired && result == kOk) result = quit;
  }
  return result;
}

// Works in place: the words point into `line`, which gets terminators written into it and must
// outlive them. An odd number of quotes fails before anything is changed, with the count at 0. A
// quote opens a group only at the start of a word. Text beyond `max` words is dropped silently,
// and the caller adds its own null entry after the last word.
bool SplitCommandLine(char* line, char** words, int max, int* count) {
  int quotes = 0;
  for (const char* p = line; *p; ++p) quotes += *p == '"';
  *count = 0;
  if (quotes % 2 != 0) return false;

  auto isSep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  char* p = line;
  while (*p && *count < max) {
    while (*p && isSep(*p)) ++p;
    if (!*p) break;
    // The group is first read up to the next separator. "a.txt" has its closing quote inside that
    // piece, while "my image.bin" has it further on and takes the longer path below.
    if (*p == '"') {
      char* start = ++p;
      char* end = start;
      while (*end && !isSep(*end)) ++end;
      char* inPiece = static_cast<char*>(std::memchr(start, '"', static_cast<std::size_t>(end - start)));
      if (inPiece != nullptr) {
        // The closing quote is inside this piece: drop the piece's last character.
        char* next = *end ? end + 1 : end;
        // For an empty pair of quotes the piece is the closing quote alone, so the result is an
        // empty word that still counts.
        if (end > start) end[-1] = '\0';
        *end = '\0';
        words[(*count)++] = start;
        p = next;
        continue;
      }
      // The group holds separators: it runs to the next quote, and the
      // separator that ended the first piece becomes one blank.
      if (*end) *end = ' ';
      // The search can start at the separator, because the first piece was just found to hold no
      // quote.
      char* close = std::strchr(end, '"');
      words[(*count)++] = start;
      if (close == nullptr) break;  // cannot happen: the quotes are paired
      *close = '\0';
      p = close + 1;
      continue;
    }
    char* start = p;
    while (*p && !isSep(*p)) ++p;
    // A word that ends the line already has the line's own terminator, and p must not move past
    // it.
    if (*p) *p++ = '\0';
    words[(*count)++] = start;
  }
  return true;
}

// Reads and runs lines until a quit result, a closing signal or the end of input. A line that is
// too long or badly quoted costs a message and a new prompt, not the session.
int HandleInteractiveCmds() {
  constexpr int kLineBuffer = 1024;  // at most 1023 characters
  constexpr int kMaxWords = 511;     // one slot stays free for a terminator
  std::vector<char*> words(kMaxWords + 1, nullptr);
  char line[kLineBuffer];
  for (;;) {
    Output(kColorPlain, "%u>", g_uCurSel);
    bool newline = false;
    LineStatus status = ReadLine(line, kLineBuffer, &newline);
    // A closing signal during the read leaves at most a partial line: it is
    // never run.
    // A closing signal runs the quit step (a failed update is not hidden
    // behind the result). End of input without one is a script that ended
    // badly: no quit step, so nothing is restarted, and the result says so.
    if (Closing()) {
      int quit = CmdQuit_Wrapper(0, nullptr);
      return quit == kNvramUpdateFailed ? quit : kOk;
    }
    if (status == LineStatus::kEnd) {
      Output(kColorError, "Unknown input problem!\r\nQuit...\r\n");
      return kUsage;
    }
    // The log gets the line before SplitCommandLine writes terminators into it.
    LogToFile(line);
    if (newline) LogToFile("\n");
    if (status == LineStatus::kTooLong) {
      Output(kColorError, "Input line is too long!\r\n");
      continue;
    }
    int count = 0;
    if (!SplitCommandLine(line, words.data(), kMaxWords, &count)) {
      Output(kColorError, "Double quote is not in pair\n");
      continue;
    }
    if (count == 0) continue;
    // The count is at most 511, so this index stays within the 512 entries.
    words[count] = nullptr;
    int result = ExecuteCmd(count, words.data());
    if (result == kQuitInteractive) return result;
    // Catches a signal that came while the command ran, before another prompt is shown. The
    // command's own code is kept unless the quit step reports a failed update.
    if (Closing()) {
      int quit = CmdQuit_Wrapper(0, nullptr);
      return quit == kNvramUpdateFailed ? quit : result;
    }
  }
}

namespace {

// ParseAllCommand: the words do not form a command for -all.
constexpr int kImproperUsage = -1;

// What the adapter filter needs to know about an -all command. The path stays empty for dir; `mac`
// marks the "config mac" form of restorenvram, which is refused for more than one adapter.
struct AllPlan {
  std::string path;
  unsigned kind = kUnknown;
  bool mac = false;
};

// Parses the words of an -all command. Returns 0, or the code to return.
int ParseAllCommand(int count, char** w, AllPlan& plan) {
  // The words are only read here. DoCmdFromParams later passes the same words to the handler,
  // options included.
  std::string cmd = w[0];
  if (cmd != "upgrade" && cmd != "restorenvram" && cmd != "dir") {
    Output(kColorError, "'-all' option is notsupported in this context!\r\n");
    return kAllNotSupported;
  }
  int i = 1;
  if (cmd == "restorenvram" && count >= 2) {
    plan.path = w[i++];
    plan.kind = kDump;
    // The optional words have a fixed order: idmatch, config, then mac, which is accepted only
    // after config. "restorenvram f mac" therefore ends in the error for an unexpected word.
    if (i < count && std::strcmp(w[i], "idmatch") == 0) g_bIdMatchFlag = true, ++i;
    if (i < count && std::strcmp(w[i], "config") == 0) {
      ++i;
      if (i < count && std::strcmp(w[i], "mac") == 0) plan.mac = true, ++i;
    }
    if (i < count) {
      Output(kColorError, "Unexpected/Unknown parameter: %s!\r\n", w[i]);
      return kUsage;
    }
    return kOk;
  }
  if (cmd == "upgrade" && count >= 3) {
    // -noreset has to come before -F. A count of 3 does not prove that a path is present: "upgrade
    // -noreset -bc" moves i to 3 and ends as improper usage.
    if (i < count && std::strcmp(w[i], "-noreset") == 0) g_bNoResetFlag = true, ++i;
    if (i < count && std::strcmp(w[i], "-F") == 0) g_bForceFlag = true, ++i;
    if (i >= count) return kImproperUsage;
    // Several option words share one kind, so the filter sees no difference between -asf and
    // -ipmi, or among the three -ib forms.
    struct { const char* word; unsigned kind; } static const kTypes[] = {
        {"-bc", kBootCode}, {"-nbx", kNBX}, {"-asf", kASF}, {"-ipmi", kASF}, {"-mgmt", kMGMT},
        {"-ump", kUMP}, {"-ib", kISCSI}, {"-ib_ipv6", kISCSI}, {"-ib_ipv4n6", kISCSI}};
    plan.kind = kUnknown;
    for (const auto& t : kTypes)
      if (std::strcmp(w[i], t.word) == 0) plan.kind = t.kind;
    if (plan.kind == kUnknown) {
      Output(kColorError, "Invalid firmware type.\r\n");
      return kUsage;
    }
    ++i;
    // -c and -p are stepped over just to find the path. Words after the path are not checked here.
    if (i < count && std::strcmp(w[i], "-c") == 0) ++i;
    if (i < count && std::strcmp(w[i], "-p") == 0) ++i;
    // The words may end before the image path.
    if (i >= count) return kImproperUsage;
    plan.path = w[i];
    return kOk;
  }
  if (cmd == "dir" && count == 3) {
    plan.kind = kCrvn;
    return kOk;
  }
  return kImproperUsage;
}

// Resolves the adapter word. Returns 0 with the handle and whether the word
// was consumed, or 7.
int ResolveAdapterWord(const char* word, unsigned& handle, bool& consumed) {
  // Tries the MAC text, then the service name, then falls back to a sole adapter. With one adapter
  // present, "odflash dir" matches neither name, takes row 0 and leaves "dir" unconsumed, so that
  // it becomes the command.
  consumed = true;
  if (GetNicByMAC(word, &handle)) return kOk;
  std::uint32_t h = 0;
  if (TaviGetHandleByServiceName(word, &h) == 0) {
    handle = h;
    return kOk;
  }
  consumed = false;
  if (g_nCrvnNics == 1) {
    handle = tavi::Get32(g_CrvnNics[0].adapter, tavi::adapter::kHandle);
    return kOk;
  }
  Output(kColorError, "Can not identify adapter from specified parameter <%s>\r\n", word);
  return kAdapterNotFound;
}

// These commands may stand where the adapter word is expected, so they must not be looked up as
// adapter names.
bool SkipsAdapterWord(const char* word) {
  return std::strcmp(word, "help") == 0 || std::strcmp(word, "version") == 0 ||
         std::strcmp(word, "dev") == 0;
}

}  // namespace

// Expects the words from `first` on to be an optional adapter word and a command, or just a
// command under -all. Builds the list of table rows to work on, then runs the command on each.
int DoCmdFromParams(int argc, char** argv, unsigned first) {
  g_uFlags |= kFlagCommandLine;
  int next = static_cast<int>(first);
  bool all = (HostFlags() & kFlagAll) != 0;
  unsigned handle = 0;
  const char* adapterWord = nullptr;
  if (!all && next < argc && !SkipsAdapterWord(argv[next])) {
    bool consumed = false;
    if (int rc = ResolveAdapterWord(argv[next], handle, consumed); rc != kOk) return rc;
    adapterWord = argv[next];
    if (consumed) ++next;
  }
  if (next >= argc) {
    Output(kColorError, "Not enough parameters\r\n");
    return kUsage;
  }
  int count = argc - next;
  char** words = argv + next;
  // ParseAllCommand can set these flags but does not clear them, so they need a known start.
  g_bForceFlag = false;
  g_bIdMatchFlag = false;

  std::vector<unsigned> list;
  if (all) {
    AllPlan plan;
    int rc = ParseAllCommand(count, words, plan);
    if (rc == kImproperUsage) {
      Output(kColorError, "Improper command usage or not enough parameters\r\n");
      return kUsage;
    }
    if (rc != kOk) return rc;
    // A writable, terminated copy for the filter call. An empty path, as dir leaves it, is passed
    // as null instead.
    std::vector<char> path(plan.path.begin(), plan.path.end());
    path.push_back('\0');
    bool ok = gIFwUpgOd1->FilterDev_getDevices(od1_nvm_interface(), plan.path.empty() ? nullptr : path.data(),
                                               plan.kind, list);
    // The value set by the parse serves the filter call alone; -F itself is still among the words
    // the handler receives.
    g_bForceFlag = false;
    if (!ok || list.empty()) {
      Output(kColorError, "No supported NIC found for this operation!.\r\n");
      return kNicNotSupported;
    }
    // Has to be set before the first command runs, and each later way out of this function clears
    // it.
    g_bAppendMACAtEnd = list.size() > 1;
    if (list.size() > 1 && plan.mac) {
      Output(kColorError, "Cannot override MAC on multiple NICs!.\r\n");
      g_bAppendMACAtEnd = false;
      return kMacOnMultipleNics;
    }
  } else if (SkipsAdapterWord(words[0])) {
    // Also reached with an adapter word in front, as in "<mac> version": that word was consumed,
    // but its adapter is not selected.
    int rc = ExecuteCmd(count, words);
    if (rc != 0) Output(kColorError, "Command %s failed with return code = %u\r\n", words[0], rc);
    return rc;
  } else {
    unsigned index = 0;
    // A handle found by service name comes from the library, so it may belong to an adapter
    // without a row in the table.
    if (!GetNicIdxByHandle(handle, &index)) {
      Output(kColorError, "Can not find adapter from %s\r\n", adapterWord ? adapterWord : "");
      return kAdapterNotFound;
    }
    list.push_back(index);
  }

  int run = kOk, last = kOk;
  for (unsigned index : list) {
    // A failed selection ends the whole run at once, whereas a failed command lets the loop go on
    // to the next adapter.
    if (int rc = gIFwUpgOd1->util_SetSelectedNic(od1_nvm_interface(), index); rc != 0) {
      Output(kColorError,
             "Initialize diagnostics failed!\r\nPlease make sure no other applications are "
             "excersizing the same NIC \r\n");
      g_bAppendMACAtEnd = false;
      return rc;
    }
    Output(kColorPlain, "Select NIC %s...\r\n",
           tavi::GetText(g_CrvnNics[index].adapter, tavi::adapter::kName).c_str());
    last = ExecuteCmd(count, words);
    if (list.size() > 1 && last != kOk) {
      Output(kColorError, "Command %s failed on device index %d with return code = %u\r\n", words[0],
             static_cast<int>(index), last);
      run = FoldResult(run, last);
    }
  }
  g_bAppendMACAtEnd = false;
  // With one adapter nothing is folded and its code is returned unchanged. With several, a run
  // still at kOk means that the last one succeeded too.
  return run != kOk ? run : last;
}

}  // namespace od1
