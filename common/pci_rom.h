// The PCI expansion ROM layout every boot-agent ROM of both families uses: a
// chain of images, each a header (signature 55 AA, size in 512-byte units at
// byte 2, pointer to the PCI data structure at byte 24) and a PCI data
// structure (ids at 4 and 6, image length in 512-byte units at 16, code
// revision at 18, code type at 20, indicator at 21). One walker for the
// installers and the version scans, bounded by the ROM it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

namespace common::pci_rom {

// What one image of the chain says about itself.
struct RomImage {
  std::uint64_t start = 0;       // offset of the image header in the ROM
  std::uint64_t pcir = 0;        // offset of its PCI data structure
  std::uint64_t romBytes = 0;    // header byte 2 x 512: the bytes the checksum byte covers
  std::uint64_t imageBytes = 0;  // structure image length x 512: the distance to the next image
  std::uint16_t machineType = 0;  // header bytes 10-11 (EFI images)
  std::uint16_t vendorId = 0, deviceId = 0;
  std::uint8_t structRevision = 0;  // structure byte 12
  std::uint16_t codeRevision = 0;   // structure bytes 18-19
  std::uint8_t codeType = 0;        // 0 x86, 1 open firmware, 3 EFI
  bool last = false;                // indicator bit 7
  std::uint16_t clpEntry = 0;       // structure bytes 26-27; 0 when they lie outside the ROM
};

enum class RomStatus {
  kOk,             // the chain ended with its last image
  kBadSignature,   // no 55 AA where an image must start, or that place is outside the ROM
  kNoImage,        // no PCI data structure (pointer 0 or outside the ROM), or a chained image of length 0
  kPastEnd,        // an image whose lengths run past the end of the ROM
  kUnknownIds,     // ids the caller does not accept
  kTooManyImages,  // the chain goes on past the caller's image limit
  kRefused,        // the caller's visitor refused an image
};

// The texts of the structural refusals; by default those the boot-agent
// installers show.
struct RomTexts {
  const char* badSignature = "Error: Invalid Expansion ROM (incorrect header signature).\n";
  const char* noImage = "Error: ROM hdr exists, but no ROM image\n";
  const char* pastEnd = "Error: Invalid Expansion ROM (image runs past the end of the file).\n";
};

struct RomRules {
  std::uint16_t vendorId = 0;                // with deviceIds: the one vendor id accepted
  std::span<const std::uint16_t> deviceIds;  // empty: any ids are accepted
  unsigned maxImages = std::numeric_limits<unsigned>::max();
  RomTexts texts;
};

struct RomWalk {
  RomStatus status = RomStatus::kOk;
  std::string text;   // the caller's text of a structural refusal, else empty
  RomImage image;     // the image the walk ended at (when it was read)
  unsigned images = 0;  // images visited
};

// Bytes [at, at + n) of a ROM into out; false when they are not all there.
using RomReader = std::function<bool(std::uint64_t at, std::size_t n, std::uint8_t* out)>;
// One well-formed, accepted image; false stops the walk with kRefused.
using RomVisitor = std::function<bool(const RomImage&)>;

// Walks the chain from offset 0, visiting each image in order; the walk
// ends after the image with the last-image flag, at the first fault, or
// when `rules.maxImages` images were visited and the chain goes on.
RomWalk WalkRom(const RomReader& read, const RomRules& rules, const RomVisitor& visit = {});
RomWalk WalkRom(std::span<const std::uint8_t> rom, const RomRules& rules, const RomVisitor& visit = {});

// Stores the ids in the image's PCI data structure; an x86 image also gets
// its checksum byte 7 set so that its romBytes add up to 0. The image must
// come from a walk of `rom`.
void PatchIds(std::span<std::uint8_t> rom, const RomImage& image, std::uint16_t vendorId, std::uint16_t deviceId);

// Sets the checksum byte 7 of an x86 image so that its romBytes add up to 0,
// after any of its bytes changed; other code types are left as they are.
void SealChecksum(std::span<std::uint8_t> rom, const RomImage& image);

// The same for the first image of the ROM (where the boot agent's PFN
// words lie), when the chain starts with a well-formed image.
void SealFirstImage(std::span<std::uint8_t> rom);

// The version slot of an image: 0 a legacy x86 image, 1 and 2 an x86 image
// of a 3.0 structure with and without a CLP entry, 3 open firmware, 4-7 EFI
// for x86, IPF, EBC and x64 machines; kInvalidX86 for an x86 image of
// another structure revision, kInvalidEfi for another EFI machine type,
// kNoSlot for any other code type.
inline constexpr int kInvalidX86 = -1, kInvalidEfi = -2, kNoSlot = -3;
int RomKind(const RomImage& image);

// The smallest k in 0..maxCode with 2^(k + firstShift) bytes holding
// `bytes`; maxCode when none does.
std::uint32_t RomSizeCode(std::uint64_t bytes, unsigned firstShift, std::uint32_t maxCode);

}  // namespace common::pci_rom
