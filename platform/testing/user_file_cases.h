// The names a user may hand a program in place of a plain file, made in a
// folder beside one "other" file that none of them may change.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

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

// One run of a program on a name of one case.
struct NameCaseRun {
  std::string label;               // what the name is to the program
  std::vector<std::string> words;  // its arguments, "@" standing for the name
  NameCase name;
  int code;
  const char* text;  // in the output; "" when only the code tells
};

// Runs each case through `run(words)` (a RunResult): the run ends by itself
// with its code and text, the other file is untouched, and a name the run
// succeeded on is a file of its own. The unreadable case is skipped for root.
template <typename Run>
void RunNameCases(UserFileCases& names, const std::vector<NameCaseRun>& cases, Run run,
                  const std::string& base = "named") {
  for (const NameCaseRun& c : cases) {
    SCOPED_TRACE(c.label + " on a " + NameCaseText(c.name));
    if (c.name == NameCase::kUnreadable && !UserFileCases::PermissionsApply()) continue;
    const std::string name = names.Make(c.name, base);
    std::vector<std::string> words = c.words;
    for (std::string& w : words)
      if (w == "@") w = name;
    const RunResult r = run(words);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(names.Untouched());
    if (c.code == 0) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name)));
    }
  }
}

}  // namespace odtest
