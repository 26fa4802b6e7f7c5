// upgrade: one firmware image from a file into the selected adapter,
// checked by the image validator, the NVRAM saved first when asked, then
// the internal commands _dump and _upgrade evaluated as lists of words.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/filter_devices.h"
#include "odflash2/shell/usage.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

struct KindWord {
  const char* word;
  eFwFileType kind;
};
// Three words share kISCSI, so the kind alone cannot tell which was typed; the command keeps the
// user's own word to pass to _upgrade.
constexpr KindWord kKindWords[] = {
    {"-bc", kBootCode}, {"-nbx", kNBX},    {"-ipmi", kIPMI},        {"-ump", kUMP},
    {"-ncsi", kNCSI},   {"-ib", kISCSI},   {"-ib_ipv6", kISCSI},    {"-ib_ipv4n6", kISCSI},
    {"-m_pn", kMPN},    {"-l2t", kL2T},
};

bool Is(const std::string& w, const char* option) { return strcasecmp(w.c_str(), option) == 0; }

// The result points into the constant table and needs no freeing; it is null for a word that names
// no kind.
const KindWord* KindOf(const std::string& w) {
  for (const KindWord& k : kKindWords) {
    if (Is(w, k.word)) return &k;
  }
  return nullptr;
}



// The validator's check of the image against the selected adapter; an
// iSCSI image without a configuration program for it drops the -p request.
int CheckImage(Tcl_Interp* interp, const std::string& file, eFwFileType kind, bool* prg) {
  FilterDevices f(interp, file.c_str(), kind);
  if (!f.isValid()) return f.errorCode() != 0 ? f.errorCode() : kBadFileFormat;
  const unsigned index = gpToolHlp->CurSel();
  // three marks the kinds whose refusal is always reported as kNotApplicable. For the others the
  // validator's own code is returned, with kNotApplicable standing in when that code is 0.
  bool fits = false, three = false;
  switch (kind) {
    case kBootCode: fits = f.isBootCodeValidForDevice(index), three = true; break;
    case kNBX: fits = f.isNBXValidForDevice(index), three = true; break;
    case kIPMI:
    case kUMP: fits = f.isFirmwareUpgradeAllowed(index), three = true; break;
    case kNCSI: fits = f.isNCSIValidForDevice(index); break;
    case kISCSI:
      fits = f.isISCSIValidForDevice(index);
      if (fits && !f.hasIscsiCprgForCurrentDevice()) *prg = false;
      break;
    case kL2T: fits = f.isL2TValidForDevice(index); break;
    case kMPN: fits = f.isMPNValidForDevice(index); break;
    default: break;
  }
  if (fits) return 0;
  return three || f.errorCode() == 0 ? kNotApplicable : f.errorCode();
}

}  // namespace

