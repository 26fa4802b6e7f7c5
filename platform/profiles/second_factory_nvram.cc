// Factory NVRAM images of second-family adapters, gigabit and 10-gigabit.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/bytes.h"
#include "common/values.h"
#include "common/vpd.h"
#include "platform/profiles/chip_lines.h"
#include "platform/profiles/second_family.h"
#include "platform/profiles/second_layout.h"

namespace profiles::second {
namespace {

namespace values = common::values;
using Mac = std::array<std::uint8_t, 6>;

constexpr std::string_view kVpdName = "Corvane Ondrix II Ethernet Controller";
constexpr std::uint32_t kVpdBytes = 256;

template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy(text.begin(), text.begin() + n, field);
  field[n] = '\0';
}

std::string MacText(const Mac& mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

void PutField(std::vector<std::uint8_t>& s, std::size_t& at, const char* key, const char* text) {
  const std::size_t n = std::char_traits<char>::length(text);
  s.at(at) = static_cast<std::uint8_t>(key[0]);
  s.at(at + 1) = static_cast<std::uint8_t>(key[1]);
  s.at(at + 2) = static_cast<std::uint8_t>(n);
  std::copy(text, text + n, s.begin() + static_cast<std::ptrdiff_t>(at + 3));
  at += 3 + n;
}

// The 256-byte VPD stream of the second family: identifier string, a
// read-only section that ends at byte 126 (PN, EC, SN, MN, V0 when set, RV
// with the checksum), the end tag at 127, zeros after.
std::vector<std::uint8_t> VpdStream(const common::VPD_INFO& r) {
  std::vector<std::uint8_t> s(kVpdBytes, 0);
  const std::size_t l = std::char_traits<char>::length(r.name) + 1;
  s[0] = common::kVpdTagId;
  common::StoreLe16(s, 1, static_cast<std::uint16_t>(l));
  std::copy(r.name, r.name + l, s.begin() + 3);
  s[3 + l] = common::kVpdTagRo;
  common::StoreLe16(s, 4 + l, static_cast<std::uint16_t>(121 - l));
  std::size_t at = 6 + l;
  PutField(s, at, "PN", r.pn);
  PutField(s, at, "EC", r.ec);
  PutField(s, at, "SN", r.sn);
  PutField(s, at, "MN", r.mn);
  if (r.v0[0] != '\0') PutField(s, at, "V0", r.v0);
  if (at + 4 > 127) throw std::logic_error("factory VPD does not fit");
  s[at] = 'R';
  s[at + 1] = 'V';
  s[at + 2] = static_cast<std::uint8_t>(127 - at - 3);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < at + 3; ++i) sum = static_cast<std::uint8_t>(sum + s[i]);
  s[at + 3] = static_cast<std::uint8_t>(-sum);
  s[127] = common::kVpdTagEnd;
  return s;
}

std::vector<std::uint8_t> FactoryVpd(const Mac& mac) {
  common::VPD_INFO r{};
  CopyText(r.name, kVpdName);
  CopyText(r.pn, values::kVpdDefaultPartNumber);
  CopyText(r.ec, values::kVpdDefaultEngChange);
  CopyText(r.sn, MacText(mac));
  CopyText(r.mn, values::kVpdDefaultManufacturerId);
  return VpdStream(r);
}

// A MAC address as the pair of words the layouts keep: bytes 0-1 in bits
// 15-0 of the upper word, bytes 2-5 in the lower word.
void PutMac(WordImage& img, std::size_t at, const Mac& m) {
  img.SetWord(at, std::uint32_t{m[0]} << 8 | m[1]);
  img.SetWord(at + 4, std::uint32_t{m[2]} << 24 | std::uint32_t{m[3]} << 16 | std::uint32_t{m[4]} << 8 | m[5]);
}

std::uint32_t IdWord(const ChipProfile& p) { return p.vendorId << 16 | (p.deviceId & 0xFFFF); }
std::uint32_t SubIdWord(const ChipProfile& p) { return p.subDeviceId << 16 | (p.subVendorId & 0xFFFF); }

// Boot code 1: a branch over the header, the name text and the version
// word, then code words from a fixed generator; the CRC in its last word.
void PutBootCode(WordImage& img, std::size_t at, const FactoryOptions& o) {
  img.SetWord(at, 0x10000000u | 0x0FFFu);
  img.Fill(at + 4, 12, 0);
  img.SetBeText(at + kBootNameOffset, kBootNameBytes, BootCodeName(o));
  img.SetWord(at + kBootVersionOffset, std::uint32_t{o.bootCodeMajor} << 24 | std::uint32_t{o.bootCodeMinor} << 16 |
                                           std::uint32_t{o.bootCodeBuild} << 8);
  std::uint32_t x = 0x6C8E9CF5;
  for (std::size_t off = 32; off + 4 < kBootCodeBytes; off += 4) {
    x = x * 1664525u + 1013904223u;
    img.SetWord(at + off, x == kBootstrapMagic ? x ^ 1 : x);
  }
  img.Seal(at, kBootCodeBytes);
}

// A legacy PXE option ROM whose PCI data structure carries the version as
// its code revision (major, minor in 4 bits each, build in 8); its CRC word
// follows it.
std::uint32_t PutBootAgent(WordImage& img, std::size_t at, const ChipProfile& p, const std::array<std::uint8_t, 3>& v) {
  if (v[0] > 15 || v[1] > 15) throw std::invalid_argument("a boot agent version takes majors and minors up to 15");
  std::vector<std::uint8_t> rom(kBootAgentRomBytes, 0);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = kBootAgentRomBytes / 512;
  common::StoreLe16(rom, 0x18, 0x20);
  const std::size_t pcir = 0x20;
  std::copy_n("PCIR", 4, rom.begin() + pcir);
  common::StoreLe16(rom, pcir + 4, static_cast<std::uint16_t>(p.vendorId));
  common::StoreLe16(rom, pcir + 6, static_cast<std::uint16_t>(p.deviceId));
  common::StoreLe16(rom, pcir + 0x0A, 0x18);
  rom[pcir + 0x0F] = 0x02;  // class code: network controller
  common::StoreLe16(rom, pcir + 0x10, kBootAgentRomBytes / 512);
  common::StoreLe16(rom, pcir + 0x12, static_cast<std::uint16_t>(v[0] << 12 | v[1] << 8 | v[2]));
  rom[pcir + 0x14] = 0;     // code type x86, structure revision 0: a legacy ROM
  rom[pcir + 0x15] = 0x80;  // last image
  std::uint8_t sum = 0;
  for (std::uint8_t b : rom) sum = static_cast<std::uint8_t>(sum + b);
  rom[7] = static_cast<std::uint8_t>(-sum);
  img.SetStream(at, rom);
  img.Seal(at, kBootAgentRomBytes + 4);
  return kBootAgentRomBytes + 4;
}

std::uint32_t RomSizeCode(std::uint32_t bytes, unsigned shift) {
  std::uint32_t k = 0;
  while ((1u << (k + shift)) < bytes) ++k;
  return k;
}

void PutBootstrap(WordImage& img, std::uint32_t start) {
  img.SetWord(0, kBootstrapMagic);
  img.SetWord(4, kBootSramAddress);
  img.SetWord(8, kBootCodeBytes / 4);
  img.SetWord(12, start);
  img.Seal(0, kBootstrapBytes);
}

// Boot code at `area`, the boot agent behind it in directory entry 0, the
// bootstrap and the sealed directory.
void PutImages(WordImage& img, const ChipProfile& p, const FactoryOptions& o, std::uint32_t area,
               std::uint32_t bootstrapStart) {
  if (img.size() < area + kBootCodeBytes + kBootAgentRomBytes + 4)
    throw std::invalid_argument(std::string(p.name) + ": NVRAM too small for its factory image");
  PutBootCode(img, area, o);
  PutBootstrap(img, bootstrapStart);
  if (o.bootAgent) {
    const std::uint32_t at = area + kBootCodeBytes;
    const std::uint32_t len = PutBootAgent(img, at, p, *o.bootAgent);
    img.SetWord(kDirectoryOffset, 0);
    img.SetWord(kDirectoryOffset + 4, kTypeNbx | kExecHost | (len & kLengthMask));
    img.SetWord(kDirectoryOffset + 8, at);
  }
  img.Seal(kDirectoryOffset, kDirectoryBytes);
}

}  // namespace

