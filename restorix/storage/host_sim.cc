#include "restorix/storage/host_sim.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/bmc/layout.h"
#include "platform/sim/server.h"
#include "restorix/storage/host_common.h"
#include "restorix/storage/host_sim_dropbox.h"

namespace fs = std::filesystem;

namespace rstx {
namespace {

constexpr int kMountFailed = 32;  // mount's and umount's status for a refused mount
constexpr char kModel[] = "JRDRIVE";
constexpr char kNoHost[] = "/nonexistent/simulated-host";

void AppendLine(const fs::path& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

// The argument after the options of a program's argument vector.
std::vector<std::string> Operands(const std::vector<std::string>& argv) {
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

fs::path SimHostDir(const fs::path& server) { return server / "host"; }

std::vector<std::string> SimHostCommands(const fs::path& server) {
  return TextLines(ReadWholeFile(SimHostDir(server) / "commands"));
}

void ClearSimHostCommands(const fs::path& server) {
  std::error_code ec;
  fs::remove(SimHostDir(server) / "commands", ec);
}

SimHost::SimHost(fs::path server) : server_(std::move(server)) {}

void SimHost::Record(const std::string& words) {
  if (server_.empty()) return;
  fs::create_directories(SimHostDir(server_));
  AppendLine(SimHostDir(server_) / "commands", words);
}

fs::path SimHost::HostFile(std::string_view hostPath) const {
  // Without a server there is no host: its paths lead nowhere.
  const fs::path base = server_.empty() ? fs::path(kNoHost) : SimHostDir(server_);
  return base / fs::path(hostPath).relative_path();
}

std::vector<SimHost::Mount> SimHost::Mounts() const {
  std::vector<Mount> out;
  for (const SimHostMount& m : SimHostMounts(server_)) out.push_back({m.dir, m.folder, m.readOnly});
  return out;
}

void SimHost::SaveMounts(const std::vector<Mount>& mounts) const {
  std::ofstream out(SimHostDir(server_) / "mounts", std::ios::trunc);
  for (const Mount& m : mounts) out << m.dir << ' ' << m.folder.string() << ' ' << (m.readOnly ? "ro" : "rw") << '\n';
}

std::vector<SimHost::Disk> SimHost::Attached() const {
  std::vector<Disk> out;
  for (const bmc::AttachedDisk& a : bmc::ReadAttached(server_))
    out.push_back({a.disk, a.label, std::string(bmc::PartitionKindName(a.kind)), a.dir});
  return out;
}

std::string SimHost::HalState() const { return SimHostHal(server_); }

fs::path SimHost::Local(std::string_view hostPath) {
  // "/tmp/VES022//x/" and "/tmp/VES022/x" name the same file, as on a host.
  std::string path = fs::path(hostPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const Mount& m : Mounts()) {
    if (path == m.dir) return m.folder;
    if (path.starts_with(m.dir + "/")) return m.folder / path.substr(m.dir.size() + 1);
  }
  return HostFile(path);
}

bool SimHost::IsMountPoint(std::string_view hostPath) {
  std::string path(hostPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const Mount& m : Mounts())
    if (m.dir == path) return true;
  return false;
}

bool SimHost::MakeMountDir(std::string_view hostPath, std::string_view words) {
  if (server_.empty()) return false;
  Record(std::string(words));
  std::error_code ec;
  fs::create_directories(HostFile(hostPath).parent_path(), ec);
  return MakeOwnedDir(Local(hostPath));
}

bool SimHost::BecomeRoot() { return !server_.empty() && SimHostRoot(server_); }

void SimHost::Sleep(unsigned seconds) {
  if (server_.empty()) return;
  const sim::Server server(server_);
  const auto lock = server.Acquire();
  bmc::AdvanceClockMs(server_, std::uint64_t{seconds} * 1000);
}

void* SimHost::LoadLibrary(std::string_view name) {
  // A bare name is looked for where the simulated loader keeps libraries.
  const fs::path path = name.find('/') == std::string_view::npos ? HostFile("/usr/lib") / std::string(name)
                                                                  : HostFile(name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW);
}

int SimHost::Run(const HostCommand& c) {
  using K = HostCommand::Kind;
  if (server_.empty()) return -1;
  Record(c.words);
  switch (c.kind) {
    case K::kProgram:
      return RunProgram(c);
    case K::kAppendFile:
    case K::kWriteFile:
    case K::kBlockdevReport:
    case K::kEsxRescan:
      return 0;  // recorded; nothing of the simulated host depends on them
    case K::kModelSearch:
    case K::kScsiHostLine:
      return CaptureProgram(c).empty() ? 1 : 0;
    case K::kRemoveLinks: {
      std::error_code ec;
      const fs::path links = HostFile(c.text).parent_path();
      const std::string prefix = fs::path(c.text).filename().string();
      for (const auto& e : fs::directory_iterator(links, ec))
        if (e.path().filename().string().starts_with(prefix)) fs::remove(e.path(), ec);
      return 0;
    }
    case K::kProcessSearch:
      return ReadWholeFile(SimHostDir(server_) / "processes").find(c.text) != std::string::npos ? 0 : 1;
  }
  return -1;
}

std::string SimHost::Capture(const HostCommand& c, std::size_t limit) {
  if (server_.empty()) return {};
  Record(c.words);
  std::string out = CaptureProgram(c).substr(0, limit);
  return out.substr(0, out.find('\0'));
}

std::string SimHost::CaptureProgram(const HostCommand& c) {
  using K = HostCommand::Kind;
  if (c.kind == K::kModelSearch) {
    std::map<std::string, std::string> models;  // glob order: by disk name
    for (const Disk& d : Attached()) models["/sys/block/" + d.disk + "/device/model"] = std::string(kModel) + "\n";
    return LastModelLine({models.begin(), models.end()}, c.text);
  }
  if (c.kind == K::kScsiHostLine) return ScsiHostLines(ReadWholeFile(HostFile("/proc/scsi/scsi")), c.text);
  if (c.kind != K::kProgram || c.argv.empty()) return {};
  const std::string& program = c.argv[0];
  if (program == "blkid") {
    // "-t LABEL=L": the device with that label; "LABEL=L DEVICE": that
    // device when it carries the label.
    const std::vector<std::string> ops = Operands(c.argv);
    std::string label, device;
    for (std::size_t i = 1; i < c.argv.size(); ++i)
      if (c.argv[i].starts_with("LABEL=")) label = c.argv[i].substr(6);
    if (c.argv.size() > 1 && c.argv.back().starts_with("/")) device = c.argv.back();
    for (const Disk& d : Attached())
      if (d.label == label && (device.empty() || device == d.Device())) return BlkidLine(d.Device(), d.label);
    return {};
  }
  if (program == "/etc/init.d/haldaemon" && c.argv.size() > 1 && c.argv[1] == "status")
    return "haldaemon is " + HalState() + "\n";
  return CaptureArgv(c.argv, 1 << 16);
}

int SimHost::RunProgram(const HostCommand& c) {
  if (const auto status = simdropbox::CopyInto(server_, c.argv)) return *status;
  const std::string& program = c.argv.front();
  const std::vector<std::string> ops = Operands(c.argv);
  std::error_code ec;
  if (program == "sync") return 0;
  if (program == "ln" && ops.size() == 2) {
    const fs::path link = HostFile(ops[1]);
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    fs::create_symlink(ops[0], link, ec);
    return ec ? 1 : 0;
  }
  if (program == "mount" && ops.size() == 3) {
    // ops: "vfat", the device link, the mount directory.
    std::vector<Mount> mounts = Mounts();
    const std::string device = fs::read_symlink(HostFile(ops[1]), ec).string();
    if (ec || IsMountPoint(ops[2]) || !fs::is_directory(fs::symlink_status(HostFile(ops[2]))) ) return kMountFailed;
    for (const Disk& d : Attached()) {
      if (d.Device() != device) continue;
      const bool readOnly = c.argv.size() > 3 && c.argv[3].ends_with(",ro");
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
    for (const std::string& op : ops) {
      const bool recursive = c.argv.size() > 1 && c.argv[1] == "-rf";
      if (recursive)
        fs::remove_all(Local(op), ec);
      else
        fs::remove(Local(op), ec);
    }
    return 0;
  }
  if (program == "cp" && ops.size() == 2) {
    fs::copy_file(ops[0], Local(ops[1]) / fs::path(ops[0]).filename(), fs::copy_options::overwrite_existing, ec);
    return ec ? 1 : 0;
  }
  if (program == "chmod" && ops.size() == 2) {
    fs::permissions(Local(ops[1]), static_cast<fs::perms>(0755), ec);
    return ec ? 1 : 0;
  }
  if (program == "/etc/init.d/haldaemon" && ops.size() == 1) {
    if (ops[0] != "start" && ops[0] != "stop") return 1;
    std::ofstream(SimHostDir(server_) / "hal", std::ios::trunc) << (ops[0] == "start" ? "running" : "stopped") << '\n';
    return 0;
  }
  // Anything else (the package's install script) runs for real.
  return RunArgv(c.argv, c.discardOutput);
}

// Into the drop box only as much as its size leaves room for.
bool SimHost::WriteFile(std::string_view hostPath, std::string_view bytes) {
  return simdropbox::WriteLimited(server_, Local(hostPath), bytes);
}

Host& DefaultHost() {
  // One simulated host per server; the server is named by FWLAB_SERVER,
  // which only the stand-ins read.
  static std::map<std::string, std::unique_ptr<SimHost>> hosts;
  const char* server = std::getenv(sim::kServerEnvVar);
  const std::string dir = server != nullptr ? server : "";
  auto& host = hosts[dir];
  if (!host) host = std::make_unique<SimHost>(dir);
  return *host;
}

}  // namespace rstx
