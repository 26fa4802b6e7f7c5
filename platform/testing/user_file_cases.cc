/*
 * Sets up awkward file names in one folder and checks that a program given one of them left the
 * neighbouring file alone. Make recreates the neighbour, clears the name and then creates the
 * requested case. Untouched compares the neighbour with the same constants and looks for a file
 * behind the dangling link. Make must therefore run before each program run, and Untouched after
 * it.
 */
#include "platform/testing/user_file_cases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace odtest {
namespace {

namespace fs = std::filesystem;

constexpr char kOther[] = "other";
constexpr char kOtherBytes[] = "keep me";
constexpr char kAbsent[] = "absent";
constexpr mode_t kOtherMode = 0600;

}  // namespace

const char* NameCaseText(NameCase c) {
  switch (c) {
    case NameCase::kLinkToOther: return "link to another file";
    case NameCase::kDanglingLink: return "dangling link";
    case NameCase::kHardLink: return "hard link";
    case NameCase::kFifo: return "FIFO";
    case NameCase::kDirectory: return "directory";
    case NameCase::kUnreadable: return "file without permissions";
    case NameCase::kTooLong: return "4,096-character name";
  }
  return "?";
}

UserFileCases::UserFileCases(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

std::string UserFileCases::Make(NameCase c, const std::string& base) {
  const fs::path other = dir_ / kOther;
  // Removing the file instead of truncating it gives a new inode, so a hard link left under
  // another base name no longer shares it.
  fs::remove(other);
  std::ofstream(other, std::ios::binary) << kOtherBytes;
  ::chmod(other.c_str(), kOtherMode);
  fs::remove(dir_ / kAbsent);
  const fs::path name = dir_ / base;
  // A directory case may have been filled by the program; a symbolic link is removed itself, not
  // its target.
  fs::remove_all(name);
  switch (c) {
    case NameCase::kLinkToOther: fs::create_symlink(other, name); break;
    case NameCase::kDanglingLink: fs::create_symlink(dir_ / kAbsent, name); break;
    case NameCase::kHardLink: fs::create_hard_link(other, name); break;
    case NameCase::kFifo: ::mkfifo(name.c_str(), 0600); break;
    case NameCase::kDirectory: fs::create_directory(name); break;
    case NameCase::kUnreadable:
      // The temporary stream closes at the end of this statement, so the text is written before
      // the permissions go.
      std::ofstream(name, std::ios::binary) << "unreadable";
      ::chmod(name.c_str(), 0);
      break;
    // Nothing is created here, since Linux file systems commonly limit a name to 255 bytes; base
    // is not used.
    case NameCase::kTooLong: return (dir_ / std::string(4096, 'n')).string();
  }
  return name.string();
}

bool UserFileCases::Untouched() const {
  const fs::path other = dir_ / kOther;
  std::ifstream in(other, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  struct stat st {};
  // The mask drops the file type bits. symlink_status does not follow links, so even a dangling
  // link at the absent name counts as a change.
  return bytes == kOtherBytes && ::stat(other.c_str(), &st) == 0 && (st.st_mode & 07777) == kOtherMode &&
         !fs::exists(fs::symlink_status(dir_ / kAbsent));
}

bool UserFileCases::PermissionsApply() { return ::geteuid() != 0; }

}  // namespace odtest
