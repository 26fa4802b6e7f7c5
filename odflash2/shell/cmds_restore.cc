// restorenvram (a whole-NVRAM image back to the adapter, checked first
// against the adapter and by its own region CRCs) and prg (an iSCSI or a
// CLP boot-agent image without the version test).
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/filter_devices.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/usage.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {


// True only for a regular file. stat follows symbolic links, so a link to a file counts and a
// directory does not.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}


}  // namespace

// Works in three stages: read the words, check the image against the adapter and its CRCs, then
// hand the writing to the internal command _prg. Every refusal before that last step leaves the
// NVRAM unwritten by _prg.
int FWUPG_RestoreNvram_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // A bare command shows its usage but still ends with the usage error, unlike an explicit request
  // for usage, which succeeds.
  if (objc < 2) {
    AnswerUsage(kUsageRestoreNvram, cd, interp, objc, objv);
    return CodeError(kUsage);
  }
  if (AnswerUsage(kUsageRestoreNvram, cd, interp, objc, objv)) return TCL_OK;
  for (int i = 1; i < objc; ++i) {
    if (strcasecmp(Tcl_GetString(objv[i]), "-l") == 0) return CodeError(kUsage);
  }
  if (GeneralChecks() != 0) return TCL_ERROR;
  // The flag is global and outlives the command, so it is cleared here to keep an earlier idmatch
  // from carrying over into a run that ends early.
  g_bIdMatchFlag = false;
  bool mac = false, config = false, idmatch = false, verify = false;
  std::string file, duplicate;
  for (int i = 1; i < objc; ++i) {
    const std::string w = Tcl_GetString(objv[i]);
    // Returns true when the word is this keyword, in any letter case. A repeat is only noted, and
    // reported after the loop: mac config MAC leaves duplicate as "mac".
    auto flag = [&](const char* keyword, bool& set) {
      if (strcasecmp(w.c_str(), keyword) != 0) return false;
      if (set) duplicate = keyword;
      set = true;
      return true;
    };
    if (flag("mac", mac) || flag("config", config) || flag("idmatch", idmatch) ||
        (gpToolHlp->IsEngMode() && flag("verify", verify))) {
      continue;
    }
    // Only the first argument may be something other than a keyword. A name that does not exist
    // leaves file empty, which is reported as kFileMissing after the keyword rules have been
    // tested.
    if (i != 1) return CodeError(kUsage);
    if (Exists(w)) file = w;
  }
  if (!duplicate.empty()) {
    gpToolHlp->Output(kError, "** DuplicateParam = %s\n", duplicate.c_str());
    return CodeError(kUsage);
  }
  if (mac && !config) return CodeError(kUsage);
  if (file.empty()) return CodeError(kFileMissing);
  g_bIdMatchFlag = idmatch;
  {
    FilterDevices f(interp, file.c_str(), kDump);
    if (!f.isValid() || !f.isDumpValidForDevice(gpToolHlp->CurSel())) {
      return CodeError(f.errorCode() != 0 ? f.errorCode() : kInvalidFirmwareFile);
    }
  }
  Tcl_ResetResult(interp);
  // The failure text is put in place before the CRC check and cleared once the check returns 0.
  Tcl_SetObjResult(interp, Tcl_NewStringObj("CRC check failed!", -1));
  if (const int rc = CheckDumpFileCrcs(interp, cd, file); rc != 0) return CodeError(rc > 0 ? rc : kImageChecksum);
  Tcl_ResetResult(interp);
  if (verify) return TCL_OK;
  // For example, image.bin config mac gives _prg -force_ibcfg -force_mac 0 image.bin, while
  // image.bin alone gives _prg -skip_config 0 image.bin.
  std::vector<std::string> prg = {"_prg", config ? "-force_ibcfg" : "-skip_config"};
  if (mac) prg.push_back("-force_mac");
  prg.push_back("0");
  prg.push_back(file);
  return EvalWords(interp, prg) == TCL_OK ? TCL_OK : TCL_ERROR;
}

int FWUPG_Prg_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) {
    AnswerUsage(kUsagePrg, cd, interp, objc, objv);
    return CodeError(kUsage);
  }
  if (AnswerUsage(kUsagePrg, cd, interp, objc, objv)) return TCL_OK;
  if (objc < 3) return CodeError(kUsage);
  const std::string kindWord = Tcl_GetString(objv[1]);
  const bool iscsi = strcasecmp(kindWord.c_str(), "-ib") == 0 || strcasecmp(kindWord.c_str(), "-ib_ipv6") == 0 ||
                     strcasecmp(kindWord.c_str(), "-ib_ipv4n6") == 0;
  const bool nbx = strcasecmp(kindWord.c_str(), "-nbx") == 0;
  if (!iscsi && !nbx) return CodeError(kUsage);
  const std::string file = Tcl_GetString(objv[2]);
  // The optional words have a fixed order, -c before -p, and only the iSCSI kinds take them. With
  // -p -c, the -c is left over and ends in the usage error, as does any fourth word after -nbx.
  int i = 3;
  bool prgFlag = false;
  if (iscsi && i < objc && strcasecmp(Tcl_GetString(objv[i]), "-c") == 0) ++i;
  if (iscsi && i < objc && strcasecmp(Tcl_GetString(objv[i]), "-p") == 0) {
    prgFlag = true;
    ++i;
  }
  if (i < objc) return CodeError(kUsage);
  if (!Exists(file)) return CodeError(kFileMissing);
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (nic == nullptr) return CodeError(kAdapterNotFound);
  const bool tenGig = IsTenGig(nic);
  std::vector<std::string> first = {"_upgrade", "-F", kindWord}, second;
  if (iscsi && prgFlag) {
    // Other adapters take -p as a word of the same _upgrade. A 10-gigabit adapter gets a second
    // _upgrade instead, and only if the image is valid and holds a configuration program for it.
    if (!tenGig) {
      first.push_back("-p");
    } else {
      FilterDevices f(interp, file.c_str(), kISCSI);
      if (f.isValid() && f.hasIscsiCprgForCurrentDevice()) second = {"_upgrade", "-F", values::kIscsiProgramOption, file};
    }
  }
  first.push_back(file);
  if (iscsi && !gpToolHlp->CanIbAddedForThisDevice()) return CodeError(kNotSupported);
  if (nbx) {
    FilterDevices f(interp, file.c_str(), kNBX);
    if (!f.isValidCLPFile()) return CodeError(kNotSupported);
  }
  int rc = EvalWords(interp, first);
  if (!second.empty()) rc = EvalWords(interp, second);
  return rc == TCL_OK ? TCL_OK : TCL_ERROR;
}

}  // namespace od2
