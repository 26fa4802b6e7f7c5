// The library's view of installed firmware: factory images, images changed
// as a programming tool changes them, hand-built directory fixtures, and
// garbage.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/testing/fixture_bytes.h"
#include "platform/profiles/profiles.h"

namespace profiles {
namespace {

using namespace common::fixture;

constexpr std::array<std::uint8_t, 6> kMac = {0x00, 0x10, 0x18, 0x11, 0x22, 0x33};

const ChipProfile& Profile(std::string_view name) {
  const ChipProfile* p = FindProfile(name);
  EXPECT_NE(p, nullptr) << name;
  return *p;
}

TEST(FirmwareVersions, FactoryImages) {
  const Buf q26 = BuildFactoryNvram(Profile("q26"), {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 7,
                                                      .bootAgent = std::array<std::uint8_t, 3>{1, 2, 3}});
  const FirmwareVersions v = ReadFirmwareVersions(Profile("q26"), q26);
  EXPECT_TRUE(v.hasBootCode);
  EXPECT_EQ(v.bootCodeMajor, 3);
  EXPECT_EQ(v.bootCodeMinor, 7);
  EXPECT_EQ(v.bootCodeText, "v3.07");
  EXPECT_EQ(v.bootAgent, "1.2.3");
  EXPECT_EQ(v.iscsi + v.ipmi + v.ump + v.ncsi + v.asf, "");
  EXPECT_FALSE(v.asfTableValid);
  EXPECT_TRUE(v.asfTable.empty());

  // 264-byte-page flash: the bootstrap record holds the physical offset.
  const ChipProfile& q27 = Profile("q27");
  EXPECT_EQ(ReadFirmwareVersions(q27, BuildFactoryNvram(q27, {.mac = kMac, .bootCodeMajor = 3})).bootCodeText,
            "v3.00");

  const ChipProfile& kiro = Profile("kiro-q56");
  const FirmwareVersions k =
      ReadFirmwareVersions(kiro, BuildFactoryNvram(kiro, {.mac = kMac, .bootCodeMajor = 2, .bootCodeMinor = 5}));
  EXPECT_TRUE(k.hasBootCode);
  EXPECT_EQ(k.bootCodeMajor, 2);
  EXPECT_EQ(k.bootCodeMinor, 5);
  EXPECT_EQ(k.bootCodeText, "hwsb v2.05");
}

// Self-boot images: the software self-boot revision word, and on a part
// without NVRAM the self-boot II image in its OTP (major by stepping, minor
// the code patch version).
TEST(FirmwareVersions, SelfBootImages) {
  const ChipProfile& vosk = Profile("vosk-q52-sb");
  const FirmwareVersions sb =
      ReadFirmwareVersions(vosk, BuildFactoryNvram(vosk, {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 7}));
  EXPECT_TRUE(sb.hasBootCode);
  EXPECT_EQ(sb.bootCodeMajor, 3);
  EXPECT_EQ(sb.bootCodeMinor, 7);
  EXPECT_EQ(sb.bootCodeText, "sb 3.07");

  // Hand-built images: revision 0 (16-byte header), format 1 and format 0.
  Buf rev0(20, 0);
  Be32(rev0, 0, 0xA5200000);
  Be32(rev0, 16, 0x5B000105);  // minor 5, major 1
  Buf format0 = rev0;
  format0[1] = 0x00;
  Buf rev1 = rev0;
  rev1[1] = 0x21;  // revision 1 has no layout
  Buf rev6Cut = rev0;
  rev6Cut[1] = 0x26;  // the revision word would be at byte 76

  Buf zenta(160, 0);
  Le32(zenta, 20, 0xA0000000);
  Le32(zenta, 72, 0xEF80F109);  // version given up: it moved on
  Le32(zenta, 76, 0x12345678);
  Le32(zenta, 80, 0xF6406008);  // CPV 6
  Buf tirza(256, 0);
  Le32(tirza, 32, 0x0A000000);  // Sign_II
  Le32(tirza, 36, 0x000000F1 | 0x300);
  Buf zentaSignII = zenta;
  Le32(zentaSignII, 20, 0x0A000000);

  struct Case {
    std::string_view name, profile;
    Buf nvram, otp;
    bool bootCode;
    std::string text;
  } const cases[] = {
      {"revision 0", "vosk-q52-sb", rev0, {}, true, "sb 1.05"},
      {"format 0", "lindel-q29-sb", format0, {}, false, ""},
      {"revision 1", "vosk-q52-sb", rev1, {}, false, ""},
      {"revision 6 cut short", "vosk-q52-sb", rev6Cut, {}, false, ""},
      {"magic on a legacy line", "q40", rev0, {}, false, ""},
      {"zenta", "zenta-q64-otp", {}, zenta, true, "sb2 2.06"},
      {"tirza", "tirza-q66-otp", {}, tirza, true, "sb2 2.03"},
      {"zenta without signature", "zenta-q64-otp", {}, zentaSignII, false, ""},
      {"blank otp", "tirza-q66-otp", {}, Buf(256, 0), false, ""},
      {"otp cut short", "zenta-q64-otp", {}, Buf(zenta.begin(), zenta.begin() + 74), true, "sb2 2.00"},
      {"no otp", "tirza-q66-otp", {}, {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const FirmwareVersions v = ReadFirmwareVersions(Profile(c.profile), c.nvram, c.otp);
    EXPECT_EQ(v.hasBootCode, c.bootCode);
    EXPECT_EQ(v.bootCodeText, c.text);
  }
  const ChipProfile& otp = Profile("zenta-q64-otp");
  EXPECT_EQ(ReadFirmwareVersions(otp, {}, BuildFactoryOtp(otp, {.bootCodeMinor = 9})).bootCodeText, "sb2 2.09");
}

TEST(FirmwareVersions, FollowAVersionChange) {
  const ChipProfile& p = Profile("q40");
  Buf img = BuildFactoryNvram(p, {.mac = kMac, .bootCodeMajor = 3, .bootCodeMinor = 7});
  img[0x96] = 4;
  img[0x97] = 1;
  Text(img, 0x210, "v4.01");
  FirmwareVersions v = ReadFirmwareVersions(p, img);
  EXPECT_EQ(v.bootCodeMajor, 4);
  EXPECT_EQ(v.bootCodeMinor, 1);
  EXPECT_EQ(v.bootCodeText, "v4.01");
  // Boot code without a version string: the text comes from the bytes.
  Be32(img, 0x200, 0);
  EXPECT_EQ(ReadFirmwareVersions(p, img).bootCodeText, "v4.1");
  // Boot code moved: the bootstrap record says where it is now.
  Buf moved = BuildFactoryNvram(p, {.mac = kMac, .bootCodeMajor = 5, .bootCodeMinor = 2});
  std::copy(moved.begin() + 0x200, moved.begin() + 0x2200, moved.begin() + 0x8000);
  std::fill(moved.begin() + 0x200, moved.begin() + 0x2200, 0xFF);
  Be32(moved, 0x0C, 0x8000 / 264 * 512 + 0x8000 % 264);
  EXPECT_EQ(ReadFirmwareVersions(p, moved).bootCodeText, "v5.02");
}

// A legacy NVRAM of `size` bytes with an empty directory and no boot code.
Buf Legacy(std::size_t size = 0x8000) {
  Buf b(size, 0xFF);
  std::fill(b.begin(), b.begin() + 0x200, 0);
  Be32(b, 0x00, 0x669955AA);
  Be32(b, 0x04, 0x08003800);
  Be32(b, 0x0C, 0x200);
  return b;
}
void Entry(Buf& b, int i, std::uint32_t sram, std::uint8_t type, std::uint32_t bytes, std::uint32_t offset) {
  Be32(b, 0x14 + 12 * i, sram);
  Be32(b, 0x18 + 12 * i, std::uint32_t{type} << 24 | bytes / 4);
  Be32(b, 0x1C + 12 * i, offset);
}
// An ASF configuration table of version 4 (436 bytes) or 5 (468) with its CRC.
void AsfTable(Buf& b, std::uint32_t at, std::uint8_t version, bool goodCrc = true) {
  const std::size_t size = version == 4 ? 436 : 468;
  std::fill(b.begin() + at, b.begin() + at + size, 0);
  b[at] = version;
  b[at + 1] = 0xC8;
  const std::uint32_t crc = common::Crc32(common::Bytes(b).subspan(at, size - 4));
  Le32(b, at + size - 4, goodCrc ? crc : crc ^ 1);
}
// The three management code images; INIT's content is the caller's.
void CodeEntries(Buf& b, std::uint32_t initSram) {
  Entry(b, 1, initSram, 1, 0x100, 0x1000);
  Entry(b, 2, 0xC0034000, 2, 0x100, 0x1100);
  Entry(b, 3, 0xC0035000, 3, 0x100, 0x1200);
}

TEST(FirmwareVersions, DirectoryImages) {
  struct Case {
    std::string_view name, profile;
    Buf image;
    std::string ipmi, asf, ump, iscsi;
    bool asfTable;
  };
  std::vector<Case> cases;
  {  // Q18 class: the INIT text lies at its SRAM address.
    Buf b = Legacy();
    CodeEntries(b, 0xC0010000);
    Be32(b, 0x1008, 0xC0010040);
    Text(b, 0x1040, "ASFIPMI v6.02");
    Entry(b, 4, 0, 4, 436, 0x1300);
    AsfTable(b, 0x1300, 4);
    cases.push_back({"ipmi, Q18 class", "q40", b, "ASFIPMI v6.02", "", "", "", true});
  }
  {  // Older parts: a jump-and-link and a zero word lead to the text.
    Buf b = Legacy();
    CodeEntries(b, 0xC0010000);
    Be32(b, 0x1000, 0x0C004000);
    Be32(b, 0x1004, 0);
    Be16(b, 0x100A, 0x30);
    Text(b, 0x1030, "CRVN ASF 2.10");
    Entry(b, 0, 0, 4, 468, 0x1300);
    AsfTable(b, 0x1300, 5);
    cases.push_back({"asf, older part", "q16", b, "", "CRVN ASF 2.10", "", "", true});
  }
  {  // Otherwise the first 12 bytes are the text.
    Buf b = Legacy();
    CodeEntries(b, 0xC0010000);
    Text(b, 0x1000, "IPMILITE 1.05 and more");
    Entry(b, 4, 0, 4, 436, 0x1300);
    AsfTable(b, 0x1300, 4, false);
    cases.push_back({"plain text, bad table CRC", "q16", b, "IPMILITE 1.0", "", "", "", false});
  }
  {  // UMP: a "UCFG" record in entry 4 of a Q26-line part; CPUB holds the text.
    Buf b = Legacy();
    CodeEntries(b, 0xC0010000);
    Be32(b, 0x1208, 0xC0035020);
    Text(b, 0x1220, "UMP 1.07");
    Entry(b, 4, 0, 4, 16, 0x1300);
    Text(b, 0x1300, "UCFG");
    cases.push_back({"ump", "q26", b, "", "", "UMP 1.07", "", false});
    cases.push_back({"ucfg outside the Q26 line", "q40", b, "", "", "", "", false});
  }
  {  // Three of the four management entries: nothing installed.
    Buf b = Legacy();
    Entry(b, 1, 0xC0010000, 1, 0x100, 0x1000);
    Entry(b, 2, 0xC0034000, 2, 0x100, 0x1100);
    Be32(b, 0x1008, 0xC0010040);
    Text(b, 0x1040, "ASFIPMI v6.02");
    Entry(b, 4, 0, 4, 436, 0x1300);
    AsfTable(b, 0x1300, 4);
    cases.push_back({"three entries", "q40", b, "", "", "", "", true});
  }
  {  // A version 6 table whose size runs past its entry.
    Buf b = Legacy();
    Entry(b, 4, 0, 4, 436, 0x1300);
    AsfTable(b, 0x1300, 4);
    b[0x1300] = 6;
    Be16(b, 0x1302, 552);
    cases.push_back({"table past its entry", "q40", b, "", "", "", "", false});
  }
  {  // iSCSI boot: the 16-bit offset at image byte 4 locates the text.
    Buf b = Legacy();
    Entry(b, 6, 0, 9, 0x800, 0x3000);
    Le16(b, 0x3004, 0x40);
    Text(b, 0x3040, "v2.7.15");
    b[0x3047] = 0;
    cases.push_back({"iscsi", "q40", b, "", "", "", "v2.7.15", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const FirmwareVersions v = ReadFirmwareVersions(Profile(c.profile), c.image);
    EXPECT_EQ(v.ipmi, c.ipmi);
    EXPECT_EQ(v.asf, c.asf);
    EXPECT_EQ(v.ump, c.ump);
    EXPECT_EQ(v.iscsi, c.iscsi);
    EXPECT_EQ(v.asfTableValid, c.asfTable);
    if (c.asfTable) {
      const std::size_t size = v.asfTable.size();
      ASSERT_TRUE(size == 436 || size == 468);
      EXPECT_TRUE(std::equal(v.asfTable.begin(), v.asfTable.end(), c.image.begin() + 0x1300));
    } else {
      EXPECT_TRUE(v.asfTable.empty());
    }
  }
}

// Lengths and offsets from the image that point outside it.
TEST(FirmwareVersions, TruncatedAndGarbageImages) {
  struct Case {
    std::string_view name, profile;
    Buf image;
    bool bootCode;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "q40", {}, false, ""});
  cases.push_back({"three bytes", "q40", {0x66, 0x99, 0x55}, false, ""});
  cases.push_back({"magic only", "q40", {0x66, 0x99, 0x55, 0xAA}, true, "v0.0"});
  cases.push_back({"kiro, two bytes", "kiro-q56", {0xAB, 0xCD}, false, ""});
  cases.push_back({"kiro, magic without word 1", "kiro-q56", {0x00, 0x00, 0xAB, 0xCD}, false, ""});
  {
    Buf b = Legacy(0x300);
    b[0x96] = 1;
    b[0x97] = 2;
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t types[8] = {0, 1, 2, 3, 4, 9, 0, 1};
      Entry(b, i, 0xFFFFFFFF, types[i], 0xFFFFFC, 0xFFFFFFF0);
    }
    cases.push_back({"entries far outside", "q40", b, true, "v1.2"});
  }
  {
    Buf b = Legacy(0x300);
    Entry(b, 0, 0, 0, 0x100, 0x2F0);   // vendor offset readable, version not
    Le16(b, 0x2F8, 0xFFFF);
    Entry(b, 1, 0, 9, 0x100, 0x2FE);   // iSCSI offset half outside
    Be32(b, 0x0C, 0x2FC);              // boot code cut off after one word
    Be32(b, 0x2FC, 0x0C000000);
    cases.push_back({"fields across the end", "q40", b, true, "v0.0"});
  }
  {
    Buf b = Legacy(0x400);
    Be32(b, 0x200, 0x0C000000);
    Be32(b, 0x208, 0);  // version address below the load address: wraps
    cases.push_back({"version pointer wraps", "q40", b, true, "v0.0"});
    Buf c = b;
    CodeEntries(c, 0xC0010000);
    Entry(c, 4, 0, 4, 436, 0x300);
    cases.push_back({"management images outside", "q40", c, true, "v0.0"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const FirmwareVersions v = ReadFirmwareVersions(Profile(c.profile), c.image);
    EXPECT_EQ(v.hasBootCode, c.bootCode);
    EXPECT_EQ(v.bootCodeText, c.text);
    EXPECT_EQ(v.bootAgent + v.iscsi + v.ipmi + v.asf + v.ump, "");
    EXPECT_FALSE(v.asfTableValid);
  }

  // Random bytes behind a bootstrap magic, directory entries of the known
  // types pointing anywhere: the reader ends, and its texts stay short.
  std::mt19937 rng(7);
  for (std::string_view name : {"q16", "q26", "q27", "q40", "kiro-q56", "lindel-q29-sb"}) {
    const ChipProfile& p = Profile(name);
    for (int round = 0; round < 300; ++round) {
      Buf b(rng() % 0x1200);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      if (b.size() >= 4 && round % 2 == 0) Be32(b, 0, 0x669955AA);
      if (!b.empty() && round % 4 == 1) b[0] = 0xA5;
      for (int i = 0; i < 8 && b.size() >= 0x20u + 12 * i; ++i) {
        const std::uint8_t types[6] = {0, 1, 2, 3, 4, 9};
        b[0x18 + 12 * i] = types[rng() % 6];
        Be32(b, 0x1C + 12 * i, static_cast<std::uint32_t>(rng() % (b.size() + 64)));
      }
      const FirmwareVersions v = ReadFirmwareVersions(p, b);
      EXPECT_LE(v.bootCodeText.size(), 15u);
      EXPECT_LE(v.ipmi.size() + v.asf.size() + v.ump.size(), 16u);
      EXPECT_LE(v.iscsi.size(), 8u);
    }
  }
}

}  // namespace
}  // namespace profiles
