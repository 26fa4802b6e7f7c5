/*
 * Forwards calls on the interface to the module's functions while the caller's service table is in
 * force. The functions take no table parameter, so the SObject must exist before they run and
 * until they return. The object itself holds no state, and one static instance serves every
 * caller.
 */
#include "odflash/commands/fwupgod1.h"

#include <memory>
#include <new>

#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/print.h"
#include "odflash/programming/filter_devices.h"

namespace od1 {
namespace {

// Each operation publishes its own copy of the table for its length.
#define OD1_COMMAND(Name)                        \
  int Name(NVM nvm, int argc, char** argv) override { \
    SObject scope(&nvm);                         \
    return od1::Name(argc, argv);                \
  }

class FwUpgOd1 final : public IFwUpgOd1 {
 public:
  // The macro needs its od1:: prefix: inside the class the bare name would find the method and not
  // the module function.
  OD1_COMMAND(CmdDev)
  OD1_COMMAND(CmdQuit)
  OD1_COMMAND(CmdLog)
  OD1_COMMAND(CmdDir)
  OD1_COMMAND(CmdUpgfrm)
  OD1_COMMAND(CmdDumpNvram)
  OD1_COMMAND(CmdSeChkSum)
  OD1_COMMAND(CmdRestoreNvram)
  OD1_COMMAND(CmdAsfPrg)
  OD1_COMMAND(CmdErase)
  OD1_COMMAND(CmdSeRead)
  OD1_COMMAND(CmdSeWrite)
  OD1_COMMAND(CmdSeCfg)
  OD1_COMMAND(CmdAsfCfg)
  OD1_COMMAND(CmdSePrg)
  OD1_COMMAND(CmdWol)
  OD1_COMMAND(CmdNvmPrg)
  OD1_COMMAND(CmdNvmCfg)
  OD1_COMMAND(CmdNicReset)
  OD1_COMMAND(CmdOtpChk)

  bool FilterDev_getDevices(NVM nvm, char* path, unsigned fileType,
                            std::vector<unsigned>& devices) override {
    SObject scope(&nvm);
    // With nothrow a failed allocation gives null, which is reported below. The filter is declared
    // after `scope`, so it is destroyed while the table is still published.
    std::unique_ptr<FilterDevices> filter(new (std::nothrow)
                                              FilterDevices(path, static_cast<eFwFileType>(fileType)));
    if (filter == nullptr) {
      Print(kColorError, "Memory allocation error.\r\n");
      return false;
    }
    if (!filter->isValid()) return false;
    return filter->getDevices(devices);
  }

  bool FilterDev_isDeviceSupported(NVM nvm, _TV_ADAPTER_INFO_EX& record) override {
    SObject scope(&nvm);
    return FilterDevices::isDeviceSupported(record);
  }

  int util_SetSelectedNic(NVM nvm, unsigned index) override {
    SObject scope(&nvm);
    return SetSelectedNIC(index);
  }
};

#undef OD1_COMMAND

FwUpgOd1 gFwUpgOd1;

}  // namespace

// The instance is static, so the caller must not delete it; the protected destructor of the
// interface prevents that.
IFwUpgOd1* get_FwUpgOd1() { return &gFwUpgOd1; }

}  // namespace od1
