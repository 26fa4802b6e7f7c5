// Layout, directory and CRC services over byte-built NVRAM.
#include "odflash2/engine/layout.h"

#include "odflash2/testing/engine_fixture.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;

// Uses the known CRC-32 of "abcd", 0xED82CD11. Its bytes lie in NVRAM as 11 CD 82 ED, so a word
// read most significant byte first is 0x11CD82ED, the form both outputs must have.
TEST_F(EngineTest, RegionCrcWordIsTheCrcStoredLeastSignificantByteFirst) {
  Bytes& n = device_.nvram;
  const char body[] = "abcd";
  std::copy(body, body + 4, n.begin() + 0x1000);
  n[0x1004] = 0x11, n[0x1005] = 0xCD, n[0x1006] = 0x82, n[0x1007] = 0xED;
  std::uint32_t computed = 0, stored = 0;
  // The size counts the CRC slot: of these 8 bytes, 4 are data and the last 4 are the stored CRC.
  ASSERT_EQ(compute_image_crc(Record(), 0x1000, 8, &computed, &stored), 0);
  EXPECT_EQ(computed, 0x11CD82EDu);
  EXPECT_EQ(stored, 0x11CD82EDu);
  EXPECT_EQ(compute_image_crc(Record(), 0x1000, 6, &computed, &stored), -1) << "size not a multiple of 4";
}

TEST_F(EngineTest, BlankKeyAreaGetsItsCrcOnFirstCheck) {
  std::uint32_t computed = 0, stored = 0;
  ASSERT_EQ(compute_image_crc(Record(), 0x420, 0xE0, &computed, &stored), 0);
  // The stored output must report the CRC just written, not the zero word that was there before
  // the call.
  EXPECT_EQ(computed, stored);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x420, 0xE0));
  EXPECT_NE(device_.printed.find("need_fix: 0x"), std::string::npos);
  // Another all-zero range is not repaired.
  ASSERT_EQ(compute_image_crc(Record(), 0x2000, 0x20, &computed, &stored), 0);
  EXPECT_NE(computed, stored);
}

TEST_F(EngineTest, AddressTranslation) {
  SetToe("NVM_TYPE", "BUFFERED");
  // Page 1, byte 0: 264 / 264 = 1 page of 512 physical bytes, remainder 0.
  EXPECT_EQ(xlate_flash_phy_addr(Record(), 264, false), 512u);
  // 0x3FF is page 1, byte 511, so the result is 264 + 511 = 775. A byte number beyond the 264 of a
  // page is carried over, not refused.
  EXPECT_EQ(xlate_flash_virt_addr(Record(), 0x3FF, false), 775u);
  SetToe("NVM_TYPE", "NONBUFFERED");
  EXPECT_EQ(xlate_flash_phy_addr(Record(), 264, false), 264u);
  // Forcing applies the page mapping even though the adapter's flash is not buffered.
  EXPECT_EQ(xlate_flash_phy_addr(Record(), 264, true), 512u);
}

TEST_F(EngineTest, DirectorySearch) {
  // The start value 7 shows that a failed search itself sets the index to -1.
  int index = 7;
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0x10000000, &index), -1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(find_empty_entry(Record(), &index), 0);
  EXPECT_EQ(index, 0);

  PutEntry(0, 0, 0x30000000 | 0x100, 0x1000);  // UMP
  PutEntry(3, 0, 0x10000000 | 0x200, 0x2000);  // NBX
  PutEntry(5, 0, 0x10000000 | 0x300, 0x3000);  // a second NBX
  // The type is set here, yet the entry must count as free because its length bits are zero.
  PutEntry(6, 0, 0x20000001 | 0x000, 0x4000);  // empty: length 0
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0x10000000, &index), 0);
  EXPECT_EQ(index, 3) << "the lower index wins";
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0x20000001, &index), -1);
  EXPECT_EQ(find_empty_entry(Record(), &index), 0);
  EXPECT_EQ(index, 1);

  const unsigned before = device_.reads;
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0xF0000000, &index), -1);
  EXPECT_EQ(device_.reads, before) << "boot code 1 is never in the directory";

  std::uint32_t off = 0, len = 0, type = 0;
  ASSERT_EQ(nvm_get_dir_info_internal(Record(), 3, &off, &len, nullptr, &type, nullptr), 0);
  EXPECT_EQ(off, 0x2000u);
  EXPECT_EQ(len, 0x200u);
  EXPECT_EQ(type, 0x10000000u);
  EXPECT_THROW(nvm_get_dir_info_internal(Record(), 16, &off, nullptr, nullptr, nullptr, nullptr), EngineError);
}

TEST_F(EngineTest, EntryWriteRenewsTheDirectoryCrc) {
  SealFixedRegions();
  // Entry 2 starts 24 bytes into the directory. Length 0x207 loses its two low bits and becomes
  // 0x204, then type 0x30000000 and environment 0x07000000 are merged into the same word.
  ASSERT_EQ(update_dir_entry(Record(), 2, 0x3000, 0x207, 0x08000000, 0x30000000, 0x07000000), 0);
  EXPECT_EQ(Word(0x14 + 24), 0x08000000u);
  EXPECT_EQ(Word(0x18 + 24), 0x37000204u) << "length bits 2-23, type, environment; bit 1 clear";
  EXPECT_EQ(Word(0x1C + 24), 0x3000u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  // Clearing an entry is an ordinary write of zeros, so it has to renew the directory CRC too.
  ASSERT_EQ(update_dir_entry(Record(), 2, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Word(0x18 + 24), 0u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  EXPECT_THROW(update_dir_entry(Record(), 16, 0, 0, 0, 0, 0), EngineError);
}

TEST_F(EngineTest, BootstrapWrite) {
  SetToe("NVM_TYPE", "BUFFERED");
  // The byte count is stored in words, 0x2000 / 4 = 0x800, and linear start 264 becomes physical
  // 512.
  ASSERT_EQ(update_bootstrap(Record(), 0x08000000, 0x2000, 264), 0);
  EXPECT_EQ(Word(0), 0x669955AAu);
  EXPECT_EQ(Word(8), 0x800u);
  EXPECT_EQ(Word(12), 512u) << "physical form on buffered flash";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20));
  // All-zero arguments delete the boot code, which clears the magic word as well.
  ASSERT_EQ(update_bootstrap(Record(), 0, 0, 0), 0);
  EXPECT_EQ(Word(0), 0u);
  EXPECT_EQ(Word(8), 0u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20)) << "a deleted boot code still has a valid bootstrap CRC";
}

TEST(Strip8bytes, PageFillersAreRemoved) {
  // Each page is 256 data bytes and two filler words, least significant byte first. Two pages and
  // a 3-byte tail make 531 bytes; dropping 16 filler bytes leaves 515, with the short tail intact.
  Bytes page(256, 0xAB), file;
  for (int p = 0; p < 2; ++p) {
    file.insert(file.end(), page.begin(), page.end());
    for (int k = 0; k < 2; ++k) file.insert(file.end(), {0x1D, 0x6B, 0x1D, 0x6B});
  }
  file.insert(file.end(), {1, 2, 3});
  EXPECT_EQ(Strip8bytes(file), 515u);
  EXPECT_EQ(file.back(), 3);
  Bytes plain(600, 7);
  EXPECT_EQ(Strip8bytes(plain), 600u) << "a file without fillers comes out unchanged";
}

}  // namespace
}  // namespace gbetest
