/*
 * Tests the utility helpers against real files in a scratch directory and against fakes that
 * record the printed text and count live buffers. The simpler helpers run under a bare FakeService
 * installed by ScopedTable; the dump tests use a Board with NVRAM contents and compare the saved
 * file with the bytes expected from them. Expected messages are exact. Many tests also check that
 * the buffer count is back at 0, which shows that error paths free what they took.
 */
#include "odflash/store/utility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/values.h"
#include "odflash/testing/nvram_fixture.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
using fixture::Board;
using fixture::RegForCode;
using fixture::Rev;

// A scratch directory removed with its files at the end of a test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/od1_utility_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  // Removes read-only files as well, since deleting depends on the directory's permissions and not
  // on the file's.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Builds a path without creating anything, so a test can also name a file that does not exist.
  std::string File(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty, so a test that expects an empty file does not prove
// that the file exists.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 13 * 256 is a multiple of 256, so the first term alone would repeat every 256 bytes. Adding i >>
// 8 shifts each block by one: byte 0 is 0, byte 256 is 1 and byte 4096 is 16. A dump that repeats
// or swaps chunks therefore shows up.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  return b;
}

TEST(Crc32, CheckValueAndEmptyInput) {
  const char* digits = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(digits);
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits; the function leaves
  // the final complement to its caller.
  EXPECT_EQ(~V9ComputeCrc32(bytes, 9, 0xFFFFFFFF), 0xCBF43926u);
  EXPECT_EQ(V9ComputeCrc32(bytes, 0, 0x12345678), 0x12345678u);
  // Continuing over a split gives the same register.
  EXPECT_EQ(V9ComputeCrc32(bytes + 4, 5, V9ComputeCrc32(bytes, 4, 0xFFFFFFFF)),
            V9ComputeCrc32(bytes, 9, 0xFFFFFFFF));
}

