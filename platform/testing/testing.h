// Support for program-level tests: temporary directories, simulated servers,
// and running a built program with given arguments, input, working
// directory and server.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/server.h"

namespace odtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

// The build tree these tests were built in, and a file in it, e.g.
// BuildPath("platform/fwlab/fwlab").
std::filesystem::path BuildDir();
std::filesystem::path BuildPath(std::string_view relative);

// Creates the default simulated server (the one "fwlab create" makes) in
// `dir`.
sim::Server MakeDefaultServer(const std::filesystem::path& dir);

struct RunOptions {
  std::string input;                            // given on standard input
  std::filesystem::path cwd;                    // empty: the current directory
  std::optional<std::filesystem::path> server;  // FWLAB_SERVER, in the child only
  std::chrono::milliseconds timeout{120'000};   // then the program is killed
  // The child's file-size limit (RLIMIT_FSIZE) in bytes, with SIGXFSZ
  // ignored: a write past it fails with EFBIG, as on a full disk.
  std::optional<std::uint64_t> fileSizeLimit;
  // Run only: standard output goes to this new file instead of `out`.
  std::filesystem::path outputFile;
};

struct RunResult {
  int exitCode = -1;  // the exit status when the program exited
  int signal = 0;     // the signal that ended it, else 0
  bool timedOut = false;
  std::string out;  // standard output (on a terminal: everything it wrote)
  std::string err;  // standard error (empty on a terminal)
};

// Runs `program` with `args` (argv[1]...), no shell involved, and waits for
// it.
RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// The same on a pseudo-terminal, for programs that prompt: the terminal
// neither echoes nor rewrites line ends, so `out` holds exactly what the
// program wrote. The input is typed at once and followed by end of input.
RunResult RunOnTerminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const RunOptions& options = {});

// The whole content of a file (empty when it cannot be read).
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// The NVRAM and OTP bytes of a simulated adapter, as the server holds them.
std::vector<std::uint8_t> AdapterNvram(const sim::Server& server, std::string_view adapter);
std::vector<std::uint8_t> AdapterOtp(const sim::Server& server, std::string_view adapter);
// Adds a fault to an adapter's plan ("" for the calls that name no adapter).
void PlanFault(const sim::Server& server, std::string_view adapter, const sim::Fault& fault);
// Adds "fail the nth call of `op` with `code`" to an adapter's plan.
void PlanFailure(const sim::Server& server, std::string_view adapter, std::string_view op,
                 std::uint32_t code, std::uint32_t nth = 1);

// Runs the built odflash on `server` from `cwd`.
RunResult RunOdflash(const sim::Server& server, const std::filesystem::path& cwd,
                     const std::vector<std::string>& args, const std::string& input = "");

}  // namespace odtest
