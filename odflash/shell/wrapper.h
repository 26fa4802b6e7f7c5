// The host side of the service table: forwarders to the management library
// and the filling of a fresh table before every call into the module.
#pragma once

#include "odflash/module/service.h"

namespace od1 {

// A fresh table: the forwarders, the console services, the adapter table and
// the pointers to the host's globals.
_OD1_NVM_INTERFACE_ od1_nvm_interface();
_OD1_GLOBAL_VARS_ global_vars();

}  // namespace od1
