/*
 * Checks the NVRAM store code against a simulated board: strap decoding, size detection, flash
 * classification, the cached head, version texts and size-field writing. Apart from the pure
 * arithmetic checks, a test builds a Board from a chip revision, an NVRAM image and a strap
 * register value, and then calls store functions that work on that board without being handed it.
 * Results are judged by return value, nic() fields, console output and the bytes left in NVRAM.
 * Table loops build a new Board per row, so a size or head cached by one row cannot answer for the
 * next. FailNth picks a library call by name and ordinal, which ties the failure tests to the
 * order of calls in the store code.
 */
#include "odflash/store/flash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/values.h"
#include "odflash/testing/nvram_fixture.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
using fixture::Board;
using fixture::RegForCode;
using fixture::Rev;

constexpr int KB = 1024;

// Replaces characters other than letters and digits with underscores, because gtest accepts only
// those in parameter names: "Q40 64K low" becomes "Q40_64K_low". Row names must still differ after
// this replacement, as gtest rejects duplicates. The cast is needed because isalnum is undefined
// for negative char values.
std::string Name(const char* text) {
  std::string n;
  for (const char* p = text; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

TEST(StrapCode, PacksRegisterBits) {
  EXPECT_EQ(quorraNvEnc(0x02000003), 11u);  // bits 1, 0, 25 give code bits 0, 1, 3
  // Bits 22 and 23 supply the two top code bits, 16 + 32 = 48.
  EXPECT_EQ(quorraNvEnc(0x00C00000), 48u);
  // The Pellis decoder drops bits 22 and 23, so the answer stays 11 where the Quorra decoder would
  // give 11 + 48 = 59.
  EXPECT_EQ(pellisNvEnc(0x00C00000 | 0x02000003), 11u);
  // RegForCode is the exact inverse for all 64 six-bit codes. The tables below rely on this when
  // they name a code instead of a register value.
  for (unsigned c = 0; c < 64; ++c) EXPECT_EQ(quorraNvEnc(RegForCode(c)), c);
}

// One strap code and what the decoder makes of it. An expected value of -1 means that the strap
// yields no size, either because it names an EEPROM or because the line has no decoder.
struct SizeCase {
  const char* name;
  std::uint32_t line;
  unsigned code;
  int expected;
  const char* message;  // printed on the console ("" for none)
  // False selects the OTP path, where the same code 0 gives a size in bytes (160 or 256) instead
  // of -1.
  bool useNvram = true;
};

// A code means different things per line: 11 is 256 KB on Q40, 512 KB on Ormund, 128 KB on Vosk
// and an EEPROM on Lindel. Unknown codes fall back to 32 KB, usually with a message that shows
// register and code. Tirza code 14 is 2 + 4 + 8, which sets register bits 0, 24 and 25 and so
// prints 3000001.
const SizeCase kSizeCases[] = {
    {"Q40 EEPROM 0", asic::kQ40, 0, -1, ""},
    {"Q40 EEPROM 8", asic::kQ40, 8, -1, ""},
    {"Q40 64K low", asic::kQ40, 2, 64 * KB, ""},
    {"Q40 64K high", asic::kQ40, 6, 64 * KB, ""},
    {"Q40 128K", asic::kQ40, 24, 128 * KB, ""},
    {"Q40 256K", asic::kQ40, 11, 256 * KB, ""},
    {"Q40 512K", asic::kQ40, 26, 512 * KB, ""},
    {"Q40 invalid", asic::kQ40, 1, 32 * KB, "Invalid Quorra flash mode (0x7014=2, Table Enc=1)\n"},
    {"Ormund EEPROM 61", asic::kOrmund, 61, -1, ""},
    {"Ormund EEPROM 63", asic::kOrmund, 63, -1, ""},
    {"Ormund 64K", asic::kOrmund, 3, 64 * KB, ""},
    {"Ormund 128K", asic::kOrmund, 28, 128 * KB, ""},
    {"Ormund 256K", asic::kOrmund, 29, 256 * KB, ""},
    {"Ormund 512K code 11", asic::kOrmund, 11, 512 * KB, ""},
    {"Ormund invalid", asic::kOrmund, 2, 32 * KB, "Invalid ORMUND flash mode (0x7014=1, Table Enc=2)\n"},
    {"Lindel EEPROM", asic::kLindel, 11, -1, ""},
    {"Lindel 128K", asic::kLindel, 30, 128 * KB, ""},
    {"Lindel 256K", asic::kLindel, 27, 256 * KB, ""},
    {"Vosk EEPROM 0", asic::kVosk, 0, -1, ""},
    {"Vosk EEPROM 15", asic::kVosk, 15, -1, ""},
    {"Vosk 64K", asic::kVosk, 2, 64 * KB, ""},
    {"Vosk 128K", asic::kVosk, 11, 128 * KB, ""},
    {"Vosk 256K", asic::kVosk, 29, 256 * KB, ""},
    {"Vosk 512K", asic::kVosk, 30, 512 * KB, ""},
    {"Vosk invalid", asic::kVosk, 1, 32 * KB, "Invalid VOSK nvram mode (0x7014=2, Table Enc=1)\n"},
    {"Zenta OTP code 0", asic::kZenta, 0, 160, "", false},
    {"Tirza EEPROM 0", asic::kTirza, 0, -1, ""},
    {"Tirza OTP code 0", asic::kTirza, 0, 256, "", false},
    {"Tirza EEPROM 12", asic::kTirza, 12, -1, ""},
    {"Tirza 128K", asic::kTirza, 16, 128 * KB, ""},
    {"Tirza 256K", asic::kTirza, 17, 256 * KB, ""},
    {"Tirza 512K", asic::kTirza, 30, 512 * KB, ""},
    {"Tirza invalid", asic::kTirza, 14, 32 * KB, "Invalid Tirza nvram mode (0x7014=3000001, Table Enc=e)\n"},
    {"Q26 128K 11", asic::kQ26, 11, 128 * KB, ""},
    {"Q26 128K 15", asic::kQ26Late, 15, 128 * KB, ""},
    {"Q26 ignores code bits 4 and 5", asic::kQ26, 11 | 16, 128 * KB, ""},
    {"Q26 invalid", asic::kQ26, 0, 32 * KB, "Invalid PELLIS nvram mode (0x7014=0, Table Enc=0)\n"},
    {"Marvo 512K code 0", asic::kMarvo, 0, 512 * KB, ""},
    {"Marvo 1M", asic::kMarvo, 1, 1024 * KB, ""},
    {"Marvo 2M", asic::kMarvo, 43, 2048 * KB, ""},
    {"Marvo 128K", asic::kMarvo, 44, 128 * KB, ""},
    {"Marvo 256K", asic::kMarvo, 35, 256 * KB, ""},
    {"Marvo invalid only traced", asic::kMarvo, 5, 32 * KB, ""},
    {"Kiro has no decoder", asic::kKiro, 8, -1, ""},
    {"Q38 has no decoder", 4, 11, -1, ""},
};

// Holds no state, since the board depends on the parameter and is built in the test body. The
// parameterised tests register as Table/RawSize, so the plain RawSize tests further down form a
// separate suite.
class RawSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RawSize, DecodesStrapCode) {
  const SizeCase& c = GetParam();
  std::uint32_t reg = RegForCode(c.code);
  // The same value goes into the board's register and into the call. The 64 zero bytes only give
  // the board an NVRAM, as the expected sizes follow from the strap.
  Board b(Rev(c.line), std::vector<std::uint8_t>(64, 0), reg);
  // Has to be set before the size call: Tirza code 0 gives -1 with NVRAM in use and 256 without.
  b.nic().useNVRAM = c.useNvram ? 1 : 0;
  EXPECT_EQ(GetRawNvmSeepromSize(reg), c.expected);
  EXPECT_EQ(b.fake.output, c.message);
  // A result of -1 must not reach the unsigned field, where it would look like a huge size; the
  // field stays 0 instead.
  EXPECT_EQ(b.nic().nvramSize, c.expected == -1 ? 0u : static_cast<unsigned>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, RawSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& param_info) { return Name(param_info.param.name); });

// The Lindel decoder prints its complaint to standard output and not through the console that the
// fake records. The capture therefore has to start before the call, and the fake's output must
// stay empty.
TEST(RawSize, LindelInvalidCodeGoesToStandardOutput) {
  Board b(Rev(asic::kLindel), std::vector<std::uint8_t>(64, 0));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nvram_size_lindel(RegForCode(1)), 32 * KB);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Invalid LINDEL flash mode (0x7014=2, Table Enc=1)\n");
  EXPECT_EQ(b.fake.output, "");
}

