/*
 * Starts a program from the working directory with posix_spawn, waits for it and turns its wait
 * status into a ToolResult.
 */
#include "xpk/programmer/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace xpk_programmer {

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, bool quiet) {
  const std::string path = "./" + program;
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into words, so words must not change from here until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open: descriptor 2 copies 1, which by then is /dev/null.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolResult r;
  if (rc != 0) return r;
  int status = 0;
  // A signal that interrupts the wait must not lose the tool's status.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return r;
  r.started = true;
  // A tool killed by a signal has failed, whatever the signal's number.
  r.value = WIFEXITED(status) ? WEXITSTATUS(status) : kNotExited;
  return r;
}

}  // namespace xpk_programmer
