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

// Creates (or truncates) `path`; empty when it cannot be opened.
inline File CreateFile(const std::string& path) { return File(std::fopen(path.c_str(), "w")); }

inline void WriteText(std::FILE* f, const std::string& text) {
  if (f != nullptr && !text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

}  // namespace xpk_common