// Calls the decoder directly, because GetRawNvmSeepromSize answers -1 for Kiro without consulting
// it, as the table row for code 8 shows. Code 13 is an EEPROM, and code 0 takes the 32 KB
// fallback.
TEST(RawSize, KiroDecoder) {
  Board b(Rev(asic::kKiro), std::vector<std::uint8_t>(64, 0));
  EXPECT_EQ(nvram_size_kiro(RegForCode(13)), -1);
  EXPECT_EQ(nvram_size_kiro(RegForCode(0)), 32 * KB);
  EXPECT_EQ(b.fake.output, "Invalid KIRO nvram mode (0x7014=0, Table Enc=0)\n");
}

struct LockoutCase {
  const char* name;
  std::uint32_t line;
  std::uint32_t chipId;
  unsigned code;
  std::uint32_t boundary;  // register 0x7030
  int expected;
};

// With register bit 27 set, the usable flash ends at the boundary register instead of at the strap
// size. On Ormund code 11 the boundary is a physical address of a flash with 264-byte pages:
// 0x30100 is page 384 plus 256 bytes, and 384 * 264 = 101376 = 99 KB, with the remainder dropped.
// Code 17 has no such paging and keeps 0x30100 as it is.
TEST(Lockout, FlashSizeBecomesTheBoundary) {
  const LockoutCase cases[] = {
      {"Q40 locked", asic::kQ40, 1, 25, 0x18000, 0x18000},
      {"Q40 A0 never locked", asic::kQ40, 0x7000, 25, 0x18000, 256 * KB},
      {"Ormund physical boundary", asic::kOrmund, 1, 11, 0x30100, 99 * KB},
      {"Ormund plain boundary", asic::kOrmund, 1, 17, 0x30100, 0x30100},
      {"Lindel locked", asic::kLindel, 1, 3, 0x20000, 0x20000},
      {"Marvo locked", asic::kMarvo, 1, 1, 0x80000, 0x80000},
      {"Vosk has no lockout", asic::kVosk, 1, 17, 0x18000, 256 * KB},
      {"EEPROM code keeps -1", asic::kQ40, 1, 8, 0x18000, -1},
  };
  for (const LockoutCase& c : cases) {
    // The shift binds tighter than the OR, so this adds bit 27, the lockout bit, to the strap
    // code.
    std::uint32_t reg = RegForCode(c.code) | 1u << 27;
    Board b(Rev(c.line), std::vector<std::uint8_t>(64, 0), reg);
    tavi::Set32(b.nic().adapter, tavi::adapter::kChipId, c.chipId);
    // The boundary must be in place before the size call, which reads it when it finds the lockout
    // bit.
    b.reg(0x7030) = c.boundary;
    EXPECT_EQ(GetRawNvmSeepromSize(reg), c.expected) << c.name;
  }
}

