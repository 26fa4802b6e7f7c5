/*
 * Sends a Wake-on-LAN setting to the network driver with an ethtool ioctl. SyncWolToDriver starts
 * it with the system channel; EthtoolSetWOL gets the interface name from the library, checks its
 * length and makes one or two requests through the channel. The channel relies on that check when
 * it copies the name.
 */
#include "odflash2/shell/ethtool_wol.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"

namespace od2 {
namespace {

class SystemChannel final : public EthtoolChannel {
 public:
  int SetWol(const std::string& ifname, std::uint32_t wolopts) override {
    // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_SWOL;
    wol.wolopts = wolopts;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, ifname.c_str(), ifname.size() + 1);  // fits: checked by the caller
    ifr.ifr_data = reinterpret_cast<char*>(&wol);
    // errno is saved before close, which could overwrite it.
    int rc = ::ioctl(fd, SIOCETHTOOL, &ifr) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }
};

// IFNAMSIZ counts the closing NUL, so with its value of 16 a name has at most 15 characters.
bool FitsIfName(const std::string& name) { return !name.empty() && name.size() < IFNAMSIZ; }

}  // namespace

EthtoolChannel& SystemEthtool() {
  static SystemChannel channel;
  return channel;
}

int EthtoolSetWOL(const _NIC_INFO& nic, int enable, Library& library, EthtoolChannel& channel) {
  constexpr int kFailed = common::result::kDriverCommFailed;
  char buffer[32] = {};
  if (library.GetServiceName(nic.Handle(), buffer, sizeof buffer) != 0) return kFailed;
  // strnlen keeps the length within the buffer even if no NUL was written.
  const std::string name(buffer, strnlen(buffer, sizeof buffer));
  if (!FitsIfName(name)) return kFailed;
  const std::uint32_t wolopts = enable ? WAKE_MAGIC : 0;
  int rc = channel.SetWol(name, wolopts);
  if (rc == EOPNOTSUPP && FitsIfName("p" + name)) rc = channel.SetWol("p" + name, wolopts);
  if (rc == 0) return 0;
  if (rc == EINVAL && gpToolHlp != nullptr) {
    gpToolHlp->Output(kPlain, "The WOL setting of this device can't be set through Ethtool interface.\n");
  }
  return kFailed;
}

void SyncWolToDriver(const _NIC_INFO& nic, int enable) {
  Cod2Helper& h = *gpToolHlp;
  // A failure ends here as printed advice; the caller gets no result.
  if (EthtoolSetWOL(nic, enable, h.library(), SystemEthtool()) == 0) return;
  h.Output(kPlain, "Sync of current WOL setting failed.\n");
  h.Output(kPlain, enable ? "Please use \"ethtool -s <ethx> wol g\" to enable current WOL setting.\n"
                          : "Please use \"ethtool -s <ethx> wol d\" to disable current WOL setting.\n");
}

}  // namespace od2
