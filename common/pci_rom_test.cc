// The expansion-ROM walker on ROMs laid out byte by byte: chains, the
// last-image flag, pointers and lengths past the end, the ids and image
// limit of a caller, the id patch with its checksum and the ROM size code.
#include "common/pci_rom.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"

namespace {

using common::fixture::Buf;
using common::fixture::OptionRom;
using namespace common::pci_rom;

// AppendOptionRom gives an image device id 0xA0E0 unless told otherwise, so default images are
// accepted; the 0x1234 row lies outside this list.
constexpr std::uint16_t kIds[] = {0xA0E0, 0xB157};
// These differ from the default texts, so a match in the table shows that the walk takes its text
// from the caller's rules.
const RomTexts kTexts = {"signature", "no image", "past end"};

// Each image starts where the ROM ended before it, so the order of the list is the order of the
// chain. An empty {} stands for one default image: 2048 bytes, x86, flagged as the last.
Buf Chain(std::initializer_list<OptionRom> images) {
  Buf rom;
  for (const OptionRom& r : images) common::fixture::AppendOptionRom(rom, r);
  return rom;
}

// Each row builds one ROM and states how its walk must end. An image counts as visited only after
// its own checks pass: a fault in the first image expects 0 visits, while the chain that runs off
// its end expects 1, because the image at 0 was visited before the walk looked for a signature at
// 1024.
TEST(PciRom, WalkTable) {
  struct Case {
    const char* name;
    std::function<Buf()> rom;
    unsigned maxImages;
    RomStatus status;
    unsigned images;  // images visited
    // Not compared when no image was visited; those rows hold 0 as a filler.
    std::uint64_t lastStart;  // of the last image visited
  } cases[] = {
      {"one image", [] { return Chain({{}}); }, 8, RomStatus::kOk, 1, 0},
      {"x86 and EFI images chained",
       [] { return Chain({{.size = 1024, .last = false}, {.size = 512, .codeType = 3}}); }, 8, RomStatus::kOk, 2,
       1024},
      {"the last-image flag ends the walk",
       [] { return Chain({{.size = 1024}, {.size = 512, .codeType = 3}}); }, 8, RomStatus::kOk, 1, 0},
      {"no last-image flag: the chain runs off the end",
       [] { return Chain({{.size = 1024, .last = false}}); }, 8, RomStatus::kBadSignature, 1, 0},
      {"a 16-bit structure pointer",
       [] {
         Buf b = Chain({{}});
         // The 0x20 bytes copied reach past the indicator at structure byte 21, so a complete
         // structure stands at 0x160 before the pointer is moved there.
         std::copy_n(b.begin() + 0x60, 0x20, b.begin() + 0x160);
         common::fixture::Le16(b, 0x18, 0x160);
         return b;
       },
       8, RomStatus::kOk, 1, 0},
      {"structure pointer 0",
       [] {
         Buf b = Chain({{}});
         common::fixture::Le16(b, 0x18, 0);
         return b;
       },
       8, RomStatus::kNoImage, 0, 0},
      {"structure pointer past the buffer",
       [] {
         Buf b = Chain({{}});
         // 0x7F0 is still inside the 2048-byte ROM but only 16 bytes before its end, so the fields
         // from structure byte 16 on fall outside.
         common::fixture::Le16(b, 0x18, 0x7F0);
         return b;
       },
       8, RomStatus::kNoImage, 0, 0},
      {"ROM cut short: its length runs past the buffer",
       [] {
         Buf b = Chain({{}});
         // Header byte 2 still says 4 units, 2048 bytes, while the structure at 0x60 survives the
         // cut; only the length check can refuse this ROM.
         b.resize(1024);
         return b;
       },
       8, RomStatus::kPastEnd, 0, 0},
      {"structure length past the buffer", [] { return Chain({{.size = 1024, .pcirLength = 4}}); }, 8,
       RomStatus::kPastEnd, 0, 0},
      {"a chained image of length 0",
       [] {
         Buf b = Chain({{.size = 1024, .last = false}, {.size = 512}});
         // 0x70 is the image length, byte 16 of the structure at 0x60. With length 0 and no
         // last-image flag the next image would start at this same one, so the walk must refuse it
         // instead of going round.
         common::fixture::Le16(b, 0x70, 0);
         return b;
       },
       8, RomStatus::kNoImage, 0, 0},
      {"shorter than a header", [] { return Buf{0x55, 0xAA, 1}; }, 8, RomStatus::kBadSignature, 0, 0},
      {"another maker's device id", [] { return Chain({{.device = 0x1234}}); }, 8, RomStatus::kUnknownIds, 0, 0},
      {"more images than the limit",
       [] { return Chain({{.size = 512, .last = false}, {.size = 512}}); }, 1, RomStatus::kTooManyImages, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Buf rom = c.rom();
    RomRules rules{.vendorId = 0x1D9F, .deviceIds = kIds, .maxImages = c.maxImages, .texts = kTexts};
    std::vector<std::uint64_t> starts;
    const RomWalk w = WalkRom(rom, rules, [&](const RomImage& i) {
      // The starts are kept here so that the count the walk reports can be held against the calls
      // really made.
      starts.push_back(i.start);
      return true;
    });
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.images, c.images);
    EXPECT_EQ(starts.size(), c.images);
    // back() on an empty vector is undefined, and the rows refused at their first image leave it
    // empty.
    if (!starts.empty()) {
      EXPECT_EQ(starts.back(), c.lastStart);
    }
    // Only the three structural refusals carry a text; success, unknown ids and the image limit
    // leave it empty.
    const char* text = c.status == RomStatus::kBadSignature ? "signature"
                       : c.status == RomStatus::kNoImage    ? "no image"
                       : c.status == RomStatus::kPastEnd    ? "past end"
                                                            : "";
    EXPECT_EQ(w.text, text);
  }
}

// The default rules accept any ids and any number of images, so only the visitor can stop this
// walk. It records an image before judging it, which is why the refused EFI image is in the list
// too.
TEST(PciRom, ImageFieldsAndARefusingVisitor) {
  const Buf rom = Chain({{.size = 1024, .version = 0, .last = false}, {.size = 512, .codeType = 3}});
  std::vector<RomImage> seen;
  const RomWalk w = WalkRom(rom, RomRules{}, [&](const RomImage& i) {
    seen.push_back(i);
    return i.codeType == 0;
  });
  EXPECT_EQ(w.status, RomStatus::kRefused);
  // Stops the test here on a wrong count, since the lines below index both elements.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].pcir, 0x60u);
  EXPECT_EQ(seen[0].romBytes, 1024u);
  EXPECT_EQ(seen[0].imageBytes, 1024u);
  EXPECT_EQ(seen[0].vendorId, 0x1D9F);
  EXPECT_EQ(seen[0].deviceId, 0xA0E0);
  EXPECT_EQ(seen[0].codeRevision, 0x0100);
  EXPECT_FALSE(seen[0].last);
  // The structure offset counts from the start of the ROM, not of the image: 1024 + 0x60 for the
  // second one.
  EXPECT_EQ(seen[1].pcir, 1024u + 0x60);
  EXPECT_EQ(seen[1].codeType, 3);
  EXPECT_TRUE(seen[1].last);
}

// The ROM is patched from inside the visitor while the walk is still reading it. That works
// because ids and checksum take no part in finding the next image, and the vector is never resized
// under the walker's span.
TEST(PciRom, PatchIdsRenewsTheX86ChecksumOnly) {
  Buf rom = Chain({{.size = 1024, .last = false}, {.size = 512, .codeType = 3}});
  const std::uint8_t efiChecksum = rom[1024 + 7];
  const RomWalk w = WalkRom(rom, RomRules{}, [&](const RomImage& i) {
    PatchIds(rom, i, 0x1D9F, 0xB021);
    return true;
  });
  ASSERT_EQ(w.status, RomStatus::kOk);
  for (std::size_t at : {std::size_t{0x60}, std::size_t{1024 + 0x60}}) {
    EXPECT_EQ(common::fixture::GetLe16(rom, at + 4), 0x1D9Fu);
    EXPECT_EQ(common::fixture::GetLe16(rom, at + 6), 0xB021u);
  }
  // Changing A0E0 to B021 moves the byte sum from 0x80 to 0xD1, so an old checksum byte would
  // leave 0x51 here instead of 0.
  EXPECT_EQ(common::fixture::Sum8(rom, 0, 1024), 0);
  EXPECT_EQ(rom[1024 + 7], efiChecksum);
}

// The rows sit on both sides of each power of two: with shift 10, 1024 bytes fit code 0 and 1025
// need code 1. 8 MiB is exactly code 13, and 9 MiB gives 13 as well because the result is capped,
// so the top code alone does not prove that the bytes fit.
TEST(PciRom, SizeCodeOfExactPowersOfTwo) {
  struct Case {
    std::uint64_t bytes;
    unsigned shift;
    std::uint32_t max, code;
  } cases[] = {
      {0, 10, 13, 0},           {1024, 10, 13, 0},       {1025, 10, 13, 1},   {2048, 10, 13, 1},
      {2049, 10, 13, 2},        {8u << 20, 10, 13, 13},  {9u << 20, 10, 13, 13}, {0x10000, 16, 8, 0},
      {0x10004, 16, 8, 1},      {0x20000, 16, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RomSizeCode(c.bytes, c.shift, c.max), c.code) << c.bytes << " shift " << c.shift;
  }
}

}  // namespace
