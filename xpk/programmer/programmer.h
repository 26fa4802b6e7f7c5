// xpk_programmer, the package's programming entry point: options, files,
// library, discovery, programming, the rollback tool, reports, restore.
#pragma once

namespace xpk_programmer {

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitOs = 2,
  kExitConfig = 3,
  kExitOutputFile = 4,
  kExitLibraryOld = 5,
  kExitLibraryInit = 6,
  kExitNoMemory = 7,
  kExitToolFailed = 8,
  kExitAdapterList = 9,
};

// The whole run; returns the exit code.
int RunProgrammer(int argc, char** argv);

}  // namespace xpk_programmer
