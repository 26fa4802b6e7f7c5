// Starting the package's other programs from the working directory. Each is
// run as "./NAME" with an argument vector, never through a shell, so no file
// name from the configuration file can change what runs.
#pragma once

#include <string>
#include <vector>

namespace xpk_programmer {

// The value of a run that did not end by exiting (killed by a signal): no
// exit status, so never one that counts as success or asks for a retry.
inline constexpr int kNotExited = -2;

struct ToolResult {
  bool started = false;  // false: the program could not be run (absent, not executable)
  int value = 0;         // exit status when it exited normally, else kNotExited
};

// Runs "./`program`" with `args` and waits for it; with `quiet` its
// standard output and error go to /dev/null.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, bool quiet);

}  // namespace xpk_programmer
