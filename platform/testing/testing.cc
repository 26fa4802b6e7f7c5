/*
 * Runs programs for tests in a child process, over pipes or a pseudo-terminal, and gives short
 * ways to a simulated server's memory files and fault plans. Run and RunOnTerminal take the same
 * path: build arguments and environment, fork, let Exec prepare the child, exchange data through
 * Pump, kill the child if time ran out, then collect its end in Finish. Failed system calls that
 * the parent checks are thrown as exceptions; a child that cannot start its program exits with 127
 * and a message on standard error.
 */
#include "platform/testing/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/bmc/controller.h"
#include "platform/sim/populate.h"

extern char** environ;

namespace odtest {
namespace fs = std::filesystem;
namespace {

// Reads errno, so it must directly follow the failed system call.
[[noreturn]] void Fail(std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The child's environment: the parent's, with FWLAB_SERVER as asked.
std::vector<std::string> ChildEnvironment(const RunOptions& o) {
  std::vector<std::string> env;
  // The variable is dropped from the parent's list even when no server is asked for, so the child
  // never inherits one by accident. The = keeps variables whose names merely begin the same way.
  const std::string prefix = std::string(sim::kServerEnvVar) + "=";
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(prefix)) env.emplace_back(*e);
  if (o.server) env.push_back(prefix + o.server->string());
  return env;
}

// The pointers refer into `texts`, which must stay alive and unchanged while they are used; execve
// needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// In the child: ends it with 127 after writing `what` on standard error.
[[noreturn]] void ChildFail(const std::string& what) {
  const std::string msg = what + "\n";
  [[maybe_unused]] ssize_t n = ::write(2, msg.data(), msg.size());
  ::_exit(127);
}

// In the child: the file-size limit, then the directory, then the program;
// never returns.
[[noreturn]] void Exec(const fs::path& program, std::vector<std::string> argv, std::vector<std::string> env,
                       const RunOptions& o) {
  if (o.fileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);  // the ignored disposition lasts through exec
    // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
    // program.
    const rlimit limit{*o.fileSizeLimit, *o.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFail("cannot limit the file size");
  }
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ChildFail("cannot enter " + o.cwd.string());
  std::vector<char*> a = Pointers(argv), e = Pointers(env);
  ::execve(program.c_str(), a.data(), e.data());
  ChildFail("cannot run " + program.string() + ": " + std::strerror(errno));
}

// Blocks until the child ends, so callers kill a child that ran out of time first. Sets either the
// exit code or the signal.
void Finish(pid_t pid, RunResult& r) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) Fail("waitpid");
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

std::vector<std::string> Argv(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Moves bytes between the child and the strings until its outputs close or
// time runs out: `in` is its input (-1 for none), closed once all of `input`
// is sent when `closeInput` (a pipe; a terminal's input is its output too);
// `out` and `err` its outputs (`err` may be -1).
bool Pump(int in, bool closeInput, const std::string& input, int out, std::string& outText, int err,
          std::string& errText, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t sent = 0;
  // The loop follows the outputs, not the child's life: a descendant that still holds one open
  // keeps it going until the deadline.
  while (out >= 0 || err >= 0) {
    pollfd fds[3];
    int n = 0;
    int inAt = -1, outAt = -1, errAt = -1;
    // Input is polled only while bytes remain; a writable descriptor would otherwise make poll
    // return at once each round. The indices tell where a descriptor sits in the packed array, -1
    // if absent this round.
    if (in >= 0 && sent < input.size()) fds[inAt = n++] = {in, POLLOUT, 0};
    if (out >= 0) fds[outAt = n++] = {out, POLLIN, 0};
    if (err >= 0) fds[errAt = n++] = {err, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond rounds down to 0 and counts as time up; a negative timeout would
    // make poll wait without limit.
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) Fail("poll");
    if (inAt >= 0 && fds[inAt].revents != 0) {
      const ssize_t w = ::write(in, input.data() + sent, input.size() - sent);
      if (w > 0) sent += static_cast<std::size_t>(w);
      else if (errno != EINTR && errno != EAGAIN) sent = input.size();  // the child stopped reading
      if (sent == input.size() && closeInput) {
        ::close(in);  // the child reads end of input after it
        in = -1;
      }
    }
    // Reads at most 4096 bytes a round; the rest makes the next poll return at once. `fd` refers
    // to Pump's own `out` or `err`, so setting it to -1 takes that output out of the loop.
    const auto drain = [](int& fd, pollfd& p, std::string& text) {
      if (p.revents == 0) return;
      char buf[4096];
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) text.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN)) fd = -1;  // EIO: the terminal's far end closed
    };
    if (outAt >= 0) drain(out, fds[outAt], outText);
    if (errAt >= 0) drain(err, fds[errAt], errText);
  }
  if (in >= 0 && closeInput) ::close(in);
  return true;
}

