// Factory NVRAM images of the simulated server's adapters.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/vpd.h"
#include "common/values.h"
#include "platform/profiles/chip_lines.h"
#include "platform/profiles/factory_layout.h"
#include "platform/profiles/mgmt_content.h"
#include "platform/profiles/profiles.h"
#include "platform/profiles/selfboot_content.h"

namespace profiles {
namespace {

namespace values = common::values;
using namespace layout;
using Mac = std::array<std::uint8_t, 6>;

// Stores the characters without a terminator, so a field read as a C string needs zero bytes
// behind the text; PutBootCode and PutManufacturing clear theirs first.
void StoreText(common::MutBytes b, std::size_t off, std::string_view text) {
  common::CheckRange(b.size(), off, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) b[off + i] = static_cast<std::uint8_t>(text[i]);
}

// The CRC-32 of `region` but its last word, stored in that word least
// significant byte first.
void SealWithCrc(common::MutBytes region) {
  // The region must hold at least 4 bytes, or the subtraction wraps. For the 20-byte bootstrap
  // record the CRC covers bytes 0-15 and lands at 0x10.
  const std::size_t body = region.size() - 4;
  common::StoreLe32(region, body, common::Crc32(region.first(body)));
}

std::string MacText(const Mac& mac) {
  // Twelve hex digits and the NUL.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Step name of the chip revision word: "A0", "B1", ...
std::string StepName(std::uint32_t chipRevId) {
  std::string s(2, ' ');
  // Bits 8-11 give the letter and the low byte the digit: 0x101 in the low 12 bits reads "B1". The
  // modulo keeps the digit to one character.
  s[0] = static_cast<char>('A' + ((chipRevId >> 8) & 0xF));
  s[1] = static_cast<char>('0' + (chipRevId & 0xFF) % 10);
  return s;
}

// --- VPD -------------------------------------------------------------------

template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  // Text longer than the field is cut to leave room for the NUL.
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy(text.begin(), text.begin() + n, field);
  field[n] = '\0';
}

// The 256-byte PCI VPD area of a factory adapter: the default texts, the
// serial number from the MAC address.
std::array<std::uint8_t, common::kVpdAreaBytes> FactoryVpdArea(const Mac& mac) {
  common::VPD_INFO record{};
  CopyText(record.name, common::kVpdDefaultName);
  CopyText(record.pn, values::kVpdDefaultPartNumber);
  CopyText(record.ec, values::kVpdDefaultEngChange);
  CopyText(record.sn, MacText(mac));
  CopyText(record.mn, values::kVpdDefaultManufacturerId);
  CopyText(record.ya, common::kVpdDefaultYa);
  std::array<std::uint8_t, common::kVpdAreaBytes> area{};
  // The inputs are fixed texts and a 12-digit serial number, so a failure here is a programming
  // error, not bad user input.
  if (common::set_vpd_info(record, area) != 0) throw std::logic_error("factory VPD does not fit");
  return area;
}

// --- Legacy image ----------------------------------------------------------

std::string BootVersionString(const FactoryOptions& o) {
  char text[kBootVersionBytes];
  std::snprintf(text, sizeof text, "v%u.%02u", unsigned{o.bootCodeMajor}, unsigned{o.bootCodeMinor});
  return text;
}

// Boot code: a jump-and-link over the version string, a zero word, the SRAM
// address of the version string, then code words; the CRC in its last word.
void PutBootCode(common::MutBytes code, const FactoryOptions& o) {
  // MIPS jal: opcode 3 in the top six bits, the target's word address in the low 26. 0x08003820 >>
  // 2 is 0x02000E08, which gives 0x0E000E08 and jumps past the version string to offset 0x20.
  common::StoreBe32(code, 0, 0x0C000000u | (((kBootSramAddress + 0x20) >> 2) & 0x03FFFFFFu));
  common::StoreBe32(code, 4, 0);
  // An SRAM address, 0x08003810; a reader subtracts the load address 0x08003800 to find the string
  // at offset 0x10 of the code.
  common::StoreBe32(code, 8, kBootSramAddress + kBootVersionOffset);
  common::StoreBe32(code, 12, 0);
  // BuildLegacy hands over bytes of 0xFF, so the clearing supplies the string's terminator.
  std::fill(code.begin() + kBootVersionOffset, code.begin() + kBootVersionOffset + kBootVersionBytes, 0);
  StoreText(code, kBootVersionOffset, BootVersionString(o));
  // Code words from a fixed generator. None may read as the bootstrap magic:
  // the EEPROM size probe takes that word for a wrap-around.
  std::uint32_t x = 0x2545F491;
  // Stops one word early: the last code word goes to 0x1FF8 and 0x1FFC is left for the CRC.
  for (std::size_t off = 0x20; off + 4 < code.size(); off += 4) {
    x = x * 1664525u + 1013904223u;
    // Just the stored word is altered; the generator runs on from the unchanged x.
    common::StoreBe32(code, off, x == kBootstrapMagic ? x ^ 1 : x);
  }
  SealWithCrc(code);
}

// PXE option ROM with the version in its vendor data, followed by its CRC.
std::vector<std::uint8_t> BootAgentImage(const ChipProfile& p, const std::array<std::uint8_t, 3>& v) {
  // The four extra bytes hold the CRC and lie outside the ROM length given in byte 2.
  std::vector<std::uint8_t> rom(kBootAgentRomBytes + 4, 0);
  common::MutBytes b(rom);
  b[0] = 0x55;
  b[1] = 0xAA;
  b[2] = kBootAgentRomBytes / 512;
  common::StoreLe16(b, 0x08, 0x40);  // vendor data
  common::StoreLe16(b, 0x18, 0x20);  // PCI data structure
  StoreText(b, 0x20, "PCIR");
  common::StoreLe16(b, 0x24, static_cast<std::uint16_t>(p.vendorId));
  common::StoreLe16(b, 0x26, static_cast<std::uint16_t>(p.deviceId));
  common::StoreLe16(b, 0x2A, 0x18);
  b[0x2F] = 0x02;  // class code: network controller
  common::StoreLe16(b, 0x30, kBootAgentRomBytes / 512);
  // Version 14.2.7 is stored here as 0x0E02 and in full in the vendor data below, as 0x000E0207.
  common::StoreLe16(b, 0x32, static_cast<std::uint16_t>(v[0] << 8 | v[1]));
  b[0x34] = 0;     // code type x86
  b[0x35] = 0x80;  // last image
  const std::uint16_t busFlags = p.busType == values::bus::kPciExpress ? 0x1800 : 0x0800;
  common::StoreLe16(b, 0x40, busFlags);
  common::StoreLe32(b, 0x40 + 0x1C, std::uint32_t{v[0]} << 16 | std::uint32_t{v[1]} << 8 | v[2]);
  // Byte 7 is still 0 while the sum is taken; storing the negated sum there makes the 2048 bytes
  // add up to 0 modulo 256. Every other ROM byte must be final by now, and the CRC comes
  // afterwards because it covers byte 7 too.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kBootAgentRomBytes; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
  b[7] = static_cast<std::uint8_t>(-sum);
  SealWithCrc(b);
  return rom;
}

// Entries are 12 bytes and index must stay below kDirectoryEntries: entry 8 would start at 0x74,
// in the manufacturing region. The second word packs the type into its top byte and the length in
// words below it, so 2052 bytes of type 0 become 513.
void PutDirectoryEntry(common::MutBytes img, unsigned index, std::uint32_t sram, std::uint8_t type,
                       std::uint32_t bytes, std::uint32_t offset) {
  const std::size_t at = kDirectoryOffset + 12 * index;
  common::StoreBe32(img, at, sram);
  common::StoreBe32(img, at + 4, std::uint32_t{type} << 24 | bytes / 4);
  common::StoreBe32(img, at + 8, offset);
}

std::uint8_t DirectoryChecksum(common::Bytes img) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kDirectoryEntries * 12; ++i) sum = static_cast<std::uint8_t>(sum + img[kDirectoryOffset + i]);
  // Negated, so that the 96 directory bytes and the checksum add up to 0; an empty directory gives
  // 0.
  return static_cast<std::uint8_t>(-sum);
}

