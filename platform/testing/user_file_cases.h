// The names a user may hand a program in place of a plain file, made in a
// folder beside one "other" file that none of them may change.
#pragma once

#include <filesystem>
#include <string>

namespace odtest {

enum class NameCase {
  kLinkToOther,   // a symbolic link to the other file
  kDanglingLink,  // a symbolic link to a name that does not exist
  kHardLink,      // a second name of the other file's inode
  kFifo,
  kDirectory,
  kUnreadable,    // a file without permissions (root reads it anyway)
  kTooLong,       // a 4,096-character name
};

const char* NameCaseText(NameCase c);

class UserFileCases {
 public:
  explicit UserFileCases(std::filesystem::path dir);

  // Makes the name of case `c` (removing what an earlier case left there)
  // and returns it; the other file is made afresh each time.
  std::string Make(NameCase c, const std::string& base = "named");
  // The other file has its bytes and mode, and no link target appeared.
  bool Untouched() const;
  // Whether permissions bind this process (not so for root).
  static bool PermissionsApply();

 private:
  std::filesystem::path dir_;
};

}  // namespace odtest
