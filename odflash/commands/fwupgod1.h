// IFwUpgOd1: the command-module entry of odflash. Every operation takes the
// service table by value, publishes it as gpNvm for its length (SObject) and
// runs one module function.
#pragma once

#include <vector>

#include "odflash/module/service.h"
#include "odflash/programming/fw_file_type.h"

namespace od1 {

using NVM = _OD1_NVM_INTERFACE_;

class IFwUpgOd1 {
 public:
  virtual int CmdDev(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdQuit(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdLog(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdDir(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdUpgfrm(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdDumpNvram(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdSeChkSum(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdRestoreNvram(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdAsfPrg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdErase(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdSeRead(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdSeWrite(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdSeCfg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdAsfCfg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdSePrg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdWol(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdNvmPrg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdNvmCfg(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdNicReset(NVM nvm, int argc, char** argv) = 0;
  virtual int CmdOtpChk(NVM nvm, int argc, char** argv) = 0;
  virtual bool FilterDev_getDevices(NVM nvm, char* path, unsigned fileType,
                                    std::vector<unsigned>& devices) = 0;
  virtual bool FilterDev_isDeviceSupported(NVM nvm, _TV_ADAPTER_INFO_EX& record) = 0;
  virtual int util_SetSelectedNic(NVM nvm, unsigned index) = 0;

 protected:
  ~IFwUpgOd1() = default;
};

// The one implementation; get_FwUpgOd1 returns its static instance.
IFwUpgOd1* get_FwUpgOd1();

}  // namespace od1
