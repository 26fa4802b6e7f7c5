/*
 * Checks the directory engine against NVRAM images built in memory. Each image goes into a fixture
 * whose fake service table is installed for the scope of a test, so the engine runs its normal
 * path while the test can inject a failure at the nth firmware write. Results are then judged from
 * the NVRAM bytes, the printed output, the number of writes and the adapter's flags. The Directory
 * tests cover lookup, entry layout and checksums, and the Placement tests cover where data lands
 * and which images move. The failure tests share one rule: after an aborted write no entry may
 * describe damaged data, or the checksums must give the damage away.
 */
#include "odflash/store/directory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/crc32.h"
#include "odflash/testing/dir_fixture.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_place.h"

namespace od1::testing {
namespace {

// Boot code 0x200-0x2FF, PXE at 0x400 (0x100), iSCSI CFG at 0x600 (0x80):
// free 0x300-0x3FF, 0x500-0x5FF and 0x680 up to 0x2000.
Nvram Base() {
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x100, 0x10000, 1u << 23);
  nv.Image(0x400, 0x100, 1);
  nv.Entry(1, 0x05, 0x600, 0x80);
  nv.Image(0x600, 0x80, 2);
  nv.Seal();
  return nv;
}

// The extended block sits at 0x800 and its only entry is at position 3, so type 0x81 must be
// reported as 0x80 + 3 = 0x83: the index follows the position, not the type. Type 0x80 is absent
// although the block exists.
TEST(Directory, LookupsAndReads) {
  Nvram nv = Base();
  nv.Entry(2, 0x10, 0x800, 196);
  nv.ExtBlock(0x800);
  nv.Entry(3, 0x81, 0x900, 0x40, 0, 0, 0x800);
  nv.Image(0x900, 0x40, 3);
  nv.SealExt(0x800);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  // Type 0x105 finds entry 1 because only the low byte of the type is compared: 0x105 & 0xFF is
  // 0x05.
  struct {
    unsigned type;
    int result;
    unsigned index;
  } cases[] = {{0x00, 0, 0}, {0x105, 0, 1}, {0x09, 30, 0}, {0x81, 0, 0x83}, {0x80, 30, 0}};
  for (auto& k : cases) {
    unsigned index = 0;
    EXPECT_EQ(FwOd1DirFind(k.type, index), k.result) << k.type;
    if (k.result == 0) {
      EXPECT_EQ(index, k.index) << k.type;
      DirEntry e;
      EXPECT_EQ(FwOd1DirFindEx(k.type, e, index), 0);
      // The pointer refers to one static copy that the next DirInfo call overwrites, so it is used
      // up before the loop goes round.
      const DIR_ENTRY* raw = DirInfo(k.type);
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(raw->Host().offset, e.offset);
      EXPECT_EQ(raw->raw[11], e.offset & 0xFF);  // NVRAM byte order
    } else {
      EXPECT_EQ(DirInfo(k.type), nullptr);
    }
  }
  // The buffer is exactly as long as the iSCSI CFG image, so a capacity equal to the length must
  // be accepted, while the 0x100 bytes of PXE are too many.
  std::uint8_t buf[0x80];
  // 77 is a marker no image has as its length. It shows that a successful read sets the length and
  // that an absent type leaves it alone.
  std::uint32_t len = 77;
  EXPECT_EQ(FwOd1DirRead(0x05, buf, sizeof buf, len), 0);
  EXPECT_EQ(len, 0x80u);
  EXPECT_EQ(std::memcmp(buf, nv.b.data() + 0x600, 0x80), 0);
  len = 77;
  EXPECT_EQ(FwOd1DirRead(0x09, buf, sizeof buf, len), 30);
  EXPECT_EQ(len, 77u);
  // An image longer than the caller's buffer is refused, not overrun.
  EXPECT_EQ(FwOd1DirRead(0x00, buf, sizeof buf, len), 4);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(f.Writes(), 0);
}

TEST(Directory, ExtendedDirectoryLengthFieldIsBounded) {
  // The block's primary entry claims far more than 16 entries, or none.
  struct {
    std::uint32_t bytes;
    int find;
  } cases[] = {{0x3FFFFC, 0}, {196, 0}, {4, 30}};
  // 0x3FFFFC bytes are 0xFFFFF words, which still fits the 22-bit length field, so the claim
  // survives encoding. A length of 4 leaves no room for even one 12-byte entry, so the type must
  // count as absent although its entry is there.
  for (auto& k : cases) {
    Nvram nv = Base();
    nv.Entry(2, 0x10, 0x800, k.bytes);
    nv.ExtBlock(0x800);
    // Position 15 is the last one the block can hold: its entry fills 0x8B4-0x8BF, right before
    // the CRC at 0x8C0. A search that stopped early would miss it, and one that trusted the large
    // length would run on past the CRC.
    nv.Entry(15, 0x80, 0x900, 0x40, 0, 0, 0x800);
    nv.Image(0x900, 0x40, 3);
    nv.SealExt(0x800);
    nv.Seal();
    DirFixture f(nv);
    ScopedTable t(f.fake);
    DirEntry e;
    unsigned index = 0;
    EXPECT_EQ(FwOd1DirFindEx(0x80, e, index), k.find) << k.bytes;
    if (k.find == 0) {
      EXPECT_EQ(index, 0x8Fu);
      EXPECT_EQ(e.offset, 0x900u);
    }
    std::uint8_t buf[0x40];
    std::uint32_t len = 0;
    // The read has to obey the same bound as the lookup, hence the same expected result.
    EXPECT_EQ(FwOd1DirRead(0x80, buf, sizeof buf, len), k.find) << k.bytes;
  }
}

TEST(Directory, WritePlacesDataInTheLowestFittingGapThenTheEntry) {
  struct {
    const char* name;
    std::uint32_t length;
    std::uint32_t offset;
    std::uint32_t words;
  } cases[] = {
      {"5 bytes are 2 words", 5, 0x300, 2},
      {"exact fit", 0x100, 0x300, 0x40},
      {"too long for both gaps", 0x101, 0x680, 0x41},
  };
  // Lengths are rounded up to whole words before the search: 0x101 becomes 0x104, which no longer
  // fits either 0x100-byte gap (0x300 and 0x500), so the data goes to 0x680.
  for (auto& k : cases) {
    DirFixture f(Base());
    ScopedTable t(f.fake);
    std::vector<std::uint8_t> data = Payload(k.length, 9);
    ASSERT_EQ(FwOd1DirWrite(0x09, data.data(), k.length, 0x10000, 1, 1, 1), 0) << k.name;
    EXPECT_EQ(std::memcmp(f.Nv().data() + k.offset, data.data(), k.length), 0) << k.name;
    // Entries 0 and 1 are taken, so the new one is entry 2, at 0x14 + 2 * 12. For the 5-byte case
    // its word 1 is 0x09400002: type 0x09, CPU B, 2 words.
    EXPECT_EQ(f.Be(0x14 + 24), 0x10000u);
    EXPECT_EQ(f.Be(0x14 + 28), (0x09u << 24) | (1u << 22) | k.words) << k.name;
    EXPECT_EQ(f.Be(0x14 + 32), k.offset) << k.name;
    char line[80];
    std::snprintf(line, sizeof line, "Programming %u bytes to eeprom offset 0x%08X\r\n", k.words * 4, k.offset);
    EXPECT_NE(f.fake.output.find(line), std::string::npos) << f.fake.output;
    // Data, entry, then the manufacturing region with both checksums.
    EXPECT_EQ(f.Writes(), 3);
    // The byte at 0x75 brings the sum of 0x14-0x75 to 0 modulo 256, so a change to an entry makes
    // it stale.
    unsigned sum = 0;
    for (std::size_t i = 0x14; i < 0x76; ++i) sum += f.Nv()[i];
    EXPECT_EQ(sum % 256, 0u);
    // The CRC covers 0x74-0xFB, which includes the checksum byte at 0x75. That byte therefore has
    // to be renewed first, or the CRC would cover its old value.
    EXPECT_EQ(common::LoadLe32(f.Nv(), 0xFC), common::Crc32(common::Bytes(f.Nv()).subspan(0x74, 0x88)));
    // The cached copy must match NVRAM over the whole region, CRC included, since later checksum
    // renewals start from the cache.
    EXPECT_EQ(std::memcmp(f.Nic().eepromInfo + 0x74, f.Nv().data() + 0x74, 0x8C), 0);
    EXPECT_EQ(f.Nic().nvramUpdated, 1u);
    EXPECT_EQ(f.Nic().updateFailed, 0u);
  }
}

// Takes all eight primary slots without using type 0x09 or an extended directory. The added images
// end at 0x9FF, which leaves plenty of NVRAM, so a refusal can only come from the lack of a slot.
Nvram FullPrimary() {
  Nvram nv = Base();
  const unsigned types[] = {0x06, 0x07, 0x0B, 0x0D, 0x0E, 0x11};
  for (unsigned i = 2; i < 8; ++i) {
    nv.Entry(i, types[i - 2], 0x800 + 0x40 * i, 0x40);
    nv.Image(0x800 + 0x40 * i, 0x40, static_cast<std::uint8_t>(i));
  }
  nv.Seal();
  return nv;
}

// Type 0x80 fails with 111 instead of 25 because the extended directory itself needs a free
// primary entry first. When closing, the programming line is already printed, but the write must
// stop before any byte reaches NVRAM.
TEST(Directory, RefusalsWriteNothing) {
  struct {
    const char* name;
    Nvram nv;
    unsigned type;
    unsigned flags;
    int result;
    const char* text;
  } cases[] = {
      {"ninth primary type", FullPrimary(), 0x09, 0, 25, "No dirtory space (Max=8)\r\n"},
      {"no slot for the extended directory", FullPrimary(), 0x80, 0, 111, "No directory space (Max=8)\n"},
      {"closing", Base(), 0x09, kFlagClosing, 12, "Programming 8 bytes to eeprom offset 0x00000300\r\n"},
  };
  for (auto& k : cases) {
    DirFixture f(k.nv);
    f.fake.flags = k.flags;
    ScopedTable t(f.fake);
    std::uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(FwOd1DirWrite(k.type, data, 5, 0, 0, 0, 1), k.result) << k.name;
    EXPECT_NE(f.fake.output.find(k.text), std::string::npos) << k.name << ": " << f.fake.output;
    EXPECT_EQ(f.Writes(), 0) << k.name;
    // The whole image is compared as well as the write count, so no slot was cleared on the way to
    // the refusal.
    EXPECT_EQ(f.Nv(), k.nv.b) << k.name;
  }
  DirFixture f(Base());
  ScopedTable t(f.fake);
  EXPECT_EQ(FwOd1DirErase(0x0D), 30);
  EXPECT_EQ(f.Writes(), 0);
}

TEST(Directory, FirstExtendedTypeCreatesTheBlock) {
  DirFixture f(Base());
  ScopedTable t(f.fake);
  std::vector<std::uint8_t> data = Payload(0x40, 4);
  ASSERT_EQ(FwOd1DirWrite(0x80, data.data(), 0x40, 0, 0, 0, 0), 0);
  EXPECT_NE(f.fake.output.find("Creating Extended directory block 196 bytes at NVRAM offset 00000300.\n"),
            std::string::npos);
  EXPECT_NE(f.fake.output.find("Creating Extended Directory in primary block (index=2)...\n"), std::string::npos);
  EXPECT_EQ(f.Be(0x14 + 24), 0u);
  // The block is 196 bytes long, so its entry holds 49 words: 16 entries of 12 bytes plus the CRC.
  EXPECT_EQ(f.Be(0x14 + 28), (0x10u << 24) | 49u);
  EXPECT_EQ(f.Be(0x14 + 32), 0x300u);
  // The image goes behind the block, in the first free place; extended
  // entry 0 describes it and the block CRC covers it.
  EXPECT_EQ(f.Be(0x300 + 4), (0x80u << 24) | 0x10u);
  // The 196-byte block at 0x300 leaves only 0x3C bytes before PXE at 0x400. The 0x40-byte image
  // does not fit there and takes the next gap.
  EXPECT_EQ(f.Be(0x300 + 8), 0x500u);
  f.ExpectConsistent("after the extended write");
  unsigned index = 0;
  EXPECT_EQ(FwOd1DirFind(0x80, index), 0);
  EXPECT_EQ(index, 0x80u);

  // Reuse of an extended type clears the old entry at once; a second type
  // takes the next position.
  data = Payload(0x20, 5);
  ASSERT_EQ(FwOd1DirWrite(0x81, data.data(), 0x20, 0, 0, 0, 0), 0);
  EXPECT_EQ(FwOd1DirFind(0x81, index), 0);
  EXPECT_EQ(index, 0x81u);
  data = Payload(0x80, 6);
  ASSERT_EQ(FwOd1DirWrite(0x80, data.data(), 0x80, 0, 0, 0, 0), 0);
  EXPECT_EQ(FwOd1DirFind(0x80, index), 0);
  EXPECT_EQ(index, 0x80u);
  f.ExpectConsistent("after the extended reuse");

  ASSERT_EQ(FwOd1DirErase(0x81), 0);
  EXPECT_EQ(FwOd1DirFind(0x81, index), 30);
  f.ExpectConsistent("after the extended erase");
}

TEST(Directory, EraseClearsWordOneAndRenewsTheChecksum) {
  DirFixture f(Base());
  ScopedTable t(f.fake);
  ASSERT_EQ(FwOd1DirErase(0x05), 0);
  // Clearing word 1 alone is enough to free a slot, because an entry counts as empty when the
  // length in that word is 0.
  EXPECT_EQ(f.Be(0x14 + 12), 0u);
  EXPECT_EQ(f.Be(0x14 + 16), 0u);
  EXPECT_EQ(f.Be(0x14 + 20), 0x600u);  // words 0 and 2 stay
  f.ExpectConsistent("after erase");
}

// Fragmented: boot 0x200-0x2FF; A 0x380 (0x100) in entry 1, B 0x500 (0x100)
// in entry 0, C 0x700 (0x80) in entry 2; NVRAM 0x800. Free: 0x80 + 0x80 +
// 0x100 + 0x80, no gap above 0x100.
Nvram Fragmented() {
  Nvram nv(0x800);
  nv.Entry(0, 0x01, 0x500, 0x100);
  nv.Image(0x500, 0x100, 0x11);
  nv.Entry(1, 0x02, 0x380, 0x100);
  nv.Image(0x380, 0x100, 0x22);
  nv.Entry(2, 0x03, 0x700, 0x80);
  nv.Image(0x700, 0x80, 0x33);
  nv.Seal();
  return nv;
}

// Free space adds up to 0x280, but no single gap holds 0x180. Moving A to 0x300 opens only
// 0x400-0x4FF; moving B to 0x400 then opens 0x500-0x6FF, which is enough, so C need not move.
// Going by entry number instead would put B on 0x300-0x3FF, over the start of A at 0x380.
TEST(Placement, CompactionMovesImagesInOrderOfOldOffset) {
  Nvram nv = Fragmented();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  std::vector<std::uint8_t> data = Payload(0x180, 7);
  ASSERT_EQ(FwOd1DirWrite(0x09, data.data(), 0x180, 0, 0, 0, 1), 0);
  const std::string& out = f.fake.output;
  std::size_t gap = out.find("Running NVRAM gap cleanning routine...\r\n");
  std::size_t a = out.find("Moving image size 0x00000100 from offset 0x00000380 to 0x00000300\r\n");
  std::size_t b = out.find("Moving image size 0x00000100 from offset 0x00000500 to 0x00000400\r\n");
  ASSERT_NE(gap, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(gap, a);
  EXPECT_LT(a, b);
  EXPECT_EQ(out.find("0x00000700 to"), std::string::npos);  // C stays
  // These are the offset words of entries 0, 1 and 2. Each must follow its own image although the
  // images were not moved in entry order.
  EXPECT_EQ(f.Be(0x14 + 8), 0x400u);
  EXPECT_EQ(f.Be(0x14 + 20), 0x300u);
  EXPECT_EQ(f.Be(0x14 + 32), 0x700u);
  EXPECT_EQ(std::memcmp(f.Nv().data() + 0x300, nv.b.data() + 0x380, 0x100), 0);
  EXPECT_EQ(std::memcmp(f.Nv().data() + 0x400, nv.b.data() + 0x500, 0x100), 0);
  EXPECT_EQ(f.Be(0x14 + 3 * 12 + 8), 0x500u);
  EXPECT_EQ(std::memcmp(f.Nv().data() + 0x500, data.data(), 0x180), 0);
  f.ExpectConsistent("after compaction");
}

// The free areas are 0x200-0x2FF, 0x400-0x47F and 0x580-0x5FF, none of them 0x180 long. Moving the
// boot code down to 0x200 joins the first two into 0x300-0x47F, exactly 0x180, so the image at
// 0x480 stays.
TEST(Placement, CompactionMovesTheBootCodeAndRenewsTheBootstrap) {
  Nvram nv(0x600);
  std::fill(nv.b.begin() + 0x200, nv.b.end(), 0xFF);
  nv.Bootstrap(0x08003800, 0x300, 0x100);
  nv.Image(0x300, 0x100, 0xB0);
  nv.Entry(0, 0x01, 0x480, 0x100);
  nv.Image(0x480, 0x100, 0x11);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  std::vector<std::uint8_t> data = Payload(0x180, 7);
  ASSERT_EQ(FwOd1DirWrite(0x09, data.data(), 0x180, 0, 0, 0, 1), 0) << f.fake.output;
  EXPECT_NE(f.fake.output.find("Moving image size 0x00000100 from offset 0x00000300 to 0x00000200\r\n"),
            std::string::npos);
  // The boot code has no directory entry; the bootstrap word at 0x0C locates it. The CRC at 0x10
  // covers that word, so both have to change with the move.
  EXPECT_EQ(f.Be(0x0C), 0x200u);
  EXPECT_EQ(common::LoadLe32(f.Nv(), 0x10), common::Crc32(common::Bytes(f.Nv()).first(16)));
  f.ExpectIntact(0x200, 0x100, "boot code", 99);
  EXPECT_EQ(f.Be(0x14 + 12 + 8), 0x300u);
  f.ExpectConsistent("after moving the boot code");
}

TEST(Placement, InsufficientSpaceMovesNothing) {
  Nvram nv = Fragmented();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  std::vector<std::uint8_t> data(0x300);
  // 0x2FE bytes round up to 0x300, against 0x280 free in total. Since compaction could not help,
  // the refusal has to come before the first move.
  EXPECT_EQ(FwOd1DirWrite(0x09, data.data(), 0x2FE, 0, 0, 0, 1), 27);
  EXPECT_NE(f.fake.output.find("Insufficient NVRAM space.\r\nNeeded 0x00000300 (768) bytes, but only "
                               "0x00000280 (640) left.\r\n"),
            std::string::npos)
      << f.fake.output;
  EXPECT_EQ(f.Writes(), 0);
}

// The TPM image at 0x600 is the upper limit, leaving gaps of 0x80 at 0x300 and 0x180 at 0x480. For
// 0x200 bytes the other image moves down to 0x300, which frees 0x400-0x5FF. 0x204 exceeds the
// 0x200 free in total.
TEST(Placement, TpmImageEndsTheAreaAndNeverMoves) {
  Nvram nv(0x800);
  nv.Entry(0, 0x08, 0x600, 0x200);
  nv.Entry(1, 0x01, 0x380, 0x100);
  nv.Image(0x380, 0x100, 0x22);
  nv.Seal();
  struct {
    std::uint32_t length;
    int result;
    std::uint32_t offset;
  } cases[] = {{0x80, 0, 0x300}, {0x120, 0, 0x480}, {0x180, 0, 0x480}, {0x200, 0, 0x400}, {0x204, 27, 0}};
  for (auto& k : cases) {
    DirFixture f(nv);
    ScopedTable t(f.fake);
    std::vector<std::uint8_t> data = Payload(k.length, 1);
    EXPECT_EQ(FwOd1DirWrite(0x09, data.data(), k.length, 0, 0, 0, 1), k.result) << k.length;
    EXPECT_EQ(f.Be(0x14 + 8), 0x600u);
    if (k.result == 0) {
      EXPECT_EQ(f.Be(0x14 + 32), k.offset) << k.length;
    }
  }
}

TEST(Placement, FailedDataWriteOnAnOverlappingReusedSlotLeavesNoStaleEntry) {
  // iSCSI CFG at 0x300 (0x80) followed by PXE at 0x400: a new iSCSI CFG of
  // 0x100 bytes reuses the slot and lands over the old image.
  Nvram nv(0x2000);
  nv.Entry(0, 0x05, 0x300, 0x80);
  nv.Image(0x300, 0x80, 5);
  nv.Entry(1, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 6);
  nv.Seal();
  std::vector<std::uint8_t> data = Payload(0x100, 8);
  {
    DirFixture f(nv);
    f.fake.FailNth("TaviWriteFirmware", 2, TV_ERR_INVALID_PARAM);  // 1: clear, 2: data
    ScopedTable t(f.fake);
    EXPECT_EQ(FwOd1DirWrite(0x05, data.data(), 0x100, 0, 0, 0, 1), 18);
    // The slot was cleared before the data write was tried, so no entry points at the
    // half-overwritten area.
    EXPECT_EQ(f.Be(0x14 + 4), 0u);
    EXPECT_EQ(f.Nic().updateFailed, 1u);
    EXPECT_NE(f.fake.output.find("Failed to write NVRAM!\r\nPlease use 'restorenvram'"), std::string::npos);
    // Neither the old nor the new directory: the checksum byte says so.
    f.ExpectDetected("after the failed overlapping write");
  }
  // Without overlap the old entry keeps describing its intact image.
  Nvram far = Base();
  DirFixture g(far);
  // Here the first write is already the data: 0x100 bytes go to the gap at 0x300, away from the
  // old image at 0x600, so the slot is not cleared beforehand. The failure must leave NVRAM byte
  // for byte as it was.
  g.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_INVALID_PARAM);
  ScopedTable t2(g.fake);
  EXPECT_EQ(FwOd1DirWrite(0x05, data.data(), 0x100, 0, 0, 0, 1), 18);
  EXPECT_EQ(g.Nv(), far.b);
}

TEST(Placement, FailedWriteIntoAReusedSlotIsOldOrFailsTheChecksumReport) {
  // Each write of the command fails in turn; the NVRAM must then be the old
  // one or fail the checksum report (a cleared slot under a renewed
  // checksum would pass it while the image is gone).
  Nvram overlapping(0x2000);  // iSCSI CFG at 0x300, PXE at 0x400: 0x100 bytes land over the old CFG
  overlapping.Entry(0, 0x05, 0x300, 0x80);
  overlapping.Image(0x300, 0x80, 5);
  overlapping.Entry(1, 0x00, 0x400, 0x100);
  overlapping.Image(0x400, 0x100, 6);
  overlapping.Seal();
  struct {
    const char* name;
    Nvram nv;
    unsigned type;
    std::uint32_t length;
  } cases[] = {
      {"new area over the old one", overlapping, 0x05, 0x100},
      {"images moved to make room", Fragmented(), 0x03, 0x280},
  };
  // In the second case entry C is being replaced, so its area counts as free. With A and B moved
  // down, the new 0x280 bytes take 0x500-0x77F and run over the old C at 0x700.
  for (auto& k : cases) {
    std::vector<std::uint8_t> data = Payload(k.length, 3);
    int writes = 0;
    std::vector<std::uint8_t> intended;
    {
      // A run without failures gives the number of writes to fail in turn and the final NVRAM that
      // a recovered run must equal.
      DirFixture clean(k.nv);
      ScopedTable t(clean.fake);
      ASSERT_EQ(FwOd1DirWrite(k.type, data.data(), k.length, 0, 0, 0, 1), 0) << k.name << clean.fake.output;
      writes = clean.Writes();
      intended = clean.Nv();
    }
    for (int n = 1; n <= writes; ++n) {
      DirFixture f(k.nv);
      f.fake.FailNth("TaviWriteFirmware", n, TV_ERR_INVALID_PARAM);
      ScopedTable t(f.fake);
      // A failed checksum renewal between the moves and the data is made
      // good by the renewal after the entry.
      const int rc = FwOd1DirWrite(k.type, data.data(), k.length, 0, 0, 0, 1);
      if (rc == 0) {
        EXPECT_EQ(f.Nv(), intended) << k.name << ", write " << n;
        continue;
      }
      EXPECT_EQ(rc, 18) << k.name << ", write " << n;
      if (f.Nv() == k.nv.b) continue;
      f.fake.output.clear();
      // A result of 0 stands for a report that found a mismatch. Any other result would mean a
      // changed NVRAM passes as good.
      EXPECT_EQ(EpromChksum(0), 0) << k.name << ", write " << n << ": silent\n" << f.fake.output;
    }
  }
}

TEST(Placement, FailureAtTheKthMoveLeavesEveryEntryIntact) {
  // Writes of the compaction: A overlaps its new place (clear, data, whole
  // entry), B does not (data, offset word). Fail each of them in turn.
  for (int k = 1; k <= 5; ++k) {
    DirFixture f(Fragmented());
    f.fake.FailNth("TaviWriteFirmware", k, TV_ERR_INVALID_PARAM);
    ScopedTable t(f.fake);
    std::vector<std::uint8_t> data = Payload(0x180, 7);
    EXPECT_EQ(FwOd1DirWrite(0x09, data.data(), 0x180, 0, 0, 0, 1), 18) << k;
    EXPECT_EQ(f.Nic().updateFailed, 1u) << k;
    // The directory checksum may be stale; every entry still describes
    // intact data.
    const std::vector<std::uint8_t>& nv = f.Nv();
    for (unsigned i = 0; i < 8; ++i) {
      std::uint32_t w1 = common::LoadBe32(nv, 0x14 + 12 * i + 4);
      // A cleared entry claims no data and is skipped. An image caught in the middle of an
      // overlapping move may drop out of the directory, but may not be described wrongly.
      if ((w1 & 0x3FFFFF) != 0) f.ExpectIntact(common::LoadBe32(nv, 0x14 + 12 * i + 8), (w1 & 0x3FFFFF) * 4, "kth", i);
    }
  }
}

// Boot code ends at 0x2FF, and the TPM image at 0xE00 bounds the area. Between them the images and
// the extended block take 0x100 + 0x180 + 0xC4 + 0x40 = 0x384 bytes.
Nvram Packed() {
  // Entries in directory order B (0x500), A (0x300); boot code 0x100 bytes.
  Nvram nv(0x1000);
  nv.Entry(0, 0x01, 0x500, 0x100);
  nv.Image(0x500, 0x100, 0x11);
  nv.Entry(1, 0x02, 0x300, 0x180);
  nv.Image(0x300, 0x180, 0x22);
  nv.Entry(2, 0x10, 0x700, 196);
  nv.ExtBlock(0x700);
  nv.Entry(0, 0x80, 0x800, 0x40, 0, 0, 0x700);
  nv.Image(0x800, 0x40, 0x44);
  nv.SealExt(0x700);
  nv.Entry(3, 0x08, 0xE00, 0x200);
  nv.Image(0xE00, 0x200, 0x55);
  nv.Seal();
  return nv;
}

TEST(Placement, BootCodeSpace) {
  {
    DirFixture f(Packed());
    ScopedTable t(f.fake);
    _TV_FW_MEDIA_CODE_OFFSET_REGION work;
    ASSERT_EQ(ReadWorkingCopy(work), 0);
    std::uint32_t start = 0;
    EXPECT_EQ(FwOd1DirFindBootCodeSpace(work, start, 0x100, 1), 0);
    EXPECT_EQ(start, 0x200u);
    EXPECT_EQ(f.Writes(), 0);  // fits in front of every image
  }
  Nvram nv = Packed();
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  std::uint32_t start = 0;
  {
  DirFixture f(nv);
  ScopedTable t(f.fake);
  ASSERT_EQ(ReadWorkingCopy(work), 0);
  // Boot code of 0x400 bytes needs 0x200-0x5FF, so each image is placed where the one before it
  // ends: 0x600 + 0x100 = 0x700, + 0x180 = 0x880, + 0xC4 = 0x944. The new place of entry 1,
  // 0x700-0x87F, covers the old extended block and its image, so their contents must be saved or
  // moved before it is written.
  ASSERT_EQ(FwOd1DirFindBootCodeSpace(work, start, 0x400, 1), 0);
  // Packed behind 0x600 in directory order; the TPM image stays.
  EXPECT_EQ(f.Be(0x14 + 8), 0x600u);
  EXPECT_EQ(f.Be(0x14 + 20), 0x700u);
  EXPECT_EQ(f.Be(0x14 + 32), 0x880u);
  // The extended entry is read from the block's new place, since it has to be updated there and
  // not in the old copy.
  EXPECT_EQ(f.Be(0x880 + 8), 0x944u);
  EXPECT_EQ(f.Be(0x14 + 44), 0xE00u);
  // The caller's working copy must follow the moves too, or a later write from it would bring back
  // the old offsets. Index 8 is the first extended entry.
  EXPECT_EQ(work.Get(1).offset, 0x700u);
  EXPECT_EQ(work.Get(8).offset, 0x944u);
  EXPECT_EQ(std::memcmp(f.Nv().data() + 0x700, nv.b.data() + 0x300, 0x180), 0);
  f.ExpectConsistent("after packing");
  }

  DirFixture g(Packed());
  ScopedTable t2(g.fake);
  // The working copy still describes the packed layout of the previous fixture, so it is read
  // again for the fresh one.
  ASSERT_EQ(ReadWorkingCopy(work), 0);
  // The area from 0x200 to the TPM image is 0xC00 bytes; less the 0x384 in use, 0x87C remain,
  // short of 0xA00.
  EXPECT_EQ(FwOd1DirFindBootCodeSpace(work, start, 0xA00, 1), 27);
  EXPECT_NE(g.fake.output.find("Insufficient NVRAM space.\r\nNeeded 0x00000A00 (2560) bytes, but only "
                               "0x0000087C (2172) left.\n\n"),
            std::string::npos)
      << g.fake.output;
}

TEST(Placement, PackingFailureLeavesNoEntryOverOverwrittenData) {
  for (int k = 1; k <= 12; ++k) {
    DirFixture f(Packed());
    f.fake.FailNth("TaviWriteFirmware", k, TV_ERR_INVALID_PARAM);
    ScopedTable t(f.fake);
    _TV_FW_MEDIA_CODE_OFFSET_REGION work;
    ASSERT_EQ(ReadWorkingCopy(work), 0);
    std::uint32_t start = 0;
    int rc = FwOd1DirFindBootCodeSpace(work, start, 0x400, 1);
    // Success means the packing took fewer than k writes and the failure was never reached, so
    // every write has been tried. The 12 is only an upper limit.
    if (rc == 0) break;
    EXPECT_EQ(rc, 18) << k;
    const std::vector<std::uint8_t>& nv = f.Nv();
    for (unsigned i = 0; i < 8; ++i) {
      std::uint32_t w1 = common::LoadBe32(nv, 0x14 + 12 * i + 4), off = common::LoadBe32(nv, 0x14 + 12 * i + 8);
      // Empty entries claim nothing, and the TPM image (type 8) is not moved by the packing.
      if ((w1 & 0x3FFFFF) == 0 || (w1 >> 24) == 8) continue;
      // The block is followed through the offset its primary entry holds now, moved or not. Only
      // its first entry is checked because the layout uses no other.
      if ((w1 >> 24) == 0x10) {
        std::uint32_t e1 = common::LoadBe32(nv, off + 4);
        if ((e1 & 0x3FFFFF) != 0) f.ExpectIntact(common::LoadBe32(nv, off + 8), (e1 & 0x3FFFFF) * 4, "pack ext", k);
        continue;  // the block CRC may be stale
      }
      f.ExpectIntact(off, (w1 & 0x3FFFFF) * 4, "pack", k);
    }
  }
}

// The version is compared major number first: 2.6 passes, 2.5 does not, and 1.99 fails despite its
// high minor number. With the flag set, 1.0 passes as well.
TEST(Directory, ValidBootCodeAndImageNames) {
  struct {
    std::uint8_t major, minor;
    std::uint32_t flags;
    int valid;
  } cases[] = {{2, 5, 0, 0}, {2, 6, 0, 1}, {1, 99, 0, 0}, {1, 0, 1, 1}};
  for (auto& k : cases) {
    Nvram nv = Base();
    nv.b[0x96] = k.major;
    nv.b[0x97] = k.minor;
    DirFixture f(nv);
    f.Nic().versionFlags = k.flags;
    ScopedTable t(f.fake);
    EXPECT_EQ(FwOd1DirValidBootCode(), k.valid) << int(k.major) << "." << int(k.minor);
  }
  // The names are tested at the edges of both unnamed ranges, 0x15-0x7F and 0x82-0xFF, and at the
  // last named type before each.
  EXPECT_STREQ(UtilCodeImageStr(0x14), "Extended VPD");
  EXPECT_STREQ(UtilCodeImageStr(0x15), "Unknown entry");
  EXPECT_STREQ(UtilCodeImageStr(0x7F), "Unknown entry");
  EXPECT_STREQ(UtilCodeImageStr(0x81), "APE Event Log");
  EXPECT_STREQ(UtilCodeImageStr(0x82), "Unknown entry");
  EXPECT_STREQ(UtilCodeImageStr(0xFF), "Unknown entry");
}

}  // namespace
}  // namespace od1::testing
