// The command line and the one-shot run.
#include <strings.h>

#include <vector>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

// A script text holding `words` as one command, each word quoted as a list
// element, so that a word with blanks, [ ], $, ; or braces stays one plain
// word and is never run as script.
std::string QuoteAsList(const std::vector<std::string>& words) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  for (const std::string& w : words) {
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
  }
  std::string text = Tcl_GetString(list);
  Tcl_DecrRefCount(list);
  return text;
}

}  // namespace

// Evaluates the words as one command, each word as it stands.
int EvalWords(Tcl_Interp* interp, const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const std::string& w : words) {
    Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
    Tcl_IncrRefCount(o);
    objv.push_back(o);
  }
  int rc = TCL_ERROR;
  try {
    rc = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  } catch (...) {
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    throw;
  }
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

// version, help and dev need no adapter; the word is compared over the
// length of the command name, in any case.
bool Cod2Helper::IsHostCommand(const std::string& word) const {
  return strncasecmp(word.c_str(), "version", 7) == 0 || strncasecmp(word.c_str(), "help", 4) == 0 ||
         strncasecmp(word.c_str(), "dev", 3) == 0;
}

bool Cod2Helper::FindAdapterFromMAC(const std::string& text, std::uint32_t* handle) {
  std::uint32_t count = 0;
  if (library_.GetNumPhyNicEx(&count) != 0 || count == 0) return false;
  std::vector<std::uint32_t> handles(count);
  if (library_.GetAllPhyNicHandles(handles.data(), count) != 0) return false;
  for (std::uint32_t h : handles) {
    _NIC_INFO nic;
    tavi::Set32(nic.adapter, tavi::adapter::kVersion, TV_ADAPTER_INFO_EX_VERSION);
    if (library_.GetPhyNic(h, &nic.adapter) != 0 || (nic.Flags() & 1) != 0) continue;
    if (EngineFor(&nic) == nullptr) continue;
    if (strcasecmp(nic.MacText().c_str(), text.c_str()) == 0) {
      *handle = nic.Handle();
      return true;
    }
  }
  return false;
}

bool Cod2Helper::GetNicIdxByHandle(std::uint32_t handle, unsigned* index) {
  for (unsigned i = 0; i < NicCount(); ++i) {
    if (nics_[i]->Handle() == handle) {
      *index = i;
      return true;
    }
  }
  return false;
}

int Cod2Helper::ParseCmdLine(int argc, char** argv) {
  mbCmdMode = false;
  mbAll = false;
  mdwFlags = 0;
  int i = 1;
  mdwFlags |= ChkProgMode(argc, argv, &i);
  if (i >= argc) return 0;

  const std::string word = argv[i];
  int command = i;
  bool haveHandle = false;
  std::uint32_t handle = 0;
  auto needCommand = [&] {
    if (i + 1 < argc) return true;
    Output(kError, "No command is specified.\r\n");
    return false;
  };
  if (strcasecmp(word.c_str(), "-all") == 0) {
    mbAll = true;
    if (!needCommand()) return kUsage;
    command = i + 1;
  } else if (IsHostCommand(word)) {
    command = i;
  } else if (FindAdapterFromMAC(word, &handle) || library_.GetHandleByServiceName(word.c_str(), &handle) == 0) {
    haveHandle = true;
    if (!needCommand()) return kUsage;
    command = i + 1;
  } else if (NicCount() != 1) {
    Output(kError, "Invalid Adapter \"%s\" specified\r\n", word.c_str());
    return kAdapterNotFound;
  }

  if (haveHandle) {
    unsigned index = 0;
    if (handle != 0xFFFFFFFF && !GetNicIdxByHandle(handle, &index)) {
      Output(kError, "%s", GetErrorString(kNoNicHandle).c_str());
      return kNoNicHandle;
    }
    muNicIdx = index;
  } else if (!mbAll) {
    if (NicCount() == 1) {
      muNicIdx = 0;
    } else if (!IsHostCommand(argv[command])) {
      Output(kError, "Cannot identify adapter from specified parameter <%s>\r\n", command > 1 ? argv[command - 1] : "");
      return kAdapterNotFound;
    }
  }

  if (!IsValidCommand(argv[command])) {
    Output(kError, "Unknown command \"%s\" was specified.\r\n", argv[command]);
    return kNoCommand;
  }
  msCmdWords.assign(argv + command, argv + argc);
  msCmdStr = QuoteAsList(msCmdWords);
  mbCmdMode = true;
  mdwFlags |= kModeOneShot;
  return 0;
}

