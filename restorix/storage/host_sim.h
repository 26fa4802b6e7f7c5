// The simulated host of a simulated server: it lives in <server>/host/ and
// answers from what the simulated management controller has attached.
//
//   host/<absolute path>   the host's files: release files under host/etc,
//                          mount points under host/tmp, device links under
//                          host/dev, HAL policy folders under host/usr/share,
//                          the HAL script host/etc/init.d/haldaemon, the
//                          libraries the loader finds by name in host/usr/lib
//   host/commands          every command's words, one line each, in order
//   host/mounts            "<mount dir> <partition folder> ro|rw" per mount
//   host/hal               "running" or "stopped"
//   host/root              "no" when the process cannot become root
//   host/processes         the command lines of running processes
//
// Mounting makes the partition folder named in <server>/bmc/attached appear at
// the mount point: every host path below a mount point lives in that folder.
// Sleeps advance <server>/clock (milliseconds, under the server lock) and
// return at once. blkid and /sys/block answer from <server>/bmc/attached;
// each attached disk's model is "JRDRIVE".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "restorix/storage/host.h"

namespace rstx {

class SimHost final : public Host {
 public:
  // An empty `server` (FWLAB_SERVER unset) is a host where nothing runs.
  explicit SimHost(std::filesystem::path server);

  int Run(const HostCommand& command) override;
  std::string Capture(const HostCommand& command, std::size_t limit) override;
  bool BecomeRoot() override;
  void Sleep(unsigned seconds) override;
  std::filesystem::path Local(std::string_view hostPath) override;
  bool MakeMountDir(std::string_view hostPath, std::string_view words) override;
  bool IsMountPoint(std::string_view hostPath) override;
  void* LoadLibrary(std::string_view name) override;
  bool WriteFile(std::string_view hostPath, std::string_view bytes) override;

  const std::filesystem::path& server() const { return server_; }

 private:
  struct Mount {
    std::string dir;
    std::filesystem::path folder;
    bool readOnly = true;
  };
  struct Disk {
    std::string disk, label, kind;
    std::filesystem::path dir;
    std::string Device() const { return "/dev/" + disk + (kind == "static" ? "1" : ""); }
  };

  void Record(const std::string& words);
  std::vector<Mount> Mounts() const;
  void SaveMounts(const std::vector<Mount>& mounts) const;
  std::vector<Disk> Attached() const;
  std::filesystem::path HostFile(std::string_view hostPath) const;  // not through mounts
  int RunProgram(const HostCommand& command);
  std::string CaptureProgram(const HostCommand& command);
  std::string HalState() const;

  std::filesystem::path server_;
};

// The simulated host's folders and files.
std::filesystem::path SimHostDir(const std::filesystem::path& server);
std::vector<std::string> SimHostCommands(const std::filesystem::path& server);
void ClearSimHostCommands(const std::filesystem::path& server);

// Setting the simulated host up (fwlab and tests).
// The host systems, one release-file set each: rhel4, rhel5, rhel6, sles9,
// sles10, sles11, xenserver, kbe, kbe_new, esx3, esx4, none.
std::vector<std::string> SimHostOsNames();
// Replaces the release files by the set of `os`; false for an unknown name.
bool SetSimHostOs(const std::filesystem::path& server, std::string_view os);
// The system the release files name (one of the names above, or "other").
std::string SimHostOs(const std::filesystem::path& server);
void SetSimHostRoot(const std::filesystem::path& server, bool root);
bool SimHostRoot(const std::filesystem::path& server);
// HAL: "none" (no HAL at all), "running" or "stopped"; false for another word.
bool SetSimHostHal(const std::filesystem::path& server, std::string_view state);
std::string SimHostHal(const std::filesystem::path& server);
// Whether the VMware USB arbitrator service runs.
void SetSimHostArbitrator(const std::filesystem::path& server, bool running);
// The library the loader finds under the IPMI library's first name.
void SetSimHostLibrary(const std::filesystem::path& server, const std::filesystem::path& library);
// A new host: Red Hat 5, root, HAL running, no mounts.
void CreateSimHost(const std::filesystem::path& server);

struct SimHostMount {
  std::string dir, folder;
  bool readOnly = true;
};
std::vector<SimHostMount> SimHostMounts(const std::filesystem::path& server);
// The device links under host/dev: link name and target.
std::vector<std::pair<std::string, std::string>> SimHostLinks(const std::filesystem::path& server);

}  // namespace rstx
