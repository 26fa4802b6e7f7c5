// Console, log and trace output of the store through the service table, and
// the result codes only the store gives. Every helper tolerates a missing
// table (nothing is printed).
#pragma once

#include <cstdio>

#include "odflash/shell/nvm_interface.h"

namespace od1 {

template <typename... Args>
void ModuleOutput(unsigned short colour, const char* format, Args... args) {
  if (gpNvm != nullptr && gpNvm->Output != nullptr) gpNvm->Output(colour, format, args...);
}

template <typename... Args>
void ModuleTrace(const char* format, Args... args) {
  if (gpNvm != nullptr && gpNvm->DebugPrint != nullptr) gpNvm->DebugPrint(format, args...);
}

// Prints an error message and records its code where the host's LogPrnt
// does (gReturnCode); returns the code.
template <typename... Args>
int ModuleLogPrnt(int code, unsigned short colour, const char* format, Args... args) {
  if (gpNvm != nullptr && gpNvm->m_global_vars.gReturnCode != nullptr)
    *gpNvm->m_global_vars.gReturnCode = code;
  ModuleOutput(colour, format, args...);
  return code;
}

// Lines that go straight to standard output, past the console and the log.
template <typename... Args>
void StdoutPrint(const char* format, Args... args) {
  std::printf(format, args...);
  std::fflush(stdout);
}

}  // namespace od1
