// Free-space search with compaction.
#include "odflash2/engine/program.h"

#include "odflash2/engine/diff_write.h"
#include "odflash2/engine/layout.h"
#include "odflash2/testing/engine_fixture.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;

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
  EXPECT_EQ(find_room(Record(), 0x10000000, 0x1800, &at), 1);
  EXPECT_EQ(at, -1) << "more than the NVRAM holds";
}

TEST_F(EngineTest, FindRoomUsesAFreeGapFirst) {
  Resize(0x2000);
  PutImage(0x1000, 0x100, 2);
  PutEntry(4, 0, 0x37000100, 0x1000);
  std::int64_t at = 0;
  ASSERT_EQ(find_room(Record(), 0x10000000, 0x100, &at), 0);
  EXPECT_EQ(at, 0x600);
  EXPECT_EQ(Word(0x1C + 48), 0x1000u) << "nothing moved";
}

TEST_F(EngineTest, EntryPastTheNvramIsNeverMoved) {
  Resize(0x2000);
  PutEntry(0, 0, 0x37000200, 0x1F00);  // runs past the end
  std::int64_t at = 0;
  EXPECT_EQ(find_room(Record(), 0x10000000, 0x1900, &at), 1);
  EXPECT_EQ(Word(0x1C), 0x1F00u);
}

}  // namespace
}  // namespace gbetest

namespace gbetest {
namespace {

using od2::gbe::WordRun;

TEST(DiffWrite, RunsWhereTheNvramDiffers) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> now, want;
    std::vector<WordRun> runs;
  };
  const Case cases[] = {
      {"identical", {1, 2, 3}, {1, 2, 3}, {}},
      {"one word", {1, 2, 3}, {1, 9, 3}, {{1, 1}}},
      {"two runs", {1, 2, 3, 4, 5}, {9, 9, 3, 9, 5}, {{0, 2}, {3, 1}}},
      {"run to the end", {1, 2, 3}, {1, 8, 9}, {{1, 2}}},
      {"long run cut into pieces", {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {{0, 3}, {3, 3}, {6, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od2::gbe::DiffRuns(c.now, c.want, 3), c.runs) << c.name;
  }
}

TEST_F(EngineTest, WholeImageWritesOnlyWhatDiffers) {
  PutBe32(device_.nvram, 0x128, 0x8000);  // the size field this NVRAM gives it
  SealFixedRegions();
  std::vector<std::uint8_t> image = device_.nvram;  // raw form
  const auto writes = device_.writes;
  constexpr std::uint32_t kMode = od2::gbe::kPrgRaw | od2::gbe::kPrgNoChipCheck;
  ASSERT_EQ(od2::gbe::program_nvm(Record(), image, 0, kMode), 0);
  EXPECT_EQ(device_.writes, writes) << "an identical image writes nothing";
  EXPECT_NE(device_.printed.find("Programming from: 0x00000000 to 0x00008000\n"), std::string::npos);
  image[0x4000] = 0x5A;
  image[0x7FFF] = 0xA5;
  ASSERT_EQ(od2::gbe::program_nvm(Record(), image, 0, kMode), 0);
  EXPECT_EQ(device_.writes, writes + 2) << "two words, two pieces";
  EXPECT_EQ(device_.nvram[0x4000], 0x5A);
  EXPECT_EQ(device_.nvram[0x7FFF], 0xA5);
}

}  // namespace
}  // namespace gbetest
