/*
 * Holds the parts of the host layer that do not depend on which host is in use: the choice of the
 * current host, the command builders, and helpers for programs, text and files. Programs run by
 * fork and exec: Start makes the child, Wait turns its end into one number, and RunArgv and
 * TryCaptureArgv combine the two. Two pipelines are computed from text already read, without
 * starting a process. The only shared state is the pointer UseHost sets, which does not own its
 * host.
 */
#include "restorix/storage/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "restorix/storage/host_common.h"

namespace rstx {
namespace {
Host* gHost = nullptr;
}  // namespace

Host& CurrentHost() { return gHost != nullptr ? *gHost : DefaultHost(); }
void UseHost(Host* host) { gHost = host; }

HostCommand ProgramCommand(std::string words, std::vector<std::string> argv, bool discardOutput) {
  HostCommand c;
  c.kind = HostCommand::Kind::kProgram;
  c.words = std::move(words);
  c.argv = std::move(argv);
  c.discardOutput = discardOutput;
  return c;
}

HostCommand FileCommand(HostCommand::Kind kind, std::string words, std::string path, std::string text) {
  HostCommand c;
  c.kind = kind;
  c.words = std::move(words);
  c.path = std::move(path);
  c.text = std::move(text);
  return c;
}

// The pattern travels in the text field, while words keeps the whole command line as it is logged.
HostCommand SearchCommand(HostCommand::Kind kind, std::string words, std::string pattern, bool discardOutput) {
  HostCommand c;
  c.kind = kind;
  c.words = std::move(words);
  c.text = std::move(pattern);
  c.discardOutput = discardOutput;
  return c;
}

std::string ScsiHostLines(const std::string& scsi, const std::string& pattern) {
  // sed -n '/PATTERN/{g;1!p;};h': a matching line is replaced by the line
  // held before it (printed unless it is line 1), and what stands is held.
  std::string out, hold;
  std::size_t number = 0, at = 0;
  while (at < scsi.size()) {
    std::size_t end = scsi.find('\n', at);
    if (end == std::string::npos) end = scsi.size();
    std::string line = scsi.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.find(pattern) != std::string::npos) {
      line = hold;
      if (number != 1) out += line + "\n";
    }
    hold = line;
  }
  return out;
}

std::string LastModelLine(const std::vector<std::pair<std::string, std::string>>& models, const std::string& pattern) {
  std::string last;
  for (const auto& [path, text] : models) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      // Each match overwrites the one before, so the last matching line of the last matching file
      // wins, as with tail -1.
      if (line.find(pattern) != std::string::npos) last = path + ":" + line;
      at = end + 1;
    }
  }
  return last.empty() ? last : last + "\n";
}

namespace {

// Starts argv; its standard output goes to `outFd` (-1: /dev/null when
// `discard`, else inherited). The child's pid, or -1.
pid_t Start(const std::vector<std::string>& argv, int outFd, bool discard) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which stay alive until the exec; execvp needs the
  // null entry at the end.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (outFd >= 0) {
    dup2(outFd, STDOUT_FILENO);
    close(outFd);
  }
  if (discard) {
    const int null = open("/dev/null", O_WRONLY);
    // With a capture descriptor the output keeps going there and only the errors are discarded.
    if (outFd < 0) dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  execvp(args[0], args.data());
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be written twice.
  _exit(127);  // as a shell reports a command it cannot find
}

int Wait(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal gives 128 plus its number, so signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool Host::WriteFile(std::string_view hostPath, std::string_view bytes) {
  std::ofstream out(Local(hostPath), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so a full disk may show only here; the failure test
  // must follow it.
  out.close();
  return !out.fail();
}

int RunArgv(const std::vector<std::string>& argv, bool discard) { return Wait(Start(argv, -1, discard)); }

std::string CaptureArgv(const std::vector<std::string>& argv, std::size_t limit) {
  return TryCaptureArgv(argv, limit).value_or("");
}

std::optional<std::string> TryCaptureArgv(const std::vector<std::string>& argv, std::size_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = Start(argv, fds[1], false);
  // The parent's copy of the write end has to go before reading, or the read would never see the
  // end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while (out.size() < limit && (n = read(fds[0], buf, std::min(sizeof buf, limit - out.size()))) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  Wait(pid);
  return out.substr(0, out.find('\0'));
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

bool MakeOwnedDir(const std::filesystem::path& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the path itself, so a link to a suitable directory fails the directory test.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace rstx
