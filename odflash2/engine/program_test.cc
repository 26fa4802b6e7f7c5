// Free-space search with compaction.
#include "odflash2/engine/program.h"

#include "odflash2/engine/layout.h"
#include <fstream>

#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/testing/engine_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;

// The image area starts at 0x600. Once moved down, boot code 1 takes 0x600-0x800 and UMP
// 0x800-0x900, so the 0x1004 bytes wanted end at 0x1904, inside 0x2000. Each move must also
// rewrite the offset word that points at the image and seal that block again, which the checks
// read back.
TEST_F(EngineTest, FindRoomMovesImagesDown) {
  Resize(0x2000);
  // BC1 0x200 bytes at 0x800, UMP 0x100 bytes at 0x1400: gaps 0x600-0x800
  // and 0xA00-0x1400; 0x1000 + 4 bytes fit only once both are moved down.
  PutImage(0x800, 0x200, 1);
  PutBootstrap(0x08000000, 0x80, 0x800);
  PutImage(0x1400, 0x100, 2);
  PutEntry(0, 0x08010000, 0x37000100, 0x1400);
  std::int64_t at = 0;
  ASSERT_EQ(find_room(Record(), 0x10000000, 0x1000, &at), 0);
  EXPECT_EQ(at, 0x900);
  EXPECT_EQ(Word(12), 0x600u) << "boot code 1 moved to the start of the image area";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x600, 0x200));
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20));
  EXPECT_EQ(Word(0x1C), 0x800u) << "UMP moved after it";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x800, 0x100));
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  // 0x900 is now the first free byte and 0x900 + 0x1804 = 0x2104 lies past 0x2000, so no further
  // move could help.
  EXPECT_EQ(find_room(Record(), 0x10000000, 0x1800, &at), 1);
  EXPECT_EQ(at, -1) << "more than the NVRAM holds";
}

// The gap 0x600-0x1000 holds the 0x104 bytes wanted, so its start is the answer and no image has
// to move.
TEST_F(EngineTest, FindRoomUsesAFreeGapFirst) {
  Resize(0x2000);
  PutImage(0x1000, 0x100, 2);
  PutEntry(4, 0, 0x37000100, 0x1000);
  std::int64_t at = 0;
  ASSERT_EQ(find_room(Record(), 0x10000000, 0x100, &at), 0);
  EXPECT_EQ(at, 0x600);
  // Directory entries are 12 bytes apart, so entry 4 has its offset word at 0x1C + 4 * 12.
  EXPECT_EQ(Word(0x1C + 48), 0x1000u) << "nothing moved";
}

// The wanted 0x1904 bytes from 0x600 would end at 0x1F04, four bytes into the entry at 0x1F00.
// Only moving that entry could make room, and as it ends at 0x2100 the search must give up with 1
// and leave its offset word alone.
TEST_F(EngineTest, EntryPastTheNvramIsNeverMoved) {
  Resize(0x2000);
  PutEntry(0, 0, 0x37000200, 0x1F00);  // runs past the end
  std::int64_t at = 0;
  EXPECT_EQ(find_room(Record(), 0x10000000, 0x1900, &at), 1);
  EXPECT_EQ(Word(0x1C), 0x1F00u);
}

TEST_F(EngineTest, WholeImageWritesOnlyWhatDiffers) {
  PutBe32(device_.nvram, 0x128, 0x8000);  // the size field this NVRAM gives it
  SealFixedRegions();
  std::vector<std::uint8_t> image = device_.nvram;  // raw form
  // Taken after the setup, so that the counts below show only what program_nvm itself writes.
  const auto writes = device_.writes;
  constexpr std::uint32_t kMode = od2::gbe::kPrgRaw | od2::gbe::kPrgNoChipCheck;
  ASSERT_EQ(od2::gbe::program_nvm(Record(), image, 0, kMode), 0);
  EXPECT_EQ(device_.writes, writes) << "an identical image writes nothing";
  EXPECT_NE(device_.printed.find("Programming from: 0x00000000 to 0x00008000\n"), std::string::npos);
  // The two bytes sit in the words at 0x4000 and 0x7FFC with equal data between them, so each must
  // go out as its own write. 0x7FFF is the last byte of the range, which proves that the
  // comparison runs to the end.
  image[0x4000] = 0x5A;
  image[0x7FFF] = 0xA5;
  ASSERT_EQ(od2::gbe::program_nvm(Record(), image, 0, kMode), 0);
  EXPECT_EQ(device_.writes, writes + 2) << "two words, two pieces";
  EXPECT_EQ(device_.nvram[0x4000], 0x5A);
  EXPECT_EQ(device_.nvram[0x7FFF], 0xA5);
}

}  // namespace
}  // namespace gbetest