// The function gives back a status and, through its argument, the lock state. On a Q40 A0 part the
// state is 0 even with bit 27 set, and the status then depends on the code: 0 for code 24 but 16
// for code 11. Vosk does not look at the bit at all.
TEST(Lockout, StateAndQ40A0Exception) {
  struct Row {
    const char* name;
    std::uint32_t line, chipId;
    unsigned code;
    bool bit27;
    int result, locked;
  } rows[] = {
      {"Q40 bit 27", asic::kQ40, 1, 11, true, 0, 1},
      {"Q40 clear", asic::kQ40, 1, 11, false, 0, 0},
      {"Q40 A0 code 24", asic::kQ40, 0, 24, true, 0, 0},
      {"Q40 A0 code 11", asic::kQ40, 0, 11, true, 16, 0},
      {"Tirza bit 27", asic::kTirza, 1, 17, true, 0, 1},
      {"Vosk ignores bit 27", asic::kVosk, 1, 17, true, 0, 0},
  };
  for (const Row& r : rows) {
    Board b(Rev(r.line), std::vector<std::uint8_t>(64, 0), RegForCode(r.code) | (r.bit27 ? 1u << 27 : 0));
    tavi::Set32(b.nic().adapter, tavi::adapter::kChipId, r.chipId);
    // Starting from 7 shows that the function writes the state itself, as neither 0 nor 1 can be
    // left over.
    int locked = 7;
    EXPECT_EQ(util_nvLockout(locked), r.result) << r.name;
    EXPECT_EQ(locked, r.locked) << r.name;
  }
  Board b(Rev(asic::kQ40), std::vector<std::uint8_t>(64, 0));
  // A failed register read still has to clear the state, so that a caller who overlooks the status
  // sees "not locked" and not an old value.
  b.fake.FailNth("TaviReadNicMem", 1, TV_ERR_IO);
  int locked = 7;
  EXPECT_EQ(util_nvLockout(locked), kRegisterReadFailed);
  EXPECT_EQ(locked, 0);
}

// A 264-byte page occupies 512 bytes of physical address space. Logical 1000 is page 3 plus 208,
// hence physical 3 * 512 + 208 = 1744, and translating back must give 1000 again. Within page 0
// both addresses are equal, which is why 263 is unchanged.
TEST(PageTranslation, BothWays) {
  EXPECT_EQ(LogicalToPhysical264(264), 512u);
  EXPECT_EQ(LogicalToPhysical264(263), 263u);
  EXPECT_EQ(PhysicalToLogical264(1024), 528u);
  for (unsigned a : {0u, 1u, 263u, 264u, 1000u, 0x1FFFFu})
    EXPECT_EQ(PhysicalToLogical264(LogicalToPhysical264(a)), a);

  // Lindel and Tirza take the page size from the register field that starts at bit 28: 0 is 256, 1
  // is 512, 4 is 4096 and 6 is 264. Q40 does not consult the field, so the value 1 still gives 264
  // there.
  struct Row {
    const char* name;
    std::uint32_t line, reg;
    int pageSize;
  } rows[] = {
      {"Lindel 512", asic::kLindel, 1u << 28, 512},
      {"Lindel 4096", asic::kLindel, 4u << 28, 4096},
      {"Lindel 264", asic::kLindel, 6u << 28, 264},
      {"Tirza 256", asic::kTirza, 0, 256},
      {"Q40 always 264", asic::kQ40, 1u << 28, 264},
  };
  for (const Row& r : rows) {
    Board b(Rev(r.line), std::vector<std::uint8_t>(64, 0), r.reg);
    EXPECT_EQ(nvram_BufferedFlashPageSize(), r.pageSize) << r.name;
    // Only 264-byte pages are translated. Physical 1024 is the start of page 2, so logical 2 * 264
    // = 528; for the other page sizes the address passes through unchanged.
    unsigned expected = r.pageSize == 264 ? 528u : 1024u;
    EXPECT_EQ(FlashPhysicalToLogicalAddress(1024), expected) << r.name;
    EXPECT_EQ(FlashLogicalToPhysicalAddress(expected), 1024u) << r.name;
  }
}

// The three expected answers are separate, because none can be derived from another: Vosk code 11
// is an AT part without being buffered, and Q40 code 17 is neither buffered nor non-buffered.
struct KindCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t reg;
  int buffered, at, nonBuffered;
  std::uint32_t misc = 0;
};

TEST(FlashKind, PerLine) {
  const KindCase cases[] = {
      {"Lindel code 20 AT45DB011B", Rev(asic::kLindel), RegForCode(20), 1, 1, 0},
      {"Lindel code 11 EEPROM", Rev(asic::kLindel), RegForCode(11), 0, 0, 0},
      {"Marvo code 4", Rev(asic::kMarvo), RegForCode(4), 1, 1, 0},
      {"Marvo code 5", Rev(asic::kMarvo), RegForCode(5), 1, 0, 0},
      {"Tirza code 8", Rev(asic::kTirza), RegForCode(8), 0, 0, 0},
      {"Tirza code 16", Rev(asic::kTirza), RegForCode(16), 1, 1, 0},
      {"Tirza code 24", Rev(asic::kTirza), RegForCode(24), 1, 0, 0},
      {"Ormund code 6", Rev(asic::kOrmund), RegForCode(6), 0, 0, 1},
      {"Ormund code 11", Rev(asic::kOrmund), RegForCode(11), 1, 1, 0},
      {"Ormund code 24", Rev(asic::kOrmund), RegForCode(24), 1, 0, 0},
      {"Vosk code 16", Rev(asic::kVosk), RegForCode(16), 0, 0, 0},
      {"Vosk code 11", Rev(asic::kVosk), RegForCode(11), 0, 1, 0},
      {"Zenta code 16", Rev(asic::kZenta), RegForCode(16), 1, 1, 0},
      {"Kiro never", Rev(asic::kKiro), 0x03000003, 0, 0, 0},
      {"Q26 code 11", Rev(asic::kQ26), RegForCode(11), 1, 1, 0},
      {"Q26 code 14", Rev(asic::kQ26), RegForCode(14), 1, 0, 0},
      {"Q26 code 0", Rev(asic::kQ26), RegForCode(0), 0, 0, 1},
      {"Q40 bits 0 1 25", Rev(asic::kQ40), 0x02000003, 1, 1, 0},
      {"Q40 bits 0 1", Rev(asic::kQ40), 0x00000003, 0, 0, 1},
      {"Q40 bits 0 24 25", Rev(asic::kQ40), 0x03000001, 0, 0, 1},
      {"Q40 code 17 is neither", Rev(asic::kQ40), RegForCode(17), 0, 0, 0},
      {"Q16 bits 0 1", Rev(1), 0x00000003, 1, 1, 0},
      {"Q16 bit 0", Rev(1), 0x00000001, 0, 0, 1},
      {"Q16 old method", Rev(1), 0x80000003, 0, 0, 0},
      {"Q14 is old", 0x0001, 0x00000003, 0, 0, 0},
  };
  for (const KindCase& c : cases) {
    Board b(c.rev, std::vector<std::uint8_t>(64, 0), c.reg, c.misc);
    // The return value only says that the register could be read; the answer arrives through the
    // argument. Starting at 9 makes an answer that was not written visible.
    int buffered = 9, at = 9, non = 9;
    EXPECT_EQ(IsBufferedFlash(buffered), 1) << c.name;
    EXPECT_EQ(IsATBufferedFlash(at), 1) << c.name;
    EXPECT_EQ(IsNonBufferedFlash(non), 1) << c.name;
    EXPECT_EQ(buffered, c.buffered) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
    EXPECT_EQ(non, c.nonBuffered) << c.name;
  }
}

