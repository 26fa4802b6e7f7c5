// The NVRAM engine of an adapter, as the commands reach it: EngineFor gives
// the engine of the adapter's line (gigabit or 10-gigabit), whose operations
// are the facade operations of that line. It is the one place that knows the
// line: commands ask it instead of the adapter's family, and the facade
// forwards each slot as it is.
#pragma once

#include <tcl.h>

#include "common/cfg_request.h"
#include "odflash2/base/nvm_record.h"
#include "odflash2/shell/nic_info.h"

namespace od2 {

class Engine {
 public:
  virtual ~Engine() = default;
  // The 10-gigabit line: several ports on one part, its own upgrade kinds
  // (L2T; iSCSI as two images, no IPMI or UMP), its ids read through the
  // manager.
  virtual bool TenGig() const = 0;
  // The nvm commands, with the command's words unchanged; 0 on success.
  virtual int Dir(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Crc(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Dump(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Prg(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Upgrade(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  // The word commands: the gigabit engine's on either line, the words of a
  // 10-gigabit adapter written in its own form.
  virtual int Read(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Show(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Write(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int Fill(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  // The editors of the gigabit layout (configuration, resource item, user
  // block); the 10-gigabit line refuses them with 3 before anything is read
  // or written.
  virtual int CfgEditor(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int ResCfg(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  virtual int UsrBlk(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) const = 0;
  // The region CRC check; non-zero when a CRC is wrong.
  virtual int CrcCheck(_NVM_INTERFACE_ record) const = 0;
  // Wake-on-LAN on (1) or off (0) in the NVRAM configuration.
  virtual int SetWol(_NVM_INTERFACE_ record, int on) const = 0;
  // The cfg command's request stored, or shown; 0 on success.
  virtual int SetCfg(_NVM_INTERFACE_ record, common::NVM_CFG_REQUEST* request) const = 0;
  virtual int ShowCfg(_NVM_INTERFACE_ record, common::NVM_CFG_REQUEST* request) const = 0;
  // Non-zero when the NVRAM holds a boot agent, or management firmware
  // (IPMI, UMP or NC-SI).
  virtual int HasBootAgent(_NVM_INTERFACE_ record) const = 0;
  virtual int HasMgmtFirmware(_NVM_INTERFACE_ record) const = 0;
};

// The engine of `nic`'s line; null when `nic` is null or of a family no
// engine serves.
const Engine* EngineFor(const _NIC_INFO* nic);
// True when `nic`'s engine is the 10-gigabit manager, or the gigabit engine.
bool IsTenGig(const _NIC_INFO* nic);
bool IsGigabit(const _NIC_INFO* nic);

// What a command answers when the selected adapter has no engine.
enum class NoEngine {
  kUnsupported,  // "Unsupported adapter" (the user commands)
  kNotFound,     // no adapter selected: code 7; else "Unsupported adapter"
};
// The engine of the selected adapter; null after the answer `none` when it
// has none.
const Engine* SelectedEngine(NoEngine none);

}  // namespace od2
