/*
 * Takes the place of the C library's ioctl so that Wake-on-LAN requests end in a simulated
 * server's files. The exported function handles SIOCETHTOOL only while the server variable is set
 * and not empty, and passes other calls on. It copies the request, and SimulatedEthtool answers
 * with an errno value, which becomes the usual -1 and errno. The server lock is held from the
 * adapter check until the adapter's file is written.
 */
#include "platform/vivaror/ethtool_standin.h"

#include <dlfcn.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace vivaror {

std::filesystem::path EthtoolFile(const std::filesystem::path& dir, std::string_view adapter) {
  return dir / "adapters" / std::string(adapter) / std::string(kEthtoolFile);
}

namespace {

// Answers one SIOCETHTOOL request on the server in `dir`: 0 or an errno.
int SimulatedEthtool(const char* dir, const ifreq& request) {
  ethtool_wolinfo wol{};
  if (request.ifr_data == nullptr) return EFAULT;
  std::memcpy(&wol, request.ifr_data, sizeof wol);
  // A name that fills all IFNAMSIZ bytes has no terminator, so the length is bounded.
  const std::string name(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
  try {
    const sim::Server server(dir);
    const sim::Server::Lock lock = server.Acquire();
    // An unknown name is refused before the command is looked at, and neither refusal is counted.
    if (!server.HasAdapter(name)) return ENODEV;
    if (wol.cmd != ETHTOOL_SWOL) return EOPNOTSUPP;
    const std::filesystem::path file = EthtoolFile(dir, name);
    sim::KeyValues values = sim::KeyValues::Parse(sim::ReadTextFileIfAny(file), file.string());
    // Counting comes before the planned failure: with calls=2 and fail=5 the file then says
    // calls=3, wolopts stays as it was, and the answer is 5.
    values.SetNumber("calls", values.Number("calls", 0) + 1);
    const auto fail = static_cast<int>(values.Number("fail", 0));
    if (fail == 0) values.SetNumber("wolopts", wol.wolopts);
    sim::WriteTextFileAtomic(file, values.Format("Wake-on-LAN as the simulated driver applied it"));
    return fail;
  } catch (const std::exception&) {
    // The caller may be C code, so no exception may leave through ioctl.
    return EIO;
  }
}

using IoctlFn = int (*)(int, unsigned long, ...);

}  // namespace
}  // namespace vivaror

// Interposes the C library's ioctl for the process that loads the stand-in.
extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == SIOCETHTOOL) {
    if (const char* dir = std::getenv(sim::kServerEnvVar); dir != nullptr && *dir != '\0') {
      if (argument == nullptr) {
        errno = EFAULT;
        return -1;
      }
      ifreq copy{};
      std::memcpy(&copy, argument, sizeof copy);
      const int err = vivaror::SimulatedEthtool(dir, copy);
      if (err == 0) return 0;
      errno = err;
      return -1;
    }
  }
  // RTLD_NEXT searches the libraries after this one, so the lookup does not find this function
  // again; the static keeps the result for later calls.
  static const auto next = reinterpret_cast<vivaror::IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, request, argument);
}