bool IsG2(const ChipProfile& p) {
  const auto& g2 = values::second::kG2Devices;
  return p.family == 5 && std::find(g2.begin(), g2.end(), p.deviceId) != g2.end();
}

TenGigPlace PlaceOf(const ChipProfile& p, unsigned function) {
  if (IsG2(p)) return {function & 1, 0};
  return {0, function & 1};
}

std::string BootCodeName(const FactoryOptions& o) {
  char text[16];
  std::snprintf(text, sizeof text, "BC1 %u.%u.%u", unsigned{o.bootCodeMajor}, unsigned{o.bootCodeMinor},
                unsigned{o.bootCodeBuild});
  return text;
}

std::vector<std::uint8_t> BuildGigabitNvram(const ChipProfile& p, const FactoryOptions& o) {
  using namespace gig;
  WordImage img(p.nvramSize);
  img.Fill(0, kImageArea, 0);
  const bool buffered = lines::Has264BytePages(p);
  PutImages(img, p, o, kImageArea, buffered ? lines::LogicalToPhysical(kImageArea) : kImageArea);

  img.SetWord(kHwInfo, kConfigStored);
  if (p.ports == 1) {
    img.SetWord(kSinglePortIds, IdWord(p));
    img.SetWord(kSinglePortSubIds, SubIdWord(p));
  }
  img.SetWord(kPowerDissipated, 0x0A000064);  // D3 10, D0 100
  img.SetWord(kPowerConsumed, 0x0A000064);
  img.SetWord(kNvramSizeWord, p.nvramSize & 0xFFF000);
  img.SetWord(kFeatInfo, kConfigStored);
  for (unsigned port = 0; port < p.ports; ++port) {
    const Mac mac = PortMac(o.mac, port);
    PutMac(img, HwPort(port), mac);
    PutMac(img, HwPort(port) + 0x30, mac);  // backup primary address
    if (p.ports == 2) {
      img.SetWord(HwPort(port) + 0x20, IdWord(p));
      img.SetWord(HwPort(port) + 0x24, SubIdWord(p));
    }
    img.SetWord(FeatPort(port), o.bootAgent ? kNbxEnable : 0);
    // Expansion ROM size k: the smallest with 2^(k+9) bytes holding the
    // boot agent, as programming it sets the size.
    img.SetWord(FeatPort(port) + 8, o.bootAgent ? RomSizeCode(kBootAgentRomBytes, 9) << 8 : 0);
    img.SetWord(SmbusWord(port), port == 0 ? 0xC8 : 0xCA);
  }
  img.Seal(kHwInfo, kHwInfoBytes);
  img.Seal(kFeatInfo, kFeatInfoBytes);
  img.SetStream(kVpd, FactoryVpd(o.mac));
  img.Seal(kUkeyInfo, kUkeyInfoBytes);
  img.Seal(kMkeyInfo, kMkeyInfoBytes);
  return img.ToFile();
}

