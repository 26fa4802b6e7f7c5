/*
 * Walks the chain of images in a PCI option ROM, and patches IDs, renews checksums and classifies
 * images. WalkRom starts at offset 0, reads each image's header and PCI data structure through a
 * reader callback, hands the image to the visitor and moves on by the image's length until the
 * last image, a fault or a refusal. The patching functions write at the offsets kept in a
 * RomImage, so they need one that was read from the same ROM bytes.
 */
#include "common/pci_rom.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"

namespace common::pci_rom {
namespace {

constexpr std::size_t kHeaderBytes = 0x1A;     // up to the structure pointer
constexpr std::size_t kStructureBytes = 0x18;  // the structure up to its indicator and reserved word
constexpr std::size_t kStructure30Bytes = 0x1C;
constexpr std::uint64_t kBlock = 512;

// The walk keeps its image and count, so the caller can see where it stopped.
RomWalk Stop(RomWalk walk, RomStatus status, const char* text) {
  walk.status = status;
  walk.text = text != nullptr ? text : "";
  return walk;
}

// True when the n bytes from `at` lie inside the ROM: the reader is asked
// for the last of them.
bool Inside(const RomReader& read, std::uint64_t at, std::uint64_t n) {
  std::uint8_t b = 0;
  // The first comparison keeps at + n from wrapping round to a small offset that the reader would
  // accept.
  return n == 0 || (at <= std::numeric_limits<std::uint64_t>::max() - n && read(at + n - 1, 1, &b));
}

bool Accepted(const RomRules& rules, const RomImage& image) {
  // Without a device list every image passes, and the vendor ID is not compared either.
  if (rules.deviceIds.empty()) return true;
  return image.vendorId == rules.vendorId &&
         std::find(rules.deviceIds.begin(), rules.deviceIds.end(), image.deviceId) != rules.deviceIds.end();
}

// Reads the image at `at`; the status of a structural fault, else kOk.
RomStatus ReadImage(const RomReader& read, std::uint64_t at, RomImage* image) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  // A failed read counts as a bad signature too, so a ROM shorter than the 26 header bytes ends
  // here.
  if (!read(at, h.size(), h.data()) || h[0] != 0x55 || h[1] != 0xAA) return RomStatus::kBadSignature;
  const std::uint16_t pointer = LoadLe16(h, 0x18);
  std::array<std::uint8_t, kStructure30Bytes> s{};
  image->start = at;
  image->pcir = at + pointer;
  if (pointer == 0 || !read(image->pcir, kStructureBytes, s.data())) return RomStatus::kNoImage;
  // The last four bytes belong to the longer structure and may lie past the end of the ROM; that
  // is no fault, and clpEntry is then 0.
  const bool has30 = read(image->pcir + kStructureBytes, kStructure30Bytes - kStructureBytes, s.data() + kStructureBytes);
  // Lengths are stored in 512-byte blocks: 0x80 gives 128 * 512 = 65536 bytes.
  image->romBytes = h[2] * kBlock;
  image->machineType = LoadLe16(h, 10);
  image->vendorId = LoadLe16(s, 4);
  image->deviceId = LoadLe16(s, 6);
  image->structRevision = s[12];
  image->imageBytes = LoadLe16(s, 16) * kBlock;
  image->codeRevision = LoadLe16(s, 18);
  image->codeType = s[20];
  image->last = (s[21] & 0x80) != 0;
  image->clpEntry = has30 ? LoadLe16(s, 26) : 0;
  // A chained image of length 0 would name the same image again for ever.
  if (!image->last && image->imageBytes == 0) return RomStatus::kNoImage;
  // The header and the structure each carry a length and the two may differ, so both must fit.
  if (!Inside(read, at, image->romBytes) || !Inside(read, at, image->imageBytes)) return RomStatus::kPastEnd;
  return RomStatus::kOk;
}

const char* TextOf(const RomTexts& t, RomStatus s) {
  switch (s) {
    case RomStatus::kBadSignature: return t.badSignature;
    case RomStatus::kNoImage: return t.noImage;
    case RomStatus::kPastEnd: return t.pastEnd;
    case RomStatus::kOk:
    case RomStatus::kUnknownIds:
    case RomStatus::kTooManyImages:
    case RomStatus::kRefused: break;
  }
  return "";
}

}  // namespace

