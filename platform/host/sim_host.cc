/*
 * Answers a program's requests for files, mounts, commands and libraries from a folder tree under
 * the server directory. An object keeps only the server path and re-reads the small state files
 * when asked, so a change made through one object is seen by the next. RunProgram gives exit
 * statuses and CaptureProgram gives output; an empty optional from either means the command is not
 * answered here. A mount needs its device link and its directory in place first. Once it is
 * recorded, Local leads paths below the mount point into the partition folder, while HostFile
 * keeps pointing into the host tree.
 */
#include "platform/host/sim_host.h"

#include <dlfcn.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/bmc/layout.h"
#include "platform/host/host_files.h"
#include "platform/sim/server.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

constexpr int kMountFailed = 32;  // mount's and umount's status for a refused mount
constexpr char kModel[] = "JRDRIVE";
constexpr char kNoHost[] = "/nonexistent/simulated-host";

// Opens and closes the file on each call, so a line is on its way to disk before the caller goes
// on. The stream does not create folders, so the parent must already exist.
void AppendLine(const fs::path& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

// The argument after the options of a program's argument vector.
std::vector<std::string> Operands(const std::vector<std::string>& argv) {
  // Words that start with a dash are dropped, but an option's separate value is not recognised:
  // "mount -t vfat LINK DIR" yields "vfat", LINK and DIR, which is why mount is matched on three
  // operands. After "--" everything is kept, even words with a dash.
  std::vector<std::string> out;
  bool options = true;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (options && argv[i] == "--") {
      options = false;
    } else if (options && argv[i].starts_with("-")) {
      continue;
    } else {
      out.push_back(argv[i]);
    }
  }
  return out;
}

std::string BlkidLine(const std::string& device, const std::string& label) {
  return device + ": LABEL=\"" + label + "\" TYPE=\"vfat\"\n";
}

}  // namespace

// A file that cannot be opened reads as empty text, so without a commands file SimHostCommands
// simply returns no lines.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

fs::path SimHostDir(const fs::path& server) { return server / "host"; }

std::vector<std::string> SimHostCommands(const fs::path& server) {
  return NonEmptyLines(FileText(SimHostDir(server) / "commands"));
}

void ClearSimHostCommands(const fs::path& server) {
  std::error_code ec;
  fs::remove(SimHostDir(server) / "commands", ec);
}

SimulatedHost::SimulatedHost(fs::path server) : server_(std::move(server)) {}

void SimulatedHost::Record(const std::string& words) {
  if (server_.empty()) return;
  fs::create_directories(SimHostDir(server_));
  AppendLine(SimHostDir(server_) / "commands", words);
}

fs::path SimulatedHost::HostFile(std::string_view hostPath) const {
  // Without a server there is no host: its paths lead nowhere.
  const fs::path base = server_.empty() ? fs::path(kNoHost) : SimHostDir(server_);
  // The leading slash has to go, because joining an absolute path with "/" would discard the base
  // and lead to the real machine's file. With it stripped, "/tmp/x" becomes host/tmp/x under the
  // server.
  return base / fs::path(hostPath).relative_path();
}

std::vector<SimulatedHost::Mount> SimulatedHost::Mounts() const {
  std::vector<Mount> out;
  for (const SimHostMount& m : SimHostMounts(server_)) out.push_back({m.dir, m.folder, m.readOnly});
  return out;
}

// Rewrites the whole table, so callers must pass the full list from Mounts() with their change
// applied, not just the changed entry.
void SimulatedHost::SaveMounts(const std::vector<Mount>& mounts) const {
  std::ofstream out(SimHostDir(server_) / "mounts", std::ios::trunc);
  for (const Mount& m : mounts) out << m.dir << ' ' << m.folder.string() << ' ' << (m.readOnly ? "ro" : "rw") << '\n';
}

// The partition kind is kept as a word because Disk::Device() tests it: disk "sdb" of kind
// "static" is /dev/sdb1, any other kind is /dev/sdb.
std::vector<SimulatedHost::Disk> SimulatedHost::Attached() const {
  std::vector<Disk> out;
  for (const bmc::AttachedDisk& a : bmc::ReadAttached(server_))
    out.push_back({a.disk, a.label, std::string(bmc::PartitionKindName(a.kind)), a.dir});
  return out;
}

