// Factory NVRAM images, checked against fixtures written from the NVRAM
// layout and against the checksum rules the adapter's reader applies.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/testing/fixture_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/profiles/selfboot_content.h"

namespace profiles {
namespace {

// The first-family lines, which the table lists first (the second family's
// are tested in second_family_test.cc).
std::span<const ChipProfile> FirstFamilyProfiles() {
  const std::span<const ChipProfile> all = Profiles();
  std::size_t n = 0;
  while (n < all.size() && all[n].family == 2) ++n;
  return all.first(n);
}

using namespace common::fixture;

constexpr std::array<std::uint8_t, 6> kMac = {0x00, 0x10, 0x18, 0xAB, 0xCD, 0xEF};
constexpr std::uint32_t kMagic = 0x669955AA;

std::uint32_t Crc(const Buf& b, std::size_t from, std::size_t to) {
  return common::Crc32(common::Bytes(b).subspan(from, to - from));
}

const ChipProfile& Profile(std::string_view name) {
  const ChipProfile* p = FindProfile(name);
  if (!p) throw std::runtime_error("no profile " + std::string(name));
  return *p;
}

// The first 512 bytes of a factory q26 (dual port, strap 15 buffered flash,
// 128 KB), boot code 3.07, no boot agent: every field from the layout.
Buf Q26Header() {
  Buf e(512, 0);
  Be32(e, 0x00, kMagic);
  Be32(e, 0x04, 0x08003800);  // SRAM load address
  Be32(e, 0x08, 0x2000 / 4);  // boot code words
  Be32(e, 0x0C, 0x200);       // boot code offset
  Le32(e, 0x10, Crc(e, 0, 16));
  // Directory 0x14-0x73 empty; its checksum byte 0x75 is then 0.
  for (int i = 0; i < 6; ++i) e[0x7E + i] = kMac[i];
  Text(e, 0x84, "CVN5700A6");
  Text(e, 0x94, "B1");
  e[0x96] = 3;
  e[0x97] = 7;
  Be16(e, 0xA0, 0xA026);
  Be16(e, 0xA2, 0x1D9F);
  Be16(e, 0xA4, 0x108C);
  Be16(e, 0xA6, 0x1734);
  e[0xAA] = 0xCA;
  e[0xAB] = 0xC8;
  Be32(e, 0xBC, 0x0A000028);
  Be32(e, 0xC0, 0x0A000028);
  const std::uint8_t mac1[6] = {0x00, 0x10, 0x18, 0xAB, 0xCD, 0xF0};
  for (int i = 0; i < 6; ++i) e[0xCE + i] = mac1[i];
  Le16(e, 0xF0, 0);
  Le16(e, 0xF2, 128);
  Le32(e, 0xFC, Crc(e, 0x74, 0xFC));
  // VPD: identifier, read-only part to 0x7F, read-write part to 0xFE, end.
  const std::size_t v = 0x100;
  e[v + 0] = 0x82;
  Le16(e, v + 1, 43);
  Text(e, v + 3, "Corvane Ondrix Gigabit Ethernet Controller");
  e[v + 46] = 0x90;
  Le16(e, v + 47, 0x80 - 43 - 6);
  Text(e, v + 49, "PN\x09" "CVN5700A6");
  Text(e, v + 61, "EC\x09" "100100-01");
  Text(e, v + 73, "SN\x0C" "001018ABCDEF");
  Text(e, v + 88, "MN\x04" "1d9f");
  Text(e, v + 95, "RV\x1E");
  e[v + 98] = static_cast<std::uint8_t>(-Sum8(e, v, v + 98));
  e[v + 0x80] = 0x91;
  Le16(e, v + 0x81, 0x7C);
  Text(e, v + 0x83, "YA\x0B" "XYZ01234567");
  Text(e, v + 0x91, "RW\x6B");
  e[v + 0xFF] = 0x78;
  return e;
}

TEST(FactoryNvram, Q26HeaderByteByByte) {
  const Buf img = BuildFactoryNvram(Profile("q26"), {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 7});
  ASSERT_EQ(img.size(), 128u * 1024);
  const Buf expected = Q26Header();
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(img[i], expected[i]) << "offset 0x" << std::hex << i;
  // The manufacturing region passes the residue check of a CRC stored LSB first.
  EXPECT_EQ(~Crc(img, 0x74, 0x100), 0xDEBB20E3u);
  EXPECT_EQ(Sum8(img, 0x100, 0x100 + 99), 0);
}

// Every profile's image passes the checks an adapter makes on its NVRAM.
TEST(FactoryNvram, EveryProfileIsValid) {
  for (const ChipProfile& p : FirstFamilyProfiles()) {
    SCOPED_TRACE(std::string(p.name));
    const Buf img = BuildFactoryNvram(p, {.mac = kMac, .bootCodeMajor = 2, .bootCodeMinor = 9});
    ASSERT_EQ(img.size(), p.nvramSize);
    // The self-boot contents are checked byte by byte below.
    if (p.factory == FactoryImage::kHwSelfBoot) {
      EXPECT_EQ(GetBe32(img, 0) & 0xFFFF, 0xABCDu);
      continue;
    }
    if (p.factory == FactoryImage::kSwSelfBoot) {
      EXPECT_EQ(img[0], 0xA5);
      continue;
    }
    if (p.factory == FactoryImage::kOtpSelfBootII) continue;  // no NVRAM
    EXPECT_EQ(GetBe32(img, 0), kMagic);
    EXPECT_EQ(GetLe32(img, 0x10), Crc(img, 0, 16));
    EXPECT_EQ(GetLe32(img, 0xFC), Crc(img, 0x74, 0xFC));
    EXPECT_EQ(static_cast<std::uint8_t>(Sum8(img, 0x14, 0x74) + img[0x75]), 0);
    EXPECT_EQ(GetLe16(img, 0xF2), p.nvramSize / 1024);
    EXPECT_EQ(GetLe16(img, 0xF0), 0u);
    EXPECT_EQ(img[0xA0] << 8 | img[0xA1], static_cast<int>(p.deviceId));
    EXPECT_TRUE(std::equal(kMac.begin(), kMac.end(), img.begin() + 0x7E));
    const std::array<std::uint8_t, 6> mac1 = {0x00, 0x10, 0x18, 0xAB, 0xCD, 0xF0};
    if (p.ports == 2) {
      EXPECT_TRUE(std::equal(mac1.begin(), mac1.end(), img.begin() + 0xCE));
    } else {
      EXPECT_EQ(GetBe32(img, 0xCC) | GetBe32(img, 0xD0), 0u);
    }
    // The boot code offset is a physical address on 264-byte-page flash:
    // logical 0x200 is page 1, byte 248.
    const std::uint32_t start = p.pageSize == 264 ? 512 + 248 : 0x200;
    EXPECT_EQ(GetBe32(img, 0x0C), start);
    const std::uint32_t words = GetBe32(img, 0x08);
    const std::size_t end = 0x200 + 4 * words;
    EXPECT_EQ(GetLe32(img, end - 4), Crc(img, 0x200, end - 4));
    // The version string that the code's third word points at.
    EXPECT_EQ(GetBe32(img, 0x200) >> 26, 3u);
    EXPECT_EQ(GetBe32(img, 0x204), 0u);
    EXPECT_EQ(0x200 + GetBe32(img, 0x208) - GetBe32(img, 0x04), 0x210u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[0x210])), "v2.09");
    // Management firmware lies behind the boot code (mgmt_content_test.cc).
    if (p.factory == FactoryImage::kLegacy) {
      EXPECT_TRUE(std::all_of(img.begin() + end, img.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_NE(GetBe32(img, end), kMagic);  // no second boot code block
    // VPD checksum over bytes 0 to the RV checksum byte.
    const std::size_t rv = 0x100 + 95;
    EXPECT_EQ(img[rv] << 8 | img[rv + 1], 'R' << 8 | 'V');
    EXPECT_EQ(Sum8(img, 0x100, rv + 4), 0);
    // The read probe of an EEPROM takes the magic at 2048, 4096, ... for a
    // wrap-around: the image must not hold it there.
    if (p.nvramKind == NvramKind::kEeprom) {
      for (std::size_t n = 2048; n < img.size(); n *= 2) EXPECT_NE(GetBe32(img, n), kMagic) << n;
    }
  }
}

TEST(FactoryNvram, BootAgentIsListedAndEnabled) {
  const ChipProfile& q40 = Profile("q40");
  const Buf img = BuildFactoryNvram(q40, {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 10,
                                          .bootAgent = std::array<std::uint8_t, 3>{14, 2, 7}});
  // Entry 0: SRAM 0x10000, type 0, 2048 + 4 bytes, right behind the boot code.
  EXPECT_EQ(GetBe32(img, 0x14), 0x00010000u);
  EXPECT_EQ(GetBe32(img, 0x18), 513u);
  EXPECT_EQ(GetBe32(img, 0x1C), 0x2200u);
  for (std::size_t off = 0x20; off < 0x74; off += 4) EXPECT_EQ(GetBe32(img, off), 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(Sum8(img, 0x14, 0x74) + img[0x75]), 0);
  EXPECT_NE(img[0x75], 0);
  EXPECT_EQ(GetBe32(img, 0xC4), 0x02u);  // boot agent enabled
  EXPECT_EQ(GetLe32(img, 0xFC), Crc(img, 0x74, 0xFC));
  const std::size_t o = 0x2200;
  EXPECT_EQ(img[o] << 8 | img[o + 1], 0x55AA);
  EXPECT_EQ(img[o + 2], 4);
  EXPECT_EQ(Sum8(img, o, o + 2048), 0);  // option ROM checksum
  EXPECT_EQ(GetLe32(img, o + 2048), Crc(img, o, o + 2048));
  const std::size_t pcir = o + GetLe16(img, o + 0x18);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[pcir]), 4), "PCIR");
  EXPECT_EQ(GetLe16(img, pcir + 4), 0x1D9Fu);
  EXPECT_EQ(GetLe16(img, pcir + 6), 0xA040u);
  EXPECT_EQ(img[pcir + 0x15], 0x80);  // last image
  const std::size_t vendor = o + GetLe16(img, o + 8);
  EXPECT_EQ(GetLe16(img, vendor), 0x1800u);  // bus type valid, PCI Express
  EXPECT_EQ(GetLe32(img, vendor + 0x1C), 0x000E0207u);
  EXPECT_NE(GetLe32(img, o + 4), 0x00000EF1u);
}

