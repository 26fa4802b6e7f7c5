/*
 * Checks the error-correcting code of OTP patch descriptors and the readers of self-boot II images
 * in OTP. The OtpEcc tests work on plain word arrays and need no adapter. The Otp tests that read
 * a device build an OtpRig, fill its bytes, put a ScopedTable over the fake and compare results,
 * console text or recorded library calls. Two of them store each byte's own address as its value,
 * so an expected word shows which OTP bytes it came from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot2.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

constexpr std::uint32_t kZentaA0 = 0x16000, kZentaA1 = 0x16001, kZentaA2 = 0x16002, kZentaB0 = 0x16100;
constexpr std::uint32_t kTirzaA0 = 0x17000, kTirzaA1 = 0x17001, kTirzaB0 = 0x17100;
constexpr std::uint32_t kSilentReg = 0x2018;

// Known-good descriptors: patch 1 without data; patch 1 MIP with the data word
// 0x12345678; patch 2 override of length 0. Version nibbles are not protected.
constexpr std::uint32_t kCpdEmpty = 0xF6400008;
// The low 12 bits, 0x109, are protected and the top ten, 0x3BE, are the check bits. These also
// cover the data word, so change both constants together.
constexpr std::uint32_t kCpdOneWord = 0xEF800109, kCpdOneWordData = 0x12345678;
constexpr std::uint32_t kCpdOverride = 0x04400012;


// Stores an OTP word: its bytes least significant first.
void PutOtp(std::vector<std::uint8_t>& otp, unsigned address, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) otp[address + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Column i is the ten-bit pattern that vector bit i XORs into the check bits. The samples fix the
// order of the columns, which the loop below cannot see: it proves only that the set of values is
// complete.
TEST(OtpEcc, ColumnTableMatchesTheBurntCode) {
  struct Case {
    unsigned index, column;
  } cases[] = {{0, 0x3CE},   {1, 0x3CB},   {2, 0x3D3},   {3, 0x3D5},   {4, 0x3D6},   {5, 0x3D9},
               {6, 0x3DA},   {7, 0x3DC},   {8, 0x023},   {9, 0x025},   {10, 0x026},  {11, 0x029},
               {12, 0x02A},  {13, 0x02C},  {14, 0x031},  {15, 0x034},  {16, 0x00E},  {17, 0x00B},
               {18, 0x013},  {19, 0x015},  {20, 0x016},  {21, 0x019},  {22, 0x01A},  {23, 0x01C},
               {494, 0x3C1}, {495, 0x03E}, {496, 0x03D}, {497, 0x03B}, {498, 0x038}, {499, 0x037},
               {500, 0x032}, {501, 0x02F}};
  for (const Case& c : cases) EXPECT_EQ(EccColumn(c.index), c.column) << "col(" << c.index << ")";

  // Every odd-weight value of weight 3 or more, each exactly once.
  std::vector<int> seen(1024, 0);
  // Odd weights keep the error kinds apart: two flipped bits XOR to an even weight, which is no
  // column, while weight 1 is left to a flipped check bit. Ten bits give 120 + 252 + 120 + 10 =
  // 502 such values.
  unsigned byWeight[11] = {};
  for (unsigned i = 0; i < kEccDataBits; ++i) {
    unsigned v = EccColumn(i);
    ASSERT_LT(v, 1024u);
    ++seen[v];
    ++byWeight[func_2(v)];
  }
  for (unsigned v = 0; v < 1024; ++v) {
    bool wanted = func_2(v) % 2 == 1 && func_2(v) >= 3;
    EXPECT_EQ(seen[v], wanted ? 1 : 0) << "value " << v;
  }
  EXPECT_EQ(byWeight[3], 120u);
  EXPECT_EQ(byWeight[5], 252u);
  EXPECT_EQ(byWeight[7], 120u);
  EXPECT_EQ(byWeight[9], 10u);
}

TEST(OtpEcc, SkipCounts) {
  const unsigned odd1[] = {1, 0, 0, 0, 0, 0, 1, 1};
  const unsigned odd0[] = {5, 1, 1, 0, 0, 0, 0, 0};
  for (unsigned j = 0; j < 8; ++j) {
    EXPECT_EQ(func_1(1, j), odd1[j]) << j;
    EXPECT_EQ(func_1(0, j), odd0[j]) << j;
  }
}

TEST(OtpEcc, CheckBitsOfKnownVectors) {
  std::uint32_t zero[16] = {};
  // A zero vector gives 0x00C and not 0, so the code has a fixed offset. Descriptor 0x008 then
  // adds column 3 (0x3D5): 0x00C ^ 0x3D5 = 0x3D9.
  EXPECT_EQ(EccCheckBits(zero), 0x00Cu);
  std::uint32_t patch1[16] = {0x008};
  EXPECT_EQ(EccCheckBits(patch1), 0x3D9u);
  // Data words come first in the vector and the descriptor's low 12 bits follow them; without data
  // the descriptor is word 0.
  std::uint32_t oneWord[16] = {kCpdOneWordData, kCpdOneWord & 0xFFF};
  EXPECT_EQ(EccCheckBits(oneWord), kCpdOneWord >> 22);
  std::uint32_t override0[16] = {kCpdOverride & 0xFFF};
  EXPECT_EQ(EccCheckBits(override0), kCpdOverride >> 22);
}

// A single error must still pass, while two errors must fail. Flipping data bits 0 and 8, for
// example, gives 0x3CE ^ 0x023 = 0x3ED of weight 8, and an even weight matches no column.
TEST(OtpEcc, DescriptorChecks) {
  struct Case {
    const char* name;
    std::uint32_t words[2];
    bool passes;
    int single, uncorrectable;
  } cases[] = {
      {"valid, no data", {kCpdEmpty, 0}, true, 0, 0},
      {"valid, one data word", {kCpdOneWord, kCpdOneWordData}, true, 0, 0},
      {"version nibble and activation field are not protected",
       {kCpdOneWord | 0x3F7000, kCpdOneWordData}, true, 0, 0},
      {"one data bit flipped", {kCpdOneWord, kCpdOneWordData ^ 0x00010000}, true, 1, 0},
      {"one descriptor bit flipped", {kCpdOneWord ^ 0x004, kCpdOneWordData}, true, 1, 0},
      {"one check bit flipped", {kCpdOneWord ^ (1u << 30), kCpdOneWordData}, true, 1, 0},
      {"two data bits flipped", {kCpdOneWord, kCpdOneWordData ^ 0x00000101}, false, 0, 1},
      {"data and descriptor bit flipped", {kCpdOneWord ^ 0x001, kCpdOneWordData ^ 0x80000000}, false, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting at -1 proves that both counters are written even when the answer is 0.
    int single = -1, uncorrectable = -1;
    EXPECT_EQ(sb_otp_checkECC(c.words, &single, &uncorrectable), c.passes) << c.name;
    EXPECT_EQ(single, c.single) << c.name;
    EXPECT_EQ(uncorrectable, c.uncorrectable) << c.name;
    EXPECT_EQ(sb_otp_checkCPD(c.words), c.passes) << c.name;
  }
}

TEST(OtpEcc, EveryProtectedBitFlipIsSingleError) {
  const std::uint32_t good[2] = {kCpdOneWord, kCpdOneWordData};
  // Data word bits, descriptor bits 0-11, check bits 22-31.
  for (unsigned bit = 0; bit < 32 + 12 + 10; ++bit) {
    std::uint32_t w[2] = {good[0], good[1]};
    if (bit < 32) {
      w[1] ^= 1u << bit;
    } else if (bit < 44) {
      w[0] ^= 1u << (bit - 32);
      if (CpdLength(w[0]) != 1) continue;  // a length change is another vector
    } else {
      w[0] ^= 1u << (bit - 44 + 22);
    }
    int single = 0, uncorrectable = 0;
    EXPECT_TRUE(sb_otp_checkECC(w, &single, &uncorrectable)) << bit;
    EXPECT_EQ(single, 1) << bit;
  }
}

// Descriptor 0x0F8 has patch number 31 in bits 3-7. Its check bits compute to 0x3D0, so the stored
// 0x155 would be uncorrectable and it passes only by its number. The last word holds 0x155 where
// 0x3D9 is right; the difference 0x28C has weight 4 and must fail.
TEST(OtpEcc, DescriptorsAcceptedWithoutComputing) {
  struct Case {
    const char* name;
    std::uint32_t word;
    bool passes;
  } cases[] = {
      {"check bits all ones", 0xFFC00F55, true},
      {"check bits all zero, word nonzero", 0x00000F55, true},
      {"patch number 31", 0x000000F8 | (0x155u << 22), true},
      {"bad check bits", 0x155u << 22 | 0x008, false},
  };
  for (const Case& c : cases) {
    std::uint32_t words[16] = {c.word};
    EXPECT_EQ(sb_otp_checkECC_Ex(words), c.passes) << c.name;
  }
  std::uint32_t zero[16] = {};
  EXPECT_FALSE(sb_otp_checkCPD(zero));
}

// An adapter of `chipRevId` with 256 OTP bytes.
struct OtpRig {
  FakeService fake;
  explicit OtpRig(std::uint32_t chipRevId, bool silent = false) {
    fake.AddNic(1, chipRevId, 0x1000);
    fake.Adapter(1).otp.assign(256, 0);
    fake.Adapter(1).regs[kSilentReg] = silent ? 0 : 2;
  }
  std::vector<std::uint8_t>& otp() { return fake.Adapter(1).otp; }
};

// The signature is 0xA in bits 28-31, and on Tirza bits 24-27 serve as well. A word can be neither
// signature nor empty, as 0x0A000000 on Zenta shows.
TEST(Otp, SignaturesAndEmptyImages) {
  struct Case {
    const char* name;
    std::uint32_t chip;
    std::uint32_t word0;
    bool selfbootII, empty;
  } cases[] = {
      {"Zenta signature", kZentaA1, 0xA0001234, true, false},
      {"Zenta bits 24-27 are no signature", kZentaA1, 0x0A000000, false, false},
      {"Tirza signature in bits 24-27", kTirzaA1, 0x0A000000, true, false},
      {"Tirza signature in bits 28-31", kTirzaA1, 0xA0000000, true, false},
      {"Zenta empty", kZentaA1, 0, false, true},
      {"Tirza empty", kTirzaA1, 0, false, true},
  };
  for (const Case& c : cases) {
    OtpRig rig(c.chip);
    // The tested word is the first of the image, which starts at OTP byte 32 on Tirza and 20 on
    // Zenta.
    PutOtp(rig.otp(), c.chip == kTirzaA1 ? 32 : 20, c.word0);
    ScopedTable table(rig.fake);
    EXPECT_EQ(sb2_otpIsSelfbootII(), c.selfbootII) << c.name;
    EXPECT_EQ(sb2_otpIsSelfbootIIEmpty(), c.empty) << c.name;
    EXPECT_TRUE(sb_otp_isSelfbootIICapable()) << c.name;
  }
}

TEST(Otp, ImageIsReadInOtpByteOrder) {
  OtpRig rig(kTirzaA1);
  for (unsigned i = 0; i < 256; ++i) rig.otp()[i] = static_cast<std::uint8_t>(i);
  ScopedTable table(rig.fake);
  std::vector<std::uint32_t> image = sb_otp_loadImage();
  ASSERT_EQ(image.size(), 56u);
  EXPECT_EQ(image[0], 0x23222120u);   // OTP bytes 32-35
  EXPECT_EQ(image[55], 0xFFFEFDFCu);  // OTP bytes 252-255
  selfboot_tir_otp_t record;
  ASSERT_EQ(tir_otp_loadimage2structure(image.data(), record, 224), 0);
  EXPECT_EQ(record.sb_tir_otp_base[1], 0x27262524u);
  EXPECT_EQ(record.patch[0], 0x77767574u);  // OTP byte 116
  // The patch area starts at image word (116 - 32) / 4 = 21, so the 56-word image fills patch
  // words 0-34 and the next one must stay zero.
  EXPECT_EQ(record.patch[35], 0u);
  EXPECT_EQ(rig.fake.calls, std::vector<std::string>{"TaviReadFirmware2"});
}

// The image is 140 bytes from OTP byte 20 on both steppings, but the header has 7 words on A0 and
// 13 on A1. The patch area therefore starts at byte 20 + 28 = 48 or 20 + 52 = 72 and holds 112 or
// 88 bytes.
TEST(Otp, ZentaRecordSplitsHeaderByStepping) {
  for (bool a0 : {false, true}) {
    OtpRig rig(a0 ? kZentaA0 : kZentaA1);
    for (unsigned i = 0; i < 256; ++i) rig.otp()[i] = static_cast<std::uint8_t>(i);
    ScopedTable table(rig.fake);
    std::vector<std::uint32_t> image = sb_otp_loadImage();
    ASSERT_EQ(image.size(), 35u);
    selfboot_otp_t record;
    ASSERT_EQ(sb_otp_loadimage2structure(image.data(), record, 140), 0);
    EXPECT_EQ(record.sb_otp_base[0], 0x17161514u);
    EXPECT_EQ(record.patch[0], a0 ? 0x33323130u : 0x4B4A4948u) << a0;  // OTP byte 48 / 72
    EXPECT_EQ(record.sb_otp_base[7], a0 ? 0u : 0x33323130u);
    EXPECT_EQ(util_get_OTP_max_patch_size(), a0 ? 112u : 88u);
  }
}

TEST(Otp, ReadFailuresAnswer109) {
  OtpRig rig(kZentaA1);
  ScopedTable table(rig.fake);
  std::uint32_t word = 0;
  rig.fake.FailNth("TaviReadFirmware2", 1, TV_ERR_IO);
  EXPECT_EQ(util_OTP_read32(20, &word), 109);
  EXPECT_EQ(rig.fake.output, "Failed to read data.\r\n");
  rig.fake.FailNth("TaviReadFirmware2", 1, TV_ERR_IO);
  EXPECT_TRUE(sb_otp_loadImage().empty());
  // The fake's output accumulates: the first line is still the one from util_OTP_read32 above.
  EXPECT_EQ(rig.fake.output, "Failed to read data.\r\nFailed to read data from OTP.\r\n");
  rig.fake.FailNth("TaviReadFirmware2", 1, TV_ERR_IO);
  // The OTP is blank here, yet a failed read must not answer empty, or an unreadable part would
  // look unprogrammed.
  EXPECT_FALSE(sb2_otpIsSelfbootIIEmpty());
  std::uint32_t address = 20;
  EXPECT_EQ(sb_otp_load32(&address, &word), 0);
  EXPECT_EQ(address, 24u);
}

TEST(Otp, LinesWithoutOtpImage) {
  OtpRig rig(0xC001);  // Kiro
  ScopedTable table(rig.fake);
  EXPECT_FALSE(sb_otp_isSelfbootIICapable());
  EXPECT_FALSE(sb2_otpIsSelfbootII());
  EXPECT_TRUE(sb_otp_loadImage().empty());
  EXPECT_EQ(util_get_OTP_max_patch_size(), 0u);
  // The answers must come without a single library call.
  EXPECT_TRUE(rig.fake.calls.empty());
}

TEST(Otp, LegacyBootCodeMagic) {
  OtpRig rig(kZentaA1);
  ScopedTable table(rig.fake);
  auto& nvram = *rig.fake.Adapter(1).nvram;
  const std::uint8_t magic[] = {0x66, 0x99, 0x55, 0xAA};
  std::copy(magic, magic + 4, nvram.begin());
  EXPECT_EQ(util_isLegacyBootCode(), 1);
  nvram[3] = 0xAB;
  EXPECT_EQ(util_isLegacyBootCode(), 0);
  rig.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  // A failed read answers 4, so callers must compare with 1 instead of testing for nonzero.
  EXPECT_EQ(util_isLegacyBootCode(), 4);
  EXPECT_EQ(rig.fake.output, "Failed to read NVRAM!\r\n");
}

// Kinds 1 and 3 reverse the bytes within each word, 0 and 2 leave them; the order of the words
// stays.
TEST(Otp, EndianSwapKinds) {
  for (int kind : {0, 1, 2, 3}) {
    std::uint32_t w[2] = {0x11223344, 0xA0B0C0D0};
    DoEndianSwap(w, 2, kind);
    bool swapped = kind == 1 || kind == 3;
    EXPECT_EQ(w[0], swapped ? 0x44332211u : 0x11223344u) << kind;
    EXPECT_EQ(w[1], swapped ? 0xD0C0B0A0u : 0xA0B0C0D0u) << kind;
  }
}

}  // namespace
}  // namespace od1
