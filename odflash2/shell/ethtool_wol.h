// Passing the Wake-on-LAN setting to the running driver through the Linux
// ethtool interface, behind a seam so that tests can answer for the driver.
#pragma once

#include <cstdint>
#include <string>

#include "odflash2/library/library.h"
#include "odflash2/shell/nic_info.h"

namespace od2 {

class EthtoolChannel {
 public:
  virtual ~EthtoolChannel() = default;
  // Sends ETHTOOL_SWOL with `wolopts` for `ifname`: 0, or the errno of the
  // failed request (-1 when no socket could be had).
  virtual int SetWol(const std::string& ifname, std::uint32_t wolopts) = 0;
};

EthtoolChannel& SystemEthtool();

// 0 when the driver took the setting, else 99. A driver that answers
// "operation not supported" is asked once more under the name with "p" in
// front; an interface name (with that prefix, for the retry) that does not
// fit a Linux interface name is never sent.
int EthtoolSetWOL(const _NIC_INFO& nic, int enable, Library& library, EthtoolChannel& channel);

}  // namespace od2
