// xpk_inventory: reports which adapters the package serves and the package
// (family) version each one carries, changing nothing on them.
#pragma once

namespace xpk_inventory {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,   // operating system refused, library, adapter count, memory
  kExitUsage = 2,    // also: report file not opened, library older than 6.8
  kExitConfig = 4,
};

// The whole run; returns the exit code.
int RunInventory(int argc, char** argv);

}  // namespace xpk_inventory
