/*
 * Checks how the strap bits of register 0x7014 turn into NVRAM sizes, lockout limits, page sizes
 * and flash kinds on the different chip lines. Most tests walk a table of rows: each row builds a
 * Board for one line with a chosen register value, calls the decoder, and compares the result and
 * often the console text. The Board has to exist before the call, because the code under test asks
 * the selected adapter for its line and registers. Failure cases make a chosen library call fail
 * and check that outputs are still set.
 */
#include "odflash/chip/flash.h"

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

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so case names have to differ after the replacement too. "Q40 EEPROM 0" becomes "Q40_EEPROM_0".
std::string Name(const char* text) {
  std::string n;
  // The cast matters because isalnum is undefined for negative char values.
  for (const char* p = text; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

TEST(StrapCode, PacksRegisterBits) {
  EXPECT_EQ(quorraNvEnc(0x02000003), 11u);  // bits 1, 0, 25 give code bits 0, 1, 3
  // Register bits 22 and 23 become code bits 4 and 5, 16 + 32 = 48. The next check adds the same
  // two bits and expects the four-bit code to ignore them.
  EXPECT_EQ(quorraNvEnc(0x00C00000), 48u);
  EXPECT_EQ(pellisNvEnc(0x00C00000 | 0x02000003), 11u);
  // Six bits make 64 codes; the round trip shows that no two register bits land on the same code
  // bit.
  for (unsigned c = 0; c < 64; ++c) EXPECT_EQ(quorraNvEnc(RegForCode(c)), c);
}

struct SizeCase {
  const char* name;
  std::uint32_t line;
  unsigned code;
  int expected;
  const char* message;  // printed on the console ("" for none)
  // Matters only for code 0 on Zenta and Tirza, where false selects the fixed sizes 160 and 256
  // instead of -1.
  bool useNvram = true;
};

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

class RawSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RawSize, DecodesStrapCode) {
  const SizeCase& c = GetParam();
  std::uint32_t reg = RegForCode(c.code);
  // The board carries the same register value that is passed in, because the lockout check reads
  // register 0x7014 again rather than using the argument.
  Board b(Rev(c.line), std::vector<std::uint8_t>(64, 0), reg);
  b.nic().useNVRAM = c.useNvram ? 1 : 0;
  EXPECT_EQ(GetRawNvmSeepromSize(reg), c.expected);
  // An exact comparison, so a row with an empty message also proves that nothing was printed. The
  // Marvo row with code 5 relies on this: its message goes to the trace.
  EXPECT_EQ(b.fake.output, c.message);
  // A result of -1 must not reach nvramSize, so the field keeps its initial 0.
  EXPECT_EQ(b.nic().nvramSize, c.expected == -1 ? 0u : static_cast<unsigned>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, RawSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& param_info) { return Name(param_info.param.name); });

// The Lindel decoder reports through StdoutPrint, which does not reach the fake's output. The
// message therefore has to be captured from the process's standard output, and the table above has
// no row for it.
TEST(RawSize, LindelInvalidCodeGoesToStandardOutput) {
  Board b(Rev(asic::kLindel), std::vector<std::uint8_t>(64, 0));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nvram_size_lindel(RegForCode(1)), 32 * KB);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Invalid LINDEL flash mode (0x7014=2, Table Enc=1)\n");
  EXPECT_EQ(b.fake.output, "");
}

TEST(RawSize, KiroDecoder) {
  Board b(Rev(asic::kKiro), std::vector<std::uint8_t>(64, 0));
  // Called directly, since GetRawNvmSeepromSize does not dispatch to this decoder and gives -1 for
  // Kiro.
  EXPECT_EQ(nvram_size_kiro(RegForCode(13)), -1);
  EXPECT_EQ(nvram_size_kiro(RegForCode(0)), 32 * KB);
  EXPECT_EQ(b.fake.output, "Invalid KIRO nvram mode (0x7014=0, Table Enc=0)\n");
}

struct LockoutCase {
  const char* name;
  std::uint32_t line;
  // Selects the chip step: 0x7000 makes the Q40 an A0, while 1 does not.
  std::uint32_t chipId;
  unsigned code;
  std::uint32_t boundary;  // register 0x7030
  int expected;
};

