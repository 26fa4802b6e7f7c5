// A line filter stacked on the interpreter's standard input: a typed line
// longer than the shell takes is refused whole before the interpreter
// parses any of it, so no input can drive its parser into a deep recursion.
#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"

namespace od2 {
namespace {

constexpr std::size_t kMaxTypedLine = 1024;

struct LineFilter {
  Tcl_Channel self = nullptr;
  std::string line;     // the line being read, held until its end
  std::string ready;    // whole lines the interpreter may have
  bool refusing = false;
  bool ended = false;
};

// Moves raw input into whole lines; a line over the limit is dropped and
// an empty line stands in for it.
void Take(LineFilter* f, const char* raw, int n) {
  for (int i = 0; i < n; ++i) {
    const char c = raw[i];
    if (c == '\n') {
      if (f->refusing) {
        gpToolHlp->Output(kError, "Input line longer than %zu characters refused.\r\n", kMaxTypedLine);
        f->ready += '\n';
      } else {
        f->ready += f->line + '\n';
      }
      f->line.clear();
      f->refusing = false;
    } else if (!f->refusing) {
      f->line += c;
      if (f->line.size() > kMaxTypedLine) {
        f->refusing = true;
        f->line.clear();
      }
    }
  }
}

int FilterInput(ClientData cd, char* buf, int toRead, int* error) {
  auto* f = static_cast<LineFilter*>(cd);
  while (f->ready.empty() && !f->ended) {
    char raw[4096];
    const int n = Tcl_ReadRaw(Tcl_GetStackedChannel(f->self), raw, sizeof raw);
    if (n < 0) {
      *error = Tcl_GetErrno();
      return -1;
    }
    if (n == 0) {
      // End of input: a last line without its end goes as it is.
      f->ended = true;
      if (!f->refusing) f->ready += f->line;
      f->line.clear();
      break;
    }
    Take(f, raw, n);
  }
  const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(toRead), f->ready.size()));
  std::memcpy(buf, f->ready.data(), static_cast<std::size_t>(n));
  f->ready.erase(0, static_cast<std::size_t>(n));
  return n;
}

int FilterOutput(ClientData, const char*, int, int* error) {
  *error = EINVAL;
  return -1;
}

int FilterClose(ClientData cd, Tcl_Interp*) {
  delete static_cast<LineFilter*>(cd);
  return 0;
}

void FilterWatch(ClientData, int) {}

int FilterHandler(ClientData, int mask) { return mask; }

const Tcl_ChannelType kLineFilterType = {
    "linefilter", TCL_CHANNEL_VERSION_5, FilterClose, FilterInput, FilterOutput, nullptr, nullptr, nullptr,
    FilterWatch, nullptr, nullptr, nullptr, nullptr, FilterHandler, nullptr, nullptr, nullptr,
};

}  // namespace

void LimitTypedLines(Tcl_Interp* interp) {
  Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
  if (in == nullptr) return;
  auto* f = new LineFilter;
  f->self = Tcl_StackChannel(interp, &kLineFilterType, f, TCL_READABLE, in);
  if (f->self == nullptr) delete f;
}

}  // namespace od2
