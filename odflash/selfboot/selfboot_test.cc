/*
 * Tests software self-boot images from their layout up to editing them in NVRAM. Images are built
 * as packed words, balanced so that their byte sums are zero, and turned into bytes: big-endian
 * for NVRAM, little-endian for files. The loaders spread them over a record in which each block
 * has a fixed place (the kSb...At indexes), and saving packs them again. SbRig supplies a fake
 * adapter holding an image; a ScopedTable over its service must be alive while the module is
 * called, and FailNth makes a chosen read or write fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

constexpr std::uint32_t kVoskMetal1 = 0xB001;
constexpr std::uint32_t kLindel = 0x11001;
constexpr unsigned kNvramBytes = 0x4000;

using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

// Adds up the four bytes of each word in [from, to) and keeps the low 8 bits, so byte order does
// not matter.
unsigned ByteSum(const Words& w, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += (w[i] & 0xFF) + ((w[i] >> 8) & 0xFF) + ((w[i] >> 16) & 0xFF) + (w[i] >> 24);
  return sum & 0xFF;
}
// Sets the top byte of word `at` so that words [from, to) sum to zero.
void Balance(Words& w, std::size_t at, std::size_t from, std::size_t to) {
  // The old top byte is cleared first so that it does not count. The rest of kRev0Image sums to
  // 0xA5, so its check byte is 0x100 - 0xA5 = 0x5B. The index `at` must lie inside the range for
  // the total to reach zero.
  w[at] &= 0x00FFFFFF;
  w[at] |= ((0x100 - ByteSum(w, from, to)) & 0xFF) << 24;
}

// The byte order in which the rig stores images in NVRAM.
Bytes Be(const Words& w) {
  Bytes b;
  for (std::uint32_t v : w) b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
  return b;
}
// The byte order in which sb_loadimage2structure takes files.
Bytes Le(const Words& w) {
  Bytes b;
  for (std::uint32_t v : w) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  return b;
}

// A revision-5 format-1 image with option blocks 1 and 3, a variable block
// of 3 words, an ICP block (16 bytes) and an SCP block (12 bytes), packed:
// header 0-7, revision word 8, block 1 at 9, block 3 at 10-22, variable block
// 23-25, ICP 26-29, SCP 30-32 (132 bytes).
Words Rev5Image() {
  Words w = {0xA5250010, 0x18AABBCC, 0x12341D9F, 0xA0550001, 0x01020304, 0x00200000, 0, 0,
             0x00B51105,  // options 0xB5: blocks 1 and 3, ICP, SCP, variable; version 1.05 build 2
             0x11111111};
  for (std::uint32_t i = 0; i < 13; ++i) w.push_back(0x33000000 + i);
  w.insert(w.end(), {0x00000008, 0xAAAA0001, 0xAAAA0002});
  w.insert(w.end(), {0x00042008, 0x08090000, 0xC0DE0001, 0xC0DE0002});  // chip rev 1, 1 entry, 8 code bytes
  w.insert(w.end(), {0x00044004, 0x08050000, 0x5C900001});              // 2 entries, 4 code bytes
  // Three separate sums: the header with the revision word, the ICP block and the SCP block. Words
  // 9 to 25, the option and variable blocks, belong to none of them.
  Balance(w, 8, 0, 9);
  Balance(w, 26, 26, 30);
  Balance(w, 30, 30, 33);
  return w;
}
constexpr unsigned kRev5Bytes = 132;

// The example header of revision 0, format 1, without blocks: its 20 bytes
// sum to zero.
const Words kRev0Image = {0xa5200010, 0x18aabbcc, 0x02011c3d, 0x01230001, 0x5b000105};

// One adapter with the image at NVRAM offset 0. It installs no ScopedTable, so each test puts one
// over rig.fake.
struct SbRig {
  FakeService fake;
  // With no image the NVRAM stays as AddNic leaves it, which the save test uses as a blank target.
  explicit SbRig(std::uint32_t chip = kVoskMetal1, const Words& image = {}) {
    fake.AddNic(1, chip, kNvramBytes);
    Load(image);
  }
  void Load(const Words& image) {
    Bytes b = Be(image);
    std::copy(b.begin(), b.end(), nvram().begin());
  }
  std::vector<std::uint8_t>& nvram() { return *fake.SelectedAdapter().nvram; }
  Bytes Head(std::size_t n) { return {nvram().begin(), nvram().begin() + n}; }
  // Counts write calls by name, failed ones included.
  long Writes() { return std::count(fake.calls.begin(), fake.calls.end(), "TaviWriteFirmware"); }
};

TEST(SbLayout, PatchBlockSizes) {
  // A block is 4 header bytes, one table word for each two entries rounded up, and the code length
  // from bits 2 to 12. For 0x00042008 that is 4 + 4 + 8 = 16.
  struct Case {
    std::uint32_t header;
    unsigned bytes;
  } cases[] = {
      {0x00042008, 16},             // 1 entry: 1 table word, 8 code bytes
      {31u << 13, 4},               // 31 entries count no table words
      {30u << 13, 4 + 60},          // 30 entries: 15 table words
      {0xFF001FFC, 4 + 8188},       // checksum byte ignored; largest code
      {(2u << 13) | 0x0003, 8},     // bits 0-1 are not length
  };
  for (const auto& c : cases) EXPECT_EQ(SbPatchBlockBytes(c.header), c.bytes) << std::hex << c.header;
}

TEST(SbLayout, HeaderWordsAndVersion) {
  // A 0 marks a revision that is not supported: 1, 7 and 8 here.
  const unsigned expected[] = {4, 0, 5, 6, 7, 8, 19, 0, 0};
  for (unsigned rev = 0; rev < 9; ++rev) EXPECT_EQ(SbHeaderWords(rev), expected[rev]) << rev;
  // The low half 0x1105 splits into minor 0x05 (bits 0 to 7), major 1 (bits 8 to 10) and build 2
  // (bits 11 to 15). The options in the upper half do not count.
  EXPECT_EQ(sb_getVersion(0x00B51105), 0x010502u);
  EXPECT_EQ(sb_getVersion(0x0000D7FF), 0x07FF1Au);  // build 26
  const std::uint8_t bytes[] = {0x80, 0x90, 0x10};
  // 0x80 + 0x90 + 0x10 is 0x120, and the carry is dropped.
  EXPECT_EQ(sb_chksum(bytes, 3), 0x20);
}

TEST(SbLayout, ChecksumCoversTheRevisionHeader) {
  // Each revision sums its own header and the revision word; the header word
  // after it counts for nothing.
  for (unsigned rev : {0u, 2u, 3u, 4u, 5u, 6u, 1u}) {
    selfboot_r6_t image;
    image.w[0] = 0xA5200000 | (rev << 16);
    for (unsigned i = 1; i < 19; ++i) image.w[i] = 0x01000000;  // one per word
    image.w[kSbRevisionAt] = 0x00000002;
    // Revision 1 has no supported header size, but the checksum still covers 4 words for it.
    const unsigned words = rev == 1 ? 4 : SbHeaderWords(rev);
    // Each header word after the first adds 1 and the revision word adds 2. Revision 5 has 8
    // words: 0xA5 + 0x25 + 7 + 2 = 0xD3.
    const unsigned expected = (0xA5 + 0x20 + rev + (words - 1) + 2) & 0xFF;
    EXPECT_EQ(sb_chksum_all_rev(image), expected) << rev;
  }
  selfboot_r6_t example;
  // The packed image has its revision word right behind the header, while the record keeps it at a
  // fixed index.
  std::copy(kRev0Image.begin(), kRev0Image.begin() + 4, example.w.begin());
  example.w[kSbRevisionAt] = kRev0Image[4];
  EXPECT_EQ(sb_chksum_all_rev(example), 0);
}

TEST(SbLayout, Revision2Word4LeftOutOnAStepQvC223) {
  // Revision 2 format 1, ICP flag; word 4 (0x01000000) is not summed.
  Words w = {0xA5220010, 0x18AABBCC, 0x02011C3D, 0x01230001, 0x01000000, 0x00100105};
  // The check byte is worked out without word 4. On a chip that does sum word 4 the total is then
  // off by 1, which is how the cases tell the two rules apart.
  Words summed = {w[0], w[1], w[2], w[3], w[5]};
  Balance(summed, 4, 0, 5);
  w[5] = summed[4];
  struct Case {
    const char* name;
    std::uint32_t chip, bond;
    bool skips;
  } cases[] = {
      {"QV Q49M A1", 0x14001, 0x4000, true},
      {"QV Q47M A0", 0x14000, 0xC000, true},
      {"QV Q49M B0", 0x14100, 0x4000, false},
      {"QV other board", 0x14001, 0x0000, false},
      {"Vosk", 0xB001, 0x4000, false},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, c.chip, kNvramBytes);
    fake.Adapter(1).regs[0x6804] = c.bond;
    ScopedTable table(fake);
    selfboot_r6_t image;
    std::copy(w.begin(), w.begin() + 5, image.w.begin());
    image.w[kSbRevisionAt] = w[5];
    EXPECT_EQ(sb_chksum_all_rev(image) == 0, c.skips) << c.name;
    // The editor rebalances with the same rule.
    Bytes b = Be(w);
    std::copy(b.begin(), b.end(), fake.Adapter(1).nvram->begin());
    // Clearing the wake bit recomputes the check byte by the rule of the chip at hand, so the sum
    // is zero on all five chips afterwards.
    ASSERT_EQ(sb_setWol(0), 0) << c.name;
    ASSERT_EQ(sb_loadImage(image, 2), 0) << c.name;
    EXPECT_EQ(sb_chksum_all_rev(image), 0) << c.name;
  }
}

TEST(SbFile, UnpacksEveryBlock) {
  const Words packed = Rev5Image();
  const Bytes file = Le(packed);
  selfboot_r6_t image;
  unsigned length = 0;
  ASSERT_EQ(sb_loadimage2structure(file.data(), static_cast<unsigned>(file.size()), image, &length), 0);
  EXPECT_EQ(length, kRev5Bytes);
  // The patches start at word 26, and 26 * 4 = 104; their 28 bytes are 16 for ICP and 12 for SCP.
  EXPECT_EQ(sb_patchOffset(image), 104u);
  EXPECT_EQ(sb_patchSize(image), 28u);
  EXPECT_EQ(image.w[7], 0u);
  EXPECT_EQ(image.w[8], 0u);  // header area beyond revision 5 stays zero
  EXPECT_EQ(image.w[kSbRevisionAt], packed[8]);
  EXPECT_EQ(image.w[kSbOpt1At], 0x11111111u);
  // Block 2 is absent from the image, so its place stays zero and block 3 still lands at its own
  // index.
  EXPECT_EQ(image.w[kSbOpt2At], 0u);
  EXPECT_EQ(image.w[kSbOpt3At], 0x33000000u);
  EXPECT_EQ(image.w[kSbOpt3At + 12], 0x3300000Cu);
  EXPECT_EQ(image.w[kSbVarAt + 2], 0xAAAA0002u);
  Words patches(packed.begin() + 26, packed.end());
  // The seven patch words must be followed by a zero, which shows that nothing is stored behind
  // the SCP block.
  patches.push_back(0);
  EXPECT_EQ(Words(image.w.begin() + kSbPatchAt, image.w.begin() + kSbPatchAt + 8), patches);
}

TEST(SbFile, RefusesWhatItCannotHold) {
  const Words packed = Rev5Image();
  const Bytes file = Le(packed);
  Words rev1 = packed;
  rev1[0] = 0xA5210010;
  Words noPatch = packed;
  // Clears the ICP and SCP flags, 0x10 and 0x20 of the option byte.
  noPatch[8] &= ~(0x30u << 16);
  Words longVar = packed;
  longVar[23] = 0xFC;  // 64 words: past the end of the file
  Words longIcp = packed;
  longIcp[26] = (longIcp[26] & 0xFF000000) | 0x1000;  // 4096 code bytes
  // The cut points fall inside a block or just before one: 28 bytes stop within the 32-byte
  // header, 60 within option block 3 (bytes 40 to 91), and 120 is where the SCP header would
  // begin.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string output;
  } cases[] = {
      {"revision 1", Le(rev1), "Error : Rev 1 is not supported.\n"},
      {"format 1 without patches", Le(noPatch), "Error : Missing patch in Format1 image\n"},
      {"header cut short", Bytes(file.begin(), file.begin() + 28), ""},
      {"option block cut short", Bytes(file.begin(), file.begin() + 60), ""},
      {"variable block past the file", Le(longVar), ""},
      {"ICP block past the file", Le(longIcp), ""},
      {"SCP header past the file", Bytes(file.begin(), file.begin() + 120), ""},
      {"empty", Bytes{}, ""},
  };
  for (const Case& c : cases) {
    FakeService fake;
    ScopedTable table(fake);
    selfboot_r6_t image;
    // A refused file must leave the caller's length alone; 77 would reveal a write.
    unsigned length = 77;
    EXPECT_EQ(sb_loadimage2structure(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), image, &length), 1)
        << c.name;
    EXPECT_EQ(length, 77u) << c.name;
    EXPECT_EQ(fake.output, c.output) << c.name;
  }
}

TEST(SbFile, PatchesBeyondTheAreaAreClipped) {
  // Header of revision 0 with ICP and SCP; the ICP block is 8192 bytes.
  Words w = {0xA5200010, 0x18AABBCC, 0x02011C3D, 0x01230001, 0x00300105, 0x00001FFC};
  // The ICP block takes 2048 words including its header at word 5, which resize keeps. The SCP
  // block comes behind it.
  w.resize(5 + 8192 / 4, 0x01010101);
  w.insert(w.end(), {0x00000004, 0x5C900001});
  const Bytes file = Le(w);
  selfboot_r6_t image;
  unsigned length = 0;
  ASSERT_EQ(sb_loadimage2structure(file.data(), static_cast<unsigned>(file.size()), image, &length), 0);
  // The length covers the header and the ICP block but not the 8 SCP bytes behind them.
  EXPECT_EQ(length, 20u + 8192u);
  EXPECT_EQ(sb_patchSize(image), 8192u);
  // The last word of the record is ICP code, so the SCP block has not overwritten it.
  EXPECT_EQ(image.w.back(), 0x01010101u);
}

TEST(SbVerify, ChecksumsAndMagic) {
  Words badHeader = Rev5Image();
  // Raises one byte by 1, which is the chksum=1 in the expected message.
  badHeader[3] ^= 0x100;
  Words badIcp = Rev5Image();
  badIcp[28] ^= 1;
  Words badScp = Rev5Image();
  badScp[32] ^= 1;
  Words sb2 = Rev5Image();
  sb2[0] = (sb2[0] & 0x00FFFFFF) | 0xB5000000;
  // The magic byte goes up by 0x10, so the header needs a new check byte to sum to zero again.
  Balance(sb2, 8, 0, 9);
  Words format0 = {0xA5000010, 0x18AABBCC, 0x02011C3D, 0x01230001, 0xDEADBEEF};
  Words noMagic = Rev5Image();
  noMagic[0] &= 0x00FFFFFF;
  struct Case {
    const char* name;
    Words packed;
    int expected;
    std::string output;
  } cases[] = {
      {"good", Rev5Image(), 0, ""},
      {"self-boot II file form", sb2, 0, ""},
      {"format 0 has no checksum", format0, 0, ""},
      {"header checksum", badHeader, 20, "CRC error in config block (chksum=1)\n"},
      {"ICP checksum", badIcp, 20, "CRC error in patch block\n"},
      {"SCP checksum behind a good ICP", badScp, 20, "CRC error in patch block\n"},
      {"no magic", noMagic, 52, ""},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, kVoskMetal1, kNvramBytes);
    ScopedTable table(fake);
    Bytes file = Le(c.packed);
    selfboot_r6_t image;
    image.w[0] = c.packed[0];
    if (SbFormat(c.packed[0]) == 1) {
      ASSERT_EQ(sb_loadimage2structure(file.data(), static_cast<unsigned>(file.size()), image, nullptr), 0) << c.name;
    } else {
      // The format 0 case skips the file loader and copies the four header words alone, leaving
      // the revision word out.
      std::copy(c.packed.begin(), c.packed.begin() + 4, image.w.begin());
    }
    EXPECT_EQ(sb_verifyContent_buff(image, true, true), c.expected) << c.name;
    EXPECT_EQ(fake.output, c.output) << c.name;
  }
}

TEST(SbVerify, ChipRevision) {
  // Chips 0xB001 and 0xB002 need a patch made for their own metal number, 1 or 2; 0xB003 and
  // 0xB101 accept even 0x3F.
  struct Case {
    const char* name;
    std::uint32_t chip;
    unsigned patchRev;
    std::uint32_t options;
    int expected;
  } cases[] = {
      {"early chip, patch for rev 1", 0xB001, 1, 0x10, 0},
      {"early chip, patch for rev 3", 0xB001, 3, 0x10, 55},
      {"early chip, patch for rev 2", 0xB002, 2, 0x20, 0},
      {"later metal takes any patch", 0xB003, 0x3F, 0x10, 0},
      {"later base takes any patch", 0xB101, 0x3F, 0x10, 0},
      {"format 1 without patches", 0xB001, 0, 0x01, 55},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, c.chip, kNvramBytes);
    ScopedTable table(fake);
    selfboot_r6_t image;
    image.w[0] = 0xA5200000;
    image.w[kSbRevisionAt] = c.options << 16;
    // The block header holds the chip revision from bit 18 up, so kind 0x10 with revision 1 gives
    // 0x00040000.
    image.w[kSbPatchAt] = c.patchRev << 18;
    EXPECT_EQ(sb_verifyContent_ChRev(image, true), c.expected) << c.name;
    // Format 0 carries no patches to match, so each case passes whatever its chip.
    image.w[0] = 0xA5000000;
    EXPECT_EQ(sb_verifyContent_ChRev(image, true), 0) << c.name << " (format 0)";
  }
}

TEST(SbNvram, SizeAndRecognition) {
  Words tooLarge = Rev5Image();
  // 4 header bytes, 60 table bytes for 30 entries and 8188 code bytes. The SCP header is then read
  // from erased NVRAM, where all ones means 31 entries without a table and 8188 code bytes, 8192
  // in all.
  tooLarge[26] = (tooLarge[26] & 0xFF000000) | 0x1FFC | (30u << 13);  // 8252-byte ICP block
  struct Case {
    const char* name;
    Words image;
    unsigned size;
    std::string output;
  } cases[] = {
      {"revision 5 with every kind of block", Rev5Image(), kRev5Bytes, ""},
      {"revision 0 without blocks", kRev0Image, 20, ""},
      {"format 0", {0xA5000010, 1, 2, 3}, 16, ""},
      // 104 + 8252 + an SCP header read from erased NVRAM (8192).
      {"over 8704 bytes", tooLarge, 0, "Error : Image in NVRAM corrupted dueto over size(16548).\n"},
      {"no magic", {0x66995AA, 0}, 0, "Error : Invalid selfboot image in NVRAM.\n"},
      {"revision 7", {0xA5270010, 0}, 0, "Error : Invalid revision in NVRAM.\n"},
  };
  for (const Case& c : cases) {
    SbRig rig(kVoskMetal1, c.image);
    ScopedTable table(rig.fake);
    EXPECT_EQ(sb_NVRAM_data_size(), c.size) << c.name;
    EXPECT_EQ(rig.fake.output, c.output) << c.name;
    // Recognition looks at the magic and not at the rest: the oversized image and revision 7 still
    // count as self-boot although their size is 0.
    EXPECT_EQ(sb_nvramIsSelfboot(), c.image[0] >> 24 == 0xA5) << c.name;
  }
  {
    SbRig rig(kVoskMetal1, Rev5Image());
    ScopedTable table(rig.fake);
    // A read that fails while the blocks are being measured gives size 0 rather than a partial
    // sum.
    rig.fake.FailNth("TaviReadFirmware", 3, TV_ERR_IO);
    EXPECT_EQ(sb_NVRAM_data_size(), 0u);
  }
  SbRig kiro(0xC001, Rev5Image());
  ScopedTable kiroTable(kiro.fake);
  // The chip has a say too: a valid image on this one is not taken for software self-boot.
  EXPECT_FALSE(sb_nvramIsSelfboot());
}

// The record of the revision-5 image as loaded from NVRAM.
selfboot_r6_t LoadedRev5() {
  // The source rig and its table end with this function. The tests call it before they install a
  // table for the target.
  SbRig source(kVoskMetal1, Rev5Image());
  ScopedTable table(source.fake);
  selfboot_r6_t image;
  EXPECT_EQ(sb_loadImage(image, 3), 0);
  EXPECT_EQ(sb_verifyContent_buff(image, true, false), 0);
  return image;
}

TEST(SbNvram, LoadSaveRoundTrip) {
  selfboot_r6_t image = LoadedRev5();
  const Words packed = Rev5Image();
  EXPECT_EQ(image.w[kSbOpt3At + 12], packed[22]);
  EXPECT_EQ(image.w[kSbVarAt + 2], packed[25]);
  EXPECT_EQ(image.w[kSbPatchAt + 6], packed[32]);

  SbRig target(kVoskMetal1);
  ScopedTable table(target.fake);
  unsigned written = 0;
  ASSERT_EQ(sb_saveImage(image, &written), 0);
  EXPECT_EQ(written, kRev5Bytes);
  // Packing again must give the same bytes, check bytes included, since the image was not edited.
  EXPECT_EQ(target.Head(kRev5Bytes), Be(packed));
  // The byte after the image is still erased, so saving writes no further than the packed size.
  EXPECT_EQ(target.nvram()[kRev5Bytes], 0xFF);
  EXPECT_EQ(target.fake.Nic(0).nvramUpdated, 1u);
  EXPECT_EQ(target.fake.Nic(0).updateFailed, 0u);
}

TEST(SbNvram, LoadDepths) {
  SbRig rig(kVoskMetal1, Rev5Image());
  ScopedTable table(rig.fake);
  selfboot_r6_t image;
  // Depth 1 stops after the header, so the revision word stays zero. Depth 2 adds the revision
  // word and the option and variable blocks; the patches need depth 3.
  ASSERT_EQ(sb_loadImage(image, 1), 0);
  EXPECT_EQ(image.w[7], 0u);
  EXPECT_EQ(image.w[kSbRevisionAt], 0u);
  ASSERT_EQ(sb_loadImage(image, 2), 0);
  EXPECT_EQ(image.w[kSbVarAt], 8u);
  EXPECT_EQ(image.w[kSbPatchAt], 0u);
}

TEST(SbNvram, LoadFailures) {
  struct Case {
    const char* name;
    Words image;
    // Counts read calls from 1: the first fetches word 0 and the second the header, so the same
    // image fails at different stages of the load.
    int failRead;  // 0: none
    int expected;
    std::string output;
  } cases[] = {
      {"no magic", {0x00250010}, 0, 52, ""},
      {"revision 1", {0xA5210010}, 0, 78, "Error : Rev 1 is not supported.\n"},
      {"word 0 unreadable", Rev5Image(), 1, 4, "Failed to read NVRAM!\r\n"},
      {"header unreadable", Rev5Image(), 2, 4, ""},
      // Without a size the patches would be lost on the next save.
      {"variable block unreadable", Rev5Image(), 7, 4, ""},
      {"size unreadable", Rev5Image(), 10, 4, ""},
      // Two 8192-byte patch blocks (the second read from erased NVRAM).
      {"size invalid", {0xA5250010, 0, 0, 0, 0, 0, 0, 0, 0x00300000, 0x00001FFC}, 0, 52, ""},
  };
  for (const Case& c : cases) {
    SbRig rig(kVoskMetal1, c.image);
    ScopedTable table(rig.fake);
    if (c.failRead) rig.fake.FailNth("TaviReadFirmware", c.failRead, TV_ERR_IO);
    selfboot_r6_t image;
    EXPECT_EQ(sb_loadImage(image, 3), c.expected) << c.name;
    // Compares the start of the output alone, as more messages may follow. An empty expectation
    // therefore accepts whatever was printed.
    EXPECT_EQ(rig.fake.output.substr(0, c.output.size()), c.output) << c.name;
  }
}

TEST(SbNvram, SaveFailureMidImageMarksTheAdapterFailed) {
  const selfboot_r6_t loaded = LoadedRev5();
  // The image is saved piece by piece; these are the first write and two later ones.
  for (int failAt : {1, 3, 6}) {
    SbRig target(kVoskMetal1);
    ScopedTable table(target.fake);
    target.fake.FailNth("TaviWriteFirmware", failAt, TV_ERR_IO);
    selfboot_r6_t image = loaded;
    unsigned written = 99;
    EXPECT_EQ(sb_saveImage(image, &written), 18) << failAt;
    // No bytes are reported even when earlier pieces did reach the NVRAM.
    EXPECT_EQ(written, 0u) << failAt;
    EXPECT_EQ(target.fake.Nic(0).updateFailed, 1u) << failAt;
    EXPECT_EQ(target.Writes(), failAt) << failAt;  // nothing after the failed piece
  }
}

TEST(SbNvram, SaveRefusesUnsupportedRevision) {
  SbRig rig;
  ScopedTable table(rig.fake);
  selfboot_r6_t image;
  image.w[0] = 0xA5210010;
  // The revision is refused before the first write, so the stored image stays whole.
  EXPECT_EQ(sb_saveImage(image), 78);
  EXPECT_EQ(rig.fake.output, "Error : Rev 1 is not supported.\n");
  EXPECT_EQ(rig.Writes(), 0);
}

TEST(SbCfg, WolRewritesTheHeaderWithItsChecksum) {
  // Revision 0 format 1: words 0-5 are rewritten, word 5 (first word after
  // the revision word) unchanged.
  Words image = kRev0Image;
  // A marker behind the revision word: the editor loads header words + 2, here 6 words, and must
  // write this one back as it was.
  image.push_back(0x0000200C);
  SbRig rig(kVoskMetal1, image);
  ScopedTable table(rig.fake);
  int changed = 0;
  ASSERT_EQ(sb_nvmcfg(kCfgOptWol, 0, nullptr, &changed), 0);
  EXPECT_EQ(changed, 1);
  // Word 3 bit 0 cleared; the checksum byte rises by one.
  EXPECT_EQ(rig.Head(24), Be({0xa5200010, 0x18aabbcc, 0x02011c3d, 0x01230000, 0x5c000105, 0x0000200C}));
  // All six words go out in one write, and the next assertion shows that byte 24 is still erased.
  EXPECT_EQ(rig.Writes(), 1);
  EXPECT_EQ(rig.nvram()[24], 0xFF);
  EXPECT_EQ(rig.fake.Nic(0).nvramUpdated, 1u);
  ASSERT_EQ(sb_setWol(1), 0);
  // Setting the bit again takes the check byte back from 0x5c to 0x5b, so the two edits cancel
  // out.
  EXPECT_EQ(rig.Head(20), Be(kRev0Image));
}

TEST(SbCfg, MacRoundTripKeepsChecksumsValid) {
  SbRig rig(kVoskMetal1, Rev5Image());
  ScopedTable table(rig.fake);
  const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  int changed = 0;
  ASSERT_EQ(sb_nvmcfg(kCfgOptMac, 0, mac, &changed), 0);
  ASSERT_EQ(sb_setWol(0), 0);
  selfboot_r6_t image;
  ASSERT_EQ(sb_loadImage(image, 3), 0);
  EXPECT_EQ(sb_verifyContent_buff(image, true, false), 0);
  // The first two MAC bytes fill the low half of word 0 and the other four fill word 1; magic,
  // format and revision stay in the upper half.
  EXPECT_EQ(image.w[0], 0xA5250211u);
  EXPECT_EQ(image.w[1], 0x22334455u);
  EXPECT_EQ(image.w[3], 0xA0550000u);
  const Bytes original = Be(Rev5Image());
  // The editor covers 8 header words + 2, which is 40 bytes, so everything from byte 40 on must be
  // unchanged.
  EXPECT_EQ(Bytes(rig.nvram().begin() + 40, rig.nvram().begin() + kRev5Bytes),
            Bytes(original.begin() + 40, original.end()));
}

TEST(SbCfg, ShowAndUnsupported) {
  SbRig rig(kVoskMetal1, Rev5Image());
  ScopedTable table(rig.fake);
  // Starts at 7 to show that the flag is cleared even for an option that edits nothing.
  int changed = 7;
  EXPECT_EQ(sb_nvmcfg(kCfgOptShow, 0, nullptr, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(rig.fake.output,
            "nbx/pxe: not supported for the device.\nasf/ipmi/ump: not supported for the device.\n"
            "aspm: not supported for the device.\nwol: 1\r\n");
  rig.fake.output.clear();
  EXPECT_EQ(sb_nvmcfg(kCfgOptAspm, 1, nullptr, &changed), 60);
  EXPECT_EQ(rig.fake.output, "Feature not supported.\n");
  EXPECT_EQ(rig.Writes(), 0);
}

TEST(SbCfg, Failures) {
  struct Case {
    const char* name;
    Words image;
    const char* failOp;
    int failAt;
    int expected;
    unsigned failed;
  } cases[] = {
      {"read of word 0", kRev0Image, "TaviReadFirmware", 1, 4, 0},
      {"read of the header", kRev0Image, "TaviReadFirmware", 2, 4, 0},
      {"write", kRev0Image, "TaviWriteFirmware", 1, 18, 1},
      {"unsupported revision is left alone", {0xA5270010, 0, 0, 0}, nullptr, 0, 78, 0},
  };
  for (const Case& c : cases) {
    SbRig rig(kVoskMetal1, c.image);
    ScopedTable table(rig.fake);
    if (c.failOp) rig.fake.FailNth(c.failOp, c.failAt, TV_ERR_IO);
    EXPECT_EQ(sb_setWol(0), c.expected) << c.name;
    // A failed read leaves the adapter unmarked; a failed write marks it.
    EXPECT_EQ(rig.fake.Nic(0).updateFailed, c.failed) << c.name;
    // In all four cases the first 16 bytes must still be those of the image.
    EXPECT_EQ(rig.Head(16), Be(Words(c.image.begin(), c.image.begin() + 4))) << c.name;
  }
}

TEST(SbCfg, LindelSecondFunctionUsesItsOwnWordsInRevision6) {
  // Revision 6 format 0: 19 header words; word 8 is the second function's.
  Words rev6 = {0xA5060010, 0x18AABBCC, 0, 0xA0550001, 0, 0, 0, 0, 0x00120001};
  // Pads the header to the 19 words of revision 6. Words 3 and 8 both have their lowest bit set,
  // so the test can tell which one was edited.
  rev6.resize(19, 0);
  Words rev2 = {0xA5020010, 0x18AABBCC, 0, 0xA0550001, 0, 0, 0, 0, 0x00000000};
  struct Case {
    const char* name;
    Words image;
    std::string wol;
    unsigned wolWord;
  } cases[] = {
      {"revision 6", rev6, "wol: 1\r\n", 8},
      {"revision 2 keeps its word 3", rev2, "wol: 1\r\n", 3},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, kLindel, kNvramBytes);
    unsigned second = fake.AddTwin(0, 2);
    // The edits apply to the selected adapter, so the second function has to be chosen before the
    // image is stored and changed.
    fake.Select(second);
    Bytes b = Be(c.image);
    std::copy(b.begin(), b.end(), fake.SelectedAdapter().nvram->begin());
    ScopedTable table(fake);
    int changed = 0;
    EXPECT_EQ(sb_nvmcfg(kCfgOptShow, 0, nullptr, &changed), 0) << c.name;
    EXPECT_EQ(fake.output.substr(fake.output.find("wol")), c.wol) << c.name;
    ASSERT_EQ(sb_setWol(0), 0) << c.name;
    std::vector<std::uint8_t>& nvram = *fake.SelectedAdapter().nvram;
    // NVRAM words are big-endian, so bit 0 of a word is in its fourth byte: byte 35 for word 8 and
    // byte 15 for word 3.
    EXPECT_EQ(nvram[4 * c.wolWord + 3] & 1, 0) << c.name;
    // The word that was not chosen keeps its value: 1 in word 3 for revision 6, 0 in word 8 for
    // revision 2.
    EXPECT_EQ(nvram[4 * (c.wolWord == 8 ? 3 : 8) + 3], c.wolWord == 8 ? 1 : 0) << c.name;
  }
}

}  // namespace
}  // namespace od1
