/*
 * Printed text is formatted into a string, written to standard output and copied to the log
 * descriptor in g_hLogFile unless that is -1. Prompts take the same output path, then read a line
 * from standard input and hand back its first character. The closing bit in HostFlags() is tested
 * around each read, so a shutdown request ends a prompt with kClosing instead of an answer.
 */
#include "odflash/shell/console.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "odflash/shell/host_globals.h"

namespace od1 {
namespace {

// Formats without a fixed limit: names and paths can be long.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf consumes its argument list, so it works on a copy and leaves `args` intact
  // for a second pass.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // The terminator needs a byte too: a length of 511 fits in `small`, while 512 takes the second
  // pass.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may accept only part of the data, so the loop advances by what was taken; an error
    // other than EINTR drops the rest.
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Emit(unsigned short colour, const std::string& text) {
  if (colour != 0) SetCursorColor(colour);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Prompts end without a newline, so the flush is what makes them visible before the read blocks.
  std::fflush(stdout);
  if (colour != 0) SetCursorColor(0x700);
  LogToFile(text.c_str());
}

bool Closing() { return (HostFlags() & kFlagClosing) != 0; }

// `key` is set only when kOk is returned; on kClosing it keeps the caller's value.
int Respond(int* key, unsigned short colour, const std::string& prompt) {
  Emit(colour, prompt);
  if (Closing()) {
    Emit(0, "\r\n");
    return kClosing;
  }
  char buffer[512];
  char* line = nullptr;
  if (GetUserInput(buffer, &line) != kOk) return kClosing;
  if (Closing()) {
    Emit(0, "\r\n");
    return kClosing;
  }
  *key = static_cast<unsigned char>(line[0]);
  return kOk;
}

}  // namespace

int Output(unsigned short colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  Emit(colour, text);
  return static_cast<int>(text.size());
}

int LogPrnt(int* code, int rc, int colour, const char* format, ...) {
  // `rc` is both stored and returned, so a caller can report and return an error in one statement.
  if (code != nullptr) *code = rc;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  Emit(static_cast<unsigned short>(colour & 0xFFFF), text);
  return rc;
}

void LogToFile(const char* text) {
  if (g_hLogFile != -1) WriteAll(g_hLogFile, text, std::strlen(text));
}

void DebugPrint(const char*, ...) {}

int SetCursorColor(unsigned short) { return 1; }

LineStatus ReadLine(char* buffer, int size, bool* newline) {
  int n = 0;
  bool tooLong = false;
  *newline = false;
  for (;;) {
    int c = std::fgetc(stdin);
    if (c == EOF) {
      // A signal interrupts the read (no SA_RESTART): the caller sees the
      // closing bit and stops.
      std::clearerr(stdin);
      if (n == 0 && !tooLong) return LineStatus::kEnd;
      break;
    }
    if (c == '\n') {
      *newline = true;
      break;
    }
    // One byte is kept for the terminator: with size 128, the 128th character sets tooLong, and
    // reading goes on so the excess isn't taken as the next line.
    if (n < size - 1) buffer[n++] = static_cast<char>(c);
    else tooLong = true;
  }
  buffer[n] = '\0';
  return tooLong ? LineStatus::kTooLong : LineStatus::kLine;
}

int GetUserInput(char* buffer, char** line) {
  constexpr int kInputBuffer = 128;  // at most 127 characters
  bool newline = false;
  LineStatus status = ReadLine(buffer, kInputBuffer, &newline);
  if (status == LineStatus::kEnd || Closing()) {
    *line = nullptr;
    return kClosing;
  }
  // What does not fit is not taken as a (partial) answer.
  if (status == LineStatus::kTooLong) {
    buffer[0] = '\0';
    Emit(0x100, "Input line too long (at most 127 characters): ignored.\r\n");
  }
  *line = buffer;
  return kOk;
}

int scrn_response(int* key, unsigned short colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prompt = VFormat(format, args);
  va_end(args);
  return Respond(key, colour, prompt);
}

int scrn_yes_no(int* key, unsigned short colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prompt = VFormat(format, args);
  va_end(args);
  int rc = Respond(key, colour, prompt);
  // Respond stores the key as an unsigned char value, which toupper requires; the 0 of an empty
  // line stays 0.
  if (rc == kOk) *key = std::toupper(*key);
  return rc;
}

int scrn_dispWait(unsigned short colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  int key = 0;
  return Respond(&key, colour, message);
}

}  // namespace od1
