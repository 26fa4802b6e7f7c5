// cfg and -w: one NVRAM feature switched on or off, the MAC address, the
// settings shown, and Wake-on-LAN. The back end is chosen by the kind of
// NVRAM: hardware self-boot EEPROM, software self-boot image or legacy
// NVRAM with directory.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/ethtool_wol.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

unsigned CfgOptionCode(const char* word) {
  const common::CfgOption* o = common::FindCfgOption(word, common::CfgFamily::kFirst);
  return o != nullptr ? o->first : 0;
}

// Fills the request from the words: 0, 2 or 60.
int BuildRequest(int argc, char** argv, NvmCfgRequest& request) {
  switch (request.option) {
    case kNvmCfgShow:
      return kOk;
    case kNvmCfgImac:
      Print(kColorError, "Feature not supported.\n");
      return kNotSupported;
    case kNvmCfgMac:
      if (!IsValidMacAddr(argv[2])) return kUsage;
      request.mac = common::ParseCfgMac(argv[2]);
      return kOk;
    default: {
      if (argc < 3) {
        Print(kColorError, "Missing parameter - 0 to disable, 1 to enable.\r\n");
        return kUsage;
      }
      const std::optional<unsigned> value = RangeValue(argv[2], 0, 1);
      if (!value) return kUsage;
      request.value = *value;
      return kOk;
    }
  }
}

int RunBackEnd(const NvmCfgRequest& request, int& changed) {
  if (hw_sb_nvramIsSelfboot())
    return hw_sb_nvmcfg(request.option, request.value, request.mac.data(), &changed);
  if (sb_nvramIsSelfboot()) return sb_nvmcfg(request.option, request.value, request.mac.data(), &changed);
  return Update_nvmcfg(&request, &changed);
}

// Applies a Wake-on-LAN change to the running driver: 0 or the failure.
int SyncRunningWol(unsigned enable) {
  Print(kColorPlain, "WOL setting in NVRAM was updated successfully\n");
  char name[32] = {};
  const _NIC_INFO* nic = nvm::SelectedNic();
  int rc = nic == nullptr ? kBadChipRevision : nvm::GetServiceName(nvm::HandleOf(*nic), name, sizeof name);
  if (rc != 0) {
    Print(kColorPlain, "Sync of current WOL setting failed\n");
    if (enable)
      Print(kColorPlain, "Please use \"ethtool -s <ethx> wol g\" to enable current WOL setting\n");
    else
      Print(kColorPlain, "Please use \"ethtool -s <ethx> wol d\" to disable current WOL setting\n");
    return rc;
  }
  name[sizeof name - 1] = '\0';
  return util_EthtoolSetWOL(name, enable);
}

// Wake-on-LAN bit 0 of word 1 of a hardware self-boot header, with the
// three parity groups renewed, written back as the first 6 words.
int SetHwSelfBootWol(unsigned enable) {
  std::uint32_t image[kHwSbWords] = {};
  if (int rc = hw_sb_loadNvram(image, kHwSbWords)) return rc;
  image[1] = (image[1] & ~1u) | (enable & 1);
  HwSbUpdateParity(image);
  std::uint32_t offset = 0;
  return hw_sb_save(&offset, image, 6);
}

}  // namespace

int CmdNvmCfg(int argc, char** argv) {
  const bool show = argc >= 2 && std::strcmp(argv[1], "-show") == 0;
  if (!((argc == 2 && show) || (argc == 3 && !show))) return ParamError();
  NvmCfgRequest request;
  request.option = CfgOptionCode(argv[1]);
  if (request.option == 0) {
    Print(kColorError, "Unrecognized parameter: %s.\r\n", argv[1]);
    return kUsage;
  }
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = BuildRequest(argc, argv, request)) return rc;
  if (int rc = CheckDriver()) return rc;

  int changed = 0;
  int rc = RunBackEnd(request, changed);
  if (rc == kOk && changed) {
    if (request.option == kNvmCfgWol) rc = SyncRunningWol(request.value);
    // The NVRAM changed whatever the running driver said.
    UtilUpdateFWPassed();
  }
  Print(kColorPlain, "\r\n\r\n");
  return rc;
}

int CmdWol(int argc, char** argv) {
  if (argc != 2) return ParamError();
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  const std::string_view value = argv[1];
  if (std::strcmp(argv[0], "-w") != 0 || (value != "0" && value != "1")) {
    Print(kColorError, "Invalid option!\r\n");
    return kUsage;
  }
  const unsigned enable = value == "1" ? 1 : 0;
  int rc = kOk;
  if (hw_sb_nvramIsSelfboot()) rc = SetHwSelfBootWol(enable);
  else if (sb_nvramIsSelfboot()) rc = sb_setWol(static_cast<int>(enable));
  else rc = Update_fcfg(enable, kCfgWol, "WOL");
  if (rc != kOk) return rc;
  Print(kColorPlain, "WOL setting is applied\r\n");
  UtilUpdateFWPassed();
  return kOk;
}

}  // namespace od1