TEST(ReadFile, BufferSizesAndLimits) {
  TempDir dir;
  std::string path = dir.File("image.bin");
  WriteAll(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  testing::FakeService fake;
  testing::ScopedTable scope(fake);

  std::uint32_t size = 0;
  char* buf = nullptr;
  // The limit equals the file size, which is still accepted. The minimum of 64 exceeds the 10
  // bytes read, so the buffer has 64 + 100 = 164 bytes, and those from 10 on must be zero.
  ASSERT_EQ(UtilReadFileMemAlloc(path.c_str(), 0, 64, 10, &size, &buf, 0), 1);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(fake.memRef_, 1);
  EXPECT_EQ(buf[9], 10);
  for (int i = 10; i < 164; ++i) ASSERT_EQ(buf[i], 0) << i;
  FreeWrapper(buf);
  EXPECT_EQ(fake.memRef_, 0);

  // A non-null start value proves that a refused read sets the pointer to null.
  buf = reinterpret_cast<char*>(1);
  EXPECT_EQ(UtilReadFileMemAlloc(path.c_str(), 0, 0, 9, &size, &buf, 0), 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(fake.output, "File size 10 is too big, max is 9!\r\n");
  EXPECT_EQ(UtilReadFileMemAlloc(dir.File("missing").c_str(), 0, 0, 100, &size, &buf, 0), 0);
  // A directory is refused like a missing file, because the reader takes regular files.
  EXPECT_EQ(UtilReadFileMemAlloc(dir.path().c_str(), 0, 0, 100, &size, &buf, 0), 0);
  EXPECT_EQ(fake.memRef_, 0);

  ASSERT_EQ(UtilReadFileMemAlloc(path.c_str(), 0, 0, 10, &size, &buf, 1), 1);
  // Ten bytes hold two whole words; 9 and 10 are left over and keep their order.
  const char swapped[] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
  EXPECT_EQ(std::memcmp(buf, swapped, 10), 0);
  FreeWrapper(buf);
  FreeWrapper(nullptr);
  EXPECT_EQ(fake.memRef_, 0);
}

TEST(WriteBin, LengthPrefixedFile) {
  TempDir dir;
  testing::FakeService fake;
  testing::ScopedTable scope(fake);
  std::string path = dir.File("data.bin");
  const std::uint8_t data[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  EXPECT_EQ(util_writeBin(path.c_str(), data, 5), 0);
  // The length 5 comes first as four little-endian bytes, then the data unchanged.
  EXPECT_EQ(ReadAll(path), (std::vector<std::uint8_t>{5, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
  EXPECT_EQ(fake.output, "Data saved to file " + path + "\r\n");
  fake.output.clear();
  // The parent directories do not exist, so opening must fail.
  std::string bad = dir.File("no/such/dir");
  EXPECT_EQ(util_writeBin(bad.c_str(), data, 5), 1);
  EXPECT_EQ(fake.output, "Failed to open file " + bad + "\r\n");
}

TEST(NumberWords, IsValidRange) {
  // The rows sit on the edges of the check. 4294967296 is 2^32 and would wrap to 0, inside the
  // range, if it were summed in 32 bits. 2147483647 is the largest value taken. The two long rows
  // differ by one leading zero: 32 characters pass, 33 are refused with no message.
  struct Row {
    const char* text;
    int min, max;
    bool valid;
    const char* message;
  } rows[] = {
      {"07", 0, 7, true, ""},
      {"0", 0, 7, true, ""},
      {"", 0, 7, true, ""},
      {"", 1, 7, false, "0 is out of valid range (1 - 7).\r\n"},
      {"8", 0, 7, false, "8 is out of valid range (0 - 7).\r\n"},
      {"-1", 0, 7, false, "-1 is not a valid integer parameter!\r\n"},
      {"1a", 0, 7, false, "1a is not a valid integer parameter!\r\n"},
      {"4294967296", 0, 7, false, "4294967296 is out of valid range (0 - 7).\r\n"},
      {"2147483647", 0, 2147483647, true, ""},
      {"000000000000000000000000000000007", 0, 7, false, ""},  // 33 characters
      {"00000000000000000000000000000007", 0, 7, true, ""},   // 32 characters
  };
  for (const Row& r : rows) {
    // A new fake for each row keeps the messages of earlier rows out of the comparison.
    testing::FakeService fake;
    testing::ScopedTable scope(fake);
    EXPECT_EQ(IsValidRange(r.text, r.min, r.max), r.valid) << r.text;
    EXPECT_EQ(fake.output, r.message) << r.text;
  }
  EXPECT_TRUE(InputAllDigits(""));
  EXPECT_FALSE(InputAllDigits("12 "));
  char text[] = " \t x";
  char* cursor = text;
  EXPECT_EQ(skipSpaces(&cursor), 'x');
  // One blank, one tab and one blank are skipped, three characters in all.
  EXPECT_EQ(cursor, text + 3);
}

// The value of a command word such as `dev 1`: a whole decimal number in
// range, never an empty word read as 0.
TEST(NumberWords, RangeValue) {
  // 4294967298 is 2^32 + 2, which would pass as 2 after a 32-bit wrap. The empty text passes
  // IsValidRange as 0 but must give no value here, so its message starts with the blank that
  // follows the missing number.
  struct Row {
    const char* text;
    std::optional<unsigned> value;
    const char* message;
  } rows[] = {
      {"07", 7u, ""},
      {"", std::nullopt, " is not a valid integer parameter!\r\n"},
      {"12zz", std::nullopt, "12zz is not a valid integer parameter!\r\n"},
      {"8", std::nullopt, "8 is out of valid range (0 - 7).\r\n"},
      {"4294967298", std::nullopt, "4294967298 is out of valid range (0 - 7).\r\n"},
  };
  for (const Row& r : rows) {
    testing::FakeService fake;
    testing::ScopedTable scope(fake);
    EXPECT_EQ(RangeValue(r.text, 0, 7), r.value) << r.text;
    EXPECT_EQ(fake.output, r.message) << r.text;
  }
}

TEST(PrintTabular, RowsAndLabels) {
  std::uint8_t data[0x40];
  // Each byte equals its own address, so a printed word shows where it was read from.
  for (int i = 0; i < 0x40; ++i) data[i] = static_cast<std::uint8_t>(i);
  // The first row stays within one table row and is labelled with its own start. The second fills
  // two rows exactly, with no extra line end. The third starts in mid-row and runs on, so its
  // first row is padded to keep the columns aligned.
  struct Row {
    unsigned first, last;
    std::string expected;
  } rows[] = {
      {0x0C, 0x1B, "00000c: 0C0D0E0F 10111213 14151617 18191A1B\r\n"},
      {0x00, 0x3F,
       "000000: 00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F\r\n"
       "000020: 20212223 24252627 28292A2B 2C2D2E2F 30313233 34353637 38393A3B 3C3D3E3F\r\n"},
      {0x08, 0x2B,
       "000000:                   08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F\r\n"
       "000020: 20212223 24252627 28292A2B\r\n"},
  };
  for (const Row& r : rows) {
    testing::FakeService fake;
    testing::ScopedTable scope(fake);
    // The function takes byte 0 of its data as address `first`, hence the shifted pointer.
    EXPECT_EQ(util_print_tabular(r.first, r.last, data + r.first), 0);
    EXPECT_EQ(fake.output, r.expected) << r.first;
  }
}

// ---- The NVRAM dump.

std::string Progress(unsigned offset, bool commandLine) {
  // Both texts below are 23 characters long, the number of backspaces that wipes either of them.
  std::string end = commandLine ? "\r\n" : std::string(23, '\b');
  char read[32], write[32];
  std::snprintf(read, sizeof read, "Read offset 0x%08X ", offset);
  std::snprintf(write, sizeof write, "Write offset 0x%08X", offset);
  return read + end + write + end;
}

TEST(DumpNvram, RawImageWithProgress) {
  for (bool commandLine : {true, false}) {
    TempDir dir;
    // 9000 bytes make chunks of 4096, 4096 and 808, which gives the three progress offsets and a
    // short last write. The size appears as 0x2328 in the closing message.
    std::vector<std::uint8_t> nv = Pattern(9000);
    Board b(Rev(asic::kQ40), nv, RegForCode(17));
    b.nic().nvramSize = 9000;
    b.fake.flags = commandLine ? unsigned{kFlagCommandLine} : 0u;
    std::string path = dir.File("save.bin");
    EXPECT_EQ(DumpNvramToFile(path.c_str()), 0);
    EXPECT_EQ(ReadAll(path), nv);
    EXPECT_EQ(b.fake.output, Progress(0, commandLine) + Progress(4096, commandLine) +
                                 Progress(8192, commandLine) + "Save complete! size=0x00002328\r\n");
    EXPECT_EQ(b.fake.memRef_, 0);
  }
}

TEST(DumpNvram, ReplacesAReadOnlyFileAndRefusesADirectory) {
  TempDir dir;
  std::vector<std::uint8_t> nv = Pattern(4096);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  b.nic().nvramSize = 4096;
  std::string path = dir.File("temp.tmp");
  WriteAll(path, {1, 2, 3});
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(DumpNvramToFile(path.c_str()), 0);
  EXPECT_EQ(ReadAll(path), nv);

  // A symlink is replaced; the file it pointed at keeps its content and mode.
  std::string target = dir.File("target");
  WriteAll(target, {9, 9});
  ::chmod(target.c_str(), 0400);
  std::string link = dir.File("link.tmp");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The link itself must be replaced by a regular file, so the dump must not reach the target.
  EXPECT_EQ(DumpNvramToFile(link.c_str()), 0);
  EXPECT_EQ(ReadAll(link), nv);
  EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{9, 9}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);

  b.fake.output.clear();
  // An existing directory is refused with code 10 and a message.
  EXPECT_EQ(DumpNvramToFile(dir.path().c_str()), 10);
  EXPECT_EQ(b.fake.output, "\"" + dir.path() + "\" is an existing directory\n");
}

TEST(DumpNvram, ReadFailureAtChunkK) {
  // The failing read moves from the first chunk to the third. Chunks before it are already in the
  // file, so it holds (k - 1) * 4096 bytes, and none for k = 1.
  for (int k = 1; k <= 3; ++k) {
    TempDir dir;
    std::vector<std::uint8_t> nv = Pattern(3 * 4096);
    Board b(Rev(asic::kQ40), nv, RegForCode(17));
    b.nic().nvramSize = 3 * 4096;
    b.fake.flags = kFlagCommandLine;
    b.fake.FailNth("TaviReadFirmware", k, TV_ERR_IO);
    std::string path = dir.File("save.bin");
    EXPECT_EQ(DumpNvramToFile(path.c_str()), kNvramReadFailed) << k;
    std::vector<std::uint8_t> expected(nv.begin(), nv.begin() + (k - 1) * 4096);
    EXPECT_EQ(ReadAll(path), expected) << k;
    EXPECT_NE(b.fake.output.find("DumpNvramToFile: Failed to read NVRAM (8)!\r\n"), std::string::npos);
    EXPECT_EQ(b.fake.output.find("Save complete!"), std::string::npos) << "a partial dump is no save";
    EXPECT_EQ(b.fake.returnCode_, kNvramReadFailed);
    EXPECT_EQ(b.fake.memRef_, 0);
  }
}

TEST(DumpNvram, ClosingAndUnknownSize) {
  TempDir dir;
  Board b(Rev(asic::kQ40), Pattern(4096), RegForCode(17));
  std::string path = dir.File("save.bin");
  // The adapter's size is still 0 here. The dump must give up before it creates a file.
  EXPECT_EQ(DumpNvramToFile(path.c_str()), kNvramSizeFailed);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  b.nic().nvramSize = 4096;
  b.fake.flags = kFlagClosing;
  EXPECT_EQ(DumpNvramToFile(path.c_str()), kClosing);
  // Closing is tested ahead of the first progress text, so nothing at all is printed.
  EXPECT_EQ(b.fake.output, "");
}

TEST(DumpNvram, BootstrapOfA264PageFlashInLogicalForm) {
  TempDir dir;
  std::vector<std::uint8_t> nv = fixture::LegacyImage(8192, 8, 0, 1024);
  fixture::FixCrcs(nv);
  Board b(Rev(asic::kOrmund), nv, RegForCode(11));
  b.nic().nvramSize = 8192;
  std::string path = dir.File("save.bin");
  EXPECT_EQ(DumpNvramToFile(path.c_str()), 0);
  std::vector<std::uint8_t> expected = nv;
  // 528 is two pages of 264 bytes, the logical form of the physical offset 1024, where pages lie
  // 512 bytes apart.
  fixture::Be32(expected, 12, 528);
  // Computed after the offset is changed, since the CRC covers it.
  fixture::Le32(expected, 16, fixture::Crc(expected, 0, 16));
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(b.nv(), nv);  // the NVRAM itself is untouched
}

TEST(DumpNvram, SoftwareSelfBootIsByteReversedAndSizedByItsData) {
  TempDir dir;
  std::vector<std::uint8_t> nv = Pattern(8192);
  fixture::Be32(nv, 0, 0xA5200000 | 0x1234);  // format 1, revision 0: 16-byte header
  fixture::Be32(nv, 16, 0);                   // revision word, no blocks
  Board b(Rev(asic::kVosk), nv, RegForCode(0));
  b.nic().nvramSize = 8192;
  std::string path = dir.File("sb.bin");
  EXPECT_EQ(DumpNvramToFile(path.c_str()), 0);
  std::vector<std::uint8_t> expected;
  // The 16-byte header and one revision word make 20 bytes, or five words. The file ends there
  // although the NVRAM has 8192 bytes, and each word appears with its bytes reversed.
  for (int w = 0; w < 5; ++w)
    for (int i = 3; i >= 0; --i) expected.push_back(nv[4 * w + i]);
  EXPECT_EQ(ReadAll(path), expected);
}

}  // namespace
}  // namespace od1
