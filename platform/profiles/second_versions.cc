// What a second-family NVRAM image holds, as the management library reports
// it: the MAC address of a function and the firmware versions. The image may
// hold anything: offsets and lengths taken from it are checked first.
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "platform/profiles/chip_lines.h"
#include "platform/profiles/second_family.h"
#include "platform/profiles/second_layout.h"

namespace profiles::second {
namespace {

using Mac = std::array<std::uint8_t, 6>;

std::optional<Mac> MacAt(const WordImage& img, std::size_t at) {
  if (!img.Has(at, 8)) return std::nullopt;
  const std::uint32_t hi = img.Word(at), lo = img.Word(at + 4);
  return Mac{static_cast<std::uint8_t>(hi >> 8), static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo >> 24),
             static_cast<std::uint8_t>(lo >> 16), static_cast<std::uint8_t>(lo >> 8), static_cast<std::uint8_t>(lo)};
}

bool HasBootstrap(const WordImage& img) {
  return img.Has(0, 0x100) && img.Word(0) == kBootstrapMagic && img.Sealed(0, kBootstrapBytes);
}

// Boot code 1 as the bootstrap describes it: its linear offset.
std::optional<std::uint32_t> BootCodeOffset(const ChipProfile& p, const WordImage& img) {
  std::uint32_t at = img.Word(12);
  if (p.family == 4 && lines::Has264BytePages(p)) at = lines::PhysicalToLogical(at);
  const std::uint64_t len = std::uint64_t{img.Word(8)} * 4;
  if (len < kBootVersionOffset + 4 || !img.Has(at, len)) return std::nullopt;
  return at;
}

// The first non-empty directory entry of `type`: offset and length.
std::optional<std::pair<std::uint32_t, std::uint32_t>> DirectoryEntry(const WordImage& img, std::uint32_t type) {
  for (unsigned i = 0; i < kDirectoryEntries; ++i) {
    const std::uint32_t at = kDirectoryOffset + 12 * i;
    const std::uint32_t word = img.Word(at + 4);
    const std::uint32_t len = word & kLengthMask;
    if (len == 0 || (word & kTypeMask) != type) continue;
    const std::uint32_t off = img.Word(at + 8);
    if (!img.Has(off, len)) return std::nullopt;
    return std::pair(off, len);
  }
  return std::nullopt;
}

// The code revision of the first option-ROM image, "major.minor.build".
std::string BootAgentVersion(const WordImage& img) {
  const auto entry = DirectoryEntry(img, kTypeNbx);
  if (!entry) return {};
  const std::vector<std::uint8_t> rom = img.Stream(entry->first, entry->second);
  if (rom.size() < 0x1A || rom[0] != 0x55 || rom[1] != 0xAA) return {};
  const std::size_t pcir = rom[0x18];
  if (pcir + 0x16 > rom.size()) return {};
  const unsigned rev = common::LoadLe16(rom, pcir + 0x12);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u", rev >> 12, (rev >> 8) & 0xF, rev & 0xFF);
  return text;
}

}  // namespace

std::optional<Mac> ReadMac(const ChipProfile& p, std::span<const std::uint8_t> nvram, unsigned function) {
  if (function >= p.ports) return std::nullopt;
  const WordImage img = WordImage::FromFile(nvram);
  if (!HasBootstrap(img)) return std::nullopt;
  if (p.family == 4) return MacAt(img, gig::HwPort(function));
  const TenGigPlace at = PlaceOf(p, function);
  return MacAt(img, ten::HwInfo(at.path) + ten::HwPort(at.port) + 16);
}

FirmwareVersions ReadVersions(const ChipProfile& p, std::span<const std::uint8_t> nvram) {
  FirmwareVersions v;
  const WordImage img = WordImage::FromFile(nvram);
  if (!HasBootstrap(img)) return v;
  if (const auto bc = BootCodeOffset(p, img)) {
    const std::uint32_t word = img.Word(*bc + kBootVersionOffset);
    v.hasBootCode = true;
    v.bootCodeMajor = static_cast<std::uint8_t>(word >> 24);
    v.bootCodeMinor = static_cast<std::uint8_t>(word >> 16);
    v.bootCodeText = img.BeText(*bc + kBootNameOffset, kBootNameBytes);
  }
  v.bootAgent = BootAgentVersion(img);
  return v;
}

}  // namespace profiles::second
