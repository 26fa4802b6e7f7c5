// The report streams of the front ends: a file made under its name, or
// standard output, which is left open. Every write, and the close of a file
// or the flush of standard output, are checked here, so a report cut short
// (a full disk, a size limit) is never taken for a written one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace xpk_common {

class File {
 public:
  File() = default;  // no stream
  static File StandardOutput();
  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();  // closes a file Close has not closed (its result is lost then)

  explicit operator bool() const { return f_ != nullptr; }

  // Writes all of `text`; the first failure is kept for Close. Nothing
  // happens without a stream.
  void Write(std::string_view text);

  // Closes a file (standard output is only flushed): true when every write
  // and the close went through or there is no stream; otherwise false with
  // "<name> cannot be written: <reason>" on standard error.
  bool Close();

 private:
  friend File CreateFile(const std::string& path);
  File(std::FILE* f, std::string name) : f_(f), name_(std::move(name)) {}

  std::FILE* f_ = nullptr;
  std::string name_;
  int error_ = 0;  // errno of the first failed write, 0 while none failed
};

// Replaces `path` with a new, empty file: whatever the name was (a link, a
// name sharing its file, a FIFO) is removed first, so nothing else is
// written and nothing blocks. No stream when it cannot be made, with the
// reason on standard error.
File CreateFile(const std::string& path);

}  // namespace xpk_common
