// The option-ROM rules on plain bytes: size classes, header patching of
// every image of a chain, and the device-id and bus-kind refusals.
#include "odflash/programming/option_rom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"

namespace od1 {
namespace {

using Image = std::vector<std::uint8_t>;
using common::fixture::Le16;

std::uint8_t Sum(const Image& b, std::size_t from, std::size_t n) { return common::fixture::Sum8(b, from, from + n); }

// With two arguments Le16 reads a word; the fixture's overload with three writes one.
unsigned Le16(const Image& b, std::size_t at) { return common::fixture::GetLe16(b, at); }

// Appends one 1024-byte image (2 blocks) with the ids, code type, bus flags
// and the last-image bit.
void AddImage(Image& b, std::uint16_t device, std::uint8_t codeType, std::uint16_t flags, bool last) {
  common::fixture::AppendOptionRom(
      b, {.size = 1024, .device = device, .flags = flags, .last = last, .codeType = codeType});
}

// A class covers lengths up to and including 64 KiB shifted left by its number, and 8 takes
// whatever is longer. The 0x10004 row is a ROM of exactly 64 KiB with its 4-byte CRC, which no
// longer fits class 0.
TEST(OptionRom, SizeClassOfTheStoredLength) {
  const struct {
    std::uint32_t length;
    unsigned sizeClass;
  } cases[] = {{0, 0},          {0x10000, 0},  {0x10001, 1},  {0x10004, 1},  {0x20000, 1},   {0x20001, 2},
               {0x40000, 2},    {0x80000, 3},  {0x100000, 4}, {0x200000, 5}, {0x400000, 6},  {0x800000, 7},
               {0x800001, 8},   {0xFFFFFFFF, 8}};
  for (const auto& c : cases) EXPECT_EQ(PxeRomSizeClass(c.length), c.sizeClass) << std::hex << c.length;
}

// The region copy starts at NVRAM offset 0x74, so 0xC6 is its byte 82. Only the low nibble may
// change: 0xA7 with class 3 becomes 0xA3, and the second byte stays 0xA7 until `secondWord` is
// set.
TEST(OptionRom, SizeClassKeepsTheHighNibbles) {
  Image region(140, 0xA7);
  SetRomSizeClass(region, 3, false);
  EXPECT_EQ(region[0xC6 - 0x74], 0xA3);
  EXPECT_EQ(region[0xD6 - 0x74], 0xA7);
  SetRomSizeClass(region, 1, true);
  EXPECT_EQ(region[0xC6 - 0x74], 0xA1);
  EXPECT_EQ(region[0xD6 - 0x74], 0xA1);
}

TEST(OptionRom, PatchesEveryImageAndRenewsOnlyX86Checksums) {
  Image rom;
  AddImage(rom, 0xA0E0, 0, 0x1800, false);
  // 0x1234 would be refused in an x86 image; an EFI image gets no device-id check, only the patch.
  AddImage(rom, 0x1234, 3, 0, true);
  const std::uint8_t efiChecksum = rom[1024 + 7];
  bool efi = false;
  ASSERT_EQ(UpdateNbxHeaders(rom, {0x1D9F, 0xA040, true}, efi), 0);
  EXPECT_TRUE(efi);
  EXPECT_EQ(Le16(rom, 0x66), 0xA040);
  EXPECT_EQ(Le16(rom, 1024 + 0x66), 0xA040);
  EXPECT_EQ(Sum(rom, 0, 1024), 0);
  EXPECT_EQ(rom[1024 + 7], efiChecksum);
}

TEST(OptionRom, RefusalsAndBrokenChains) {
  auto one = [](std::uint16_t device, std::uint16_t flags) {
    Image b;
    AddImage(b, device, 0, flags, true);
    return b;
  };
  Image zeroLink;
  AddImage(zeroLink, 0xA0E0, 0, 0x1800, false);
  // Zeroes the image length in the PCI data structure; a walk that accepted it would never move
  // on.
  Le16(zeroLink, 0x70, 0);
  Image runsPast;
  AddImage(runsPast, 0xA0E0, 0, 0x1800, false);  // names a second image that is not there
  Image noPcir = one(0xA0E0, 0x1800);
  Le16(noPcir, 0x18, 0);
  Image shortFile = one(0xA0E0, 0x1800);
  shortFile.resize(0x70);
  const struct {
    const char* name;
    Image rom;
    bool express;
    int code;
  } cases[] = {
      {"PCI Express build on a PCI Express adapter", one(0xA0E0, 0x1800), true, 0},
      {"PCI build on a PCI adapter", one(0xA0C0, 0x0800), false, 0},
      {"no bus flags: the PCI build", one(0xA0C0, 0), true, 0},
      {"PCI build on a PCI Express adapter", one(0xA0C0, 0x0800), true, 26},
      {"PCI Express build on a PCI adapter", one(0xA0E0, 0x1800), false, 26},
      {"Q19 build", one(0xA019, 0x1800), true, 26},
      {"zero link", zeroLink, true, 1},
      {"link past the end", runsPast, true, 1},
      {"no PCI data structure", noPcir, true, 1},
      {"file shorter than the image", shortFile, true, 1},
  };
  for (const auto& c : cases) {
    // The table is const and the walk patches ids in place, so each case runs on a copy.
    Image rom = c.rom;
    bool efi = false;
    EXPECT_EQ(UpdateNbxHeaders(rom, {0x1D9F, 0xA040, c.express}, efi), c.code) << c.name;
  }
}

TEST(OptionRom, BusChecksCoverAnImageThatFillsTheFile) {
  Image pci;
  AddImage(pci, 0xA0C0, 0, 0x0800, true);
  bool clp = false;
  // The image claims 2 blocks, exactly the 1024 bytes of the file, so the bus check applies.
  // Offset 0x8000 lies outside and is skipped.
  EXPECT_EQ(CheckNbxImage(pci, false, true, 0x1734, clp), 26);
  EXPECT_EQ(CheckNbxImage(pci, false, false, 0x1734, clp), 0);
  // Whole-NVRAM mode takes CLP ROMs only, and those only for one board vendor.
  EXPECT_EQ(CheckNbxImage(pci, true, false, 0x1734, clp), 60);
  std::copy_n("CLP HDR ", 8, pci.begin() + 35);
  EXPECT_EQ(CheckNbxImage(pci, true, true, 0x1734, clp), 26);
  // A CLP ROM skips the bus check: the same PCI build that gave 26 above passes on a PCI Express
  // target.
  EXPECT_EQ(CheckNbxImage(pci, true, true, 0x103C, clp), 0);
  EXPECT_TRUE(clp);
}

}  // namespace
}  // namespace od1
