/*
 * Checks the version lookup on OTP contents built word by word. The Zenta tests write descriptors
 * into a fake adapter's OTP, load them through sb_otp_loadImage and sb_otp_loadimage2structure,
 * and then compare version, state, returned pointer and patch totals. The Tirza tests fill the two
 * header words of a record directly. A ScopedTable over the fake has to be in place before code
 * that asks for the chip or reads OTP.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot2.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

constexpr std::uint32_t kZentaA0 = 0x16000, kZentaA1 = 0x16001, kZentaA2 = 0x16002, kZentaB0 = 0x16100;
constexpr std::uint32_t kTirzaA0 = 0x17000, kTirzaA1 = 0x17001, kTirzaA2 = 0x17002, kTirzaB0 = 0x17100;
// The tests write 2 here for an ordinary part and 0 for an A1-Silent one.
constexpr std::uint32_t kSilentReg = 0x2018;

// Descriptors with valid check bits (see otp_test.cc); nibbles are free.
constexpr std::uint32_t kCpdEmpty = 0xF6400008;                        // length 0
constexpr std::uint32_t kCpdOneWord = 0xEF800109, kData = 0x12345678;  // length 1
constexpr std::uint32_t kCpdOverride = 0x04400012;                     // override, length 0
constexpr std::uint32_t kCpdLong = 0xFFC00F08;  // length 15, check bits never burnt

// Replaces bits 12 to 15, which the check bits do not cover: N(kCpdEmpty, 3) is 0xF6403008.
std::uint32_t N(std::uint32_t d, unsigned nibble) { return (d & ~0xF000u) | (nibble << 12); }

// Zenta A1 OTP with patch-area words at OTP byte 72 + 4i, least significant
// byte first; the last area word is OTP bytes 156-159.
struct ZentaCase {
  const char* name;
  std::map<unsigned, std::uint32_t> area;  // word index -> value
  // When false, the test looks at the null result alone and ignores the fields below.
  bool found;
  unsigned minor, state;
  unsigned pointerIndex;  // word of the patch area the result points at
};

// The caller must have added NIC 1 as a Zenta A1 and installed its ScopedTable. Words missing from
// the map stay 0, which the patch walk takes as the end of the list.
selfboot_otp_t LoadZenta(FakeService& fake, const std::map<unsigned, std::uint32_t>& area) {
  std::vector<std::uint8_t>& otp = fake.Adapter(1).otp;
  otp.assign(256, 0);
  const std::uint32_t header0 = 0xA0000000;
  for (unsigned i = 0; i < 4; ++i) otp[20 + i] = static_cast<std::uint8_t>(header0 >> (8 * i));
  for (const auto& [index, value] : area)
    for (unsigned i = 0; i < 4; ++i) otp[72 + 4 * index + i] = static_cast<std::uint8_t>(value >> (8 * i));
  std::vector<std::uint32_t> raw = sb_otp_loadImage();
  selfboot_otp_t record;
  // 35 words are the 140 bytes of the record. ASSERT macros cannot be used in a function that
  // returns a value, so the size is tested again before the words are unpacked.
  EXPECT_EQ(raw.size(), 35u);
  if (raw.size() == 35) {
    EXPECT_EQ(sb_otp_loadimage2structure(raw.data(), record, 140), 0);
  }
  EXPECT_TRUE(sb_otp_isSelfbootIIImage(record));
  return record;
}

// Eleven descriptors with one data word each take 22 words, exactly the 88-byte area. All but the
// second have their version given up.
std::map<unsigned, std::uint32_t> ElevenOneWordPatches(unsigned secondNibble) {
  std::map<unsigned, std::uint32_t> area;
  for (unsigned p = 0; p < 11; ++p) {
    area[2 * p] = N(kCpdOneWord, p == 0 ? 0xF : p == 1 ? secondNibble : 0xF);
    area[2 * p + 1] = kData;
  }
  return area;
}

std::map<unsigned, std::uint32_t> EmptyPatches(unsigned n) {
  std::map<unsigned, std::uint32_t> area;
  for (unsigned i = 0; i < n; ++i) area[i] = kCpdEmpty;
  return area;
}

std::map<unsigned, std::uint32_t> With(std::map<unsigned, std::uint32_t> area, unsigned index,
                                       std::uint32_t value) {
  area[index] = value;
  return area;
}

TEST(ZentaCpv, FindsTheCurrentVersion) {
  // For the override descriptor carrying 4, word 0 is empty, so the walk finds no descriptors and
  // the pointer is word 0 rather than word 21. For RIRS 4, both descriptors are given up and the
  // pointer is word 2, the place after them.
  const ZentaCase cases[] = {
      {"version in the first descriptor", {{0, N(kCpdEmpty, 3)}}, true, 3, 0, 0},
      {"given-up nibble moves on", {{0, N(kCpdEmpty, 0xF)}, {1, N(kCpdOneWord, 5)}, {2, kData}}, true, 5, 0, 1},
      {"RIRS holds 4, no free descriptor",
       {{0, N(kCpdEmpty, 0xF)}, {1, N(kCpdEmpty, 0xF)}, {21, 0xF4000000}}, true, 4, 3, 2},
      {"RIRS holds 3 with a free descriptor", {{0, N(kCpdEmpty, 0xF)}, {1, N(kCpdEmpty, 0)}, {21, 0x30000000}},
       true, 3, 2, 1},
      {"descriptor 5 and RIRS 3 disagree", {{0, N(kCpdEmpty, 5)}, {21, 0x30000000}}, false, 0, 0, 0},
      {"last word: override descriptor carrying 4", {{21, N(kCpdOverride, 4)}}, true, 4, 0, 0},
      {"last word: override descriptor without CPV", {{0, N(kCpdEmpty, 0xF)}, {21, N(kCpdOverride, 0)}}, false,
       0, 0, 0},
      {"area filled exactly: the last word is patch data", ElevenOneWordPatches(6), true, 6, 0, 2},
      {"nothing burnt", {}, false, 0xF, 0, 0},
  };
  for (const ZentaCase& c : cases) {
    FakeService fake;
    fake.AddNic(1, kZentaA1, 0x1000);
    fake.Adapter(1).regs[kSilentReg] = 2;
    ScopedTable table(fake);
    selfboot_otp_t record = LoadZenta(fake, c.area);
    // 99 fits no nibble or state, so an output left unwritten would show.
    unsigned minor = 99, state = 99;
    const std::uint32_t* at = sb_otp_findCPV(record, &minor, &state);
    EXPECT_EQ(at != nullptr, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(minor, c.minor) << c.name;
      EXPECT_EQ(state, c.state) << c.name;
      EXPECT_EQ(at, &record.patch[c.pointerIndex]) << c.name;
    }
  }
}

TEST(ZentaCpv, WarnsWhenTheLastDescriptorHasNoVersion) {
  FakeService fake;
  fake.AddNic(1, kZentaA1, 0x1000);
  ScopedTable table(fake);
  selfboot_otp_t record = LoadZenta(fake, {{21, N(kCpdOverride, 0)}});
  unsigned minor = 0, state = 0;
  EXPECT_EQ(sb_otp_findCPV(record, &minor, &state), nullptr);
  EXPECT_EQ(fake.output, "");  // a trace only
}

TEST(ZentaCpv, PatchWalk) {
  // The crossing patch is included in the totals: 32 bytes of empty descriptors plus 4 * (15 + 1).
  // A RIRS word is not: 21 descriptors give 84 bytes, while an override descriptor in the same
  // place brings 88 bytes and a count of 22.
  struct Case {
    const char* name;
    std::map<unsigned, std::uint32_t> area;
    unsigned bytes, count;
    std::string output;
  } cases[] = {
      {"eleven one-word patches fill the area", ElevenOneWordPatches(1), 88, 11, ""},
      {"corrupt second descriptor", {{0, kCpdEmpty}, {1, kCpdEmpty ^ 0x3}}, 4, 1,
       "\nFatal Error: The #1 patch was corrupted in OTP\n"},
      {"patch across the end", With(EmptyPatches(8), 8, kCpdLong), 32 + 64, 9,
       "ERROR : The last patch is across the boundary so that its patch is lost\n"},
      {"RIRS word after 21 descriptors", With(EmptyPatches(21), 21, 0x30000000), 84, 21, ""},
      {"valid override descriptor as the last word", With(EmptyPatches(21), 21, N(kCpdOverride, 2)), 88, 22, ""},
      {"all-ones word ends the list", {{0, kCpdEmpty}, {1, 0xFFFFFFFF}, {2, kCpdEmpty}}, 4, 1, ""},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, kZentaA1, 0x1000);
    ScopedTable table(fake);
    selfboot_otp_t record = LoadZenta(fake, c.area);
    // Drops anything printed while loading, so the comparison covers the walk alone.
    fake.output.clear();
    unsigned bytes = 0, count = 0;
    EXPECT_EQ(sb_otp_patchSize(record, &bytes, &count), 0) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(fake.output, c.output) << c.name;
  }
}

// The descriptor sits 24 bytes lower than on A1 but must still come out as word 0 of the record's
// patch area.
TEST(ZentaCpv, A0PatchAreaStartsEarlier) {
  FakeService fake;
  fake.AddNic(1, kZentaA0, 0x1000);
  fake.Adapter(1).regs[kSilentReg] = 2;
  ScopedTable table(fake);
  std::vector<std::uint8_t>& otp = fake.Adapter(1).otp;
  otp.assign(256, 0);
  const std::uint32_t d = N(kCpdEmpty, 7);  // at OTP byte 48, the A0 patch area
  for (unsigned i = 0; i < 4; ++i) otp[48 + i] = static_cast<std::uint8_t>(d >> (8 * i));
  std::vector<std::uint32_t> raw = sb_otp_loadImage();
  selfboot_otp_t record;
  ASSERT_EQ(sb_otp_loadimage2structure(raw.data(), record, 140), 0);
  unsigned minor = 0, state = 0;
  EXPECT_EQ(sb_otp_findCPV(record, &minor, &state), &record.patch[0]);
  EXPECT_EQ(minor, 7u);
}

TEST(TirzaMinorRevision, Slots) {
  // 0x87654321 has slot 8 in use, so the first word decides: its lowest nibble 3 gives version 3
  // at position 9. With 0xF2 there, slot 2 is given up and reported as 2 + 8 = 10. The top byte,
  // 0xA0 or 0x0A, is masked off.
  struct Case {
    const char* name;
    std::uint32_t word0, patchVerII;
    unsigned minor, position, givenUp;
  } cases[] = {
      {"empty header", 0xA0000000, 0, 0, 0, 0},
      {"second slot", 0xA0000000, 0x00000021, 2, 2, 0},
      {"second slot given up", 0xA0000000, 0x000000F1, 1, 1, 2},
      {"all eight used, Ver_I carries on", 0xA0000003, 0x87654321, 3, 9, 0},
      {"Ver_I slot given up", 0xA00000F2, 0x87654321, 2, 9, 10},
      {"Ver_I all given up", 0x0AFFFFFF, 0x87654321, 8, 8, 6},
  };
  for (const Case& c : cases) {
    selfboot_tir_otp_t record;
    record.sb_tir_otp_base[0] = c.word0;
    record.sb_tir_otp_base[1] = c.patchVerII;
    unsigned minor = 99, position = 99, givenUp = 99;
    EXPECT_EQ(tir_otp_get_minorRev(record, &minor, &position, &givenUp), 0) << c.name;
    EXPECT_EQ(minor, c.minor) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
    EXPECT_EQ(givenUp, c.givenUp) << c.name;
  }
  selfboot_tir_otp_t record;
  // 0x31 has version 3 in slot 2, below slot 8, so the first word plays no part.
  record.sb_tir_otp_base[1] = 0x31;
  unsigned minor = 0;
  EXPECT_EQ(tir_otp_get_minorRev(record, &minor, nullptr, nullptr), 0);
  EXPECT_EQ(minor, 3u);
}

TEST(TirzaMinorRevision, ModeFieldNoCurrentSlot) {
  // The 9s show that both outputs are written even when no slot is current.
  unsigned mode = 9, givenUp = 9;
  // Without a current slot the return value is the highest given-up slot, the same number as
  // givenUp.
  EXPECT_EQ(tir_otp_get_mode(0x0F0F, &mode, 4, 8, &givenUp), 3u);  // slots 1 and 3 given up
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(givenUp, 3u);
  EXPECT_EQ(tir_otp_get_mode(0, &mode, 4, 8, &givenUp), 0u);
  EXPECT_EQ(givenUp, 0u);
}

TEST(Selfboot2, MajorRevisionByStepping) {
  // The silent bit matters for A0 alone: an A2 with it stays at 3. Tirza A2 and Kiro match no
  // stepping test and give 0.
  struct Case {
    const char* name;
    std::uint32_t chip;
    bool silent;
    unsigned major;
  } cases[] = {
      {"Zenta A0", kZentaA0, false, 1}, {"Zenta A1-Silent", kZentaA0, true, 2},
      {"Zenta A1", kZentaA1, false, 2}, {"Zenta B0", kZentaB0, false, 2},
      {"Zenta A2", kZentaA2, false, 3}, {"Zenta A2 silent bit", kZentaA2, true, 3},
      {"Tirza A0", kTirzaA0, false, 1}, {"Tirza A1", kTirzaA1, false, 2},
      {"Tirza B0", kTirzaB0, false, 2}, {"Tirza A2", kTirzaA2, false, 0},
      {"Kiro", 0xC001, false, 0},
  };
  for (const Case& c : cases) {
    FakeService fake;
    fake.AddNic(1, c.chip, 0x1000);
    fake.Adapter(1).regs[kSilentReg] = c.silent ? 0 : 2;
    ScopedTable table(fake);
    EXPECT_EQ(sb2_get_major_revision(), c.major) << c.name;
  }
}

}  // namespace
}  // namespace od1