void PutBootstrap(common::MutBytes img, const ChipProfile& p) {
  common::StoreBe32(img, 0x00, kBootstrapMagic);
  common::StoreBe32(img, 0x04, kBootSramAddress);
  common::StoreBe32(img, 0x08, kBootCodeBytes / 4);
  // On 264-byte pages logical 0x200 is page 1, byte 248, hence physical 512 + 248 = 760.
  const std::uint32_t start = lines::Has264BytePages(p) ? lines::LogicalToPhysical(kBootCodeOffset) : kBootCodeOffset;
  common::StoreBe32(img, 0x0C, start);
  SealWithCrc(img.subspan(0, 20));
}

void PutManufacturing(common::MutBytes img, const ChipProfile& p, const FactoryOptions& o, bool bootAgent) {
  const bool dual = p.ports == 2;
  // The region runs from 0x74 up to the VPD area at 0x100. Clearing it must come before the fields
  // are set, and it supplies the zeros of those left out.
  std::fill(img.begin() + kManufactOffset, img.begin() + kManufactOffset + kManufactBytes, 0);
  // Summed over the directory as it stands now, so entries have to be written before this function
  // is called.
  img[0x75] = DirectoryChecksum(img);
  const Mac mac1 = PortMac(o.mac, 1);
  for (std::size_t i = 0; i < 6; ++i) img[0x7E + i] = o.mac[i];
  StoreText(img, 0x84, values::kVpdDefaultPartNumber);  // 16-byte field, NUL from the fill
  StoreText(img, 0x94, StepName(p.chipRevId));
  // The same numbers as in the boot code's version string, here in binary: "v3.07" gives 3 and 7.
  img[0x96] = o.bootCodeMajor;
  img[0x97] = o.bootCodeMinor;
  common::StoreBe16(img, 0xA0, static_cast<std::uint16_t>(p.deviceId));
  common::StoreBe16(img, 0xA2, static_cast<std::uint16_t>(p.vendorId));
  common::StoreBe16(img, 0xA4, static_cast<std::uint16_t>(p.subDeviceId));
  common::StoreBe16(img, 0xA6, static_cast<std::uint16_t>(p.subVendorId));
  img[0xAA] = dual ? 0xCA : 0x00;  // SMBus address of the secondary port
  img[0xAB] = 0xC8;                // and of the primary port
  const std::uint8_t power[4] = {0x0A, 0x00, 0x00, 0x28};  // D3, D2, D1, D0
  for (std::size_t i = 0; i < 4; ++i) img[0xBC + i] = img[0xC0 + i] = power[i];
  const std::uint32_t features = bootAgent ? 0x02 : 0x00;  // boot agent enabled
  common::StoreBe32(img, 0xC4, features);
  // On a single-port part these fields keep the zeros from the fill. ReadMacAddress looks for the
  // second port's address at 0xCE.
  if (dual) {
    for (std::size_t i = 0; i < 6; ++i) img[0xCE + i] = mac1[i];
    common::StoreBe32(img, 0xD4, features);
  }
  common::StoreLe16(img, 0xF0, 0);                                      // no TPM area
  common::StoreLe16(img, 0xF2, static_cast<std::uint16_t>(p.nvramSize / 1024));
  // Must be the last step: the CRC at 0xFC covers 0x74 to 0xFB, and a later change there would
  // invalidate it.
  SealWithCrc(img.subspan(kManufactOffset, kManufactBytes));
}

