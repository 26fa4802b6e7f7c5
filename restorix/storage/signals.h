// Signal set-up (SIGINT ignored for the rest of the run) and sync.
#pragma once

#include <string>

namespace rstx {

class CSignalHandler {
 public:
  CSignalHandler() {}
  ~CSignalHandler() {}
  // SIGINT ignored; false when the system refuses.
  bool setupSignalHandlers();
};

// Runs "sync"; the argument is not used. Returns 0.
int syncAll(std::string directory);

}  // namespace rstx
