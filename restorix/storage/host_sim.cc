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

namespace fs = std::filesystem;

namespace rstx {
namespace {

constexpr int kMountFailed = 32;  // mount's and umount's status for a refused mount
constexpr char kModel[] = "JRDRIVE";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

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
  return Lines(ReadText(SimHostDir(server) / "commands"));
}

void ClearSimHostCommands(const fs::path& server) {
  std::error_code ec;
  fs::remove(SimHostDir(server) / "commands", ec);
}

SimHost::SimHost(fs::path server) : server_(std::move(server)) {}

void SimHost::Record(const std::string& words) {
  fs::create_directories(SimHostDir(server_));
  AppendLine(SimHostDir(server_) / "commands", words);
}

fs::path SimHost::HostFile(std::string_view hostPath) const {
  return SimHostDir(server_) / fs::path(hostPath).relative_path();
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
  const std::string path(hostPath);
  for (const Mount& m : Mounts()) {
    if (path == m.dir) return m.folder;
    if (path.starts_with(m.dir + "/")) return m.folder / path.substr(m.dir.size() + 1);
  }
  return HostFile(hostPath);
}

bool SimHost::IsMountPoint(std::string_view hostPath) {
  std::string path(hostPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const Mount& m : Mounts())
    if (m.dir == path) return true;
  return false;
}

bool SimHost::MakeMountDir(std::string_view hostPath, std::string_view words) {
  Record(std::string(words));
  std::error_code ec;
  fs::create_directories(HostFile(hostPath).parent_path(), ec);
  return MakeOwnedDir(Local(hostPath));
}

bool SimHost::BecomeRoot() { return SimHostRoot(server_); }

void SimHost::Sleep(unsigned seconds) {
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
      return ReadText(SimHostDir(server_) / "processes").find(c.text) != std::string::npos ? 0 : 1;
  }
  return -1;
}

