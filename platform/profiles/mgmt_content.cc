/*
 * Places management firmware in an NVRAM image that already holds its header and boot code. The
 * factory kind selects which images are made; Builder copies each one to the next 256-byte
 * boundary and enters it in the directory. Finish has to run after the last Add, because its
 * checksum covers the directory entries. The buffer is never enlarged, so the images must fit in
 * the space it already has.
 */
#include "platform/profiles/mgmt_content.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/values.h"
#include "platform/profiles/chip_lines.h"

namespace profiles {
namespace {

// The directory fills 0x14 to 0x73: eight entries of three big-endian words, namely SRAM address,
// type with flags and length in words, and NVRAM offset.
constexpr std::size_t kDir = 0x14, kEntries = 8;
constexpr std::uint32_t kCodeBytes = 0x100;
constexpr std::uint32_t kInitSram = 0x08000000, kCpuaSram = 0x08020000, kCpubSram = 0x08010000;
// Bit 23 lies between the type in bits 24-31 and the 22-bit word count, so the three can be ORed
// together.
constexpr std::uint32_t kExecCpuA = 1u << 23;
constexpr std::uint32_t kMgmtEnable = 0x80;  // feature word bit: management firmware on

// Puts the CRC of everything before the last four bytes into those four bytes. The region must be
// at least four bytes long, and later changes to it make the CRC stale.
void Seal(common::MutBytes region) {
  const std::size_t n = region.size() - 4;
  common::StoreLe32(region, n, common::Crc32(common::Bytes(region).first(n)));
}

void PutText(common::MutBytes b, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
}

// A code image with its version text where the line's reader looks: behind
// the SRAM address in word 2 on the Q18 class, else behind a jump-and-link
// and a zero word, the text offset in bytes 10-11.
std::vector<std::uint8_t> CodeImage(const ChipProfile& p, std::uint32_t sram, std::string_view text,
                                    std::uint8_t seed) {
  std::vector<std::uint8_t> img(kCodeBytes);
  // The seed makes the three images of a set differ; with seed 0x11, byte 0x30 is 0x11 + 0x210,
  // cut to 0x21.
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(seed + i * 11);
  // Clearing the head leaves the zero word the reader expects and ends the text at 0x10 with a
  // zero, as long as it has at most 31 characters.
  std::fill(img.begin(), img.begin() + 0x30, 0);
  if (lines::IsQ18Class(AsicOf(p))) {
    common::StoreBe32(img, 8, sram + 0x10);
  } else {
    img[0] = 0x0C;
    common::StoreBe16(img, 10, 0x10);
  }
  PutText(img, 0x10, text);
  Seal(img);
  return img;
}

// The default version-6 ASF table, with the SMBus address of the region.
std::vector<std::uint8_t> AsfTable(std::uint8_t smbus) {
  std::vector<std::uint8_t> t(552, 0);
  t[0] = 6;
  t[1] = smbus;
  common::StoreBe16(t, 2, 552);
  t[19] = 12;
  t[117] = 4;
  t[188] = 0x0C;
  common::StoreBe16(t, 208, 60);
  t[214] = 10;
  t[215] = 4;
  PutText(t, 232, common::values::kAsfDefaultSnmpCommunity);
  common::StoreBe32(t, 544, 300);
  Seal(t);
  return t;
}

std::vector<std::uint8_t> UcfgRecord() {
  std::vector<std::uint8_t> r(16, 0);
  PutText(r, 0, "UCFG");
  common::StoreLe32(r, 4, 1);
  Seal(r);
  return r;
}

// APE firmware in stored form: header and body, an (unchecked) signature,
// every word byte-reversed, then the CRC.
std::vector<std::uint8_t> ApeStored() {
  std::vector<std::uint8_t> img(0x400, 0);
  PutText(img, 0, "CVX\x1A");
  img[5] = 6;
  img[6] = 7;
  img[7] = 3;
  common::StoreLe32(img, 24, kFactoryApeVersion);
  for (std::size_t i = 28; i + 4 < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7);
  // Loading little-endian and storing big-endian reverses each word in place, so "CVX" 0x1A
  // becomes 0x1A "XVC". This follows the last field write and precedes Seal, since the CRC covers
  // the reversed bytes and is not reversed itself.
  for (std::size_t at = 0; at + 4 < img.size(); at += 4) common::StoreBe32(img, at, common::LoadLe32(img, at));
  Seal(img);
  return img;
}

struct Builder {
  // A view of the caller's vector, which must not be resized while the Builder is in use.
  common::MutBytes nv;
  std::uint32_t next = 0;  // first byte behind the images already there

