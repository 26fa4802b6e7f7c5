// Console, log and trace output of the command module through the service
// table. Every function is printf-format checked and tolerates a missing
// table or slot (nothing is printed).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "odflash/module/service.h"

namespace od1 {

// A console line through Output (console and log).
void Print(unsigned short colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A debug trace line through DebugPrint.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints an error message and records its code where the host's LogPrnt
// does (gReturnCode); returns the code.
int LogPrnt(int code, unsigned short colour, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A line straight to standard output, past the console and the log.
void StdoutPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The -debug bit of g_uFlags.
bool Verbose();

// Holds the console lines of Print and LogPrnt back while it lives, for a
// check that runs again later: its report is shown once, where it always
// stood. Release() prints what was held; lines not released are dropped.
class HeldOutput {
 public:
  HeldOutput();
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  void Release();

 private:
  HeldOutput* outer_;
  std::vector<std::pair<unsigned short, std::string>> lines_;
  friend void HoldOrEmit(unsigned short colour, const std::string& text);
};

}  // namespace od1