// The two Ormund rows share the boundary 0x30100 and differ only in code. Code 11 has it
// translated from a physical address and rounded to 99 KB, while code 17 takes it as it is.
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
    // Bit 27 is set in every row, including those that expect no lockout, so an unchanged size
    // comes from the line, the chip step or the EEPROM code and not from a clear bit.
    std::uint32_t reg = RegForCode(c.code) | 1u << 27;
    Board b(Rev(c.line), std::vector<std::uint8_t>(64, 0), reg);
    tavi::Set32(b.nic().adapter, tavi::adapter::kChipId, c.chipId);
    b.reg(0x7030) = c.boundary;
    EXPECT_EQ(GetRawNvmSeepromSize(reg), c.expected) << c.name;
  }
}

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
    // Starts at a value the function never returns here, so a forgotten write would show up.
    int locked = 7;
    EXPECT_EQ(util_nvLockout(locked), r.result) << r.name;
    EXPECT_EQ(locked, r.locked) << r.name;
  }
  Board b(Rev(asic::kQ40), std::vector<std::uint8_t>(64, 0));
  // The first register read fails; `locked` must still be cleared, since it is reset before the
  // read.
  b.fake.FailNth("TaviReadNicMem", 1, TV_ERR_IO);
  int locked = 7;
  EXPECT_EQ(util_nvLockout(locked), kRegisterReadFailed);
  EXPECT_EQ(locked, 0);
}

TEST(PageTranslation, BothWays) {
  EXPECT_EQ(LogicalToPhysical264(264), 512u);
  EXPECT_EQ(LogicalToPhysical264(263), 263u);
  EXPECT_EQ(PhysicalToLogical264(1024), 528u);
  // 263 and 264 sit on either side of the first page break, where an error in the page arithmetic
  // would show first.
  for (unsigned a : {0u, 1u, 263u, 264u, 1000u, 0x1FFFFu})
    EXPECT_EQ(PhysicalToLogical264(LogicalToPhysical264(a)), a);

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
  // The last row sets bit 28, which means 512 on Lindel, to show that a Q40 ignores the page size
  // field and stays at 264.
  for (const Row& r : rows) {
    Board b(Rev(r.line), std::vector<std::uint8_t>(64, 0), r.reg);
    EXPECT_EQ(nvram_BufferedFlashPageSize(), r.pageSize) << r.name;
    // Physical 1024 is the start of page 2, so with 264-byte pages it is logical 2 * 264 = 528.
    // Other page sizes leave it at 1024.
    unsigned expected = r.pageSize == 264 ? 528u : 1024u;
    EXPECT_EQ(FlashPhysicalToLogicalAddress(1024), expected) << r.name;
    EXPECT_EQ(FlashLogicalToPhysicalAddress(expected), 1024u) << r.name;
  }
}

struct KindCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t reg;
  int buffered, at, nonBuffered;
  std::uint32_t misc = 0;
};

// The same code can mean different kinds on different lines, so expectations cannot be copied
// between rows: code 16 is AT buffered flash on Tirza and Zenta but no flash kind on Vosk. The two
// old-method rows still expect a return of 1, because "no" is a known answer there.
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
    // 9 is neither 0 nor 1, so each check also proves that the function wrote its output.
    int buffered = 9, at = 9, non = 9;
    EXPECT_EQ(IsBufferedFlash(buffered), 1) << c.name;
    EXPECT_EQ(IsATBufferedFlash(at), 1) << c.name;
    EXPECT_EQ(IsNonBufferedFlash(non), 1) << c.name;
    EXPECT_EQ(buffered, c.buffered) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
    EXPECT_EQ(non, c.nonBuffered) << c.name;
  }
}

TEST(FlashKind, UnreadableRegisterIsAFailure) {
  Board b(Rev(asic::kQ40), std::vector<std::uint8_t>(64, 0));
  // On a Q40 the first read is the one in FlashOldMethod, which needs bit 31. Its failure must
  // come back as 0, not as a successful "no".
  b.fake.FailNth("TaviReadNicMem", 1, TV_ERR_IO);
  int answer = 9;
  EXPECT_EQ(IsBufferedFlash(answer), 0);
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace od1
