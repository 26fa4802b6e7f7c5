// NVRAM reads from dump files (plain and Atmel page layout), the pad
// stripper, the word-swapping scope and the small text helpers.
#include <cstdio>
#include <fstream>

#include "common/bytes.h"
#include "odflash2/shell/atmel.h"
#include "odflash2/shell/change_cur_sel.h"
#include "odflash2/shell/ethtool_wol.h"
#include "odflash2/testing/shell_fixture.h"
#include "platform/testing/testing.h"

namespace od2test {
namespace {

using od2::Cod2Helper;

// NVRAM byte n of the fixtures is n * 5 + 1 (mod 256), so each offset can be
// told from its neighbours.
std::vector<std::uint8_t> Nvram(std::size_t size) {
  // The pattern repeats every 256 bytes, so byte 0x100 is 1 again, like byte 0. A read that is off
  // by the 8 bytes of a page pad still shows, since the value then differs by 40.
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return b;
}

// The Atmel page layout of `nvram`: two marker words after every full page.
std::vector<std::uint8_t> Atmel(const std::vector<std::uint8_t>& nvram, std::uint32_t marker1, std::uint32_t marker2) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < nvram.size(); at += 256) {
    const std::size_t n = std::min<std::size_t>(256, nvram.size() - at);
    out.insert(out.end(), nvram.begin() + at, nvram.begin() + at + n);
    // A last page shorter than 256 bytes gets no pad: 868 bytes become 3 * 264 + 100 = 892, while
    // 1024 bytes become 4 * 264 = 1056.
    if (n == 256) {
      std::uint8_t pad[8];
      common::StoreLe32(pad, 0, marker1);
      common::StoreLe32(pad, 4, marker2);
      out.insert(out.end(), pad, pad + 8);
    }
  }
  return out;
}

// The expected value of a word read: the byte at the lowest offset is the most significant. At
// 0x100 of the fixture the bytes 1, 6, 11, 16 give 0x01060B10.
std::uint32_t Be(const std::vector<std::uint8_t>& b, std::size_t at) { return common::LoadBe32(b, at); }

class DumpFile : public ShellTest {
 protected:
  // The tests dereference gpToolHlp without a check, so it must be set when this returns.
  void SetUp() override {
    Add();
    Start();
  }
  // Each call takes a new file name, so a second dump in one test never overwrites the first. The
  // stream is a temporary: it is flushed and closed at the end of its statement, before the path
  // is handed out to be read.
  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / ("dump" + std::to_string(files_++))).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  odtest::TempDir dir_;
  int files_ = 0;
};

TEST_F(DumpFile, ReadsPlainAndAtmelLayouts) {
  const auto nvram = Nvram(0x1000);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    // Where NVRAM byte 0x100 lies in the file. One full page precedes it, so the Atmel layout
    // moves it by one 8-byte pad, to 0x108.
    std::size_t fileOffsetOf0x100;
  };
  const Case cases[] = {
      {"plain", nvram, 0x100},
      {"Atmel, Q57 markers", Atmel(nvram, od2::kAtmelMarkerQ57, od2::kAtmelMarkerQ57), 0x108},
      {"Atmel, Q21 markers", Atmel(nvram, od2::kAtmelMarkerQ21, od2::kAtmelMarkerQ21), 0x108},
  };
  Cod2Helper& h = *od2::gpToolHlp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.SetNvramDumpFile(Write(c.file));
    unsigned w = 0;
    ASSERT_EQ(h.td_read_nv_mem32(0, 0x100, &w, true), 0);
    EXPECT_EQ(w, Be(c.file, c.fileOffsetOf0x100));
    unsigned block[4] = {};
    // The 16 bytes run from 0x1F8 to 0x207: two words end the second page and two begin the third.
    // In the Atmel files a pad lies between them, which the read has to leave out.
    ASSERT_EQ(h.td_read_nv_mem_blk(0, 0x1F8, 16, block, true), 0);
    EXPECT_EQ(block[0], Be(nvram, 0x1F8));
    EXPECT_EQ(block[3], Be(nvram, 0x204)) << "across a page boundary";
  }
  // The reads must be answered from the file alone, without going to the adapter.
  EXPECT_EQ(lib_.CallCount("ReadFirmware"), 0u);
}

TEST_F(DumpFile, MixedMarkersAreNotAtmel) {
  const auto file = Atmel(Nvram(0x1000), od2::kAtmelMarkerQ57, od2::kAtmelMarkerQ21);
  Cod2Helper& h = *od2::gpToolHlp;
  h.SetNvramDumpFile(Write(file));
  unsigned w = 0;
  // Were the file taken as Atmel, this would return NVRAM word 0x108, whose first byte is 41. As a
  // plain file, offset 0x108 holds the start of the second page, whose first byte is 1.
  ASSERT_EQ(h.td_read_nv_mem32(0, 0x108, &w, true), 0);
  EXPECT_EQ(w, Be(file, 0x108)) << "read as a plain file";
}