// Here the return value is 0 and the answer is cleared, so a failure cannot be taken for
// "buffered".
TEST(FlashKind, UnreadableRegisterIsAFailure) {
  Board b(Rev(asic::kQ40), std::vector<std::uint8_t>(64, 0));
  b.fake.FailNth("TaviReadNicMem", 1, TV_ERR_IO);
  int answer = 9;
  EXPECT_EQ(IsBufferedFlash(answer), 0);
  EXPECT_EQ(answer, 0);
}

// ---- GetSeepromSize.

TEST(SeepromSize, SizeFieldOnQ40AndLater) {
  // The image's size field says 128 KB while strap code 17 means 256 KB. The two differ on
  // purpose, so the result tells which source was used.
  Board b(Rev(asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16), RegForCode(17));
  EXPECT_EQ(GetSeepromSize(0), 128u * KB);
  EXPECT_EQ(b.nic().tpmSize, 16u * KB);
  EXPECT_EQ(b.nic().bufferedFlash, 0u);  // the Q40 rule does not know code 17
  // raw decodes the strap and keeps the result.
  EXPECT_EQ(GetSeepromSize(1), 256u * KB);
  // The raw call has left 256 KB in the cache. The next call must return that, without a library
  // call and without going back to the size field.
  b.fake.calls.clear();
  EXPECT_EQ(GetSeepromSize(0), 256u * KB);
  EXPECT_TRUE(b.fake.calls.empty());
}

// These chips have no strap table. Buffered flash counts as 128 KB and non-buffered as 64 KB,
// while two register patterns on Q38 send the code to the image's size field instead. The digits
// in those row names are register bits 0, 1, 24 and 25. The image says 8 KB, a value that neither
// fixed size could produce.
TEST(SeepromSize, FlashWithoutStrapTable) {
  struct Row {
    const char* name;
    std::uint32_t rev, reg;
    int raw;
    unsigned expected;
    bool buffered, nonBuffered;
  } rows[] = {
      {"Q18 buffered flash", Rev(3), 0x00000003, 0, 128u * KB, true, false},
      {"Q18 raw unknown", Rev(3), 0x00000003, 1, 0, true, false},
      {"Q38 no buffer", Rev(4), 0x00000003, 0, 64u * KB, false, true},
      {"Q38 size field 1 1 1 0", Rev(4), 0x01000003, 0, 8u * KB, false, true},
      {"Q38 size field 1 0 1 1", Rev(4), 0x03000001, 0, 8u * KB, false, true},
      {"Q38 buffered", Rev(4), 0x02000003, 0, 128u * KB, true, false},
  };
  for (const Row& r : rows) {
    Board b(r.rev, fixture::LegacyImage(64 * KB, 8), r.reg);
    EXPECT_EQ(GetSeepromSize(r.raw), r.expected) << r.name;
    EXPECT_EQ(b.nic().bufferedFlash, r.buffered ? 1u : 0u) << r.name;
    EXPECT_EQ(b.nic().nonBufferedFlash, r.nonBuffered ? 1u : 0u) << r.name;
    if (r.raw) {
      // With raw set the size field is not used as a way out, so the size is 0 even though the
      // flash kind was recognised.
      EXPECT_EQ(b.fake.output, "Unknown NVRAM type!\r\n") << r.name;
    }
  }
}

// A size field of 0 is reported as an unknown size and does not fall back to the 256 KB that code
// 17 would decode to.
TEST(SeepromSize, ZeroSizeFieldIsUnknown) {
  Board b(Rev(asic::kQ40), fixture::LegacyImage(64 * KB, 0), RegForCode(17));
  EXPECT_EQ(GetSeepromSize(0), 0u);
}

// Without the register the kind of NVRAM is unknown, and a probe would write to it. The size must
// therefore be 0 with no write attempted.
TEST(SeepromSize, UnreadableRegisterNeverProbes) {
  Board b(Rev(3), std::vector<std::uint8_t>(8 * KB, 0x11));
  b.fake.Adapter(1).eepromWraps = true;
  // Several failures are armed in a row, so that a repeated read of the register does not succeed
  // either.
  for (int n = 1; n <= 4; ++n) b.fake.FailNth("TaviReadNicMem", n, TV_ERR_IO);
  EXPECT_EQ(GetSeepromSize(0), 0u);
  EXPECT_EQ(b.fake.output, "Failed to get NVRAM type!\r\n");
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
}

// One simulated NVRAM and the size a probe should find. The real and the expected size can differ:
// 8 bytes on Kiro is below what the probe accepts and gives 0, and the small-EEPROM probe stops at
// 1 KB even on a 64 KB part.
struct ProbeCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t reg;
  std::size_t size;
  bool wraps;
  int raw;  // the size field would answer otherwise
  unsigned expected;
};

