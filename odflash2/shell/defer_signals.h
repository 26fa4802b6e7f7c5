// Holds back SIGINT, SIGTERM and SIGHUP for the life of the object: an NVRAM
// write, or the restarts at the end of the run, is never cut off half-way
// by them. A signal that came meanwhile takes effect when the object ends.
#pragma once

#include <signal.h>

namespace od2 {

class DeferSignals {
 public:
  DeferSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~DeferSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  DeferSignals(const DeferSignals&) = delete;
  DeferSignals& operator=(const DeferSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace od2
