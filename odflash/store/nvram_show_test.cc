/*
 * Checks the exact console text of util_showNVRAMmode and the result codes of util_showNVRAMmode
 * and nvram_showMode. Each table row sets up a fake board from a chip revision, a register value,
 * a chip id and an NVRAM size, and the parameterized test runs both functions on it. A separate
 * plain test covers the legacy SEEPROM text and a failing read. Texts are compared byte for byte,
 * uneven line ends included, so a change of wording or line end has to be made here too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/values.h"
#include "odflash/chip/flash.h"
#include "odflash/store/nvram_info.h"
#include "odflash/testing/nvram_fixture.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
using fixture::Board;
using fixture::RegForCode;
using fixture::Rev;

// Rows that add bit 2 (passthru) or bit 3 (bitbang) to the register spell out their own first line
// instead.
constexpr const char* kAuto = "Current mode: New NVRAM Access, Auto\r\n";

struct ShowCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t reg;
  std::uint32_t chipId;
  std::uint32_t nvramSize;
  int modeResult;  // of nvram_showMode; util_showNVRAMmode answers 0
  std::string expected;
};

// RegForCode spreads a code over separate register bits: code 5 becomes 0x1000002 and code 12
// becomes 0x3000000, as the invalid-mode texts show. Those texts print the code in hex, so 12
// appears as c. Bit 27 selects "Lockout Enable", yet the first row, with chip id 0, expects
// "Lockout Disable" although the bit is set. An undecodable code gives 33 from nvram_showMode.
const ShowCase kShowCases[] = {
    {"Q40 A0 code 25 lockout suffix", Rev(asic::kQ40), RegForCode(25) | 1u << 27, 0, 0, 0,
     std::string(kAuto) + "device: Flash - STMP45PE20 (with buffer) - 2 Mbit, Lockout Disable\n\r\n"},
    {"Q40 A0 code 11 no lockout suffix", Rev(asic::kQ40), RegForCode(11), 0, 0, 0,
     std::string(kAuto) + "device: Flash - AT45CVX021B (with buffer) - 2 Mbit\r\n\r\n"},
    {"Q40 locked", Rev(asic::kQ40), RegForCode(0) | 1u << 27, 1, 0, 0,
     std::string(kAuto) + "device: EEPROM - 64KHz, Lockout Enable\n\r\n"},
    {"Q40 invalid", Rev(asic::kQ40), RegForCode(1), 1, 0, 33,
     std::string(kAuto) + "Invalid Quorra flash mode (0x7014=2, Table Enc=1)\r\n"},
    {"Ormund code 5 invalid", Rev(asic::kOrmund), RegForCode(5), 1, 0, 33,
     std::string(kAuto) + "Invalid ORMUND flash mode (0x7014=1000002, Table Enc=5)\r\n"},
    {"Ormund auto config", Rev(asic::kOrmund), RegForCode(1) | 1u << 2, 1, 0, 0,
     "Current mode: New NVRAM Access, passthru\r\nNVRAM Auto Config, Give up on Failure, Lockout Disable\n\r\n"},
    {"Lindel code 2 keeps its blank", Rev(asic::kLindel), RegForCode(2) | 1u << 3 | 1u << 27, 1, 0, 0,
     "Current mode: New NVRAM Access, bitbang\r\ndevice: Flash - STM45PE10 (with buffer) - 1 Mbit , Lockout Enable\n\r\n"},
    {"Lindel invalid", Rev(asic::kLindel), RegForCode(4), 1, 0, 33,
     std::string(kAuto) + "Invalid Lindel flash mode (0x7014=1000000, Table Enc=4)\n"},
    {"Marvo code 43", Rev(asic::kMarvo), RegForCode(43), 1, 0, 0,
     std::string(kAuto) + "device: Flash - STMP25PE16 (with buffer) -  16 Mbit, Lockout Disable\n\r\n"},
    {"Marvo invalid", Rev(asic::kMarvo), RegForCode(5), 1, 0, 33,
     std::string(kAuto) + "Invalid flash mode (0x7014=1000002, Table Enc=5)\n"},
    {"Tirza OTP", Rev(asic::kTirza), RegForCode(0), 1, 0, 0, std::string(kAuto) + "device: OTP\n\r\n"},
    {"Tirza code 12 has no text", Rev(asic::kTirza), RegForCode(12), 1, 0, 33,
     std::string(kAuto) + "Invalid Tirza nvram mode (0x7014=3000000, Table Enc=c)"},
    {"Vosk code 28", Rev(asic::kVosk), RegForCode(28), 1, 0, 0,
     std::string(kAuto) + "device: Flash - AT45CVX011B (with buffer) - 1 Mbit\r\n"},
    {"Vosk invalid", Rev(asic::kVosk), RegForCode(9), 1, 0, 33,
     std::string(kAuto) + "Invalid VOSK nvram mode (0x7014=2000002, Table Enc=9)\r\n"},
    {"Kiro", Rev(asic::kKiro), 0, 1, 0, 0, std::string(kAuto) + "device: EEPROM - 400KHz\r\n"},
    {"Q26 code 14", Rev(asic::kQ26), RegForCode(14), 1, 0, 0,
     std::string(kAuto) + "device: Flash - ST1MBIT (with buffer) - 1 Mbit\r\n"},
    {"Q26 invalid", Rev(asic::kQ26), RegForCode(0), 1, 0, 33,
     std::string(kAuto) + "Invalid PELLIS flash mode (0x7014=0, Table Enc=0)\r\n"},
    {"generic EEPROM", Rev(1), 0, 1, 64 * 1024, 0, std::string(kAuto) + "device: EEPROM - 64 Kbytes\r\n"},
    {"Q38 ST part size in Mbit", Rev(4), 0x03000001, 1, 256 * 1024, 0,
     std::string(kAuto) + "device: Flash - ST M45PEx0 - 2Mbit\r\n"},
    {"Q38 ST part size in Kbit", Rev(4), 0x01000003, 1, 64 * 1024, 0,
     std::string(kAuto) + "device: Flash - SA25F0x0 - 512Kbit\r\n"},
    {"Q38 ATMEL no buffer", Rev(4), 0x00000003, 1, 0, 0,
     std::string(kAuto) + "device: Flash - ATMEL (no buffer) - 512Kbit\r\n"},
    {"Q16 ATMEL", Rev(1), 0x00000003, 1, 0, 0,
     std::string(kAuto) + "device: Flash - ATMEL (with buffer) - 1Mbit\r\n"},
    {"Q16 SST", Rev(1), 0x00000001, 1, 0, 0, std::string(kAuto) + "device: Flash - SST (no buffer) - 1Mbit\r\n"},
    {"Q16 ST", Rev(1), 0x01000001, 1, 0, 0, std::string(kAuto) + "device: Flash - ST - 1Mbit\r\n"},
};

class ShowNvram : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowNvram, Texts) {
  const ShowCase& c = GetParam();
  Board b(c.rev, std::vector<std::uint8_t>(64, 0), c.reg);
  tavi::Set32(b.nic().adapter, tavi::adapter::kChipId, c.chipId);
  // Matters to the rows whose text is derived from the size: 256 * 1024 bytes is shown as 2Mbit,
  // 64 * 1024 as 512Kbit on a flash and as 64 Kbytes on an EEPROM.
  b.nic().nvramSize = c.nvramSize;
  EXPECT_EQ(util_showNVRAMmode(), 0);
  EXPECT_EQ(b.fake.output, c.expected);
  // Of the second call just the result is checked, not its text.
  b.fake.output.clear();
  EXPECT_EQ(nvram_showMode(), c.modeResult);
}

// GoogleTest accepts no blanks in a parameter name, so "Q40 invalid" becomes Q40_invalid. Row
// names must stay distinct after this mapping.
INSTANTIATE_TEST_SUITE_P(Table, ShowNvram, ::testing::ValuesIn(kShowCases), [](const auto& param_info) {
  std::string n;
  // The cast is needed because isalnum is undefined for a negative char.
  for (const char* p = param_info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(ShowNvram, LegacySeepromAccess) {
  // The first row gets the legacy text through its revision, the second through bit 31: the same
  // revision with register 0x00000003 is the "Q16 ATMEL" row of the table above.
  struct Row {
    const char* name;
    std::uint32_t rev, reg;
  } rows[] = {{"before Q16", 0x0002, 0x00000003}, {"old method bit", Rev(1), 0x80000003}};
  for (const Row& r : rows) {
    Board b(r.rev, std::vector<std::uint8_t>(64, 0), r.reg);
    b.nic().nvramSize = 32 * 1024;
    EXPECT_EQ(util_showNVRAMmode(), 0) << r.name;
    EXPECT_EQ(b.fake.output, "Current Mode: Legacy SEEPROM - 32 Kbytes\r\n") << r.name;
  }
  Board b(Rev(1), std::vector<std::uint8_t>(64, 0));
  // Fails the first NIC memory read, which must come back as an error code and not as a mode text.
  b.fake.FailNth("TaviReadNicMem", 1, TV_ERR_IO);
  EXPECT_EQ(util_showNVRAMmode(), kRegisterReadFailed);
}

}  // namespace
}  // namespace od1
