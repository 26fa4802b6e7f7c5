// The HAL daemon and the policy file that keeps it away from the storage's
// update devices for the length of a run.
#include <sys/stat.h>
#include <unistd.h>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/requests.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "SecureVesker";

struct Policy {
  std::string directory;  // install directory
  std::string file;       // policy file name in the package directory
  std::string removed;    // the path the uninstall removes
  bool removesLinks;
};

// The policy of an OS id; an empty file name when the system has none.
Policy PolicyOf(int osId) {
  const std::string base = RHatFdiDir;
  switch (osId) {
    case REDHAT4:
      return {base + "95userpolicy/", "10-ignore-secupd-rhel4.fdi",
              base + "95userpolicy/10-ignore-secupd-rhel4.fdi", false};
    case REDHAT5:
    case ESX4:
    case REDHAT6:
    case SUSE10:
    case SUSE11:
    case XENSERVER:
      return {base + "policy/20thirdparty", "10-ignore-secupd.fdi", base + "policy/20thirdparty/10-ignore-secupd.fdi",
              osId == REDHAT5 || osId == ESX4 || osId == REDHAT6};
    default:
      return {};
  }
}

bool RunHal(const char* action) {
  const std::string words = std::string(HalDaemon) + " " + action + " &> /dev/null";
  return CurrentHost().Run(ProgramCommand(words, {HalDaemon, action}, true)) != -1;
}

}  // namespace

bool secureVesker::IsHalDaemonRunning() {
  QLOG("Inside secureVesker::IsHalDaemonRunning");
  Host& host = CurrentHost();
  if (access(host.Local(HalDaemon).c_str(), X_OK) != 0) return false;
  const std::string out =
      host.Capture(ProgramCommand(std::string(HalDaemon) + " status", {HalDaemon, "status"}), 1024);
  if (out.find("running") == std::string::npos) return false;
  QLOG("haldaemon is running");
  return true;
}

bool secureVesker::StopHalDaemon() {
  if (!RunHal("stop")) {
    QLOG("failed to stop the haldaemon");
    return false;
  }
  QLOG("stopped haldaemon");
  return true;
}

bool secureVesker::StartHalDaemon() {
  if (!RunHal("start")) {
    QLOG("failed to start the haldaemon");
    return false;
  }
  QLOG("started haldaemon");
  return true;
}

bool secureVesker::CopyFile(const std::string& file, const std::string& directory) {
  Host& host = CurrentHost();
  struct stat st {};
  if (stat(host.Local(directory).c_str(), &st) != 0) {
    QLOG(directory + " Path does not exists");
    return false;
  }
  // The design's file names end in a blank that separates them from the
  // directory in the command text; the argument vector needs none.
  const HostCommand cp = ProgramCommand("cp -fH " + file + " " + directory + " &> /dev/null",
                                        {"cp", "-fH", "--", file, directory}, true);
  const int copied = host.Run(cp);
  QLOG(cp.words);
  if (copied == -1) {
    QLOG("CopyFile fdi file failed");
    return false;
  }
  const HostCommand chmod = ProgramCommand("chmod 755 " + directory + "/" + file + "  &> /dev/null",
                                           {"chmod", "755", directory + "/" + file}, true);
  const int changed = host.Run(chmod);
  QLOG(chmod.words);
  if (changed == -1) {
    QLOG("Change file permission to 755");
    return false;
  }
  return true;
}

bool secureVesker::udevhalInstall() {
  const Policy policy = PolicyOf(osId);
  bool ok = false;
  if (!policy.file.empty() && CopyFile(policy.file, policy.directory)) ok = StopHalDaemon() && StartHalDaemon();
  QLOG(ok ? "Udev and Hal successfully Installed" : "Udev and Hal Installation failed");
  return ok;
}

bool secureVesker::udevhalUninstall() {
  const Policy policy = PolicyOf(osId);
  if (!policy.file.empty()) {
    if (CurrentHost().Run(ProgramCommand("rm -rf " + policy.removed + " &> /dev/null",
                                         {"rm", "-rf", "--", policy.removed}, true)) == -1) {
      QLOG("removing fdi file failed");
      return false;
    }
    StopHalDaemon();
    if (halWasRunning == 1) StartHalDaemon();
    if (policy.removesLinks) {
      QLOG("removing link ");
      if (RemoveDeviceLinks() == -1) {
        QLOG("removing link failed");
        return false;
      }
    }
  }
  QLOG("Udev and Hal successfully Uninstalled");
  return true;
}

}  // namespace rstx
