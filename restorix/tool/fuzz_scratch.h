// For the fuzz targets that read files of the working directory: a fresh
// directory of this process's own, entered once and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rstx::tool {

inline void EnterScratchDir(const char* name) {
  static std::string dir;
  static const bool entered = [name] {
    dir = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) return false;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  if (!entered) std::abort();
}

}  // namespace rstx::tool