std::vector<std::uint8_t> BuildLegacy(const ChipProfile& p, const FactoryOptions& o) {
  // Unwritten flash reads as 0xFF, so whatever lies behind the last block looks erased; just the
  // header is zeroed.
  std::vector<std::uint8_t> nvram(p.nvramSize, 0xFF);
  common::MutBytes img(nvram);
  std::fill(img.begin(), img.begin() + kHeaderBytes, 0);
  PutBootstrap(img, p);
  PutBootCode(img.subspan(kBootCodeOffset, kBootCodeBytes), o);
  // 0x2200, directly behind the boot code.
  std::uint32_t next = kBootCodeOffset + kBootCodeBytes;
  if (o.bootAgent) {
    const std::vector<std::uint8_t> rom = BootAgentImage(p, *o.bootAgent);
    common::CheckRange(img.size(), next, rom.size());
    std::copy(rom.begin(), rom.end(), img.begin() + next);
    PutDirectoryEntry(img, 0, kBootAgentSramAddress, 0x00, static_cast<std::uint32_t>(rom.size()), next);
  }
  // Follows the directory entry because it stores the directory's checksum.
  PutManufacturing(img, p, o, o.bootAgent.has_value());
  const auto vpd = FactoryVpdArea(o.mac);
  // The VPD fills 0x100 to 0x1FF, outside the manufacturing CRC, so copying it last disturbs
  // nothing.
  std::copy(vpd.begin(), vpd.end(), img.begin() + kVpdOffset);
  return nvram;
}

