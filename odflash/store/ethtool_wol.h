// Wake-on-LAN in the running driver through the Linux ethtool interface.
#pragma once

#include "odflash/module/result.h"

namespace od1 {

// Sets magic-packet wake (enable nonzero) or no wake on interface `name`:
// 0 or 99. When the driver does not support the request, it is tried once
// more on "p" + name (the physical interface behind a bridge of that name).
int util_EthtoolSetWOL(const char* name, unsigned enable);

// The one ioctl of util_EthtoolSetWOL: 0, or the errno of the failure.
// `wolopts` is the wake-option mask; `name` fits the interface name field.
struct EthtoolPort {
  virtual ~EthtoolPort() = default;
  virtual int Open() = 0;  // 0 or errno
  virtual int SetWol(const char* name, unsigned wolopts) = 0;
  virtual void Close() = 0;
};
// Replaces the real port (null restores it); returns the previous one.
EthtoolPort* SetEthtoolPort(EthtoolPort* port);

}  // namespace od1
