// The engine interface record _NVM_INTERFACE_: 17 words handed by value to
// every engine entry, and the scope guard that publishes the record of the
// running facade call.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "odflash2/base/nvm_record.h"

namespace od2 {

// A record for a call made by a command of `interp`: the shims of
// Cod2Helper in words 1-14 (NVRAM callbacks always convert words to host
// form), word 15 zero.
_NVM_INTERFACE_ nvm_interface_internal(Tcl_Interp* interp, void* clientData);
// `record` for the gigabit engine's word commands on a 10-gigabit adapter:
// its write callbacks hand each word to the library in NVRAM byte order, the
// form the 10-gigabit manager writes in (words are read in host form as
// ever).
_NVM_INTERFACE_ nvm_interface_tengig_words(_NVM_INTERFACE_ record);

// Publishes the record of the running facade call in gpIOd2Nvm, and gives
// back the one before it when the call ends.
class IOd2NvmMgr {
 public:
  explicit IOd2NvmMgr(_NVM_INTERFACE_* record);
  ~IOd2NvmMgr();
  IOd2NvmMgr(const IOd2NvmMgr&) = delete;
  IOd2NvmMgr& operator=(const IOd2NvmMgr&) = delete;

 private:
  _NVM_INTERFACE_* outer_;
};
extern _NVM_INTERFACE_* gpIOd2Nvm;

// A copy of the running call's record. Called outside a facade call (a
// programming error: there is no record) it reports code 14 through
// error_handler, which throws.
_NVM_INTERFACE_ nvm_interface();

}  // namespace od2
