/*
 * Checks how the show and write commands read a hexadecimal range and what they then do to NVRAM.
 * The range cases call checkRange directly and need no device. The command cases build a fixture
 * board with a 128 KB image, run the command through RunCmd, and compare the return code with the
 * NVRAM bytes, the printed text or the adapter's state fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odflash/commands/cmds.h"

namespace od1 {
namespace {

// One call of checkRange: the words given, the start and length expected after widening, and the
// index of the first word it did not consume.
struct RangeCase {
  std::vector<std::string> words;  // from the command word on
  std::uint64_t start, length;
  unsigned next;
};

TEST(CheckRange, WidensToWholeWordsCoveringTheRange) {
  // For 103 with length 2, the start is 3 bytes into its word, so the length grows to 5, the start
  // drops to 0x100 and rounding up gives 8. An end is inclusive: 100-10f is 0x10 bytes. A refused
  // range keeps its start unwidened, hence 0x10F.
  const RangeCase cases[] = {
      {{"show", "100"}, 0x100, 4, 2},
      {{"show", "100", "10"}, 0x100, 0x10, 3},
      {{"show", "100-10f"}, 0x100, 0x10, 2},
      {{"show", "100-", "10f"}, 0x100, 0x10, 3},
      {{"show", "100", "-10f"}, 0x100, 0x10, 3},
      {{"show", "102"}, 0x100, 4, 2},
      // Bytes 0x103 and 0x104 are asked for: both words are covered.
      {{"show", "103", "2"}, 0x100, 8, 3},
      // Refused (no bytes): an end before the start, trailing characters.
      {{"show", "10f-100"}, 0x10F, 0, 2},
      {{"show", "100", "4zz"}, 0x100, 0, 3},
      {{"show", "100zz"}, 0x100, 0, 2},
      {{"show", "100-10fzz"}, 0x100, 0, 2},
      {{"write", "100", "4", "12345678"}, 0x100, 4, 3},
      {{"write", "100", "12345678"}, 0x100, 0x12345678, 3},
      {{"show", "100", "0"}, 0x100, 0, 3},
  };
  for (const RangeCase& c : cases) {
    // checkRange takes mutable char pointers, so the words are copied; the copy must outlive argv,
    // which points into it.
    std::vector<std::string> copy = c.words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    std::uint64_t start = 0, length = 0;
    unsigned next = checkRange(1, static_cast<int>(argv.size()), argv.data(), start, length);
    std::string name = c.words[1] + (c.words.size() > 2 ? " " + c.words[2] : "");
    EXPECT_EQ(start, c.start) << name;
    EXPECT_EQ(length, c.length) << name;
    EXPECT_EQ(next, c.next) << name;
  }
}

}  // namespace
}  // namespace od1

#include "common/values.h"
#include "odflash/testing/nvram_fixture.h"

namespace od1 {
namespace {

constexpr unsigned KB = 1024;

// Owns the words and an argv pointing into them. The pointers are taken after the strings have
// moved into text, and a copy of the object would still point into the original.
struct Words {
  explicit Words(std::vector<std::string> w) : text(std::move(w)) {
    for (std::string& s : text) argv.push_back(s.data());
  }
  int argc() const { return static_cast<int>(argv.size()); }
  std::vector<std::string> text;
  std::vector<char*> argv;
};

int RunCmd(int (*cmd)(int, char**), std::vector<std::string> words) {
  Words w(std::move(words));
  return cmd(w.argc(), w.argv.data());
}

TEST(WriteCommand, WritesTheValueBigEndianAtEveryWord) {
  fixture::Board b(fixture::Rev(common::values::asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16),
                   fixture::RegForCode(17));
  // Any nonzero state would do: the write must reset it to 0, which a fresh value could not show.
  b.nic().nvmInfoState = 5;
  EXPECT_EQ(RunCmd(CmdSeWrite, {"write", "100", "8", "12345678"}), kOk);
  const std::vector<std::uint8_t> expected = {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(std::vector<std::uint8_t>(b.nv().begin() + 0x100, b.nv().begin() + 0x108), expected);
  EXPECT_NE(b.fake.output.find("Write data 0x12345678 to offset 0x100-0x107\r\n"), std::string::npos);
  EXPECT_EQ(b.nic().nvmInfoState, 0u) << "the cached head is read again";
  // A successful write leaves the adapter unmarked, so the quit step does not restart it.
  EXPECT_EQ(b.nic().nvramUpdated, 0u);
}

// The no-mark option of CmdSeWrite concerns success only: a failed write must still set
// updateFailed.
TEST(WriteCommand, FailedWriteMarksTheAdapterAndGives18) {
  fixture::Board b(fixture::Rev(common::values::asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16),
                   fixture::RegForCode(17));
  b.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(RunCmd(CmdSeWrite, {"write", "100", "4", "1"}), kNvramUpdateFailed);
  EXPECT_EQ(b.nic().updateFailed, 1u);
}

TEST(WriteCommand, RefusesBeforeTouchingNvram) {
  struct Case {
    std::vector<std::string> words;
    // With only two numbers the second is taken as the length, so no value is left. 0x1fffc has 4
    // bytes before the end at 0x20000, fewer than 8. The last range widens to 12 bytes from
    // 0xfffffffc, which would wrap in 32-bit arithmetic.
    int expected;
  } const cases[] = {
      {{"write", "100", "4"}, kUsage},
      {{"write", "100", "12345678"}, kUsage},
      {{"write", "1fffc", "8", "1"}, kUsage},          // past the end
      {{"write", "ffffffff", "8", "1"}, kUsage},       // wraps around
  };
  for (const Case& c : cases) {
    // A new board for each case starts the write count at zero.
    fixture::Board b(fixture::Rev(common::values::asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16),
                     fixture::RegForCode(17));
    EXPECT_EQ(RunCmd(CmdSeWrite, c.words), c.expected) << c.words[1];
    EXPECT_EQ(b.Count("TaviWriteFirmware"), 0) << c.words[1];
  }
}

TEST(ShowCommand, PrintsTheRangeAndRefusesOneBeyondTheEnd) {
  fixture::Board b(fixture::Rev(common::values::asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16),
                   fixture::RegForCode(17));
  EXPECT_EQ(RunCmd(CmdSeRead, {"show", "0"}), kOk);
  EXPECT_NE(b.fake.output.find("669955AA"), std::string::npos) << b.fake.output;
  // Cleared so that the exact comparison below sees only what the refused command prints.
  b.fake.output.clear();
  EXPECT_EQ(RunCmd(CmdSeRead, {"show", "1fff0", "20"}), kUsage);
  EXPECT_EQ(b.fake.output, "Request address range is larger than NVRAM size(00020000)\r\n");
  // Without NVRAM the same command is refused by the device check, before the range is looked at.
  b.nic().useNVRAM = 0;
  EXPECT_EQ(RunCmd(CmdSeRead, {"show", "0"}), kOtpReadFailed);
}

}  // namespace
}  // namespace od1
