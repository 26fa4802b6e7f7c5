// The NVRAM lines of `show`: how the NVRAM is reached and which part it is,
// from register 0x7014 and the strap code of the adapter's chip line.
#include <initializer_list>

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/nvram_info.h"

namespace od1 {
namespace {

// One strap code and the text to show for it. A code has a meaning only within its own table: 11
// is a 2 Mbit part on Q40, 4 Mbit on Ormund and 1 Mbit on Vosk.
struct PartText {
  unsigned code;
  const char* text;
};

// A chip line with a strap table: its texts and its invalid-code message.
struct PartTable {
  // The list only refers to its entries. They last because the tables are constants at namespace
  // scope; a PartTable built inside a function and returned would point to entries that are gone.
  std::initializer_list<PartText> texts;
  const char* invalidName;  // "Invalid <name> mode (0x7014=.., Table Enc=..)<end>"
  const char* invalidEnd;
  unsigned short invalidColour;
};

constexpr const char* kSa25f010 = "device: Flash - SA25F010 (with buffer) - 1 Mbit";
// 2 Mbit is 256 KB, the size the strap decoder gives for code 17 on Q40; text and decoder have to
// agree when a part is added.
constexpr const char* kSa25f020 = "device: Flash - SA25F020 (with buffer) - 2 Mbit";
constexpr const char* kSa25f040 = "device: Flash - SA25F040 (with buffer) - 4 Mbit";
constexpr const char* kStmp45pe10 = "device: Flash - STMP45PE10 (with buffer) - 1 Mbit";
constexpr const char* kStmp45pe20 = "device: Flash - STMP45PE20 (with buffer) - 2 Mbit";
constexpr const char* kStmp45pe40 = "device: Flash - STMP45PE40 (with buffer) - 4 Mbit";
// Shown for codes 0 and 1 on Ormund and Vosk, where the strap names a way of configuring and not a
// part.
constexpr const char* kAutoRetry = "NVRAM Auto Config, Retry on Failure";
constexpr const char* kAutoGiveUp = "NVRAM Auto Config, Give up on Failure";

const PartTable kQ40Parts = {
    {{0, "device: EEPROM - 64KHz"},
     {2, "device: Flash - SST25VF512 (no buffer) - 512 Kbit"},
     {3, "device: Flash - AT25F512 (no buffer) - 512 Kbit"},
     {6, "device: Flash - ST M25P05A (no buffer) - 512 Kbit"},
     {8, "device: EEPROM - 376KHz"},
     {10, "device: Flash - SST45VF010 (no buffer) - 1 Mbit"},
     {11, "device: Flash - AT45CVX021B (with buffer) - 2 Mbit"},
     {14, "device: Flash - ST (no buffer) - 1 Mbit"},
     {16, kSa25f010},
     {17, kSa25f020},
     {18, kSa25f040},
     {20, "device: Flash - SST25VF010 (with buffer) - 1 Mbit"},
     {21, "device: Flash - SST25VF020 (with buffer) - 2 Mbit"},
     {22, "device: Flash - SST25VF040 (with buffer) - 4 Mbit"},
     {24, kStmp45pe10},
     {25, kStmp45pe20},
     {26, kStmp45pe40}},
    "Quorra flash", "\r\n",
    kColorError};

// The texts marked (auto) describe the same kind of part under a second code, with no fixed
// distance between the two: the STM45PE10 is 2 and 26, the AT45DB011D is 6 and 22.
const PartTable kLindelParts = {
    {{2, "device: Flash - STM45PE10 (with buffer) - 1 Mbit "},
     {3, "device: Flash - STM45PE20 (with buffer) - 2 Mbit"},
     {6, "device: Flash - AT45DB011D (with buffer) - 1 Mbit"},
     {7, "device: Flash - AT45DB021D (with buffer) - 2 Mbit"},
     {8, "device: Flash - STM25PE10 (with buffer) - 1 Mbit"},
     {9, "device: Flash - STM25PE20 (with buffer) - 2 Mbit"},
     {10, "device: ATMEL EEPROM - KHz"},
     {11, "device: Microchip EEPROM - KHz"},
     {20, "device: Flash - AT45DB011B (with buffer) - 1 Mbit (auto)"},
     {21, "device: Flash - AT45DB021B (with buffer) - 2 Mbit (auto)"},
     {22, "device: Flash - AT45DB011D (with buffer) - 1 Mbit (auto)"},
     {23, "device: Flash - AT45DB021D (with buffer) - 2 Mbit (auto)"},
     {24, "device: Flash - STM25PE10 (with buffer) - 1 Mbit (auto)"},
     {25, "device: Flash - STM25PE20 (with buffer) - 2 Mbit (auto)"},
     {26, "device: Flash - STM45PE10 (with buffer) - 1 Mbit (auto)"},
     {27, "device: Flash - STM45PE20 (with buffer) - 2 Mbit (auto)"},
     {28, "device: Flash - AT45USPT (with buffer) -  1 Mbit (auto)"},
     {29, "device: Flash - ST25USPT (with buffer) -  1 Mbit (auto)"},
     {30, "device: Flash - ST45USPT (with buffer) -  1 Mbit (auto)"}},
    "Lindel flash", "\n",
    kColorPlain};

// Codes from 32 on are the parts of codes 0 to 12 without (auto): 32 + 8 = 40 is the same
// STMP25PE40 as code 8. The USPT entries have no such twin, so their codes plus 32 are invalid.
const PartTable kMarvoParts = {
    {{0, "device: Flash - AT45DB041D (with buffer) - 4 Mbit (auto)"},
     {1, "device: Flash - AT45DB081D (with buffer) - 8 Mbit (auto)"},
     {2, "device: Flash - AT45DB161D (with buffer) - 16 Mbit (auto)"},
     {3, "device: Flash - AT45DB021D (with buffer) - 2 Mbit (auto)"},
     {4, "device: Flash - AT45DB011B/D (with buffer) - 1 Mbit (auto)"},
     {8, "device: Flash - STMP25PE40 (with buffer) - 4 Mbit (auto)"},
     {9, "device: Flash - STMP25PE80 (with buffer) - 8 Mbit (auto)"},
     {10, "device: Flash - STMP25PE20 (with buffer) - 2 Mbit (auto)"},
     {11, "device: Flash - STMP25PE16 (with buffer) - 16 Mbit (auto)"},
     {12, "device: Flash - STM45PE10 (with buffer) - 1 Mbit (auto)"},
     {16, "device: Flash - AT26USPT  -  1 Mbit (auto)"},
     {17, "device: Flash - AT45USPT (with buffer) -  1 Mbit (auto)"},
     {24, "device: Flash - ST25USPT (with buffer) -  1 Mbit (auto)"},
     {28, "device: Flash - ST45USPT (with buffer) -  1 Mbit (auto)"},
     {32, "device: Flash - AT45DB041D (with buffer) - 4 Mbit"},
     {33, "device: Flash - AT45DB081D (with buffer) - 8 Mbit"},
     {34, "device: Flash - AT45DB161D (with buffer) - 16 Mbit"},
     {35, "device: Flash - AT45DB021D (with buffer) - 2 Mbit"},
     {36, "device: Flash - AT45DB011B/D (with buffer) - 1 Mbit"},
     {40, "device: Flash - STMP25PE40 (with buffer) - 4 Mbit"},
     {41, "device: Flash - STMP25PE80 (with buffer) - 8 Mbit"},
     {42, "device: Flash - STMP25PE20 (with buffer) -  2 Mbit"},
     {43, "device: Flash - STMP25PE16 (with buffer) -  16 Mbit"},
     {44, "device: Flash - STM45PE10 (with buffer) - 1 Mbit"}},
    "flash", "\n",
    kColorPlain};

// The entries need not be in order of their codes, as 12 before 11 shows, because the table is
// searched from front to back.
const PartTable kOrmundParts = {
    {{0, kAutoRetry},
     {1, kAutoGiveUp},
     {3, "device: Flash - AT25F512 (no buffer) - 512 Kbit"},
     {6, "device: Flash - ST M25P05A (no buffer) - 512 Kbit"},
     {8, "device: EEPROM - Microchip 24LC0X - 376KHz"},
     {12, "device: EEPROM - Microchip 24LC0X - 64KHz"},
     {11, "device: Flash - AT45CVX021B (with buffer) - 4 Mbit"},
     {14, "device: Flash - ST M25P10A (no buffer) - 1 Mbit"},
     {16, kSa25f010},
     {17, kSa25f020},
     {18, kSa25f040},
     {24, kStmp45pe10},
     {25, kStmp45pe20},
     {26, kStmp45pe40},
     {28, "device: Flash - AT45CVX011B (with buffer) - 1 Mbit"},
     {29, "device: Flash - AT45CVX021B (with buffer) - 2 Mbit"},
     {30, "device: Flash - AT45CVX041B/AT45CVX021B (with buffer) - 4 Mbit"},
     {61, "device: EEPROM - 376KHz"},
     {63, "device: EEPROM - 64KHz"}},
    "ORMUND flash", "\r\n",
    kColorError};

// Code 0 is the strap with which NicUseNVRAM answers false on this line. Its text has its own line
// end, so an empty line follows it in the output.
const PartTable kTirzaParts = {
    {{0, "device: OTP\n"},
     {8, "device: EEPROM - Microchip 24LC0X - 376KHz"},
     {13, "device: EEPROM - 376KHz"},
     {16, "device: Flash - AT45DB011D (with buffer) - 1 Mbit (auto)"},
     {17, "device: Flash - AT45DB021D (with buffer) - 2 Mbit (auto)"},
     {18, "device: Flash - AT45DB041D (with buffer) - 4 Mbit (auto)"},
     {24, "device: Flash - STMP45PE10 (with buffer) - 1 Mbit (auto)"},
     {25, "device: Flash - STMP45PE20 (with buffer) - 2 Mbit (auto)"},
     {26, "device: Flash - STMP45PE40 (with buffer) - 4 Mbit (auto)"},
     {28, "device: Flash - AT45DB011B (with buffer) - 1 Mbit (auto)"},
     {29, "device: Flash - AT45DB021B (with buffer) - 2 Mbit (auto)"},
     {30, "device: Flash - AT45DB041B (with buffer) - 4 Mbit (auto)"}},
    "Tirza nvram", "",
    kColorPlain};

// Codes 11 and 28 name the same part and both have to stay, since either strap can be found on a
// board.
const PartTable kVoskParts = {
    {{0, kAutoRetry},
     {1, kAutoGiveUp},
     {2, "device: Flash - SST25VF512 (no buffer) - 512 Kbit"},
     {3, "device: Flash - AT25F512 (no buffer) - 512 Kbit"},
     {6, "device: Flash - ST M25P05A (no buffer) - 512 Kbit"},
     {8, "device: EEPROM - Microchip 24LC0X - 376KHz"},
     {12, "device: EEPROM - Microchip 24LC0X - 64KHz"},
     {13, "device: EEPROM - 376KHz"},
     {15, "device: EEPROM - 64KHz"},
     {11, "device: Flash - AT45CVX011B (with buffer) - 1 Mbit"},
     {28, "device: Flash - AT45CVX011B (with buffer) - 1 Mbit"},
     {14, "device: Flash - ST M25P10A (no buffer) - 1 Mbit"},
     {16, kSa25f010},
     {17, kSa25f020},
     {18, kSa25f040},
     {24, kStmp45pe10},
     {25, kStmp45pe20},
     {26, kStmp45pe40},
     {29, "device: Flash - AT45CVX021B (with buffer) - 2 Mbit"},
     {30, "device: Flash - AT45CVX041B (with buffer) - 4 Mbit"}},
    "VOSK nvram", "\r\n",
    kColorError};

// Prints the line's text for `code`: false after the invalid-code message.
bool PrintPart(const PartTable& table, unsigned reg, unsigned code) {
  // No code occurs twice within a table, so the first match is the only one.
  for (const PartText& p : table.texts)
    if (p.code == code) {
      // No line end is printed here: the caller may still add the lockout state to the same line.
      Print(kColorPlain, "%s", p.text);
      return true;
    }
  Print(table.invalidColour, "Invalid %s mode (0x7014=%x, Table Enc=%x)%s", table.invalidName, reg, code,
        table.invalidEnd);
  return false;
}

// `bit` must be below 32, the width of the register value, or the shift is undefined.
unsigned Bit(unsigned reg, unsigned bit) { return (reg >> bit) & 1; }

// Reads the cached size and does not start any sizing, so the size must have been found before.
// Without a selected adapter it is 0, and a part below 1 KB also shows 0, as 160 / 1024 rounds
// down.
unsigned NvramKb() {
  _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? 0 : nic->nvramSize / 1024;
}

// The description of a part without a strap table.
int ShowGenericPart(unsigned reg) {
  // Bit 0 tells flash from EEPROM. For flash, bits 24, 25 and 1 pick vendor and buffer, and bit 25
  // counts only on Q38x lines. This function ends its own line and answers 0 in every case.
  bool flash = Bit(reg, 0), b1 = Bit(reg, 1), b24 = Bit(reg, 24), b25 = Bit(reg, 25);
  bool q38x = util_isQ38x();
  Print(kColorPlain, "device: %s", flash ? "Flash" : "EEPROM");
  if (!flash) {
    Print(kColorPlain, " - %u Kbytes\r\n", NvramKb());
    return 0;
  }
  Print(kColorPlain, " - ");
  if (b24) {
    // On Q38x, bit 25 is looked at before bit 1: 0x03000001 shows ST M45PEx0, 0x01000003 shows
    // SA25F0x0, and with both bits clear it is M25Pxx. Other lines show just "ST".
    Print(kColorPlain, "%s", !q38x ? "ST" : b25 ? "ST M45PEx0" : b1 ? "SA25F0x0" : "M25Pxx");
  } else if (b1) {
    Print(kColorPlain, "ATMEL%s", q38x && !b25 ? " (no buffer)" : " (with buffer)");
  } else {
    Print(kColorPlain, "SST (no buffer)");
  }
  if (q38x && b24) {
    // Converts KB to bits: 128 KB is 1048576, just above 0xFFFFF, and shows as 1Mbit, while 64 KB
    // is 524288 and shows as 512Kbit. Shifting drops any remainder.
    unsigned long bits = static_cast<unsigned long>(NvramKb()) * 1024 * 8;
    if (bits > 0xFFFFF) Print(kColorPlain, " - %d%s", static_cast<int>(bits >> 20), "Mbit");
    else Print(kColorPlain, " - %d%s", static_cast<int>(bits >> 10), "Kbit");
  } else if (q38x) {
    // With bit 24 clear the register alone fixes the size, and the cached size is not used: bit 25
    // set is 1Mbit (128 KB), clear is 512Kbit (64 KB).
    Print(kColorPlain, " - %s", b25 ? "1Mbit" : "512Kbit");
  } else {
    Print(kColorPlain, " - %s", "1Mbit");
  }
  Print(kColorPlain, "\r\n");
  return 0;
}

}  // namespace

// Lines before Q16 have just the legacy access, so the access method is asked for only from Q16
// on. Error 33 comes from that query alone; what nvram_showMode answers is not passed on.
int util_showNVRAMmode() {
  if (util_isQ16_or_later()) {
    int old = 0;
    if (!FlashOldMethod(old)) return kRegisterReadFailed;
    if (!old) {
      nvram_showMode();
      return 0;
    }
  }
  Print(kColorPlain, "Current Mode: Legacy SEEPROM - %u Kbytes\r\n", NvramKb());
  return 0;
}

// Prints the access mode, then the part from the chip line's table, with separate paths for Kiro,
// Q26 and lines without a table. Error 33 stands for an unreadable register and also for a strap
// code that has no text.
int nvram_showMode() {
  unsigned reg = 0;
  if (!GetFlashCFG1(reg)) return kRegisterReadFailed;
  // Bit 3 goes before bit 2: with both set the mode is shown as bitbang.
  Print(kColorPlain, "Current mode: New NVRAM Access, %s\r\n",
               Bit(reg, 3) ? "bitbang" : Bit(reg, 2) ? "passthru" : "Auto");
  unsigned code = quorraNvEnc(reg);
  const PartTable* table = nullptr;
  if (util_isQ40()) table = &kQ40Parts;
  else if (util_isLindel()) table = &kLindelParts;
  else if (util_isMarvo()) table = &kMarvoParts;
  else if (util_isOrmund()) table = &kOrmundParts;
  else if (util_isTirza()) table = &kTirzaParts;
  else if (util_isVosk()) table = &kVoskParts;
  // The lines whose size decoders honour the lockout also show it.
  bool lockoutLine = table == &kQ40Parts || table == &kLindelParts || table == &kMarvoParts ||
                     table == &kOrmundParts;

  if (table != nullptr) {
    // An invalid code ends the output here, so no lockout state is shown for a part that was not
    // recognised.
    if (!PrintPart(*table, reg, code)) return kRegisterReadFailed;
    if (lockoutLine) {
      int locked = 0;
      // A failed lockout query costs only that part of the line and is not passed on as an error,
      // as the part itself has already been shown.
      if (util_nvLockout(locked) == 0) Print(kColorPlain, ", Lockout %s\n", locked ? "Enable" : "Disable");
      else Print(kColorPlain, "\r\n");
    }
  } else if (util_isKiro()) {
    Print(kColorPlain, "device: EEPROM - 400KHz");
  } else if (util_isQ26()) {
    // Q26 has its own strap decoding, so the code worked out above is not used for it. Only 11, 14
    // and 15 are known, the last two with the same text.
    unsigned p = pellisNvEnc(reg);
    if (p == 11) {
      Print(kColorPlain, "device: Flash - AT1MBIT (with buffer) - 1 Mbit");
    } else if (p == 14 || p == 15) {
      Print(kColorPlain, "device: Flash - ST1MBIT (with buffer) - 1 Mbit");
    } else {
      Print(kColorError, "Invalid PELLIS flash mode (0x7014=%x, Table Enc=%x)\r\n", reg, p);
      return kRegisterReadFailed;
    }
  } else {
    // Returns directly because the generic description has already ended its line.
    return ShowGenericPart(reg);
  }
  // Ends the line for the Tirza, Vosk, Kiro and Q26 texts. After a lockout state, which ends its
  // own line, it leaves an empty one.
  Print(kColorPlain, "\r\n");
  return 0;
}

}  // namespace od1
