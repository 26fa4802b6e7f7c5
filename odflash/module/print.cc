
/*
 * Formats text and sends it to the host's console or debug slot, or to standard output. Print and
 * LogPrnt pass through HoldOrEmit, which stores the line in the innermost HeldOutput or emits it
 * at once; Trace and StdoutPrint bypass the holding.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/text_format.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"

namespace od1 {
namespace {

using common::VFormat;

HeldOutput* g_held = nullptr;

// The text goes out as an argument of "%s", so a percent sign in it is not taken as a format
// again.
void Emit(unsigned short colour, const std::string& text) {
  if (gpNvm != nullptr && gpNvm->Output != nullptr) gpNvm->Output(colour, "%s", text.c_str());
}

}  // namespace

void HoldOrEmit(unsigned short colour, const std::string& text) {
  if (g_held != nullptr) {
    g_held->lines_.emplace_back(colour, text);
  } else {
    Emit(colour, text);
  }
}

// Holders nest as a chain through outer_, so they must be destroyed in reverse order of creation.
HeldOutput::HeldOutput() : outer_(g_held) { g_held = this; }

HeldOutput::~HeldOutput() { g_held = outer_; }

void HeldOutput::Release() {
  HeldOutput* self = g_held;
  // While the lines are replayed the outer holder is current. They go there, or to the console,
  // and are not appended to the list being walked.
  g_held = outer_;
  for (const auto& [colour, text] : lines_) HoldOrEmit(colour, text);
  lines_.clear();
  g_held = self;
}

void Print(unsigned short colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  HoldOrEmit(colour, text);
}

void Trace(const char* format, ...) {
  if (gpNvm == nullptr || gpNvm->DebugPrint == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  gpNvm->DebugPrint("%s", text.c_str());
}

int LogPrnt(int code, unsigned short colour, const char* format, ...) {
  // The code is recorded at once, even if the message is held and later dropped.
  if (gpNvm != nullptr && gpNvm->m_global_vars.gReturnCode != nullptr)
    *gpNvm->m_global_vars.gReturnCode = code;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  HoldOrEmit(colour, text);
  return code;
}

void StdoutPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

bool Verbose() { return (nvm::Flags() & kFlagDebug) != 0; }

}  // namespace od1