std::string SimHost::Capture(const HostCommand& c, std::size_t limit) {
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
  if (c.kind == K::kScsiHostLine) return ScsiHostLines(ReadText(HostFile("/proc/scsi/scsi")), c.text);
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

namespace {

struct OsFiles {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // host path, content
};

const std::vector<OsFiles>& OsTable() {
  static const std::vector<OsFiles> table = {
      {"rhel4", {{"/etc/redhat-release", "Red Hat Enterprise Linux AS release 4 (Nahant Update 8)\n"}}},
      {"rhel5", {{"/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n"}}},
      {"rhel6", {{"/etc/redhat-release", "Red Hat Enterprise Linux Server release 6.2 (Santiago)\n"}}},
      {"sles9", {{"/etc/SuSE-release", "SUSE LINUX Enterprise Server 9 (i586)\nVERSION = 9\n"}}},
      {"sles10", {{"/etc/SuSE-release", "SUSE Linux Enterprise Server 10 (x86_64)\nVERSION = 10\n"}}},
      {"sles11", {{"/etc/SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n"}}},
      {"xenserver", {{"/etc/redhat-release", "XenServer release 5.6.0-31188p (xenenterprise)\n"}}},
      {"kbe", {{"/VERSION", "QPK_MAJOR_VERSION=2\nQPK_MINOR_VERSION=1\n"}}},
      {"kbe_new", {{"/etc/redhat-release", "Embedded Linux release 1.0\n"}, {"/qpk-version", "QPK_MAJOR_VERSION=3\n"}}},
      {"esx3", {{"/etc/vmware-release", "VMware ESX Server 3 (Dali)\n"},
                {"/etc/redhat-release", "Red Hat Enterprise Linux ES release 3 (Taroon)\n"}}},
      {"esx4", {{"/etc/vmware-release", "VMware ESX 4.1 (Kandinsky)\n"},
                {"/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.3\n"}}},
      {"none", {}},
  };
  return table;
}

constexpr const char* kReleaseFiles[] = {"/etc/redhat-release", "/etc/SuSE-release", "/etc/vmware-release",
                                         "/VERSION", "/VER_INFO", "/qpk-version"};

fs::path HostPath(const fs::path& server, std::string_view hostPath) {
  return SimHostDir(server) / fs::path(hostPath).relative_path();
}

void WriteHostFile(const fs::path& server, std::string_view hostPath, const std::string& text) {
  const fs::path p = HostPath(server, hostPath);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

std::vector<std::string> SimHostOsNames() {
  std::vector<std::string> out;
  for (const OsFiles& os : OsTable()) out.emplace_back(os.name);
  return out;
}

bool SetSimHostOs(const fs::path& server, std::string_view name) {
  for (const OsFiles& os : OsTable()) {
    if (name != os.name) continue;
    std::error_code ec;
    for (const char* f : kReleaseFiles) fs::remove(HostPath(server, f), ec);
    for (const auto& [path, text] : os.files) WriteHostFile(server, path, text);
    return true;
  }
  return false;
}

std::string SimHostOs(const fs::path& server) {
  for (const OsFiles& os : OsTable()) {
    bool same = true;
    for (const char* f : kReleaseFiles) {
      std::string want;
      for (const auto& [path, text] : os.files)
        if (std::string_view(path) == f) want = text;
      std::error_code ec;
      const bool present = fs::exists(HostPath(server, f), ec);
      if (present != !want.empty() || (present && ReadText(HostPath(server, f)) != want)) same = false;
    }
    if (same) return os.name;
  }
  return "other";
}

void SetSimHostRoot(const fs::path& server, bool root) {
  fs::create_directories(SimHostDir(server));
  std::ofstream(SimHostDir(server) / "root", std::ios::trunc) << (root ? "yes" : "no") << '\n';
}

bool SimHostRoot(const fs::path& server) { return ReadText(SimHostDir(server) / "root").rfind("no", 0) != 0; }

bool SetSimHostHal(const fs::path& server, std::string_view state) {
  if (state != "none" && state != "running" && state != "stopped") return false;
  std::error_code ec;
  const fs::path script = HostPath(server, "/etc/init.d/haldaemon");
  if (state == "none") {
    fs::remove(script, ec);
    fs::remove(SimHostDir(server) / "hal", ec);
    fs::remove_all(HostPath(server, "/usr/share/hal"), ec);
    return true;
  }
  WriteHostFile(server, "/etc/init.d/haldaemon", "#!/bin/sh\n# The simulated host answers for the HAL daemon.\n");
  fs::permissions(script, static_cast<fs::perms>(0755), ec);
  fs::create_directories(HostPath(server, "/usr/share/hal/fdi/policy/20thirdparty"));
  fs::create_directories(HostPath(server, "/usr/share/hal/fdi/95userpolicy"));
  std::ofstream(SimHostDir(server) / "hal", std::ios::trunc) << state << '\n';
  return true;
}

std::string SimHostHal(const fs::path& server) {
  std::error_code ec;
  if (!fs::exists(HostPath(server, "/etc/init.d/haldaemon"), ec)) return "none";
  const std::vector<std::string> lines = Lines(ReadText(SimHostDir(server) / "hal"));
  return lines.empty() ? "stopped" : lines.front();
}

void SetSimHostArbitrator(const fs::path& server, bool running) {
  fs::create_directories(SimHostDir(server));
  std::ofstream out(SimHostDir(server) / "processes", std::ios::trunc);
  if (running) out << "/usr/lib/vmware/bin/vmware-usbarbitrator --background\n";
}

void SetSimHostLibrary(const fs::path& server, const fs::path& library) {
  const fs::path link = HostPath(server, "/usr/lib/libqortx.so.5");
  fs::create_directories(link.parent_path());
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(fs::absolute(library), link);
}

void CreateSimHost(const fs::path& server) {
  fs::create_directories(HostPath(server, "/tmp"));
  fs::create_directories(HostPath(server, "/dev"));
  SetSimHostOs(server, "rhel5");
  SetSimHostRoot(server, true);
  SetSimHostHal(server, "running");
}

std::vector<SimHostMount> SimHostMounts(const fs::path& server) {
  std::vector<SimHostMount> out;
  for (const std::string& line : Lines(ReadText(SimHostDir(server) / "mounts"))) {
    std::istringstream in(line);
    SimHostMount m;
    std::string mode;
    if (in >> m.dir >> m.folder >> mode) {
      m.readOnly = mode == "ro";
      out.push_back(m);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> SimHostLinks(const fs::path& server) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HostPath(server, "/dev"), ec))
    if (e.is_symlink()) out.emplace_back("/dev/" + e.path().filename().string(), fs::read_symlink(e.path()).string());
  std::sort(out.begin(), out.end());
  return out;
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
