// Making room for a save or dump file of a given name.
#include <sys/stat.h>
#include <unistd.h>

#include "odflash2/shell/commands.h"

namespace od2 {

// The name itself is replaced: a symbolic link is removed without its
// target being touched, a file is made writable and removed.
bool FreeFileName(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return true;
  if (!S_ISLNK(st.st_mode)) ::chmod(name.c_str(), 0755);
  ::unlink(name.c_str());
  return ::lstat(name.c_str(), &st) != 0;
}

}  // namespace od2