// --- Self-boot images ------------------------------------------------------

std::vector<std::uint8_t> BuildHwSelfBoot(const ChipProfile& p, const FactoryOptions& o) {
  HwSelfbootContent c;
  c.mac = o.mac;
  c.major = o.bootCodeMajor;
  c.minor = o.bootCodeMinor;
  c.chipRevId = p.chipRevId;
  c.deviceId = static_cast<std::uint16_t>(p.deviceId);
  // The content's default is Wake-on-LAN on, so it is turned off explicitly.
  c.wol = false;
  // The VPD block is the identifier and read-only part of a VPD area.
  const auto vpd = FactoryVpdArea(o.mac);
  c.vpd.emplace();
  // The first 128 of the 256 bytes. The RV checksum byte lies among them, at offset 98, and covers
  // nothing behind itself, so it still holds for the shortened block.
  std::copy(vpd.begin(), vpd.begin() + kHwSbVpdBytes, c.vpd->begin());
  return BuildHwSelfbootEeprom(c, p.nvramSize);
}

// Revision 6 carries the second function's address on a dual-port part.
std::vector<std::uint8_t> BuildSwSelfBoot(const ChipProfile& p, const FactoryOptions& o) {
  SwSelfbootContent c;
  c.mac = o.mac;
  // Revision 5 has an 8-word header without room for a second address; revision 6 has 19 words.
  c.revision = p.ports == 2 ? 6 : 5;
  if (p.ports == 2) c.secondMac = PortMac(o.mac, 1);
  c.deviceId = static_cast<std::uint16_t>(p.deviceId);
  c.subVendorId = static_cast<std::uint16_t>(p.subVendorId);
  c.subDeviceId = static_cast<std::uint16_t>(p.subDeviceId);
  c.major = o.bootCodeMajor;
  c.minor = o.bootCodeMinor;
  c.chipRevId = p.chipRevId;
  return BuildSwSelfbootNvram(c, p.nvramSize);
}

// Just the low 16 bits of hi16 count. 0x0010 and 0x18ABCDEF give 00:10:18:AB:CD:EF.
Mac MacOfWords(std::uint32_t hi16, std::uint32_t lo32) {
  return {static_cast<std::uint8_t>(hi16 >> 8), static_cast<std::uint8_t>(hi16), static_cast<std::uint8_t>(lo32 >> 24),
          static_cast<std::uint8_t>(lo32 >> 16), static_cast<std::uint8_t>(lo32 >> 8), static_cast<std::uint8_t>(lo32)};
}

// The address of a port in a software self-boot image: the header's, and on
// revision 6 the second function's in words 8 and 14.
std::optional<Mac> SwSelfBootMac(std::span<const std::uint8_t> nvram, unsigned port) {
  if (nvram.size() < 8) return std::nullopt;
  const std::uint32_t w0 = common::LoadBe32(nvram, 0);
  if (port == 0) return MacOfWords(w0 & 0xFFFF, common::LoadBe32(nvram, 4));
  // The revision sits in bits 16-20 of word 0. Word 14 ends at byte 60, hence the size check.
  if (((w0 >> 16) & 0x1F) != 6 || nvram.size() < 60) return std::nullopt;
  return MacOfWords(common::LoadBe32(nvram, 32) >> 16, common::LoadBe32(nvram, 56));
}

}  // namespace