  explicit Builder(std::vector<std::uint8_t>& nvram) : nv(nvram) {
    // Starts at the end of the boot image (offset at 0x0C, length in words at 0x08), then moves
    // behind the furthest directory image.
    next = common::LoadBe32(nv, 0x0C) + common::LoadBe32(nv, 0x08) * 4;
    for (std::size_t i = 0; i < kEntries; ++i) {
      const std::uint32_t words = common::LoadBe32(nv, kDir + 12 * i + 4) & 0x3FFFFF;
      if (words != 0) next = std::max(next, common::LoadBe32(nv, kDir + 12 * i + 8) + words * 4);
    }
    // Rounds up to 256 bytes: 0x1234 becomes 0x1300, while 0x1200 stays.
    next = (next + 0xFF) & ~0xFFu;
  }
  void Add(std::uint8_t type, std::uint32_t sram, std::uint32_t exec, const std::vector<std::uint8_t>& data) {
    common::CheckRange(nv.size(), next, data.size());
    std::copy(data.begin(), data.end(), nv.begin() + next);
    for (std::size_t i = 0; i < kEntries; ++i) {
      const std::size_t at = kDir + 12 * i;
      // A word count of zero marks a free slot, so data must not be empty, and its size should be
      // a multiple of four. A 0x100-byte image of type 1 with kExecCpuA gives 0x01800040.
      if ((common::LoadBe32(nv, at + 4) & 0x3FFFFF) != 0) continue;
      common::StoreBe32(nv, at, sram);
      common::StoreBe32(nv, at + 4, std::uint32_t{type} << 24 | exec | static_cast<std::uint32_t>(data.size() / 4));
      common::StoreBe32(nv, at + 8, next);
      next = (next + static_cast<std::uint32_t>(data.size()) + 0xFF) & ~0xFFu;
      return;
    }
    throw std::invalid_argument("no free directory entry for the management firmware");
  }
  // The enable bit of both ports, the directory checksum and the region CRC.
  void Finish(bool dual) {
    for (std::size_t word : {std::size_t{0xC4}, std::size_t{0xD4}}) {
      if (word == 0xD4 && !dual) continue;
      common::StoreBe32(nv, word, common::LoadBe32(nv, word) | kMgmtEnable);
    }
    std::uint8_t sum = 0;
    for (std::size_t i = kDir; i < kDir + 12 * kEntries; ++i) sum = static_cast<std::uint8_t>(sum + nv[i]);
    // Makes the directory bytes and this one add up to zero modulo 256; a sum of 0x3C stores 0xC4.
    // It comes before Seal, because 0x75 and both feature words lie in the region 0x74 to 0xFF
    // whose CRC sits at 0xFC.
    nv[0x75] = static_cast<std::uint8_t>(-sum);
    Seal(nv.subspan(0x74, 0x8C));
  }
};

}  // namespace

void AddFactoryManagementFirmware(const ChipProfile& p, std::vector<std::uint8_t>& nvram) {
  Builder b(nvram);
  const std::uint8_t smbus = nvram.at(0xAB);
  switch (p.factory) {
    case FactoryImage::kLegacyAsf:
    case FactoryImage::kLegacyIpmi: {
      const char* text = p.factory == FactoryImage::kLegacyAsf ? kFactoryAsfText : kFactoryIpmiText;
      b.Add(0x01, kInitSram, kExecCpuA, CodeImage(p, kInitSram, text, 0x11));
      b.Add(0x02, kCpuaSram, 0, CodeImage(p, kCpuaSram, "cpua", 0x22));
      b.Add(0x03, kCpubSram, 0, CodeImage(p, kCpubSram, "cpub", 0x33));
      b.Add(0x04, 0, 0, AsfTable(smbus));
      break;
    }
    case FactoryImage::kLegacyUmp:
      b.Add(0x01, kInitSram, kExecCpuA, CodeImage(p, kInitSram, kFactoryUmpText, 0x11));
      b.Add(0x02, kCpuaSram, 0, CodeImage(p, kCpuaSram, "cpua", 0x22));
      b.Add(0x03, kCpubSram, 0, CodeImage(p, kCpubSram, kFactoryUmpText, 0x33));
      b.Add(0x04, 0, 0, UcfgRecord());
      break;
    case FactoryImage::kLegacyApe: b.Add(0x0D, 0, 0, ApeStored()); break;
    // These kinds return before Finish, so their image stays unchanged.
    case FactoryImage::kLegacy:
    case FactoryImage::kHwSelfBoot:
    case FactoryImage::kSwSelfBoot:
    case FactoryImage::kOtpSelfBootII:
    case FactoryImage::kGigabit2:
    case FactoryImage::kTenGig: return;
  }
  b.Finish(p.ports == 2);
}

}  // namespace profiles