// Odd parity of one byte: 1 when it holds an even number of one bits.
std::uint32_t Parity(std::uint32_t byte) { return __builtin_popcount(byte & 0xFF) % 2 == 0 ? 1 : 0; }
std::uint32_t ByteOf(std::uint32_t w, int k) { return w >> (8 * k) & 0xFF; }

TEST(FactoryNvram, KiroHardwareSelfBootImage) {
  const ChipProfile& kiro = Profile("kiro-q56");
  const std::array<std::uint8_t, 6> mac = {0x00, 0x10, 0x18, 0x01, 0x02, 0x03};
  const Buf img = BuildFactoryNvram(kiro, {.mac = mac, .bootCodeMajor = 2, .bootCodeMinor = 5});
  ASSERT_EQ(img.size(), 4096u);
  std::uint32_t w[8];
  for (int i = 0; i < 8; ++i) w[i] = GetBe32(img, 4 * i);
  EXPECT_EQ(w[0] & 0x01FFFFFF, 0xABCDu);
  // VPD present, metal revision 1, base revision 0 (A1), minor 5, major 2.
  EXPECT_EQ(w[1], 1u << 6 | 1u << 13 | 5u << 22 | 2u << 27);
  EXPECT_EQ(w[2] & 0x01FFFFFF, 0u);
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(w[4] & 0xC000FFFF, 0x0010u);
  EXPECT_EQ(w[5], 0x18010203u);
  EXPECT_EQ(w[6], 0xA0560000u);
  EXPECT_EQ(w[7], 0u);
  std::uint32_t g0 = 0, g1 = 0, g2 = 0;
  for (int k = 0; k < 4; ++k) g0 |= Parity(ByteOf(w[1], k)) << k;
  for (int k = 0; k < 3; ++k) g0 |= Parity(ByteOf(w[0], k)) << (4 + k);
  for (int k = 0; k < 4; ++k) g1 |= Parity(ByteOf(w[3], k)) << k;
  for (int k = 0; k < 3; ++k) g1 |= Parity(ByteOf(w[2], k)) << (4 + k);
  for (int k = 0; k < 4; ++k)
    g2 |= Parity(ByteOf(w[7], k)) << k | Parity(ByteOf(w[6], k)) << (4 + k) | Parity(ByteOf(w[5], k)) << (8 + k);
  for (int k = 0; k < 2; ++k) g2 |= Parity(ByteOf(w[4], k)) << (12 + k);
  EXPECT_EQ(w[0] >> 25, g0);
  EXPECT_EQ(w[2] >> 25, g1);
  EXPECT_EQ(w[4] >> 16 & 0x3FFF, g2);
  EXPECT_EQ(w[0] >> 31, 1u);  // word 0 bits 16-23 are 0: group 0 bit 6 is 1
  // The VPD block at byte 32: identifier, read-only part to byte 127, and
  // its checksum over the block.
  EXPECT_EQ(img[32], 0x82);
  EXPECT_EQ(img[32 + 46], 0x90);
  EXPECT_EQ(img[32 + 95] << 8 | img[32 + 96], 'R' << 8 | 'V');
  EXPECT_EQ(Sum8(img, 32, 32 + 99), 0);
  EXPECT_TRUE(std::all_of(img.begin() + 160, img.end(), [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_THROW(BuildFactoryNvram(kiro, {.mac = mac, .bootCodeMajor = 32}), std::invalid_argument);
}

// Software self-boot images from the container layout: header, revision
// word (option flags 0x10: one ICP block; build 0, major, minor), the ICP
// block (header with chip revision, entry count 1, 8 code bytes; one table
// word; the code), each with the checksum byte that zeroes its 8-bit sum.
Buf SwSelfBootFixture(unsigned revision, std::uint32_t deviceId, std::uint32_t subDeviceId,
                      std::uint32_t chipRevBits, const std::array<std::uint8_t, 6>& mac1) {
  const std::size_t header = revision == 6 ? 76 : 32;
  Buf e(header + 20, 0);
  Be32(e, 0, 0xA5000000u | 1u << 21 | revision << 16 | kMac[0] << 8 | kMac[1]);
  Be32(e, 4, std::uint32_t{kMac[2]} << 24 | kMac[3] << 16 | kMac[4] << 8 | kMac[5]);
  Be32(e, 8, subDeviceId << 16 | 0x1734);  // subsystem device, vendor
  Be32(e, 12, deviceId << 16 | 1);         // Wake-on-LAN on
  if (revision == 6) {
    Be32(e, 32, std::uint32_t{mac1[0]} << 24 | mac1[1] << 16 | 1);
    Be32(e, 56, std::uint32_t{mac1[2]} << 24 | mac1[3] << 16 | mac1[4] << 8 | mac1[5]);
  }
  Be32(e, header, 0x00100000u | 3u << 8 | 7);
  e[header] = static_cast<std::uint8_t>(-Sum8(e, 0, header + 4));
  const std::size_t icp = header + 4;
  Be32(e, icp, chipRevBits << 18 | 1u << 13 | 8);
  Be32(e, icp + 4, 0x08090000);
  Be32(e, icp + 8, 0x4E6F7001);
  Be32(e, icp + 12, 0x4E6F7002);
  e[icp] = static_cast<std::uint8_t>(-Sum8(e, icp, icp + 16));
  return e;
}

TEST(FactoryNvram, SoftwareSelfBootImages) {
  const std::array<std::uint8_t, 6> mac1 = {0x00, 0x10, 0x18, 0xAB, 0xCD, 0xF0};
  struct Case {
    std::string_view profile;
    Buf expected;
  } const cases[] = {
      // Vosk B0: metal 0, base 1 gives chip revision bits 0x10.
      {"vosk-q52-sb", SwSelfBootFixture(5, 0xA052, 0x102E, 0x10, kMac)},
      // Lindel A1, dual port: revision 6 carries the second function's address.
      {"lindel-q29-sb", SwSelfBootFixture(6, 0xA029, 0x102F, 0x01, mac1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile));
    const ChipProfile& p = Profile(c.profile);
    const Buf img = BuildFactoryNvram(p, {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 7});
    ASSERT_EQ(img.size(), p.nvramSize);
    for (std::size_t i = 0; i < c.expected.size(); ++i) ASSERT_EQ(img[i], c.expected[i]) << "offset " << i;
    EXPECT_TRUE(std::all_of(img.begin() + c.expected.size(), img.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(ReadMacAddress(p, img, 0), kMac);
    EXPECT_EQ(ReadMacAddress(p, img, 1), p.ports == 2 ? std::optional(mac1) : std::nullopt);
    EXPECT_THROW(BuildFactoryNvram(p, {.mac = kMac, .bootCodeMajor = 8}), std::invalid_argument);
  }
}

// Self-boot II images, OTP words least significant byte first: the
// signature word, then on Zenta (A1: patch area from byte 72) a one-word MIP
// patch with the code patch version in its nibble and an empty descriptor;
// on Tirza Patch_Ver_II slot 1 and one patch at byte 116.
TEST(FactoryNvram, SelfBootIIInOtp) {
  Buf zenta(160, 0);
  Le32(zenta, 20, 0xA0000000);
  Le32(zenta, 72, 0xEF809109);
  Le32(zenta, 76, 0x12345678);
  Le32(zenta, 80, 0xF6400008);
  Buf tirza(256, 0);
  Le32(tirza, 32, 0xA0000000);
  Le32(tirza, 36, 9);
  Le32(tirza, 116, 0xEF800109);
  Le32(tirza, 120, 0x12345678);
  for (auto [name, expected] : {std::pair{"zenta-q64-otp", zenta}, std::pair{"tirza-q66-otp", tirza}}) {
    SCOPED_TRACE(name);
    const ChipProfile& p = Profile(name);
    EXPECT_EQ(BuildFactoryOtp(p, {.mac = kMac, .bootCodeMinor = 9}), expected);
    EXPECT_TRUE(BuildFactoryNvram(p, {.mac = kMac}).empty());
    EXPECT_THROW(BuildFactoryOtp(p, {.mac = kMac, .bootCodeMinor = 15}), std::invalid_argument);
  }
}

TEST(FactoryNvram, HardwareSelfBootFieldsThatDoNotFitAreRefused) {
  struct Case {
    std::string_view name;
    HwSelfbootContent content;
    std::uint32_t eepromSize;
  } const cases[] = {
      {"major", {.major = 32}, 512},
      {"minor", {.minor = 32}, 512},
      {"metal revision", {.chipRevId = 0xC010}, 512},
      {"no room for the VPD block", {.vpd = std::array<std::uint8_t, 128>{}}, 159},
      {"no room for the header", {}, 31},
  };
  for (const Case& c : cases)
    EXPECT_THROW(BuildHwSelfbootEeprom(c.content, c.eepromSize), std::invalid_argument) << c.name;
  const Buf fits = BuildHwSelfbootEeprom({.vpd = std::array<std::uint8_t, 128>{}}, 160);
  EXPECT_EQ(fits[7] & 0x41, 0x41);  // VPD present, Wake-on-LAN on
  EXPECT_EQ(fits[32], 0x00);
}

TEST(FactoryNvram, MacAddressesAndOtp) {
  struct Case {
    std::array<std::uint8_t, 6> mac;
    unsigned port;
    std::array<std::uint8_t, 6> expected;
  } cases[] = {
      {{0, 0x10, 0x18, 1, 2, 3}, 0, {0, 0x10, 0x18, 1, 2, 3}},
      {{0, 0x10, 0x18, 1, 2, 3}, 1, {0, 0x10, 0x18, 1, 2, 4}},
      {{0, 0x10, 0x18, 0, 0xFF, 0xFF}, 1, {0, 0x10, 0x18, 1, 0, 0}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PortMac(c.mac, c.port), c.expected);

  const ChipProfile& lindel = Profile("lindel-q29");
  const Buf dual = BuildFactoryNvram(lindel, {.mac = kMac});
  EXPECT_EQ(ReadMacAddress(lindel, dual, 0), kMac);
  EXPECT_EQ(ReadMacAddress(lindel, dual, 1), PortMac(kMac, 1));
  const ChipProfile& q40 = Profile("q40");
  EXPECT_EQ(ReadMacAddress(q40, BuildFactoryNvram(q40, {.mac = kMac}), 1), std::nullopt);
  EXPECT_EQ(ReadMacAddress(q40, Buf(100, 0x66), 0), std::nullopt);
  const ChipProfile& kiro = Profile("kiro-q56m");
  EXPECT_EQ(ReadMacAddress(kiro, BuildFactoryNvram(kiro, {.mac = kMac}), 0), kMac);

  EXPECT_EQ(BuildFactoryOtp(Profile("zenta-q64")), Buf(160, 0));  // blank: OTP bits start at 0
  EXPECT_EQ(BuildFactoryOtp(Profile("tirza-q66")), Buf(256, 0));
  EXPECT_TRUE(BuildFactoryOtp(Profile("q26")).empty());
}

}  // namespace
}  // namespace profiles
