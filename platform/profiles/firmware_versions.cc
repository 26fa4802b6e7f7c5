// The library's view of installed firmware, read from an NVRAM image. The
// image may hold anything: every offset and length taken from it is checked
// against the image before it is used.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/values.h"
#include "platform/profiles/chip_lines.h"
#include "platform/profiles/factory_layout.h"
#include "platform/profiles/profiles.h"

namespace profiles {
namespace {

using namespace layout;

// Bounds-checked reads at 64-bit offsets, so that offset arithmetic on
// values from the image cannot wrap into range.
class Image {
 public:
  explicit Image(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Has(std::uint64_t off, std::uint64_t len) const {
    return off <= bytes_.size() && len <= bytes_.size() - off;
  }
  std::optional<std::uint8_t> Byte(std::uint64_t off) const {
    if (!Has(off, 1)) return std::nullopt;
    return bytes_[off];
  }
  std::optional<std::uint16_t> Be16(std::uint64_t off) const {
    if (!Has(off, 2)) return std::nullopt;
    return common::LoadBe16(bytes_, off);
  }
  std::optional<std::uint16_t> Le16(std::uint64_t off) const {
    if (!Has(off, 2)) return std::nullopt;
    return common::LoadLe16(bytes_, off);
  }
  std::optional<std::uint32_t> Be32(std::uint64_t off) const {
    if (!Has(off, 4)) return std::nullopt;
    return common::LoadBe32(bytes_, off);
  }
  std::optional<std::uint32_t> Le32(std::uint64_t off) const {
    if (!Has(off, 4)) return std::nullopt;
    return common::LoadLe32(bytes_, off);
  }
  // Printable characters from `off` up to a NUL (or any control byte), at
  // most `max`, never past the end.
  std::string Text(std::uint64_t off, std::size_t max) const {
    std::string s;
    for (std::uint64_t i = off; s.size() < max && i < bytes_.size(); ++i) {
      const std::uint8_t c = bytes_[i];
      if (c < 0x20 || c > 0x7E) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  bool StartsWith(std::uint64_t off, std::string_view text) const {
    if (!Has(off, text.size())) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (bytes_[off + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
  }
  common::Bytes Span(std::uint64_t off, std::uint64_t len) const { return bytes_.subspan(off, len); }

 private:
  common::Bytes bytes_;
};

struct Entry {
  std::uint32_t sram, bytes, offset;
};

// The first non-empty primary entry of the type.
std::optional<Entry> FindEntry(const Image& img, std::uint8_t type) {
  for (std::uint32_t i = 0; i < kDirectoryEntries; ++i) {
    const std::uint64_t at = kDirectoryOffset + 12 * i;
    const auto w0 = img.Be32(at), w1 = img.Be32(at + 4), w2 = img.Be32(at + 8);
    if (!w0 || !w1 || !w2) return std::nullopt;
    const std::uint32_t words = *w1 & 0x3FFFFF;
    if (words != 0 && (*w1 >> 24) == type) return Entry{*w0, words * 4, *w2};
  }
  return std::nullopt;
}

std::string Triple(unsigned a, unsigned b, unsigned c) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u", a, b, c);
  return text;
}

// A code image that starts with a jump-and-link and a zero word keeps the
// SRAM address of its version string in its third word.
bool HasVersionPointer(const Image& img, std::uint64_t start) {
  const auto w0 = img.Be32(start), w1 = img.Be32(start + 4);
  return w0 && w1 && (*w0 >> 26) == 3 && *w1 == 0;
}

void ReadBootCode(const ChipProfile& p, const Image& img, FirmwareVersions& v) {
  v.hasBootCode = true;
  v.bootCodeMajor = img.Byte(0x96).value_or(0);
  v.bootCodeMinor = img.Byte(0x97).value_or(0);
  char fallback[16];
  std::snprintf(fallback, sizeof fallback, "v%u.%u", unsigned{v.bootCodeMajor}, unsigned{v.bootCodeMinor});
  v.bootCodeText = fallback;
  const auto startWord = img.Be32(0x0C), sram = img.Be32(0x04);
  if (!startWord || !sram) return;
  const std::uint32_t start = lines::Has264BytePages(p) ? lines::PhysicalToLogical(*startWord) : *startWord;
  if (!HasVersionPointer(img, start)) return;
  const auto address = img.Be32(std::uint64_t{start} + 8);
  if (!address) return;
  // The NVRAM position of the string, in the 32-bit arithmetic of the
  // adapter's own reader.
  const std::uint32_t at = start + (*address - *sram);
  if (img.Has(at, kBootVersionBytes)) v.bootCodeText = img.Text(at, 15);
}

void ReadBootAgent(const Image& img, FirmwareVersions& v) {
  const auto e = FindEntry(img, 0x00);
  if (!e) return;
  const auto vendor = img.Le16(std::uint64_t{e->offset} + 8);
  if (!vendor) return;
  const std::uint64_t at = std::uint64_t{e->offset} + 28 + *vendor;
  const auto b0 = img.Byte(at), b1 = img.Byte(at + 1), b2 = img.Byte(at + 2);
  if (b0 && b1 && b2) v.bootAgent = Triple(*b2, *b1, *b0);
}

void ReadIscsi(const Image& img, FirmwareVersions& v) {
  const auto e = FindEntry(img, 0x09);
  if (!e) return;
  const auto off = img.Le16(std::uint64_t{e->offset} + 4);
  if (off) v.iscsi = img.Text(std::uint64_t{e->offset} + *off, 8);
}

// Version text of a management code image at entry e.
std::string CodeVersionText(const ChipProfile& p, const Image& img, const Entry& e) {
  const std::uint64_t t = e.offset;
  if (lines::IsQ18Class(AsicOf(p))) {
    const auto address = img.Be32(t + 8);
    if (!address) return {};
    return img.Text(t + static_cast<std::uint32_t>(*address - e.sram), 16);
  }
  if (HasVersionPointer(img, t)) {
    const auto rel = img.Be16(t + 10);
    return rel ? img.Text(t + *rel, 16) : std::string();
  }
  return img.Text(t, 12);
}

bool IsIpmiText(std::string_view text) {
  return text.starts_with("ASFIPMI") || text.starts_with("IPMILITE");
}

void ReadManagement(const ChipProfile& p, const Image& img, FirmwareVersions& v) {
  const auto init = FindEntry(img, 0x01), cpua = FindEntry(img, 0x02), cpub = FindEntry(img, 0x03);
  const auto cfg = FindEntry(img, 0x04);
  if (!init || !cpua || !cpub) return;
  const bool ump = cfg && lines::IsQ26Line(AsicOf(p)) && img.StartsWith(cfg->offset, "UCFG");
  if (ump) {
    v.ump = CodeVersionText(p, img, *cpub);
    return;
  }
  if (!cfg) return;
  std::string text = CodeVersionText(p, img, *init);
  (IsIpmiText(text) ? v.ipmi : v.asf) = std::move(text);
}

// The ASF configuration table of entry 4: version 4, 5 or 6, within the
// entry, and its CRC right.
void ReadAsfTable(const Image& img, FirmwareVersions& v) {
  const auto e = FindEntry(img, 0x04);
  if (!e || img.StartsWith(e->offset, "UCFG")) return;
  const auto version = img.Byte(e->offset);
  if (!version) return;
  std::uint64_t size = 0;
  if (*version == 4) size = 436;
  else if (*version == 5) size = 468;
  else if (*version == 6) size = img.Be16(std::uint64_t{e->offset} + 2).value_or(0);
  if (size < 8 || size > e->bytes || !img.Has(e->offset, size)) return;
  const auto stored = img.Le32(e->offset + size - 4);
  if (!stored || *stored != common::Crc32(img.Span(e->offset, size - 4))) return;
  v.asfTableValid = true;
  const common::Bytes table = img.Span(e->offset, size);
  v.asfTable.assign(table.begin(), table.end());
}

// --- Self-boot images ------------------------------------------------------

// The version text is `prefix` then major.minor with two minor digits.
void SetBootCode(FirmwareVersions& v, const char* prefix, unsigned major, unsigned minor) {
  v.hasBootCode = true;
  v.bootCodeMajor = static_cast<std::uint8_t>(major);
  v.bootCodeMinor = static_cast<std::uint8_t>(minor);
  char text[16];
  std::snprintf(text, sizeof text, "%s%u.%02u", prefix, major, minor);
  v.bootCodeText = text;
}

void ReadHwSelfBoot(const Image& img, FirmwareVersions& v) {
  const auto magic = img.Be16(2);
  const auto word1 = img.Be32(4);
  if (!magic || *magic != kHwSbMagic || !word1) return;
  SetBootCode(v, "hwsb v", *word1 >> 27, (*word1 >> 22) & 0x1F);
}

// The version of a format-1 image is in the revision word behind the
// header: minor bits 0-7, major bits 8-10. A format-0 image carries none.
void ReadSwSelfBoot(const Image& img, FirmwareVersions& v) {
  const auto w0 = img.Be32(0);
  if (!w0 || ((*w0 >> 21) & 7) != 1) return;
  const unsigned words = SwSbHeaderWords((*w0 >> 16) & 0x1F);
  const auto revision = words == 0 ? std::nullopt : img.Be32(4 * words);
  if (!revision) return;
  SetBootCode(v, "sb ", (*revision >> 8) & 7, *revision & 0xFF);
}

// The self-boot II version as the running boot code reports it: the major
// revision of the stepping (A0 1, later steps 2, Zenta A2 3) and the code
// patch version: on Zenta the version nibble of the first descriptor of
// the patch chain that is not given up (0xF), on Tirza the highest used
// slot of Patch_Ver_II. (Simpler than odflash's own search, which also
// weighs the RIRS word, the check bits and the Ver_I slots.)
void ReadSelfBootII(const ChipProfile& p, const Image& otp, FirmwareVersions& v) {
  const bool zenta = AsicOf(p) == common::values::asic::kZenta;
  const auto first = otp.Le32(zenta ? kZentaOtpImageAt : kTirzaOtpImageAt);
  if (!first || (*first >> 28 != 0xA && (zenta || ((*first >> 24) & 0xF) != 0xA))) return;
  const std::uint32_t step = p.chipRevId & 0xFFF;
  const unsigned major = step == 0 ? 1 : zenta && step == 0x002 ? 3 : 2;
  unsigned minor = 0;
  if (zenta) {
    std::uint32_t at = step == 0 ? kZentaA0PatchAreaAt : kZentaPatchAreaAt;
    for (auto w = otp.Le32(at); at < kZentaOtpEnd && w && *w != 0 && *w != 0xFFFFFFFFu; w = otp.Le32(at)) {
      const unsigned nibble = (*w >> 12) & 0xF;
      if (nibble != 0xF) {
        minor = nibble;
        break;
      }
      at += 4 * (((*w >> 8) & 0xF) + 1);
    }
  } else {
    const std::uint32_t slots = otp.Le32(kTirzaPatchVersionAt).value_or(0);
    for (int slot = 7; slot >= 0; --slot) {
      const unsigned nibble = (slots >> (4 * slot)) & 0xF;
      if (nibble != 0 && nibble != 0xF) {
        minor = nibble;
        break;
      }
    }
  }
  SetBootCode(v, "sb2 ", major, minor);
}

}  // namespace

FirmwareVersions ReadFirmwareVersions(const ChipProfile& profile, std::span<const std::uint8_t> nvram,
                                      std::span<const std::uint8_t> otp) {
  FirmwareVersions v;
  const Image img(nvram);
  if (profile.nvramKind == NvramKind::kNone) {
    if (lines::OtpBytes(AsicOf(profile)) != 0) ReadSelfBootII(profile, Image(otp), v);
    return v;
  }
  if (lines::IsKiro(AsicOf(profile))) {
    ReadHwSelfBoot(img, v);
    return v;
  }
  if (lines::IsSwSelfBootLine(AsicOf(profile)) && img.Byte(0) == kSwSbMagic) {
    ReadSwSelfBoot(img, v);
    return v;
  }
  if (img.Be32(0) != kBootstrapMagic) return v;
  ReadBootCode(profile, img, v);
  ReadBootAgent(img, v);
  ReadIscsi(img, v);
  ReadManagement(profile, img, v);
  ReadAsfTable(img, v);
  return v;
}

}  // namespace profiles
