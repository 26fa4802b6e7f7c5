// The report streams of the front ends: a file that closes itself, or
// standard output, which is left open.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace xpk_common {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdout) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Replaces `path` with a new, empty file: whatever the name was (a link, a
// name sharing its file, a FIFO) is removed first, so nothing else is
// written and nothing blocks. Empty when it cannot be made, with the reason
// on standard error.
File CreateFile(const std::string& path);

inline void WriteText(std::FILE* f, const std::string& text) {
  if (f != nullptr && !text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

}  // namespace xpk_common