int Cod2Helper::DoCmd(Tcl_Interp* interp) {
  mdwRetCode = 0;
  int code = 0;
  const std::string& name = msCmdWords.front();
  const bool upgrade = strncasecmp(name.c_str(), "upgrade", 7) == 0;
  const bool restore = strncasecmp(name.c_str(), "restorenvram", 12) == 0;
  if (mbAll && !upgrade && !restore) {
    Output(kError, "%s", GetErrorString(kAllNotSupported).c_str());
    code = kAllNotSupported;
  } else {
    eFwFileType kind = kUnknown;
    std::string image, save;
    bool mac = false;
    if (upgrade) code = VfyUpgradeCmd(msCmdWords, &kind, &image, &save);
    if (restore) code = VfyRestoreCmd(msCmdWords, &kind, &image, &mac);
    if (code == 0 && mbAll) {
      code = RunForEveryFittingNic(interp, image, kind, upgrade, mac);
    } else if (code == 0) {
      code = ExecCmdForNicAtIndex(interp, muNicIdx);
      if (code != 0) Output(kError, "%s", GetErrorString(code).c_str());
    }
  }
  mdwRetCode = code;
  g_bAppendMACAtEnd = false;
  try {
    Tcl_EvalEx(interp, "q", -1, TCL_EVAL_GLOBAL);
  } catch (const ExceptionClass& e) {
    return e.err();
  }
  return mdwRetCode;
}

// -all: the command for every adapter the file fits, in list order; the
// run's code is the last adapter's.
int Cod2Helper::RunForEveryFittingNic(Tcl_Interp* interp, const std::string& image, eFwFileType kind, bool upgrade,
                                      bool mac) {
  std::vector<unsigned> list;
  try {
    FilterDevices f(interp, image.c_str(), kind);
    if (!f.isValid()) {
      Output(kError, "%s", GetErrorString(f.errorCode()).c_str());
      return f.errorCode();
    }
    if (!f.getDevices(list)) list.clear();
  } catch (const ExceptionClass& e) {
    return e.err();
  }
  if (list.empty()) {
    Output(kError, "%s", GetErrorString(kNicNotSupported).c_str());
    return kNicNotSupported;
  }
  g_bAppendMACAtEnd = upgrade && list.size() > 1;
  if (!upgrade && mac && list.size() > 1) {
    Output(kError, "%s", GetErrorString(kMacOnMultipleNics).c_str());
    return kMacOnMultipleNics;
  }
  int code = 0;
  for (unsigned index : list) {
    mdwRetCode = 0;
    code = ExecCmdForNicAtIndex(interp, index);
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT); out != nullptr) Tcl_Flush(out);
    if (code != 0) {
      Output(kError, "%s", GetErrorString(code).c_str());
      mdwRetCode = code;
    }
  }
  return code;
}

// A selection that fails stops the run with its code, so no command runs
// on an adapter without diagnostic access; a command that fails without a
// code (a name Tcl does not know, such as an engineering command without
// -eng or a name in another case) ends with 17.
int Cod2Helper::ExecCmdForNicAtIndex(Tcl_Interp* interp, unsigned index) {
  try {
    if (!IsHostCommand(msCmdWords.empty() ? std::string() : msCmdWords.front())) {
      if (index >= NicCount()) return kAdapterNotFound;
      if (msCmdWords.empty()) return kUnknownCommand;
      const std::string select = "dev  " + std::to_string(index);
      if (Tcl_EvalEx(interp, select.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        return mdwRetCode != 0 ? mdwRetCode : kDiagFailure;
      }
    }
    if (EvalWords(interp, msCmdWords) != TCL_OK && mdwRetCode == 0) {
      if (mdwFlags & kModeDebug) Output(kError, "!!!!!!!!!!!Fix It: Unknown ErrorCode!!!!!!!!!!!\r\n");
      DebugPrint("%s\r\n", Tcl_GetStringResult(interp));
      mdwRetCode = kUnknownCommand;
    }
    return mdwRetCode;
  } catch (const ExceptionClass& e) {
    return e.err();
  }
}

}  // namespace od2
