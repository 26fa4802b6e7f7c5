// Console output, the log file, prompts, result texts and the banner.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/result_codes.h"
#include "common/user_file.h"
#include "common/user_number.h"
#include "odflash2/base/engine_io.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/values.h"

namespace od2 {
namespace {

constexpr std::size_t kOutputBuffer = 4160;  // log copy of Output and printfWrapper
constexpr std::size_t kShortBuffer = 520;    // DebugPrint, prompts, command header
constexpr std::size_t kInputLine = 127;

// Writes the message whole to standard output (flushed, and after what the
// interpreter's channel holds, so that both keep their order in a pipe) and
// returns the log copy, cut to `capacity` bytes.
std::string Show(std::size_t capacity, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // What Tcl's own puts has buffered comes first.
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT); out != nullptr) Tcl_Flush(out);
  std::vprintf(format, args);
  std::fflush(stdout);
  std::string text(capacity, '\0');
  int n = std::vsnprintf(text.data(), capacity, format, copy);
  va_end(copy);
  text.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), capacity - 1));
  return text;
}

std::string Format(std::size_t capacity, const char* format, va_list args) {
  std::string text(capacity, '\0');
  int n = std::vsnprintf(text.data(), capacity, format, args);
  text.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), capacity - 1));
  return text;
}

}  // namespace

int Cod2Helper::Output(std::uint16_t colour, const char* format, ...) {
  if (colour != 0) SetCursorColor(colour);
  va_list args;
  va_start(args, format);
  std::string text = Show(kOutputBuffer, format, args);
  va_end(args);
  if (colour != 0) SetCursorColor(kNormal);
  return LogToFile(text);
}

void Cod2Helper::DebugPrint(const char* format, ...) {
  if ((mdwFlags & kModeDebug) == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = Show(kShortBuffer, format, args);
  va_end(args);
  LogToFile(text);
}

namespace {

std::string ShowText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ShowText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Show(kOutputBuffer, format, args);
  va_end(args);
  return text;
}

// printfWrapper's text, of the shell and of the engines alike, goes to the
// console in the normal colour and to the log file.
void ConsolePrint(const char* text) {
  Cod2Helper::SetCursorColor(kNormal);
  Cod2Helper::LogToFile(ShowText("%s", text));
}

// Installed before main runs, so no printfWrapper text misses the log.
[[maybe_unused]] const bool kConsolePrintInstalled = (SetPrintSink(ConsolePrint), true);

}  // namespace

int Cod2Helper::LogPrnt(int* code, int value, std::uint16_t colour, const char* format, ...) {
  *code = value;
  va_list args;
  va_start(args, format);
  std::string text = Format(kOutputBuffer, format, args);
  va_end(args);
  return Output(colour, "%s", text.c_str());
}

int Cod2Helper::LogToFile(const char* text) { return LogToFile(std::string(text)); }