// Treats the address as a 48-bit number, first byte highest, and adds the port, so carries cross
// bytes: 00:10:18:00:FF:FF becomes 00:10:18:01:00:00 for port 1. The mask wraps FF:FF:FF:FF:FF:FF
// to all zeros.
Mac PortMac(const Mac& mac, unsigned port) {
  std::uint64_t v = 0;
  for (std::uint8_t b : mac) v = v << 8 | b;
  v = (v + port) & 0xFFFFFFFFFFFFull;
  Mac out{};
  for (int i = 5; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  return out;
}

std::vector<std::uint8_t> BuildFactoryNvram(const ChipProfile& profile, const FactoryOptions& options) {
  switch (profile.factory) {
    case FactoryImage::kLegacy: return BuildLegacy(profile, options);
    case FactoryImage::kHwSelfBoot: return BuildHwSelfBoot(profile, options);
    case FactoryImage::kSwSelfBoot: return BuildSwSelfBoot(profile, options);
    // These parts keep their image in OTP, built by BuildFactoryOtp; their NVRAM is empty.
    case FactoryImage::kOtpSelfBootII: return {};
    case FactoryImage::kLegacyAsf:
    case FactoryImage::kLegacyIpmi:
    case FactoryImage::kLegacyUmp:
    case FactoryImage::kLegacyApe: {
      std::vector<std::uint8_t> nvram = BuildLegacy(profile, options);
      // Works on the finished legacy image, so it has to come after BuildLegacy.
      AddFactoryManagementFirmware(profile, nvram);
      return nvram;
    }
  }
  throw std::logic_error("factory image kind");
}

std::vector<std::uint8_t> BuildFactoryOtp(const ChipProfile& profile, const FactoryOptions& options) {
  // Blank OTP bits are 0, unlike erased flash. A part without OTP gets an empty vector.
  if (profile.factory != FactoryImage::kOtpSelfBootII) return std::vector<std::uint8_t>(profile.otpSize, 0);
  const std::uint32_t a = AsicOf(profile);
  // Of the options just the minor version enters an OTP image, as the patch version. A chip
  // revision whose low 12 bits are 0 is the A0 stepping, which has its patch area at another
  // place.
  if (a == values::asic::kZenta)
    return BuildZentaOtp({.a0 = (profile.chipRevId & 0xFFF) == 0, .cpv = options.bootCodeMinor}, profile.otpSize);
  if (a == values::asic::kTirza) return BuildTirzaOtp({.minor = options.bootCodeMinor}, profile.otpSize);
  throw std::logic_error("a self-boot II image in OTP needs a Zenta or Tirza part");
}

std::optional<Mac> ReadMacAddress(const ChipProfile& profile, std::span<const std::uint8_t> nvram, unsigned port) {
  if (port >= profile.ports) return std::nullopt;
  if (lines::IsKiro(AsicOf(profile))) {
    // The magic is the low half of word 0; the top bits of that word hold parity and must not take
    // part in the comparison.
    if (nvram.size() < kHwSbBytes || common::LoadBe16(nvram, 2) != kHwSbMagic) return std::nullopt;
    // The upper half of word 4 holds parity bits as well, so it is masked off before the address
    // is assembled.
    return MacOfWords(common::LoadBe32(nvram, 16) & 0xFFFF, common::LoadBe32(nvram, 20));
  }
  // The first byte decides, not the chip line alone: such a part may also carry a legacy image,
  // which falls through to the check below.
  if (lines::IsSwSelfBootLine(AsicOf(profile)) && nvram.size() >= 4 && nvram[0] == kSwSbMagic)
    return SwSelfBootMac(nvram, port);
  if (nvram.size() < kHeaderBytes || common::LoadBe32(nvram, 0) != kBootstrapMagic) return std::nullopt;
  Mac mac{};
  // The offsets PutManufacturing writes; the size check above covers both.
  const std::size_t at = port == 0 ? 0x7E : 0xCE;
  std::copy(nvram.begin() + at, nvram.begin() + at + 6, mac.begin());
  return mac;
}

}  // namespace profiles