RomWalk WalkRom(const RomReader& read, const RomRules& rules, const RomVisitor& visit) {
  RomWalk walk;
  std::uint64_t at = 0;
  for (;;) {
    // Tested before the read, so a chain of exactly maxImages images still succeeds if its final
    // one is marked last.
    if (walk.images == rules.maxImages) return Stop(walk, RomStatus::kTooManyImages, "");
    // Clears the previous image's fields, which would otherwise remain visible after a read that
    // fails early.
    walk.image = RomImage{};
    if (const RomStatus s = ReadImage(read, at, &walk.image); s != RomStatus::kOk) {
      return Stop(walk, s, TextOf(rules.texts, s));
    }
    if (!Accepted(rules, walk.image)) return Stop(walk, RomStatus::kUnknownIds, "");
    // Counted before the visitor runs: a refused image is included in the count, one with unknown
    // IDs is not.
    ++walk.images;
    if (visit && !visit(walk.image)) return Stop(walk, RomStatus::kRefused, "");
    if (walk.image.last) return walk;
    // ReadImage rejects length 0 for an image that is not the last, so the offset moves forward
    // each time.
    at += walk.image.imageBytes;
  }
}

RomWalk WalkRom(std::span<const std::uint8_t> rom, const RomRules& rules, const RomVisitor& visit) {
  const RomReader read = [rom](std::uint64_t at, std::size_t n, std::uint8_t* out) {
    // Compares with the space left rather than with at + n, which could wrap.
    if (at > rom.size() || n > rom.size() - at) return false;
    std::copy_n(rom.begin() + static_cast<std::ptrdiff_t>(at), n, out);
    return true;
  };
  return WalkRom(read, rules, visit);
}

void PatchIds(std::span<std::uint8_t> rom, const RomImage& image, std::uint16_t vendorId, std::uint16_t deviceId) {
  StoreLe16(rom, image.pcir + 4, vendorId);
  StoreLe16(rom, image.pcir + 6, deviceId);
  // Has to follow both stores, since the checksum covers the new ID bytes when the structure lies
  // within the image.
  SealChecksum(rom, image);
}

void SealChecksum(std::span<std::uint8_t> rom, const RomImage& image) {
  // Only images of code type 0 get a checksum, and byte 7 must lie inside the image.
  if (image.codeType != 0 || image.romBytes < 8) return;
  // Cleared first so that the old checksum does not enter the sum.
  rom[image.start + 7] = 0;
  std::uint8_t sum = 0;
  for (std::uint8_t b : rom.subspan(image.start, image.romBytes)) sum = static_cast<std::uint8_t>(sum + b);
  // Makes all bytes add up to 0 modulo 256: a sum of 0x30 gives 0xD0.
  rom[image.start + 7] = static_cast<std::uint8_t>(-sum);
}

// Uses the walk just to locate the first image. If that image has a fault, the visitor is not
// called and the ROM stays unchanged.
void SealFirstImage(std::span<std::uint8_t> rom) {
  WalkRom(rom, RomRules{}, [rom](const RomImage& image) {
    SealChecksum(rom, image);
    return false;  // the first image only
  });
}

int RomKind(const RomImage& image) {
  switch (image.codeType) {
    case 0:
      if (image.structRevision == 0) return 0;
      // Revision 3 images are split by whether they have a CLP entry point, which reads as 0 when
      // the structure's tail could not be read.
      if (image.structRevision == 3) return image.clpEntry != 0 ? 1 : 2;
      return kInvalidX86;
    case 1: return 3;
    case 3:
      // PE machine types, in this order: IA-32, Itanium, EFI byte code and x86-64.
      switch (image.machineType) {
        case 0x014C: return 4;
        case 0x0200: return 5;
        case 0x0EBC: return 6;
        case 0x8664: return 7;
        default: return kInvalidEfi;
      }
    default: return kNoSlot;
  }
}

// Finds the smallest k for which 2^(k + firstShift) holds `bytes`: with firstShift 16, 100000
// bytes exceed 65536 but fit 131072, so k is 1. A size too large for maxCode also returns maxCode,
// so the caller cannot tell it from a fit. The shift must stay below 64.
std::uint32_t RomSizeCode(std::uint64_t bytes, unsigned firstShift, std::uint32_t maxCode) {
  std::uint32_t k = 0;
  while (k < maxCode && (std::uint64_t{1} << (k + firstShift)) < bytes) ++k;
  return k;
}

}  // namespace common::pci_rom
