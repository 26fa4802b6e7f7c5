// The real host: commands from argument vectors without a shell, the
// design's pipelines and redirections done directly.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "restorix/storage/host.h"
#include "restorix/storage/host_common.h"

namespace rstx {
namespace {

// The paths matching a pattern, in the sorted order that glob gives by default. No match and a
// failed call both give an empty list, so callers simply loop zero times.
std::vector<std::string> Glob(const char* pattern) {
  std::vector<std::string> out;
  // Zeroed so that globfree below has a valid structure to work on even when glob stops early.
  glob_t g{};
  if (glob(pattern, 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

int WriteText(const std::string& path, const std::string& text, bool append) {
  // Without O_CREAT a missing file is an error and status 1, so a kernel control file that does
  // not exist is not replaced by an ordinary one.
  const int fd = open(path.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
  if (fd < 0) return 1;
  // A short write counts as failure; the rest is not retried.
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok ? 0 : 1;
}

// Pairs each model file's path with its content and lets LastModelLine choose. The pairs come in
// name order, where sdaa sorts before sdb, so the last match is last by name.
std::string ModelSearch(const std::string& pattern) {
  std::vector<std::pair<std::string, std::string>> models;
  for (const std::string& path : Glob("/sys/block/sd*/device/model")) models.emplace_back(path, ReadWholeFile(path));
  return LastModelLine(models, pattern);
}

bool ProcessRuns(const std::string& name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    // Only entries starting with a digit are processes; names such as "self" or "meminfo" are
    // passed over.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmdline = ReadWholeFile(std::string("/proc/") + e->d_name + "/cmdline");
    // The kernel separates arguments with NUL bytes. As blanks they let a search text span
    // arguments: "tool -d" is found in "tool", "-d".
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(name) != std::string::npos) found = true;
  }
  closedir(proc);
  return found;
}

// `field` with each \040 (the fstab form of a blank) made a blank again.
std::string UnescapeBlanks(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // In "a\040b" the match at index 1 adds one blank; the skip of 3 plus the loop's own step
    // lands on index 5, the "b". Near the end compare sees fewer than four characters and cannot
    // match.
    const bool blank = field.compare(i, 4, "\\040") == 0;
    out += blank ? ' ' : field[i];
    if (blank) i += 3;
  }
  return out;
}

// Whether the mount table (fstab format, blanks in names as \040) lists
// `dir` as a mount point.
bool MountTableHas(const std::string& table, const std::string& dir) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point;
    // The fields are split before unescaping, so a mount point with a blank in its name is still
    // one field here.
    if (!(fields >> device >> point)) continue;
    if (UnescapeBlanks(point) == dir) return true;
  }
  return false;
}

class RealHost final : public Host {
 public:
  // Results follow shell convention: 0 for done or found, nonzero otherwise, and -1 for a kind
  // outside the switch.
  int Run(const HostCommand& c) override {
    using K = HostCommand::Kind;
    switch (c.kind) {
      case K::kProgram:
        return RunArgv(c.argv, c.discardOutput);
      case K::kAppendFile:
        return WriteText(c.path, c.text, true);
      case K::kWriteFile:
        return WriteText(c.path, c.text, false);
      case K::kBlockdevReport: {
        std::vector<std::string> argv = {"/sbin/blockdev", "--report"};
        for (const std::string& d : Glob("/dev/sd*")) argv.push_back(d);
        return RunArgv(argv, true);
      }
      case K::kModelSearch:
        return ModelSearch(c.text).empty() ? 1 : 0;
      case K::kRemoveLinks:
        // The text is a prefix completed by "*". Results of unlink are ignored, so having nothing
        // to remove is also success.
        for (const std::string& link : Glob((c.text + "*").c_str())) unlink(link.c_str());
        return 0;
      case K::kScsiHostLine:
        return ScsiHostLines(ReadWholeFile("/proc/scsi/scsi"), c.text).empty() ? 1 : 0;
      case K::kEsxRescan: {
        // The first word of each listed line names the adapter to rescan. The listing is read up
        // to 65536 bytes, and a failed rescan does not stop the others or change the status.
        std::istringstream adapters(CaptureArgv({"/usr/sbin/esxcfg-scsidevs", "-A"}, 1 << 16));
        std::string line;
        while (std::getline(adapters, line)) {
          std::istringstream fields(line);
          std::string first;
          if (fields >> first) RunArgv({"/usr/sbin/esxcfg-rescan", first}, true);
        }
        return 0;
      }
      case K::kProcessSearch:
        return ProcessRuns(c.text) ? 0 : 1;
    }
    return -1;
  }

  std::string Capture(const HostCommand& c, std::size_t limit) override {
    using K = HostCommand::Kind;
    std::string out;
    if (c.kind == K::kProgram) return CaptureArgv(c.argv, limit);
    if (c.kind == K::kModelSearch) out = ModelSearch(c.text);
    if (c.kind == K::kScsiHostLine) out = ScsiHostLines(ReadWholeFile("/proc/scsi/scsi"), c.text);
    // The limit is applied first, then the text ends at its first NUL, as a C string would. Kinds
    // that produce no text arrive here empty.
    out = out.substr(0, limit);
    return out.substr(0, out.find('\0'));
  }

  // Only a program can yield no value; the other kinds always give a string, perhaps an empty one.
  std::optional<std::string> TryCapture(const HostCommand& c, std::size_t limit) override {
    if (c.kind == HostCommand::Kind::kProgram) return TryCaptureArgv(c.argv, limit);
    return Capture(c, limit);
  }

  bool BecomeRoot() override { return setuid(0) == 0; }
  // sleep returns the seconds left when a signal interrupts it, so the loop continues until the
  // full time has passed.
  void Sleep(unsigned seconds) override {
    while (seconds > 0) seconds = sleep(seconds);
  }
  std::filesystem::path Local(std::string_view hostPath) override { return std::filesystem::path(hostPath); }

  bool MakeMountDir(std::string_view hostPath, std::string_view) override {
    return MakeOwnedDir(std::filesystem::path(hostPath));
  }

  bool IsMountPoint(std::string_view hostPath) override {
    // Trailing slashes go because the mount table lists names without them, and because lstat on
    // "link/" would follow the link. A lone "/" is kept.
    std::string path(hostPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat self {}, parent {};
    if (lstat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    // A directory on another device than its parent is a mount point. The root is its own parent,
    // so there the inode numbers are equal instead.
    if (stat((path + "/..").c_str(), &parent) == 0 && (self.st_dev != parent.st_dev || self.st_ino == parent.st_ino))
      return true;
    // A mount of the same file system (a bind mount) shows only in the table.
    return MountTableHas(ReadWholeFile("/proc/self/mounts"), path);
  }

  // RTLD_NOW resolves the library's undefined functions at load, so a missing one shows as a null
  // result here and not at a later call.
  void* LoadLibrary(std::string_view name) override { return dlopen(std::string(name).c_str(), RTLD_NOW); }
};

}  // namespace

Host& DefaultHost() {
  static RealHost host;
  return host;
}

}  // namespace rstx