fs::path SimulatedHost::Local(std::string_view hostPath) const {
  // "/tmp/VES022//x/" and "/tmp/VES022/x" name the same file, as on a host.
  std::string path = fs::path(hostPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const Mount& m : Mounts()) {
    if (path == m.dir) return m.folder;
    // The added slash keeps a mount on /tmp/VES022 from catching /tmp/VES0221. The substring
    // starts one past the directory's length to drop that slash, so /tmp/VES022/a/b becomes a/b
    // inside the partition folder.
    if (path.starts_with(m.dir + "/")) return m.folder / path.substr(m.dir.size() + 1);
  }
  return HostFile(path);
}

bool SimulatedHost::IsMountPoint(std::string_view hostPath) const {
  std::string path(hostPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const Mount& m : Mounts())
    if (m.dir == path) return true;
  return false;
}

fs::path SimulatedHost::MountDirPlace(std::string_view hostPath) const {
  std::error_code ec;
  // The parents are made in the host tree, and an error is dropped here. The returned path does go
  // through the mounts.
  fs::create_directories(HostFile(hostPath).parent_path(), ec);
  return Local(hostPath);
}

bool SimulatedHost::BecomeRoot() const { return !server_.empty() && SimHostRoot(server_); }

// No real time passes; only the stored clock moves, with the server lock held for the update. The
// seconds are widened before the multiplication, since 5,000,000 seconds is already more
// milliseconds than 32 bits can hold.
void SimulatedHost::Sleep(unsigned seconds) const {
  if (server_.empty()) return;
  const sim::Server server(server_);
  const auto lock = server.Acquire();
  bmc::AdvanceClockMs(server_, std::uint64_t{seconds} * 1000);
}

