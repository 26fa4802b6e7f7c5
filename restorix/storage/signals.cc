/*
 * Makes the process ignore SIGINT, and runs the sync command through CurrentHost, so that a
 * simulated host can record it.
 */
#include "restorix/storage/signals.h"

#include <csignal>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"

namespace rstx {
namespace {
constexpr char kLogSource[] = "CSignalHandler";
}  // namespace

bool CSignalHandler::setupSignalHandlers() {
  QLOG("Inside CSignalHandler::setupSignalHandlers()");
  // Value-initialised, so members not assigned below start at zero.
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    QLOG("CSignalHandler::setupSignalHandlers() : signal is failed");
    return false;
  }
  return true;
}

int syncAll(std::string) {
  CurrentHost().Run(ProgramCommand("sync", {"sync"}));
  return 0;
}

}  // namespace rstx