// Words are checked first, then the image file's presence, the general checks and the image
// itself; only then is the NVRAM saved and the upgrade evaluated. Keep that order, so that a bad
// command or image is refused before anything is written.
int FWUPG_Upgrade_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) {
    AnswerUsage(kUsageUpgrade, cd, interp, objc, objv);
    return CodeError(kUsage);
  }
  if (AnswerUsage(kUsageUpgrade, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 3) return CodeError(kUsage);
  Cod2Helper& h = *gpToolHlp;
  _NIC_INFO* nic = h.GetNicInfo(h.CurSel());
  if (nic == nullptr) return CodeError(kAdapterNotFound);
  // no_reset lives in the adapter's record and lasts beyond one command, so a -noreset from an
  // earlier run is undone here.
  nic->no_reset = 0;
  std::vector<std::string> args;
  for (int i = 1; i < objc; ++i) args.emplace_back(Tcl_GetString(objv[i]));
  std::vector<std::string> upgrade = {"_upgrade"};
  bool prg = false, cfgFlag = false;
  // Options may stand anywhere among the words. -F is forwarded at once, which places it ahead of
  // the kind word added later.
  for (const std::string& w : args) {
    if (Is(w, "-asf")) return CodeError(kUsage);
    if (Is(w, "-F")) upgrade.push_back("-F");
    if (Is(w, "-noreset")) {
      if ((Cod2Helper::mdwFlags & kModeOneShot) == 0) {
        h.Output(kError, "The %s option is invalid in Interactive Mode\r\n", w.c_str());
        return CodeError(kUsage);
      }
      nic->no_reset = 1;
    }
    if (Is(w, "-c")) cfgFlag = true;
    if (Is(w, "-p")) prg = true;
  }
  const KindWord* kind = nullptr;
  std::string kindWord;
  for (const std::string& w : args) {
    const KindWord* k = KindOf(w);
    if (k == nullptr) continue;
    // Exactly one kind word is allowed; a second is refused even if it repeats the first.
    if (kind != nullptr) return CodeError(kUsage);
    kind = k;
    kindWord = w;
  }
  if (kind == nullptr) return CodeError(kUsage);
  const bool tenGig = IsTenGig(nic);
  // The L2T image and the optical-module list (text or records) are for
  // 10-gigabit adapters only.
  const bool tenGigOnly = kind->kind == kL2T || kind->kind == kMPN;
  if (((kind->kind == kIPMI || kind->kind == kUMP) && tenGig) || (tenGigOnly && !tenGig)) {
    return CodeError(kNotSupported);
  }
  if ((cfgFlag || prg) && kind->kind != kISCSI) return CodeError(kUsage);
  std::vector<std::string> files;
  // Whatever is neither a kind nor a known option counts as a file name, by position: the image
  // first, then the save file. A misspelt option is therefore taken for a file name.
  for (const std::string& w : args) {
    const bool option = KindOf(w) != nullptr || Is(w, "-F") || Is(w, "-noreset") || Is(w, "-c") || Is(w, "-p");
    if (!option) files.push_back(w);
  }
  if (files.empty()) return CodeError(kUsage);
  struct stat st;
  if (::stat(files[0].c_str(), &st) != 0) return CodeError(kFileMissing);
  if (GeneralChecks() != 0) return TCL_ERROR;
  // A 10-gigabit module list is a text file: the manager reads and checks it.
  const bool textFile = tenGig && kind->kind == kMPN;
  // CheckImage may clear prg, so the words that depend on -p must be built after this call.
  if (const int code = textFile ? 0 : CheckImage(interp, files[0], kind->kind, &prg); code != 0) return CodeError(code);
  // The save file is touched only once the image is known to be good.
  std::string save = files.size() > 1 ? files[1] : "";
  if (!save.empty()) {
    // The suffix is added before the name is freed, so that the name freed is the one _dump
    // receives: save.bin becomes save.bin, a dot and the MAC text.
    if (g_bAppendMACAtEnd) save.append(".").append(nic->MacText());
    if (!FreeFileName(save)) return CodeError(kDumpRemoveFailed);
  }
  upgrade.push_back(kindWord);
  std::vector<std::string> second;
  if (kind->kind == kISCSI && prg) {
    if (!tenGig) {
      upgrade.push_back("-p");
    } else {
      // Copies the words so far without the last, the kind word, and puts the program option in
      // its place: _upgrade -F -ib yields _upgrade -F, the option and the file. This relies on the
      // image name not having been added to upgrade yet.
      second.assign(upgrade.begin(), upgrade.end() - 1);
      second.push_back(values::kIscsiProgramOption);
      second.push_back(files[0]);
    }
  }
  upgrade.push_back(files[0]);
  // Clears old result text, which the test after _dump would otherwise take for a failure.
  Tcl_ResetResult(interp);
  if (!save.empty()) {
    const int rc = EvalWords(interp, {"_dump", save});
    int length = 0;
    // _dump has failed if it returns an error or if it leaves a non-empty result. The upgrade then
    // does not start, since the requested copy of the NVRAM was not made. The null interpreter
    // keeps a list parsing error from replacing the result.
    if (rc != TCL_OK || (Tcl_ListObjLength(nullptr, Tcl_GetObjResult(interp), &length) == TCL_OK && length > 0)) {
      return CodeError(kDumpWriteFailed);
    }
  }
  int rc = EvalWords(interp, upgrade);
  if (!second.empty()) rc = EvalWords(interp, second);
  return rc == TCL_OK ? TCL_OK : TCL_ERROR;
}

}  // namespace od2