void* SimulatedHost::LoadLibrary(std::string_view name) const {
  // A bare name is looked for where the simulated loader keeps libraries.
  const fs::path path = name.find('/') == std::string_view::npos ? HostFile("/usr/lib") / std::string(name)
                                                                  : HostFile(name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return nullptr;
  // The path contains a slash, so dlopen opens exactly this file and does not search the real
  // system's library folders. RTLD_NOW resolves the symbols at once, so an unresolved one gives
  // null here instead of failing at a later call.
  return dlopen(path.c_str(), RTLD_NOW);
}

// The pattern is split at its last slash: "/dev/x-" means names starting with "x-" in the host's
// dev folder. A missing folder gives an empty loop because of the error code.
void SimulatedHost::RemoveLinks(std::string_view pattern) {
  std::error_code ec;
  const fs::path links = HostFile(pattern).parent_path();
  const std::string prefix = fs::path(pattern).filename().string();
  for (const auto& e : fs::directory_iterator(links, ec))
    if (e.path().filename().string().starts_with(prefix)) fs::remove(e.path(), ec);
}

bool SimulatedHost::ProcessRuns(std::string_view name) const {
  return FileText(SimHostDir(server_) / "processes").find(name) != std::string::npos;
}

std::vector<std::pair<std::string, std::string>> SimulatedHost::ModelFiles() const {
  std::map<std::string, std::string> models;  // glob order: by disk name
  for (const Disk& d : Attached()) models["/sys/block/" + d.disk + "/device/model"] = std::string(kModel) + "\n";
  return {models.begin(), models.end()};
}

// An empty string and an empty optional differ: blkid without a match is answered with no output,
// while the optional is empty for a program not handled here.
std::optional<std::string> SimulatedHost::CaptureProgram(const std::vector<std::string>& argv) const {
  const std::string& program = argv[0];
  if (program == "blkid") {
    // "-t LABEL=L": the device with that label; "LABEL=L DEVICE": that
    // device when it carries the label.
    std::string label, device;
    for (std::size_t i = 1; i < argv.size(); ++i)
      if (argv[i].starts_with("LABEL=")) label = argv[i].substr(6);
    if (argv.size() > 1 && argv.back().starts_with("/")) device = argv.back();
    // Without a device word the first disk with the label is reported. With one, both label and
    // device must match.
    for (const Disk& d : Attached())
      if (d.label == label && (device.empty() || device == d.Device())) return BlkidLine(d.Device(), d.label);
    return std::string();
  }
  if (program == "/etc/init.d/haldaemon" && argv.size() > 1 && argv[1] == "status")
    return "haldaemon is " + SimHostHal(server_) + "\n";
  return std::nullopt;
}

// Commands are matched by name and mostly by operand count too. One with another count, such as ln
// with three operands, falls through to the empty optional at the end.
std::optional<int> SimulatedHost::RunProgram(const std::vector<std::string>& argv) {
  const std::string& program = argv.front();
  const std::vector<std::string> ops = Operands(argv);
  std::error_code ec;
  if (program == "sync") return 0;
  if (program == "ln" && ops.size() == 2) {
    const fs::path link = HostFile(ops[1]);
    fs::create_directories(link.parent_path(), ec);
    // An existing link has to go first, because create_symlink fails on a name that is taken. The
    // target is stored just as given, and mount later compares it with the disks' device names.
    fs::remove(link, ec);
    fs::create_symlink(ops[0], link, ec);
    return ec ? 1 : 0;
  }
  if (program == "mount" && ops.size() == 3) {
    // ops: "vfat", the device link, the mount directory.
    std::vector<Mount> mounts = Mounts();
    // Reads the link's own text without following it, since the target names a simulated device. A
    // path that is not a link sets the error code and the mount is refused, as it is for a
    // directory already mounted or missing.
    const std::string device = fs::read_symlink(HostFile(ops[1]), ec).string();
    if (ec || IsMountPoint(ops[2]) || !fs::is_directory(fs::symlink_status(HostFile(ops[2]))) ) return kMountFailed;
    for (const Disk& d : Attached()) {
      if (d.Device() != device) continue;
      // The fourth word is the mount options when the command starts "mount -t vfat". It begins
      // with a dash, so Operands has dropped it and it must be read from argv.
      const bool readOnly = argv.size() > 3 && argv[3].ends_with(",ro");
      mounts.push_back({ops[2], d.dir, readOnly});
      SaveMounts(mounts);
      return 0;
    }
    return kMountFailed;
  }
  if (program == "umount" && ops.size() == 1) {
    std::vector<Mount> mounts = Mounts();
    for (auto it = mounts.begin(); it != mounts.end(); ++it)
      if (it->dir == ops[0]) {
        mounts.erase(it);
        SaveMounts(mounts);
        return 0;
      }
    return kMountFailed;
  }
  if (program == "rm") {
    // Errors are discarded and the status is 0 even when a file was not there. Paths go through
    // the mounts, so removing a file below a mount point removes it from the partition folder.
    for (const std::string& op : ops) {
      const bool recursive = argv.size() > 1 && argv[1] == "-rf";
      if (recursive)
        fs::remove_all(Local(op), ec);
      else
        fs::remove(Local(op), ec);
    }
    return 0;
  }
  if (program == "cp" && ops.size() == 2) {
    // The source is a real path, used as it stands; only the destination is mapped into the
    // simulated host. The destination is taken as a folder and the file name is kept.
    fs::copy_file(ops[0], Local(ops[1]) / fs::path(ops[0]).filename(), fs::copy_options::overwrite_existing, ec);
    return ec ? 1 : 0;
  }
  if (program == "chmod" && ops.size() == 2) {
    // The mode operand is not parsed: the file gets 0755 whatever was asked for.
    fs::permissions(Local(ops[1]), static_cast<fs::perms>(0755), ec);
    return ec ? 1 : 0;
  }
  if (program == "/etc/init.d/haldaemon" && ops.size() == 1) {
    if (ops[0] != "start" && ops[0] != "stop") return 1;
    // The temporary stream closes at the end of the statement, so the new state is written before
    // the command reports success.
    std::ofstream(SimHostDir(server_) / "hal", std::ios::trunc) << (ops[0] == "start" ? "running" : "stopped") << '\n';
    return 0;
  }
  return std::nullopt;  // anything else (the package's install script) runs for real
}

}  // namespace simhost
