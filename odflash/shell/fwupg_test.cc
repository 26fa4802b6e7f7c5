/*
 * Checks the parts of the shell that need no adapter: word splitting, mode options, the version
 * gate and the folding of results. Each test calls the function directly, most of them over a
 * table of cases.
 */
#include "odflash/shell/fwupg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odflash/shell/main_host.h"

namespace od1 {
namespace {

// The splitter writes into its input, so the line is copied to a terminated buffer, and the words
// are copied out before that buffer goes away. The limit of 7 leaves the last of the 8 slots null.
std::vector<std::string> Split(std::string line, bool* ok = nullptr) {
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  char* words[8] = {};
  int count = 0;
  bool paired = SplitCommandLine(buf.data(), words, 7, &count);
  if (ok) *ok = paired;
  return std::vector<std::string>(words, words + count);
}

TEST(Shell, SplitsWordsAndQuotedGroups) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } const cases[] = {
      {"dir", {"dir"}},
      {"  upgrade\t-bc  image.bin \r\n", {"upgrade", "-bc", "image.bin"}},
      {"upgrade -bc \"my image.bin\" save", {"upgrade", "-bc", "my image.bin", "save"}},
      {"log \"a.txt\"", {"log", "a.txt"}},
      {"log \"a\tb c\" x", {"log", "a b c", "x"}},
      {"", {}},
      {"a b c d e f g h i", {"a", "b", "c", "d", "e", "f", "g"}},  // capped at the array
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.words) << c.line;
  bool ok = true;
  Split("upgrade -bc \"my image.bin", &ok);
  EXPECT_FALSE(ok);
}

// Scanning stops at the first word that is no mode option: -debug after dir is not counted, and
// -Debug fails on its case.
TEST(Shell, ModeOptions) {
  struct Case {
    std::vector<std::string> args;
    unsigned flags, next;
  } const cases[] = {
      {{"odflash"}, 0, 1},
      {{"odflash", "-eng"}, 0x08, 2},
      {{"odflash", "-eng", "dir", "-debug"}, 0x08, 2},
      {{"odflash", "/all", "-debug", "upgrade"}, 0x21, 3},
      {{"odflash", "-nseg", "q"}, 0x18, 2},
      {{"odflash", "-Debug"}, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> copy = c.args;
    std::vector<char*> argv;
    // The pointers refer to the strings in `copy`, which must not change while argv is in use.
    for (std::string& a : copy) argv.push_back(a.data());
    unsigned next = 0;
    EXPECT_EQ(ChkProgMode(static_cast<int>(argv.size()), argv.data(), &next), c.flags) << c.args.back();
    EXPECT_EQ(next, c.next) << c.args.back();
  }
}

TEST(Shell, LibraryVersionGate) {
  EXPECT_FALSE(IsLibraryVersionAccepted(6, 3, 40));
  EXPECT_TRUE(IsLibraryVersionAccepted(6, 3, 41));
  EXPECT_TRUE(IsLibraryVersionAccepted(6, 4, 0));
  EXPECT_TRUE(IsLibraryVersionAccepted(7, 0, 0));
  EXPECT_FALSE(IsLibraryVersionAccepted(5, 99, 99));
}

// Starts from 0 as DoCmdFromParams does. The pairs are given in both orders to show where order
// matters: 35 and 95 give 35 either way.
TEST(Shell, AllResultsFold) {
  struct Case {
    std::vector<int> results;
    int expected;
  } const cases[] = {
      {{35, 18}, 18}, {{95, 35}, 35}, {{35, 95}, 35}, {{18, 35}, 18}, {{95}, 95}, {{35, 4}, 35},
  };
  for (const Case& c : cases) {
    int run = 0;
    for (int r : c.results) run = FoldResult(run, r);
    EXPECT_EQ(run, c.expected);
  }
}

}  // namespace
}  // namespace od1
