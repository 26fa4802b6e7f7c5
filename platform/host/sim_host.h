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
// It knows the storage library's commands only as program argument vectors
// and host paths; the storage library's simulated host form
// (restorix/storage/host_sim.h) puts it behind that library's host interface.
//
// Mounting makes the partition folder named in <server>/bmc/attached appear at
// the mount point: every host path below a mount point lives in that folder.
// Sleeps advance <server>/clock (milliseconds, under the server lock) and
// return at once. blkid and /sys/block answer from <server>/bmc/attached;
// each attached disk's model is "JRDRIVE".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simhost {

class SimulatedHost {
 public:
  // An empty `server` (FWLAB_SERVER unset) is a host where nothing runs.
  explicit SimulatedHost(std::filesystem::path server);

  const std::filesystem::path& server() const { return server_; }
  bool Present() const { return !server_.empty(); }

  // Adds a command's words to host/commands.
  void Record(const std::string& words);

  // The programs the simulated host answers for itself (mount, umount, ln,
  // rm, cp, chmod, sync, the HAL script): their exit status; none for any
  // other program, which the caller runs for real. `argv` is not empty.
  std::optional<int> RunProgram(const std::vector<std::string>& argv);
  // The output of blkid and of the HAL script's status; none for any other
  // program.
  std::optional<std::string> CaptureProgram(const std::vector<std::string>& argv) const;
  // The model files of the attached disks, (path, content) in glob order.
  std::vector<std::pair<std::string, std::string>> ModelFiles() const;
  // Removes the device links whose path starts with `pattern` ("/dev/x-").
  void RemoveLinks(std::string_view pattern);
  // Whether a running process's command line holds `name`.
  bool ProcessRuns(std::string_view name) const;

  bool BecomeRoot() const;
  // Advances the server clock by whole seconds.
  void Sleep(unsigned seconds) const;
  // Where a host path lives: in the partition folder below a mount point,
  // else under host/.
  std::filesystem::path Local(std::string_view hostPath) const;
  // Where a host path lives under host/, not through mounts.
  std::filesystem::path HostFile(std::string_view hostPath) const;
  bool IsMountPoint(std::string_view hostPath) const;
  // Makes the parent folders of a mount directory; where the directory
  // itself is to be made.
  std::filesystem::path MountDirPlace(std::string_view hostPath) const;
  // Opens a library the simulated loader finds: a bare name in host/usr/lib.
  void* LoadLibrary(std::string_view name) const;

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

  std::vector<Mount> Mounts() const;
  void SaveMounts(const std::vector<Mount>& mounts) const;
  std::vector<Disk> Attached() const;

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

}  // namespace simhost