namespace gbetest {
namespace {

// Every word a whole-image prg keeps from the adapter, on a dual-function
// chip, by option: the adapter's value must survive where the table says
// so, the file's stand everywhere else.
TEST_F(EngineTest, KeepStepTable) {
  SetToe("BOARD", "21");
  SetToe("DID", std::to_string(0xB021));
  auto fill = [](Bytes& b, std::uint32_t seed) {
    // The two seeds differ in the top byte only, so that byte tells which copy a word came from:
    // word 0x108 is 0xAC090908 in the adapter and 0x53090908 in the file. The id words set next
    // are the same in both.
    for (std::uint32_t at = 0x100; at < 0x600; at += 4) PutBe32(b, at, seed ^ (at * 0x01010101u));
    PutBe32(b, 0x154, 0x1D9FB021);
    PutBe32(b, 0x1A8, 0x1D9FB021);
    PutBe32(b, 0x104, 0x1D9FB021);
    for (std::uint32_t at = 0x300; at < 0x400; at += 4) PutBe32(b, at, 0);  // no VPD work
  };
  fill(device_.nvram, 0xA5000000);
  PutBootstrap(0x08000000, 0x40, 0x600);
  PutImage(0x600, 0x100, 1);
  SealFixedRegions();
  const Bytes adapter = device_.nvram;
  Bytes file = adapter;
  fill(file, 0x5A000000);
  // The second fill changed bytes under the checksums copied from the adapter, so the file's four
  // regions are sealed again.
  for (auto [at, len] : {std::pair{0x100, 0x100}, {0x200, 0x100}, {0x420, 0xE0}, {0x528, 0xD8}}) SealRegion(file, at, len);
  odtest::TempDir tmp;
  const auto path = tmp.path() / "img.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  std::vector<std::uint32_t> mac = {0x134, 0x138, 0x15C, 0x160, 0x164, 0x168, 0x188, 0x18C, 0x1B0, 0x1B4, 0x1B8, 0x1BC};
  std::vector<std::uint32_t> keys;
  // Two runs of 13 words, 0x424-0x454 and 0x540-0x570; no option in the table gives them up.
  for (std::uint32_t i = 0; i < 13; ++i) keys.insert(keys.end(), {0x424 + 4 * i, 0x540 + 4 * i});
  const std::vector<std::uint32_t> config = {0x108, 0x124, 0x150, 0x158, 0x17C, 0x1A4, 0x1AC, 0x214, 0x220, 0x288, 0x2A0};
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool macKept, keysKept, configKept, smbusKept;
  };
  const Case cases[] = {
      {"default", {}, true, true, false, true},
      {"-skip_config", {"-skip_config"}, true, true, true, true},
      {"-force_mac", {"-force_mac"}, false, true, false, true},
      {"-force_mac -skip_config", {"-force_mac", "-skip_config"}, false, true, true, true},
      {"-force_smbus", {"-force_smbus"}, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run before has overwritten the NVRAM, so each case starts from the same adapter
    // contents.
    device_.nvram = adapter;
    std::vector<std::string> words = {"prg"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), {"0", path.string()});
    ASSERT_EQ(Run(od2::gbe::toe_nvm_prg_cmd, words), 0) << Result();
    auto check = [&](std::uint32_t at, bool kept) {
      EXPECT_EQ(Word(at), Be32(kept ? adapter : file, at)) << std::hex << "word 0x" << at;
    };
    for (std::uint32_t at : mac) check(at, c.macKept);
    for (std::uint32_t at : keys) check(at, c.keysKept);
    for (std::uint32_t at : config) check(at, c.configKept);
    // These words are split: the low byte follows the SMBus option, the upper 24 bits follow the
    // configuration option.
    for (std::uint32_t at : {0x244u, 0x2B8u}) {
      EXPECT_EQ(Word(at) & 0xFF, Be32(c.smbusKept ? adapter : file, at) & 0xFF) << std::hex << at;
      EXPECT_EQ(Word(at) >> 8, Be32(c.configKept ? adapter : file, at) >> 8) << std::hex << at;
    }
    // With the MAC kept, the expected 0x8000 comes from neither copy, as the fill leaves 0x292000
    // in these bits of both.
    EXPECT_EQ(Word(0x128) & 0x00FFF000, c.macKept ? 0x00008000u : Be32(file, 0x128) & 0x00FFF000) << "size bits";
    // A region merged from both sources matches neither old checksum, so it has to be sealed anew.
    for (auto [at, len] : {std::pair{0x100, 0x100}, {0x200, 0x100}, {0x420, 0xE0}, {0x528, 0xD8}}) {
      EXPECT_TRUE(RegionSealed(device_.nvram, at, len)) << at;
    }
  }
}

}  // namespace
}  // namespace gbetest