// An NVRAM of `size` bytes of a pattern; on Kiro parts a hardware self-boot
// image (magic 0xABCD in the low half of word 0), which Kiro parts probe.
std::vector<std::uint8_t> ProbeImage(std::uint32_t rev, std::size_t size) {
  std::vector<std::uint8_t> nv(size);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, as 7 and 256 share no
  // factor. Word 0 becomes 03 0A 11 18, which is not the boot magic, so the read probe has to
  // write its own.
  for (std::size_t i = 0; i < size; ++i) nv[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if ((rev >> 12) == asic::kKiro) fixture::Be32(nv, 0, 0x0000ABCD);
  return nv;
}

TEST(SeepromSize, ProbesAndRestores) {
  const ProbeCase cases[] = {
      {"read probe 8K EEPROM", Rev(3), 0, 8 * KB, true, 0, 8 * KB},
      {"read probe 2K EEPROM", Rev(3), 0, 2 * KB, true, 0, 2 * KB},
      {"read probe never wraps", Rev(3), 0, 64 * KB, false, 0, 64 * KB},
      {"write probe Kiro 1K", Rev(asic::kKiro), 0, 1 * KB, true, 0, 1 * KB},
      {"write probe Kiro 16 bytes", Rev(asic::kKiro), 0, 16, true, 0, 16},
      {"write probe Kiro 8 bytes", Rev(asic::kKiro), 0, 8, true, 0, 0},
      {"write probe Kiro stops at the end", Rev(asic::kKiro), 0, 4 * KB, false, 0, 4 * KB},
      {"small EEPROM limit 1K", Rev(asic::kVosk), RegForCode(8), 64 * KB, false, 1, 1 * KB},
      {"small EEPROM 512 bytes", Rev(asic::kOrmund), RegForCode(12), 512, true, 1, 512},
      {"large EEPROM read probe", Rev(asic::kOrmund), RegForCode(61), 16 * KB, true, 1, 16 * KB},
  };
  for (const ProbeCase& c : cases) {
    std::vector<std::uint8_t> original = ProbeImage(c.rev, c.size);
    Board b(c.rev, original, c.reg);
    // A wrapping part answers addresses past its end from the start again, and the probe takes the
    // first such repeat as the size. Without wrapping the probe has to stop by itself at the end
    // of the NVRAM.
    b.fake.Adapter(1).eepromWraps = c.wraps;
    EXPECT_EQ(GetSeepromSize(c.raw), c.expected) << c.name;
    EXPECT_EQ(b.nv(), original) << c.name << ": the probe must leave the NVRAM as it was";
    EXPECT_EQ(b.nic().updateFailed, 0u) << c.name;
  }
}

// If word 0 already holds the magic, the read probe can look for its repeat straight away. The
// rest is zero, so no other word can be mistaken for it, and the NVRAM is not written at all.
TEST(SeepromSize, ReadProbeKeepsAnExistingMagic) {
  std::vector<std::uint8_t> nv(8 * KB, 0);
  fixture::Be32(nv, 0, 0x669955AA);
  Board b(Rev(3), nv);
  b.fake.Adapter(1).eepromWraps = true;
  EXPECT_EQ(GetSeepromSize(0), 8u * KB);
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
}

// The rows follow the write probe's order: magic, test word, restore of that word, next test word.
// Wherever it breaks off, the size must be 0 and the failure recorded, and what was already
// overwritten must be put back.
TEST(SeepromSize, ProbeRestoresWhatItWroteWhenAWriteFails) {
  struct Row {
    const char* name;
    std::uint32_t rev;
    int failingWrite;  // 1-based write of the probe
  } rows[] = {
      {"read probe magic", Rev(3), 1},
      {"write probe magic", Rev(asic::kKiro), 1},
      {"write probe test word", Rev(asic::kKiro), 2},
      {"write probe restore of n", Rev(asic::kKiro), 3},
      {"write probe second test word", Rev(asic::kKiro), 4},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> original = ProbeImage(r.rev, 1 * KB);
    Board b(r.rev, original);
    b.fake.Adapter(1).eepromWraps = true;
    b.fake.FailNth("TaviWriteFirmware", r.failingWrite, TV_ERR_IO);
    EXPECT_EQ(GetSeepromSize(0), 0u) << r.name;
    // Write 3 is itself a restore. When it fails, the test word may remain in the NVRAM, so the
    // contents are not compared for that row.
    if (r.failingWrite != 3) {
      EXPECT_EQ(b.nv(), original) << r.name;
    }
    EXPECT_EQ(b.nic().updateFailed, 1u) << r.name;
    EXPECT_NE(b.fake.output.find("Failed to write NVRAM!"), std::string::npos) << r.name;
  }
}

// All words of this image are equal, so only the written magic can reveal the wrap. Write 1 places
// it and write 2 restores word 0; if the restore fails, the result must be 0 and not the size,
// because the NVRAM has been left altered.
TEST(SeepromSize, FailedRestoreOfWordZeroIsReported) {
  std::vector<std::uint8_t> original(2 * KB, 0x42);
  Board b(Rev(3), original);
  b.fake.Adapter(1).eepromWraps = true;
  b.fake.FailNth("TaviWriteFirmware", 2, TV_ERR_IO);  // putting word 0 back
  EXPECT_EQ(GetSeepromSize(0), 0u);
  EXPECT_EQ(b.nic().updateFailed, 1u);
}

// With OTP in use the strap decoder answers even though raw is 0. The result is 256 bytes, not KB.
TEST(SeepromSize, OtpPartsTakeTheDecoder) {
  Board b(Rev(asic::kTirza), std::vector<std::uint8_t>(64, 0), RegForCode(0));
  b.nic().useNVRAM = 0;
  EXPECT_EQ(GetSeepromSize(0), 256u);
}

// ---- HasEEPROMInfo on legacy NVRAM.

std::vector<std::uint8_t> Q40Image() {
  // The size field says 64 KB, matching the image. The CRCs are made last, as they cover bytes
  // that were filled in before.
  std::vector<std::uint8_t> nv = fixture::LegacyImage(64 * KB, 64);
  fixture::FixCrcs(nv);
  return nv;
}

TEST(HasEEPROMInfo, LegacyHeadCachedWithVersionBytes) {
  std::vector<std::uint8_t> nv = Q40Image();
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  // State 5 marks the head as cached. The tests below expect 0 after a failure and for self-boot
  // content.
  EXPECT_EQ(b.nic().nvmInfoState, 5u);
  EXPECT_EQ(b.nic().nvramSize, 64u * KB);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v2.6");
  // Bit 0 is clear because this image has no version text and "v2.6" comes from version bytes. It
  // is set when a text or a self-boot version was found.
  EXPECT_EQ(b.nic().versionFlags & 1, 0u);
  EXPECT_EQ(std::memcmp(b.nic().eepromInfo, nv.data(), 512), 0);
  // Cached: no further library call until the NVRAM is written.
  b.fake.calls.clear();
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_TRUE(b.fake.calls.empty());
  // Marking the NVRAM as updated must defeat the cache, or a caller would go on seeing the head
  // from before a write.
  b.nic().nvramUpdated = 1;
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_FALSE(b.fake.calls.empty());
}

TEST(HasEEPROMInfo, VersionStringOfTheBootCode) {
  std::vector<std::uint8_t> nv = Q40Image();
  // Boot code at 0x200: first byte >> 2 == 3, word 1 zero, word 2 the SRAM
  // address of the text, which lies two bytes past a word boundary.
  nv[0x200] = 0x0C;
  fixture::Be32(nv, 0x204, 0);
  fixture::Be32(nv, 0x208, fixture::kLoadAddress + 0x12);
  const char text[] = "5718-v1.39 long text";
  // The text address is the load address plus 0x12, and the boot code starts at 0x200, so the text
  // lies at 0x212.
  std::memcpy(nv.data() + 0x212, text, sizeof text);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  // The text is cut after 15 characters, which leaves out the final word.
  EXPECT_STREQ(b.nic().bootCodeVersion, "5718-v1.39 long");
  EXPECT_EQ(b.nic().versionFlags & 1, 1u);
}

TEST(HasEEPROMInfo, BootOffsetOfA264PageFlashIsPhysical) {
  // The head stores boot offset 1024 as a physical address. That is page 2 of a 264-byte-page
  // flash, so the boot code must be placed at 2 * 264 = 528, and reading at 1024 would find no
  // version text.
  std::vector<std::uint8_t> nv = fixture::LegacyImage(64 * KB, 64, 0, 1024);  // logical 528
  nv[528] = 0x0C;
  fixture::Be32(nv, 532, 0);
  fixture::Be32(nv, 536, fixture::kLoadAddress + 0x20);
  std::memcpy(nv.data() + 528 + 0x20, "AT45 boot", 10);
  fixture::FixCrcs(nv);
  Board b(Rev(asic::kOrmund), nv, RegForCode(11));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "AT45 boot");
}

