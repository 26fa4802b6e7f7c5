#include "odflash/store/ethtool_wol.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "odflash/module/print.h"

namespace od1 {
namespace {

// The running system: an IPv4 datagram socket and SIOCETHTOOL.
class SystemPort : public EthtoolPort {
 public:
  int Open() override {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    return fd_ < 0 ? errno : 0;
  }
  int SetWol(const char* name, unsigned wolopts) override {
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_SWOL;
    wol.wolopts = wolopts;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&wol);
    return ::ioctl(fd_, SIOCETHTOOL, &request) < 0 ? errno : 0;
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

SystemPort g_systemPort;
EthtoolPort* g_port = &g_systemPort;

// A name that does not fit the request's name field is refused rather than
// cut, so that no other interface is changed.
int SetWolOn(EthtoolPort& port, const std::string& name, unsigned wolopts) {
  if (name.size() > IFNAMSIZ - 1) return ENAMETOOLONG;
  return port.SetWol(name.c_str(), wolopts);
}

}  // namespace

EthtoolPort* SetEthtoolPort(EthtoolPort* port) {
  EthtoolPort* old = g_port;
  g_port = port == nullptr ? &g_systemPort : port;
  return old;
}

int util_EthtoolSetWOL(const char* name, unsigned enable) {
  EthtoolPort& port = *g_port;
  if (int err = port.Open(); err != 0) {
    Trace("util_EthtoolSetWOL() socket() failed! %s", std::strerror(err));
    return kDriverCommFailed;
  }
  const std::string iface = name == nullptr ? "" : name;
  const unsigned wolopts = enable ? WAKE_MAGIC : 0;
  int rc = 0;
  if (int err = SetWolOn(port, iface, wolopts); err == EOPNOTSUPP) {
    // A bridge named like the port: the physical interface is "p" + name.
    const std::string physical = "p" + iface;
    if (int retry = SetWolOn(port, physical, wolopts); retry != 0) {
      Trace("UtilEthtoolSetWOL() ioctl() %s failed to read! %s (%d)\n", physical.c_str(),
                  std::strerror(retry), -1);
      rc = kDriverCommFailed;
    }
  } else if (err != 0) {
    Trace("UtilEthtoolSetWOL() ioctl() %s failed! %s (%d)\n", iface.c_str(), std::strerror(err), -1);
    rc = kDriverCommFailed;
  }
  port.Close();
  return rc;
}

}  // namespace od1
