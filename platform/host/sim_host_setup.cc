// Setting up the simulated host: release files per system, root, HAL, the
// USB arbitrator, the library found by name; and what fwlab shows of it.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/host/host_files.h"
#include "platform/host/sim_host.h"

namespace fs = std::filesystem;

namespace simhost {
namespace {

// Keeps the state of a simulated host as plain files below SimHostDir(server): the setters write
// or remove them, and the readers work out their answer from what lies on disk. Host paths such as
// /etc/redhat-release pass through HostPath, which moves them into that directory; root, hal,
// processes and mounts lie directly in it. CreateSimHost applies the defaults through the same
// setters, which create the directories they write to and so need no fixed order.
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

// Every path used in OsTable must be listed here, because switching systems removes, and SimHostOs
// compares, just these files. /VER_INFO belongs to no system, so its presence makes SimHostOs
// answer "other".
constexpr const char* kReleaseFiles[] = {"/etc/redhat-release", "/etc/SuSE-release", "/etc/vmware-release",
                                         "/VERSION", "/VER_INFO", "/qpk-version"};

fs::path HostPath(const fs::path& server, std::string_view hostPath) {
  // relative_path drops the leading slash. Appending an absolute path would discard the left side
  // and name the real machine's file.
  return SimHostDir(server) / fs::path(hostPath).relative_path();
}

void WriteHostFile(const fs::path& server, std::string_view hostPath, const std::string& text) {
  const fs::path p = HostPath(server, hostPath);
  fs::create_directories(p.parent_path());
  // Binary mode keeps the text byte for byte, as SimHostOs compares it.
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
    // An unknown name falls out of the loop with the host's files untouched.
    if (name != os.name) continue;
    std::error_code ec;
    // All release files go first: a change from esx4 to rhel5 would otherwise leave
    // /etc/vmware-release behind.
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
      // Stays empty for a file this system lacks; no table entry has an empty text, so empty can
      // stand for absent.
      std::string want;
      for (const auto& [path, text] : os.files)
        if (std::string_view(path) == f) want = text;
      std::error_code ec;
      const bool present = fs::exists(HostPath(server, f), ec);
      // Presence and content must both agree. With esx4's /etc/vmware-release deleted, its 5.3
      // text in /etc/redhat-release matches no entry and the answer is "other".
      if (present != !want.empty() || (present && FileText(HostPath(server, f)) != want)) same = false;
    }
    if (same) return os.name;
  }
  return "other";
}

void SetSimHostRoot(const fs::path& server, bool root) {
  fs::create_directories(SimHostDir(server));
  std::ofstream(SimHostDir(server) / "root", std::ios::trunc) << (root ? "yes" : "no") << '\n';
}

// Searching from position 0 tests the prefix alone; any text that does not begin with "no", the
// empty one included, counts as root.
bool SimHostRoot(const fs::path& server) { return FileText(SimHostDir(server) / "root").rfind("no", 0) != 0; }

bool SetSimHostHal(const fs::path& server, std::string_view state) {
  // Refused before anything on disk changes.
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
  // The script was written as an ordinary file; the mode makes it executable.
  fs::permissions(script, static_cast<fs::perms>(0755), ec);
  fs::create_directories(HostPath(server, "/usr/share/hal/fdi/policy/20thirdparty"));
  fs::create_directories(HostPath(server, "/usr/share/hal/fdi/95userpolicy"));
  std::ofstream(SimHostDir(server) / "hal", std::ios::trunc) << state << '\n';
  return true;
}

std::string SimHostHal(const fs::path& server) {
  std::error_code ec;
  // The script decides whether HAL is installed, whatever the hal file says; a script without a
  // state line reads as stopped.
  if (!fs::exists(HostPath(server, "/etc/init.d/haldaemon"), ec)) return "none";
  const std::vector<std::string> lines = NonEmptyLines(FileText(SimHostDir(server) / "hal"));
  return lines.empty() ? "stopped" : lines.front();
}

void SetSimHostArbitrator(const fs::path& server, bool running) {
  fs::create_directories(SimHostDir(server));
  // Truncating on open is what stops the arbitrator: with running false the file is left empty.
  std::ofstream out(SimHostDir(server) / "processes", std::ios::trunc);
  if (running) out << "/usr/lib/vmware/bin/vmware-usbarbitrator --background\n";
}

void SetSimHostLibrary(const fs::path& server, const fs::path& library) {
  const fs::path link = HostPath(server, "/usr/lib/libqortx.so.5");
  fs::create_directories(link.parent_path());
  std::error_code ec;
  // create_symlink fails on an existing name. The removal takes the link itself, not the library
  // it points at.
  fs::remove(link, ec);
  // A relative target would be resolved from the link's directory, not from the caller's working
  // directory.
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
  for (const std::string& line : NonEmptyLines(FileText(SimHostDir(server) / "mounts"))) {
    std::istringstream in(line);
    SimHostMount m;
    std::string mode;
    // A line with fewer than three fields is skipped.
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
  // With the error code, a missing /dev gives an empty range instead of an exception.
  for (const auto& e : fs::directory_iterator(HostPath(server, "/dev"), ec))
    if (e.is_symlink()) out.emplace_back("/dev/" + e.path().filename().string(), fs::read_symlink(e.path()).string());
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace simhost
