// Mounting and unmounting partitions on the host: static partitions
// read-only, the drop box read-write, under /tmp/<label>.
#include <sys/stat.h>
#include <unistd.h>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/device_search.h"
#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

// Gives a labelled vfat partition a directory under /tmp and takes it away again. The public
// functions all pass through MountPartition or UnmountPartition, with a flag separating static
// partitions from the drop box. Mounting finds the device, makes the directory, links the device
// under a stable name and mounts that link, each step relying on the one before. The object's osId
// decides whether caches are flushed, and currentDevice holds the link of the last successful
// mount until an unmount clears it.
constexpr char kLogSource[] = "LxOlvoUtil";
constexpr int kMountAttempts = 60;

std::string MountDir(const std::string& label) { return std::string(RHatPartDir) + label; }
std::string DeviceLink(const std::string& label) { return std::string(StatSecVesDev) + label; }

// The sync comes first because the kernel drops only clean pages. Writing 1 makes the coming mount
// read the device instead of pages cached earlier. Exit statuses are ignored, so a failed flush
// does not stop the caller.
void FlushCaches(bool beforeMount) {
  Host& host = CurrentHost();
  host.Run(ProgramCommand("sync", {"sync"}));
  host.Run(FileCommand(HostCommand::Kind::kAppendFile, "echo 0 >> /proc/sys/vm/drop_caches",
                       "/proc/sys/vm/drop_caches", "0\n"));
  if (beforeMount)
    host.Run(FileCommand(HostCommand::Kind::kAppendFile, "echo 1 >> /proc/sys/vm/drop_caches",
                         "/proc/sys/vm/drop_caches", "1\n"));
}

// Removes a mount directory, but only one that is no longer a mount point
// and that is this user's own directory: never the files of a partition
// still mounted there, never whatever someone else planted in /tmp.
void RemoveMountDir(const std::string& dir, bool discardOutput) {
  Host& host = CurrentHost();
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the directory fails the S_ISDIR
  // test below. A missing directory needs no work and returns silently.
  if (lstat(host.Local(dir).c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || host.IsMountPoint(dir)) {
    QLOG("Mount directory " + dir + " is still mounted or not ours: not removed");
    return;
  }
  host.Run(ProgramCommand("rm -rf " + ShellQuote(dir) + (discardOutput ? " &> /dev/null" : ""),
                          {"rm", "-rf", "--", dir}, discardOutput));
}

}  // namespace

bool secureVesker::MountPartition(const std::string& label, bool readOnly) {
  Host& host = CurrentHost();
  QLOG(readOnly ? "mountStatPartition" : "mountDynPartition");
  const std::string device = getDevicePath(label, readOnly);
  if (device.empty()) {
    QLOG("Correct Volume Label not found.  Partition Not Mounted");
    return false;
  }
  const std::string dir = MountDir(label), link = DeviceLink(label);
  const std::string mkdirWords = "mkdir -p " + ShellQuote(dir);
  QLOG("Creating directory " + mkdirWords);
  if (!host.MakeMountDir(dir, mkdirWords)) {
    QLOG("mkdir failed");
    return false;
  }
  QLOG("Directory Created");
  const HostCommand ln = ProgramCommand("ln -sf " + ShellQuote(device) + " " + ShellQuote(link),
                                        {"ln", "-sf", "--", device, link});
  QLOG("Creating Link " + ln.words);
  // The directory already exists here, so this failure must remove it; the earlier returns leave
  // nothing of their own to undo.
  if (host.Run(ln) != 0) {
    QLOG("Link creation failed");
    RemoveMountDir(dir, false);
    return false;
  }
  QLOG("Link created");
  if (osId != ESX) {
    QLOG("Invalidating Linux FS Caching");
    FlushCaches(true);
    QLOG("Invalidating Linux FS Caching done");
  }
  QLOG("Mounting partition " + link + " on " + dir);
  const std::string options = readOnly ? "-oshortname=mixed,ro" : "-oshortname=mixed,rw";
  const HostCommand mount = ProgramCommand("mount -t vfat " + options + " " + ShellQuote(link) + " " + ShellQuote(dir),
                                           {"mount", "-t", "vfat", options, link, dir});
  QLOG(mount.words);
  // Each attempt sleeps first, so even an immediate success costs one second and 60 failures cost
  // 60.
  for (int attempt = 0; attempt < kMountAttempts; ++attempt) {
    cm_sleep(1);
    if (host.Run(mount) == 0) {
      QLOG(readOnly ? "Partition Mounted" : "Dynamic Partition Mounted");
      currentDevice = link;
      return true;
    }
    QLOG("Mount Failed. Re-trying");
  }
  QLOG("mount failed");
  if (osId != ESX) FlushCaches(false);
  RemoveMountDir(dir, false);
  host.Run(ProgramCommand("rm -f " + ShellQuote(link), {"rm", "-f", "--", link}));
  return false;
}

// True means that the host system is known, not that umount succeeded. If the partition is still
// mounted, RemoveMountDir keeps its directory. The device link is left in place.
bool secureVesker::UnmountPartition(const std::string& label, bool dropBox) {
  Host& host = CurrentHost();
  QLOG(dropBox ? "-- umountDynPartition Entry" : "-- umountStatPartition Entry");
  // Sets osId when it is still unknown, which the ESX test below depends on.
  if (!getLinuxOSVer()) return false;
  const std::string dir = MountDir(label);
  host.Run(ProgramCommand("umount " + ShellQuote(dir) + " &> /dev/null", {"umount", dir}, true));
  QLOG(dropBox ? "dynamic partition umounted." : "static partition umounted.");
  RemoveMountDir(dir, true);
  if (osId != ESX) FlushCaches(false);
  currentDevice.clear();
  return true;
}

bool secureVesker::mountStatPartition(std::string label) { return MountPartition(label, true); }
bool secureVesker::mountDynPartition() { return MountPartition(dynDriveName, false); }
bool secureVesker::unmountStatPartition(std::string label) { return UnmountPartition(label, false); }
bool secureVesker::unmountDynPartition() { return UnmountPartition(dynDriveName, true); }

}  // namespace rstx