TEST(HasEEPROMInfo, BadHeadIsRefusedWithoutSize) {
  struct Row {
    const char* name;
    std::size_t offset;  // byte changed after the CRCs were made
    const char* message;
  } rows[] = {
      {"magic", 0, "Bootstrap bad magic value!\r\n"},
      {"bootstrap", 0x08, "Bootstrap bad checksum!\r\n"},
      {"bootstrap CRC byte", 0x13, "Bootstrap bad checksum!\r\n"},
      {"manufacturing", 0x80, "Manufactory block bad checksum!\r\n"},
      {"manufacturing CRC byte", 0xFF, "Manufactory block bad checksum!\r\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> nv = Q40Image();
    // Flipping one bit is certain to change the byte. In the first row this also spoils the
    // bootstrap CRC, yet only the magic message is expected, so the magic has to be checked first.
    nv[r.offset] ^= 0x01;
    Board b(Rev(asic::kQ40), nv, RegForCode(17));
    EXPECT_EQ(HasEEPROMInfo(), 0) << r.name;
    EXPECT_EQ(b.fake.output, r.message) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 0u) << r.name;
    EXPECT_EQ(b.nic().nvmInfoState, 0u) << r.name;
  }
}

// Repair has to work on a head whose CRCs are wrong. Both complaints are printed, but size and
// version are still filled in. The cache state stays 0, or the ordinary call that follows would
// accept the bad head from the cache.
TEST(HasEEPROMInfo, RepairCommandsStillSeeAHeadWithWrongCrcs) {
  std::vector<std::uint8_t> nv = Q40Image();
  nv[0x08] ^= 1;
  nv[0x80] ^= 1;
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfoForRepair(), 1);
  EXPECT_EQ(b.fake.output, "Bootstrap bad checksum!\r\nManufactory block bad checksum!\r\n");
  EXPECT_EQ(b.nic().nvramSize, 64u * KB);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v2.6");
  EXPECT_EQ(b.nic().nvmInfoState, 0u);
  EXPECT_EQ(HasEEPROMInfo(), 0);  // every other command still refuses it
  nv = Q40Image();
  nv[0] = 0;
  b.nv() = nv;
  EXPECT_EQ(HasEEPROMInfoForRepair(), 0);  // no bootstrap at all
}

TEST(HasEEPROMInfo, FailedVersionReadLeavesTheCacheInvalid) {
  std::vector<std::uint8_t> nv = Q40Image();
  nv[0x200] = 0x0C;
  fixture::Be32(nv, 0x204, 0);
  fixture::Be32(nv, 0x208, fixture::kLoadAddress + 0x10);
  std::memcpy(nv.data() + 0x210, "v9", 3);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  // Reads: head, size fields, boot code, version text.
  b.fake.FailNth("TaviReadFirmware", 4, TV_ERR_IO);
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.nic().nvmInfoState, 0u);
  // The injected failure is used up, so this call succeeds. It can do so only because the failed
  // call left the cache state at 0 and the head is read afresh.
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v9");
}