std::vector<std::uint8_t> BuildTenGigNvram(const ChipProfile& p, const FactoryOptions& o) {
  using namespace ten;
  const bool g2 = IsG2(p);
  WordImage img(p.nvramSize);
  img.Fill(0, ImageArea(g2), 0);
  PutImages(img, p, o, ImageArea(g2), ImageArea(g2));

  const std::vector<std::uint8_t> vpd = FactoryVpd(o.mac);
  std::vector<std::uint8_t> partNumber(16, 0);
  std::copy(values::kVpdDefaultPartNumber.begin(), values::kVpdDefaultPartNumber.end(), partNumber.begin());
  for (unsigned path = 0; path < (g2 ? 2u : 1u); ++path) {
    img.SetWord(HwInfo(path), kConfigStored);
    img.SetStream(HwInfo(path) + kPartNumber, partNumber);
  }
  for (unsigned f = 0; f < p.ports; ++f) {
    const TenGigPlace at = PlaceOf(p, f);
    const std::uint32_t block = HwInfo(at.path) + HwPort(at.port);
    img.SetWord(block, IdWord(p));
    img.SetWord(block + 4, SubIdWord(p));  // subsystem ids, which idmatch compares
    PutMac(img, block + 16, PortMac(o.mac, f));
    // Boot-agent ROM size code k: the smallest with 2^(k+10) bytes.
    const std::uint32_t k = o.bootAgent ? RomSizeCode(kBootAgentRomBytes, 10) : 0;
    img.SetWord(FeatInfo(at.path) + FeatPort(at.port) + 8, k << 12);
  }
  for (unsigned path = 0; path < (g2 ? 2u : 1u); ++path) {
    img.Seal(HwInfo(path), kHwInfoBytes);
    img.Seal(FeatInfo(path), kFeatInfoBytes);
  }
  img.SetStream(kVpd, vpd);
  for (const auto& key : kKeyAreas) img.Seal(key[0], key[1]);
  return img.ToFile();
}

}  // namespace profiles::second

namespace profiles {

std::vector<std::uint8_t> FactoryPhyImage(const ChipProfile& p) {
  if (p.family != 5 || p.extPhyType == 0) return {};
  std::vector<std::uint8_t> image(4096, 0);
  const std::string head = "PHYFW rev " + std::string(common::values::second::kSimPhyFirmwareVersion) + "\n";
  std::copy(head.begin(), head.end(), image.begin());
  for (std::size_t i = 64; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  return image;
}

}  // namespace profiles
