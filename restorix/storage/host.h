// The host layer: every host command, release-file read, root test, sleep
// and path under /tmp, /dev, /etc, /proc, /sys and /usr of the storage
// library goes through here.
//
// Two forms exist and each program links exactly one of them: the real host
// (library rstx_host_real) and the simulated host of a simulated server
// (library rstx_host_sim, linked into the tests and the demo build). The
// choice is made when the program is built, never at run time.
//
// Commands carry the exact words the storage library's design gives them
// (the text a log or a simulated host records) and are run without a shell:
// plain programs from an argument vector, and the few shell constructs of
// the design (globs, pipes, redirections into /proc) as operations of their
// own. So a label or a device path can never change what runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rstx {

struct HostCommand {
  enum class Kind {
    kProgram,         // argv[0] with argv[1..]; exit status
    kAppendFile,      // "echo N >> FILE": appends text to path
    kWriteFile,       // "echo ... > FILE": writes text to path
    kBlockdevReport,  // "/sbin/blockdev --report /dev/sd*"
    kModelSearch,     // "grep -r PATTERN /sys/block/sd*/device/model | tail -1"
    kRemoveLinks,     // "rm -f /dev/secvesupd-*"
    kScsiHostLine,    // "/bin/cat /proc/scsi/scsi | /bin/sed -n '/PATTERN/{g;1!p;};h'"
    kEsxRescan,       // the esxcfg-scsidevs / esxcfg-rescan loop
    kProcessSearch,   // "ps aux | grep -v grep | grep -q NAME"
  };
  Kind kind = Kind::kProgram;
  std::string words;              // the command as the design writes it
  std::vector<std::string> argv;  // kProgram: the program and its arguments
  std::string path;               // kAppendFile, kWriteFile: the file
  std::string text;               // kAppendFile, kWriteFile: what is written; else the pattern
  bool discardOutput = false;     // "&> /dev/null": standard output and error discarded
};

class Host {
 public:
  virtual ~Host() = default;

  // Runs a command and waits for it: its exit status (for the searches, 0
  // when something was found), -1 when it cannot be run at all.
  virtual int Run(const HostCommand& command) = 0;
  // Runs a command and returns the first `limit` bytes of its standard
  // output (empty when it cannot be run), cut at the first NUL byte.
  virtual std::string Capture(const HostCommand& command, std::size_t limit) = 0;
  // The same, but none when the command could not be started at all (no
  // pipe or process could be made), which Capture does not tell apart
  // from a command that printed nothing.
  virtual std::optional<std::string> TryCapture(const HostCommand& command, std::size_t limit) {
    return Capture(command, limit);
  }

  // setuid(0): true when the process is (or became) root.
  virtual bool BecomeRoot() = 0;
  // Waits whole seconds (the simulated host records simulated time).
  virtual void Sleep(unsigned seconds) = 0;

  // Where an absolute host path lives for this host: the path itself on the
  // real host, a place in the simulated server on the simulated one.
  virtual std::filesystem::path Local(std::string_view hostPath) = 0;

  // Creates a mount directory in world-writable /tmp safely: a new
  // directory with mode 0700, or an existing one only when it is a real
  // directory (not a link) owned by this user and writable by nobody else.
  virtual bool MakeMountDir(std::string_view hostPath, std::string_view words) = 0;
  // Whether a host directory is a mount point at the moment.
  virtual bool IsMountPoint(std::string_view hostPath) = 0;

  // Opens a shared library with immediate binding; a bare name is searched
  // for as the system's loader would. nullptr when it cannot be loaded.
  virtual void* LoadLibrary(std::string_view name) = 0;

  // Writes `bytes` as the whole content of the file at a host path: false
  // when it could not be written whole (as when the disk is full).
  virtual bool WriteFile(std::string_view hostPath, std::string_view bytes);
};

// The host the program was built with: the real one, or the simulated one
// in the tests and the demo build.
Host& DefaultHost();

// The host the storage library uses: DefaultHost() unless a test put
// another in place with UseHost.
Host& CurrentHost();
// Puts `host` in place of DefaultHost() (nullptr: DefaultHost() again).
void UseHost(Host* host);

// Command builders: the words and the argument vector of one command.
HostCommand ProgramCommand(std::string words, std::vector<std::string> argv, bool discardOutput = false);
HostCommand FileCommand(HostCommand::Kind kind, std::string words, std::string path, std::string text);
HostCommand SearchCommand(HostCommand::Kind kind, std::string words, std::string pattern,
                          bool discardOutput = false);

}  // namespace rstx