TEST(HasEEPROMInfo, ClosingAndDiagnosticAccess) {
  Board b(Rev(asic::kQ40), Q40Image(), RegForCode(17));
  b.fake.flags = kFlagClosing;
  // While closing, the call fails silently, since an error message would be misleading there.
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.fake.output, "");
  b.fake.flags = 0;
  b.nic().diagOpen = 0;
  // A failed TaviInitDiag must leave diagOpen at 0, so that the next call tries again instead of
  // assuming access.
  b.fake.FailNth("TaviInitDiag", 1, TV_ERR_BUSY);
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.nic().diagOpen, 0u);
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_EQ(b.nic().diagOpen, 1u);
}

TEST(HasEEPROMInfo, HardwareSelfBootVersion) {
  std::vector<std::uint8_t> nv(1 * KB, 0);
  fixture::Be32(nv, 0, 0x0000ABCD);
  // Word 1 carries the major number from bit 27 and the minor number from bit 22. The minor is
  // printed with two digits, giving 3.07.
  fixture::Be32(nv, 4, 3u << 27 | 7u << 22);
  Board b(Rev(asic::kKiro), nv);
  b.fake.Adapter(1).eepromWraps = true;
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "hwsb v3.07");
  EXPECT_EQ(b.nic().versionFlags & 1, 1u);
  EXPECT_EQ(b.nic().nvramSize, 1u * KB);
  EXPECT_EQ(b.nic().nvmInfoState, 0u);  // self-boot content is examined every time
  // The write probe overwrites word 0, so its first and last bytes are checked to show that the
  // magic is back.
  EXPECT_EQ(b.nv()[0], 0);
  EXPECT_EQ(b.nv()[3], 0xCD);
}

// Letters count from 1, so 3 is "c", and upper case follows the 26 lower-case ones, so 27 is "A".
// Images without a version take the number from the chip step: 0x102 ends in 2 and gives 3.00,
// 0x004 gives 5.00. In 0xA5050000 the format bits are zero, so its revision 5 does not count.
TEST(HasEEPROMInfo, SoftwareSelfBootVersionTexts) {
  struct Row {
    const char* name;
    std::uint32_t word0;     // format in bits 21-23, revision in bits 16-20
    unsigned revAt;          // byte offset of the revision word
    std::uint32_t revWord;   // minor bits 0-7, major bits 8-10, letter bits 11-15
    std::uint32_t chipStep;  // low bits of the chip revision word
    const char* expected;
  } rows[] = {
      {"revision 0 with letter", 0xA5200000, 16, 3u << 11 | 2u << 8 | 7, 0, "sb 2.07c"},
      {"revision 5", 0xA5250000, 32, 1u << 8 | 12, 0, "sb 1.12"},
      {"revision 6 upper-case letter", 0xA5260000, 76, 27u << 11 | 1u << 8 | 3, 0, "sb 1.03A"},
      {"revision 1 has no version", 0xA5210000, 0, 0, 0x102, "sb 3.00"},
      {"format 0 has no version", 0xA5050000, 0, 0, 0x004, "sb 5.00"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> nv(8 * KB, 0x33);
    fixture::Be32(nv, 0, r.word0);
    // An offset of 0 stands for "no revision word"; writing there would destroy word 0.
    if (r.revAt != 0) fixture::Be32(nv, r.revAt, r.revWord);
    Board b(Rev(asic::kVosk, r.chipStep), nv, RegForCode(0));
    b.fake.Adapter(1).eepromWraps = true;
    EXPECT_EQ(HasEEPROMInfo(), 1) << r.name;
    EXPECT_STREQ(b.nic().bootCodeVersion, r.expected) << r.name;
    EXPECT_EQ(b.nic().versionFlags & 1, 1u) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 8u * KB) << r.name;  // read probe
    EXPECT_EQ(b.nv(), nv) << r.name;
  }
}

// A Zenta A1 OTP: header word at OTP byte 20, the code-patch descriptor area
// from byte 72; words least significant byte first.
std::vector<std::uint8_t> ZentaOtp(std::uint32_t firstDescriptor) {
  std::vector<std::uint8_t> otp(256, 0);
  fixture::Le32(otp, 20, 0xA0000000);
  fixture::Le32(otp, 72, firstDescriptor);
  return otp;
}

// The code-patch version becomes the minor number, so version 3 gives 2.03. An OTP without usable
// content still counts as success, with "Unknown" as its version. Unlike the other version texts,
// these end in a newline.
TEST(HasEEPROMInfo, SelfBootIIInOtp) {
  constexpr std::uint32_t kEmptyDescriptorCpv3 = 0xF6403008;  // length 0, valid check bits
  struct Row {
    const char* name;
    std::vector<std::uint8_t> otp;
    std::uint32_t silentReg;  // bit 1 clear: an A1-silent part
    const char* expected;
  } rows[] = {
      {"code-patch version 3", ZentaOtp(kEmptyDescriptorCpv3), 2, "sb2 2.03\n"},
      {"A1 silent raises it to 5", ZentaOtp(kEmptyDescriptorCpv3), 0, "sb2 2.05\n"},
      {"no code-patch version", ZentaOtp(0), 2, "Unknown\n"},
      {"empty OTP", std::vector<std::uint8_t>(256, 0), 2, "Unknown\n"},
  };
  for (const Row& r : rows) {
    Board b(Rev(asic::kZenta, 1), std::vector<std::uint8_t>(64, 0), RegForCode(0));
    b.fake.Adapter(1).otp = r.otp;
    b.reg(0x2018) = r.silentReg;
    // Without this the strap would be treated as an EEPROM and the OTP contents would not be
    // examined.
    b.nic().useNVRAM = 0;
    EXPECT_EQ(HasEEPROMInfo(), 1) << r.name;
    EXPECT_STREQ(b.nic().bootCodeVersion, r.expected) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 160u) << r.name;
  }
}