TEST_F(DumpFile, ShortFilesAndRangesBeyondTheImage) {
  Cod2Helper& h = *od2::gpToolHlp;
  unsigned w = 0, block[4];
  h.SetNvramDumpFile(Write(Nvram(511)));
  // The file is one byte short of 512 and is refused even for the word at 0, which lies inside it.
  EXPECT_EQ(h.td_read_nv_mem32(0, 0, &w, true), 47);
  h.SetNvramDumpFile(Write(Nvram(0x400)));
  // 0x3F8 + 16 = 0x408, 8 bytes past the end of the 0x400-byte image.
  EXPECT_EQ(h.td_read_nv_mem_blk(0, 0x3F8, 16, block, true), 47);
  h.SetNvramDumpFile(Write(Atmel(Nvram(0x400), od2::kAtmelMarkerQ57, od2::kAtmelMarkerQ57)));
  // With its four pads this file is 0x420 bytes long, so the range would fit the file. It must be
  // checked against the 0x400 bytes left without pads; the next read ends exactly there and
  // succeeds.
  EXPECT_EQ(h.td_read_nv_mem_blk(0, 0x3F8, 16, block, true), 47);
  EXPECT_EQ(h.td_read_nv_mem_blk(0, 0x3F0, 16, block, true), 0);
  h.SetNvramDumpFile((dir_ / "missing").string());
  // A missing file is reported by an exception from the read, not by a return value, and naming
  // the file beforehand does not fail.
  EXPECT_EQ(Thrown([&] { h.td_read_nv_mem32(0, 0, &w, true); }), 13);
}

TEST(AtmelStrip, RemovesOnlyMarkerPairsAfterFullPages) {
  const auto nvram = Nvram(3 * 256 + 100);
  auto file = Atmel(nvram, od2::kAtmelMarkerQ21, od2::kAtmelMarkerQ21);
  ASSERT_EQ(file.size(), 3u * 264 + 100);
  unsigned length = 0;
  // The strip works in place: the NVRAM bytes move to the front of the buffer and `length` tells
  // how many count. Here 892 bytes shrink to 868.
  ASSERT_EQ(od2::atmel_8B_strip(file.data(), static_cast<unsigned>(file.size()), &length), 1);
  EXPECT_EQ(length, 868u);
  EXPECT_TRUE(std::equal(nvram.begin(), nvram.end(), file.begin()));

  auto plain = Nvram(1024);
  const auto before = plain;
  // Finding no markers is still a success: the length comes back whole and no byte moves.
  ASSERT_EQ(od2::atmel_8B_strip(plain.data(), 1024, &length), 1);
  EXPECT_EQ(length, 1024u);
  EXPECT_EQ(plain, before);
}

TEST(SwapBufHelp, SwapsWholeWordsAndRestores) {
  char buf[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  {
    // The constructor reverses bytes 0-3 and 4-7. Bytes 8 and 9 make no whole word and stay put.
    // Leaving the block runs the destructor, which puts the order back.
    od2::SwapBufHelp swap(buf, 10, true);
    EXPECT_EQ(std::string(buf, 10), std::string("\3\2\1\0\7\6\5\4\10\11", 10));
  }
  EXPECT_EQ(std::string(buf, 10), std::string("\0\1\2\3\4\5\6\7\10\11", 10));
  od2::SwapBufHelp none(buf, 10, false);
  EXPECT_EQ(buf[0], 0);
}

TEST(Texts, ResultCodesAndDecimalRanges) {
  EXPECT_EQ(Cod2Helper::GetErrorString(103), "Image file CRC error.\r\n");
  EXPECT_EQ(Cod2Helper::GetErrorString(115), "Unknown Error\r\n");
  struct Case {
    const char* text;
    int expected;
  };
  // An empty text passes, while a sign or a trailing letter fails. Leading zeros are accepted up
  // to a length limit, which the second padded text exceeds by one digit. The last value is too
  // large for a signed 64-bit integer and must not wrap into the range.
  const Case cases[] = {{"0", 1}, {"1", 1}, {"", 1}, {"2", 0}, {"-1", 0}, {"1x", 0},
                        {"00000000000000000000000000000001", 1}, {"000000000000000000000000000000001", 0},
                        {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(od2::IsValidRange(c.text, 0, 1), c.expected) << '"' << c.text << '"';
}

class FakeEthtool : public od2::EthtoolChannel {
 public:
  std::vector<int> answers;
  std::vector<std::string> names;
  int SetWol(const std::string& ifname, std::uint32_t) override {
    names.push_back(ifname);
    // Answers are used up in order, and an empty list means success. A request the test did not
    // plan for therefore turns an expected 99 into 0.
    int a = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
};

TEST_F(DumpFile, EthtoolRetriesWithThePrefixOnlyWhenItFits) {
  od2::_NIC_INFO& nic = *od2::gpToolHlp->GetNicInfo(0);
  FakeEthtool eth;
  // 95 is EOPNOTSUPP on Linux, the one answer that leads to a second request.
  eth.answers = {95, 0};
  EXPECT_EQ(od2::EthtoolSetWOL(nic, 1, lib_, eth), 0);
  EXPECT_EQ(eth.names, (std::vector<std::string>{"eth0", "peth0"}));

  eth.names.clear();
  // 22 is EINVAL: no retry may follow, or the emptied list would answer 0.
  eth.answers = {22};
  EXPECT_EQ(od2::EthtoolSetWOL(nic, 0, lib_, eth), 99);

  lib_.At(100).name = "eth0123456789ab";  // 15 characters: no room for the prefix
  eth.names.clear();
  eth.answers = {95};
  EXPECT_EQ(od2::EthtoolSetWOL(nic, 1, lib_, eth), 99);
  EXPECT_EQ(eth.names.size(), 1u);

  lib_.At(100).name = "eth0123456789abc";  // 16 characters: never sent
  // The list of answers is empty by now, so a request sent by mistake would succeed and fail both
  // checks.
  eth.names.clear();
  EXPECT_EQ(od2::EthtoolSetWOL(nic, 1, lib_, eth), 99);
  EXPECT_TRUE(eth.names.empty());
}

}  // namespace
}  // namespace od2test