int Cod2Helper::LogToFile(const std::string& text) {
  if (mhLogFile == 0) return 0;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(mhLogFile, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

// A new log replaces an older file of the same name whole: a longer old log
// would otherwise leave its tail behind the new text.
void Cod2Helper::EnableLog(const char* path) {
  DisableLog();
  // A new file under the name: never through a link, never blocking on a FIFO.
  int fd = common::OpenUserFileWrite(path, common::WriteMode::kReplace, 0644, nullptr);
  if (fd < 0) {
    DebugPrint("CreateFile() failed %lu (%s)\r\n", static_cast<unsigned long>(errno), path);
    Output(kError, "Failed to create file %s\r\n", path);
    // The run must not end as a success without the log it was asked for.
    mdwRetCode = common::result::kDumpCreateFailed;
    return;
  }
  mhLogFile = fd;
}

void Cod2Helper::DisableLog() {
  if (mhLogFile != 0) ::close(mhLogFile);
  mhLogFile = 0;
}

// Reads through the interpreter's standard input channel: the interactive
// loop reads its commands there too, so a piped answer is neither lost in
// another buffer nor run as a command.
int Cod2Helper::GetUserInput(char* buffer, std::string* line) {
  Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
  if (in == nullptr) return common::result::kClosing;
  Tcl_Obj* obj = Tcl_NewObj();
  Tcl_IncrRefCount(obj);
  int n = Tcl_GetsObj(in, obj);
  std::string text = n < 0 ? std::string() : Tcl_GetString(obj);
  Tcl_DecrRefCount(obj);
  if (n < 0) return common::result::kClosing;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kInputLine) text.resize(kInputLine);
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
  if (line != nullptr) *line = text;
  return 0;
}

int Cod2Helper::ScreenResponse(char* answer, std::uint16_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prompt = Format(kShortBuffer, format, args);
  va_end(args);
  Output(colour, "%s", prompt.c_str());
  std::string line;
  if (GetUserInput(nullptr, &line) != 0) return common::result::kClosing;
  *answer = line.empty() ? '\0' : line[0];
  DebugPrint("First character %c from %s\r\n", *answer, line.c_str());
  return 0;
}

int Cod2Helper::ScreenYesNo(char* answer, std::uint16_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prompt = Format(kShortBuffer, format, args);
  va_end(args);
  int rc = ScreenResponse(answer, colour, "%s", prompt.c_str());
  if (rc != 0) return rc;
  *answer = static_cast<char>(std::toupper(static_cast<unsigned char>(*answer)));
  DebugPrint("%c\r\n", *answer);
  return 0;
}

int Cod2Helper::ScreenDisplayAndWait(std::uint16_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prompt = Format(kShortBuffer, format, args);
  va_end(args);
  char answer = 0;
  int rc = ScreenResponse(&answer, colour, "%s", prompt.c_str());
  if (rc == 0) DebugPrint("%c\r\n", answer);
  return rc;
}

void Cod2Helper::SetTclPromptEnv(Tcl_Interp* interp) {
  std::string script = cur_sel_ == kNoSelection
                           ? std::string("puts -nonewline \"None:> \"")
                           : "puts -nonewline \"" + std::to_string(cur_sel_) + ":> \"";
  Tcl_SetVar2(interp, "tcl_prompt1", nullptr, script.c_str(), TCL_GLOBAL_ONLY);
}

std::string Cod2Helper::GetErrorString(int code) { return std::string(common::result::ResultText(code)); }

// The banner is composed first and written in one piece.
int Cod2Helper::VerCmd() {
  const std::string rule(79, '*');
  const std::string banner = "\r\n\r\n" + rule + "\n" + std::string(values::kProgramName) + " " +
                             std::string(values::kProgramVersion) + "\r\n" + rule + "\n\r\n";
  printfWrapper("%s", banner.c_str());
  return 0;
}

void internal_error_handler(int code) {
  Cod2Helper* h = gpToolHlp;
  std::string text = Cod2Helper::GetErrorString(code);
  if (h != nullptr) {
    h->DebugPrint("%s\r\n", text.c_str());
    if ((Cod2Helper::mdwFlags & kModeOneShot) == 0) h->Output(kError, "%s\r\n", text.c_str());
  }
  Cod2Helper::mdwRetCode = code;
  if (code == common::result::kUsage && h != nullptr) h->PrintUsage(Cod2Helper::muCmdId);
}

void error_handler(int code) {
  Cod2Helper* h = gpToolHlp;
  std::string text = Cod2Helper::GetErrorString(code);
  if (h != nullptr) {
    if ((Cod2Helper::mdwFlags & kModeOneShot) == 0) {
      h->Output(kError, "%s\r\n", text.c_str());
    } else {
      h->DebugPrint("%s\r\n", text.c_str());
    }
  }
  Cod2Helper::mdwRetCode = code;
  throw ExceptionClass(code);
}

int IsValidRange(const char* text, int lowest, int highest) {
  std::size_t len = std::strlen(text);
  if (len > 32) return 0;
  long long value = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      if (gpToolHlp != nullptr) gpToolHlp->Output(kError, "%s is not a valid integer parameter!\r\n", text);
      return 0;
    }
    if (value <= 0x7FFFFFFF) value = value * 10 + (text[i] - '0');
  }
  if (value < lowest || value > highest) {
    if (gpToolHlp != nullptr) {
      // A value beyond the int range is shown as the largest int.
      int shown = value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
      gpToolHlp->Output(kError, "%d is out of valid range (%d - %d).\r\n", shown, lowest, highest);
    }
    return 0;
  }
  return 1;
}

bool RangeNumber(const char* text, int lowest, int highest, unsigned* value) {
  if (IsValidRange(text, lowest, highest) == 0) return false;
  // Only the empty text, which reads as 0, is no number here.
  const auto v = common::ParseUnsigned(text, 10, 0xFFFFFFFF);
  *value = v ? static_cast<unsigned>(*v) : 0;
  return true;
}

}  // namespace od2