// ---- TPM size, size fields, unaligned reads.

TEST(NvTpmSz, FirstType8Entry) {
  std::vector<std::uint8_t> nv = Q40Image();
  // Directory entries are 12 bytes long from 0x14. Their second word holds the type in the top
  // byte and a length in words below it. Entry 2 has type 7 and is passed over; entry 5 is the
  // first of type 8, with 0x100 words = 0x400 bytes; entry 6 must not replace it.
  fixture::Be32(nv, 0x14 + 12 * 2 + 4, 0x07000010);
  fixture::Be32(nv, 0x14 + 12 * 5 + 4, 0x08000100);
  fixture::Be32(nv, 0x14 + 12 * 6 + 4, 0x08000200);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  std::uint8_t buf[512];
  EXPECT_EQ(nvTpmSz(buf, -1), 0x400);
  EXPECT_EQ(std::memcmp(buf, nv.data(), 512), 0);
  // A size other than -1 is handed back unchanged, but the head is still read, which is why the
  // failure below also makes this form return -1.
  EXPECT_EQ(nvTpmSz(buf, 0x2000), 0x2000);
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(nvTpmSz(buf, 0x2000), -1);
  EXPECT_EQ(b.fake.output, "Failed to read NVRAM!\r\n");
}

TEST(NvSizeBurn, PatchWritesSizeFieldsWithCrc) {
  std::vector<std::uint8_t> nv = Q40Image();
  fixture::Be32(nv, 0x14 + 4, 0x08000800);  // TPM entry of 8 KB
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  // Differs from the image's 64 KB, so the new size field can only have come from here.
  b.nic().nvramSize = 256 * KB;
  b.reg(0x6894) = 0xFFFF;
  EXPECT_EQ(nvSizeBurn(nullptr, -1, -1, 1), 0);
  std::vector<std::uint8_t> expected = nv;
  // Given -1, the sizes are looked up: 0x800 words in the TPM entry are 8 KB, and nvramSize is 256
  // KB. Both fields lie in the block of 136 bytes from 0x74, which ends at 0xFB with its CRC right
  // behind, so the CRC must be made after them.
  fixture::Le16(expected, 0xF0, 8);
  fixture::Le16(expected, 0xF2, 256);
  fixture::Le32(expected, 0xFC, fixture::Crc(expected, 0x74, 136));
  EXPECT_EQ(b.nv(), expected);
  EXPECT_EQ(b.reg(0x6894), 0u);
  EXPECT_EQ(b.nic().nvramUpdated, 1u);

  // The caller's region as given, with its CRC renewed.
  std::uint8_t region[140] = {};
  region[0x20] = 0x77;
  // With the last argument 0 the region is taken as it is and the sizes are not patched in. Its
  // own CRC bytes are zero, so a valid CRC in the NVRAM shows that the function computed it.
  EXPECT_EQ(nvSizeBurn(region, 12345, 0, 0), 0);
  EXPECT_EQ(b.nv()[0x74 + 0x20], 0x77);
  EXPECT_EQ(fixture::Crc(b.nv(), 0x74, 136), common::LoadLe32(common::Bytes(b.nv()), 0xFC));

  b.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), -1);
  EXPECT_EQ(b.nic().updateFailed, 1u);
}

// NVRAM without the boot magic has no size fields, so the call succeeds without doing anything. A
// failed read during that test counts as "not legacy", and even then neither the NVRAM nor a
// register may be written.
TEST(NvSizeBurn, OnlyOnLegacyNvram) {
  std::vector<std::uint8_t> nv(1 * KB, 0);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), 0);
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);  // the legacy test cannot read
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), 0);
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
  EXPECT_EQ(b.Count("TaviWriteNicMem"), 0);
}

TEST(ReadFirmwareUnAligned, AnyOffset) {
  std::vector<std::uint8_t> nv(64);
  for (std::size_t i = 0; i < nv.size(); ++i) nv[i] = static_cast<std::uint8_t>(i);
  Board b(Rev(asic::kQ40), nv);
  // Eight offsets cover each alignment within a word twice. As byte i has the value i, a shift by
  // a single byte would show, and the bytes must come out in NVRAM order.
  for (unsigned offset = 0; offset < 8; ++offset) {
    std::uint32_t out[3] = {};
    EXPECT_EQ(ReadFirmwareUnAligned(out, offset, 3), 0) << offset;
    EXPECT_EQ(std::memcmp(out, nv.data() + offset, 12), 0) << offset;
  }
  std::uint32_t out[1];
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(ReadFirmwareUnAligned(out, 2, 1), kNvramReadFailed);
  EXPECT_EQ(b.fake.output, "\r\nFailed to read NVRAM!\r\n");
}

// Code 0 means OTP on Zenta and Tirza only; on Q40 it is an ordinary EEPROM code.
TEST(NicUseNVRAM, OtpStrapOnZentaAndTirza) {
  struct Row {
    const char* name;
    std::uint32_t line;
    unsigned code;
    bool expected;
  } rows[] = {{"Tirza OTP", asic::kTirza, 0, false}, {"Zenta OTP", asic::kZenta, 0, false},
              {"Tirza flash", asic::kTirza, 17, true}, {"Tirza EEPROM", asic::kTirza, 8, true},
              {"Q40 code 0", asic::kQ40, 0, true}};
  for (const Row& r : rows) {
    Board b(Rev(r.line), std::vector<std::uint8_t>(64, 0), RegForCode(r.code));
    EXPECT_EQ(NicUseNVRAM(&b.nic()), r.expected) << r.name;
  }
  // Tirza does not know code 5. The answer is still true, and the notice goes to standard output,
  // so it has to be captured there.
  Board b(Rev(asic::kTirza), std::vector<std::uint8_t>(64, 0), RegForCode(5));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(NicUseNVRAM(&b.nic()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No NVRAM detected\n");
}

}  // namespace
}  // namespace od1