// SIGPIPE would end the test when a child stops reading its input early.
struct IgnoreSigpipe {
  // The disposition belongs to the whole process and is restored afterwards. A child forked
  // meanwhile inherits it, and it stays ignored through exec.
  struct sigaction old {};
  IgnoreSigpipe() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &old, nullptr); }
};

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "odtest.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) Fail("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error-code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path BuildDir() { return fs::path(OD_BUILD_DIR); }
fs::path BuildPath(std::string_view relative) { return BuildDir() / std::string(relative); }

sim::Server MakeDefaultServer(const fs::path& dir) {
  sim::Server server = sim::CreateDefaultServer(dir);
  bmc::CreateController(dir);
  return server;
}

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  IgnoreSigpipe guard;
  // The original pipe ends vanish at exec, while the copies dup2 makes on 0, 1 and 2 stay. If the
  // child kept its copy of in[1], it would never see the end of its input.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) Fail("pipe");
  std::vector<std::string> argv = Argv(program, args), env = ChildEnvironment(options);
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!options.outputFile.empty()) {
      // Opened before Exec changes directory, so a relative name counts from the parent's
      // directory. r.out then stays empty.
      const int fd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ChildFail("cannot open " + options.outputFile.string());
    }
    Exec(program, std::move(argv), std::move(env), options);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed here by now; a write end left open in the parent would keep Pump
  // from ever reading end of file.
  RunResult r;
  if (options.input.empty()) ::close(in[1]);
  r.timedOut = !Pump(options.input.empty() ? -1 : in[1], true, options.input, out[0], r.out, err[0], r.err,
                     options.timeout);
  ::close(out[0]);
  ::close(err[0]);
  if (r.timedOut) ::kill(pid, SIGKILL);
  Finish(pid, r);
  return r;
}

// Standard output and error both arrive through the terminal, so they mix in r.out and r.err stays
// empty; outputFile is not used.
RunResult RunOnTerminal(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  IgnoreSigpipe guard;
  termios t{};
  t.c_iflag = ICRNL;
  t.c_oflag = 0;  // no output processing: "\r\n" stays "\r\n"
  t.c_cflag = CS8 | CREAD | CLOCAL;
  t.c_lflag = ICANON | ISIG;  // line input, no echo
  t.c_cc[VINTR] = 3;
  t.c_cc[VEOF] = 4;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VMIN] = 1;
  ::cfsetispeed(&t, B38400);
  ::cfsetospeed(&t, B38400);
  std::vector<std::string> argv = Argv(program, args), env = ChildEnvironment(options);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &t, nullptr);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) Exec(program, std::move(argv), std::move(env), options);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  RunResult r;
  // End of input: an EOF character at the start of a line.
  std::string input = options.input;
  // Input "abc" is sent as abc, newline, byte 4. After an unfinished line, byte 4 would only hand
  // over that line and not end the input.
  if (!input.empty() && input.back() != '\n') input += '\n';
  input += '\x04';
  int out = master;
  std::string none;
  // The master serves both directions, so Pump must not close it once the input is sent; that
  // would cut off the output.
  r.timedOut = !Pump(master, false, input, out, r.out, -1, none, options.timeout);
  ::close(master);
  if (r.timedOut) ::kill(pid, SIGKILL);
  Finish(pid, r);
  return r;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> AdapterNvram(const sim::Server& server, std::string_view adapter) {
  return ReadFileBytes(server.NvramPath(server.LoadIdentity(adapter)));
}

std::vector<std::uint8_t> AdapterOtp(const sim::Server& server, std::string_view adapter) {
  return ReadFileBytes(server.OtpPath(server.LoadIdentity(adapter)));
}

// Adds to the saved plan, so earlier faults stay in force ahead of the new one.
void PlanFault(const sim::Server& server, std::string_view adapter, const sim::Fault& fault) {
  std::vector<sim::Fault> plan = server.LoadFaults(adapter);
  plan.push_back(fault);
  server.SaveFaults(adapter, plan);
}

void PlanFailure(const sim::Server& server, std::string_view adapter, std::string_view op,
                 std::uint32_t code, std::uint32_t nth) {
  sim::Fault f;
  f.kind = sim::FaultKind::kFail;
  f.op = std::string(op);
  f.nth = nth;
  f.code = code;
  PlanFault(server, adapter, f);
}

RunResult RunOdflash(const sim::Server& server, const fs::path& cwd, const std::vector<std::string>& args,
                     const std::string& input) {
  RunOptions options;
  options.input = input;
  options.cwd = cwd;
  options.server = server.dir();
  return Run(BuildPath("odflash/shell/odflash"), args, options);
}

}  // namespace odtest
