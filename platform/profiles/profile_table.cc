// The chip-line profiles of the simulated server: one entry per first-family
// line and board variant, with the register file at power-on.
//
// Strap and size decisions. The NVRAM configuration register 0x7014 holds
// the strap code in bits 1, 0, 24, 25, 22, 23 (code bits 0 to 5); lines with
// a strap table decode the kind and size from it, the older lines from bits
// 0, 1, 24, 25 and 31. Every entry below is chosen so that the kind decoder
// finds the entry's kind and page size, the size decoder (where the line has
// one) finds the entry's size, and the size that odflash takes on a running
// adapter (the 0xF2 field on the later lines, a fixed size or the EEPROM
// probe on the older ones) is the same. In short:
//   - Q14, Q17 EEPROM, Q45: old serial-EEPROM access (bit 31, or no flash
//     interface); the size comes from the wrap-around probe.
//   - Q16, Q12, Q18: bits 0/1 give the flash kind; 128 KB is the fixed size.
//   - Q38 line: bits 0, 1, 24, 25; buffered gives 128 KB, bits 1,1,0,0 give
//     64 KB, bits 1,0,1,1 and 1,1,1,0 take the size from NVRAM 0xF2.
//   - Q26 line: 4-bit code 15 (buffered ST, 128 KB) or 11 (264-byte-page
//     Atmel, 128 KB); code 14 is avoided because with boot code older than
//     3.27 it marks a part that must not be written.
//   - Q40, Ormund, Vosk, Q47, QV, Orlec, Zenta, Lindel, Marvo, Tirza: codes of
//     the line's table; 264-byte-page Atmel parts carry page-size bits 5 in
//     bits 28-30 on the lines that read them.
//   - Kiro: hardware self-boot 4 KB EEPROM, code 13 (write probe, 64 KB limit).
//   - Zenta and Tirza parts strapped to OTP: code 0, no NVRAM (register
//     0x7038 reports none populated); the size odflash takes is that of the
//     self-boot II image area (160 or 256 bytes).
// Factory contents: legacy boot code, except on the Kiro line (hardware
// self-boot), the "-sb" variants (software self-boot image) and the "-otp"
// variants (self-boot II image in OTP).
// Lockout (bit 27) is off everywhere; the boundary register 0x7030 still
// holds the NVRAM size (as a physical 264-byte-page address for codes 11 and
// 28-30) so that turning lockout on keeps the size.
#include <algorithm>
#include <cctype>

#include "common/values.h"
#include "platform/profiles/chip_lines.h"
#include "platform/profiles/profiles.h"
#include "platform/profiles/second_profile_table.h"

namespace profiles {
namespace {

namespace values = common::values;
namespace asic = common::values::asic;
namespace dev = common::values::device;

constexpr std::uint32_t kKiB = 1024;

// Register bits of a strap code (the inverse of the strap packing).
constexpr std::uint32_t Strap(std::uint32_t code) {
  return ((code & 1) << 1) | ((code >> 1) & 1) | (((code >> 2) & 1) << 24) |
         (((code >> 3) & 1) << 25) | (((code >> 4) & 1) << 22) | (((code >> 5) & 1) << 23);
}
constexpr std::uint32_t StrapCode(std::uint32_t reg) {
  return ((reg >> 1) & 1) | ((reg & 1) << 1) | (((reg >> 24) & 1) << 2) | (((reg >> 25) & 1) << 3) |
         (((reg >> 22) & 1) << 4) | (((reg >> 23) & 1) << 5);
}
constexpr std::uint32_t kPage264 = 5u << 28;        // page-size bits: 264-byte pages
constexpr std::uint32_t kOldAccess = 1u << 31;      // serial-EEPROM access method
constexpr std::uint32_t kNvramPopulated = 1u << 5;  // register 0x7038

// Step of the chip revision word: major step << 8 | minor step.
constexpr std::uint32_t kA0 = 0x000, kA1 = 0x001, kA2 = 0x002, kA3 = 0x003;
constexpr std::uint32_t kB0 = 0x100, kB1 = 0x101, kB2 = 0x102;
constexpr std::uint32_t kC0 = 0x200, kC1 = 0x201, kC2 = 0x202;

struct Memory {
  NvramKind kind;
  std::uint32_t size, page, sector;
  Timing timing;
};
// 264-byte-page Atmel buffered flash: the part erases each page as it
// programs it through its buffer.
constexpr Memory At45(std::uint32_t size) {
  return {NvramKind::kFlashBuffered, size, 264, 264, {2000, 14'000'000, 0}};
}
// Buffered flash with 256-byte pages (ST M45PE, SA25F and the like).
constexpr Memory Buffered(std::uint32_t size) {
  return {NvramKind::kFlashBuffered, size, 256, 256, {1500, 11'000'000, 0}};
}
// Flash without buffer: pages are programmed into erased sectors.
constexpr Memory Spi(std::uint32_t size, std::uint32_t sector) {
  return {NvramKind::kFlashUnbuffered, size, 256, sector,
          {1500, 1'400'000, sector <= 4 * kKiB ? 25'000'000u : 650'000'000u}};
}
// Serial EEPROM: written page by page, no erase.
constexpr Memory Eeprom(std::uint32_t size, std::uint32_t page) {
  return {NvramKind::kEeprom, size, page, page, {90'000, 5'000'000, 0}};
}
// No NVRAM part; the timing is that of the OTP.
constexpr Memory NoNvram() { return {NvramKind::kNone, 0, 0, 0, {4000, 1'000'000, 0}}; }

constexpr std::uint32_t kFromRegister = 0xFFFFFFFFu;

// One line of the table; the rest of a profile follows from it.
struct Entry {
  std::string_view name, model;
  std::uint32_t asic, step;
  std::uint32_t deviceId, subDeviceId;
  std::uint32_t bond;   // register 0x6804
  std::uint32_t nvcfg;  // register 0x7014
  Memory memory;
  std::uint32_t variantId = kFromRegister;  // library bond id word
  std::uint32_t idWord = 0;
  std::uint32_t mediaType = values::media::kCopper;
  std::uint32_t busType = values::bus::kPciExpress;
  std::uint32_t reg6888 = 0;  // bit 16: no xD card reader
  std::uint32_t reg2018 = 0;  // bit 1 clear on an A-step Zenta: A1-silent
  FactoryImage factory = FactoryImage::kLegacy;
};

constexpr Entry HwSelfBoot(Entry e) {
  e.factory = FactoryImage::kHwSelfBoot;
  return e;
}
constexpr Entry SwSelfBoot(Entry e) {
  e.factory = FactoryImage::kSwSelfBoot;
  return e;
}
// Strap code 0: the part boots from the self-boot II image in its OTP.
constexpr Entry OtpConfigured(Entry e) {
  e.nvcfg = Strap(0);
  e.memory = NoNvram();
  e.factory = FactoryImage::kOtpSelfBootII;
  return e;
}

constexpr Entry WithMgmt(Entry e, std::string_view name, FactoryImage kind) {
  e.name = name;
  e.factory = kind;
  return e;
}

using values::bus::kPci;
using values::media::kFibre;

constexpr std::array kEntries = {
    // Older lines.
    Entry{"q14", "Q14", asic::kQ14, kA2, dev::kQ14, 0x1001, 0, kOldAccess, Eeprom(32 * kKiB, 64),
          kFromRegister, 0, values::media::kCopper, kPci},
    Entry{"q16", "Q16", asic::kQ16, kB0, dev::kQ16, 0x1002, 0, 0x00000003, At45(128 * kKiB),
          kFromRegister, 0, values::media::kCopper, kPci},
    Entry{"q12", "Q12", asic::kQ16, kA1, dev::kQ12[0], 0x1003, 0, 0x00000003, At45(128 * kKiB),
          kFromRegister, 0, values::media::kCopper, kPci},
    Entry{"eeprom-q17", "Q17", asic::kQ17, kB1, dev::kQ17, 0x1004, 0, kOldAccess, Eeprom(32 * kKiB, 64),
          kFromRegister, 0, values::media::kCopper, kPci},
    Entry{"q18", "Q18", asic::kQ18, kA1, dev::kQ18Only, 0x1005, 0, 0x00000001, Spi(128 * kKiB, 4 * kKiB),
          kFromRegister, 0, values::media::kCopper, kPci},
    // Q38 line: bits 0, 1, 24, 25 of 0x7014.
    Entry{"q39", "Q39", asic::kQ38, kC1, dev::kQ39, 0x1006, 0x00000, 0x02000003, At45(128 * kKiB)},
    Entry{"q39f", "Q39F", asic::kQ38, kB0, dev::kQ39F, 0x1007, 0x10000, 0x01000003,
          Spi(128 * kKiB, 32 * kKiB), kFromRegister, 0, kFibre},
    Entry{"q41", "Q41", asic::kQ38, kC2, dev::kQ41, 0x1008, 0x02000, 0x03000001, Spi(256 * kKiB, 64 * kKiB)},
    Entry{"q32", "Q32", asic::kQ38, kC0, dev::kQ32, 0x1009, 0x04000, 0x00000003, Spi(64 * kKiB, 32 * kKiB)},
    // Q26 line (dual port), 4-bit strap code.
    Entry{"q26", "Q26", asic::kQ26, kB1, dev::kQ26, 0x108C, 0x0000, Strap(15), Buffered(128 * kKiB)},
    Entry{"q27", "Q27", asic::kQ26, kB2, dev::kQ27, 0x100A, 0xC000, Strap(11), At45(128 * kKiB)},
    Entry{"qwin", "QWIN", asic::kQ26A3, kA3, dev::kQWIN, 0x100B, 0x4000, Strap(15), Buffered(128 * kKiB),
          kFromRegister, 0x6350},
    Entry{"q27-late", "Q27", asic::kQ26Late, kC0, dev::kQ27, 0x100C, 0xE000, Strap(15),
          Buffered(128 * kKiB)},
    // Q40.
    Entry{"q40", "Q40", asic::kQ40, kB1, dev::kQ40, 0x107F, 0x0000, Strap(11), At45(256 * kKiB)},
    Entry{"q40m", "Q40M", asic::kQ40, kB1, dev::kQ40M, 0x100D, 0x8000, Strap(14), Spi(128 * kKiB, 32 * kKiB)},
    // Ormund.
    Entry{"ormund-q43", "Q43", asic::kOrmund, kA1, dev::kQ43, 0x100E, 0xC8000000, Strap(29),
          At45(256 * kKiB)},
    Entry{"ormund-q43m", "Q43M", asic::kOrmund, kB0, dev::kQ43M, 0x100F, 0xC8008000, Strap(24),
          Buffered(128 * kKiB)},
    Entry{"ormund-q33", "Q33", asic::kOrmund, kB0, dev::kQ33, 0x1010, 0xC0000000, Strap(14),
          Spi(128 * kKiB, 32 * kKiB)},
    Entry{"ormund-q44me", "Q44ME", asic::kOrmund, kB0, dev::kQ44ME, 0x1011, 0x88008000, Strap(6),
          Spi(64 * kKiB, 32 * kKiB)},
    // Vosk.
    Entry{"vosk-q52", "Q52", asic::kVosk, kB0, dev::kQ52, 0x10B9, 0x00000, Strap(28), At45(128 * kKiB)},
    Entry{"vosk-q52m", "Q52M", asic::kVosk, kB0, dev::kQ52M, 0x1012, 0x04000, Strap(25), Buffered(256 * kKiB)},
    Entry{"vosk-q42m", "Q42M", asic::kVosk, kB0, dev::kQ42M, 0x1013, 0x0C000, Strap(14),
          Spi(128 * kKiB, 32 * kKiB)},
    Entry{"vosk-q51", "Q51", asic::kVosk, kB0, dev::kQ51, 0x1014, 0x10000, Strap(6), Spi(64 * kKiB, 32 * kKiB)},
    Entry{"eeprom-q52", "Q52F", asic::kVosk, kB0, dev::kQ52F, 0x1015, 0x02000, Strap(13),
          Eeprom(64 * kKiB, 128), kFromRegister, 0, kFibre},
    SwSelfBoot({"vosk-q52-sb", "Q52", asic::kVosk, kB0, dev::kQ52, 0x102E, 0x00000, Strap(28), At45(128 * kKiB)}),
    // Kiro: hardware self-boot EEPROM.
    HwSelfBoot({"kiro-q56", "Q56", asic::kKiro, kA1, dev::kQ56, 0x1016, 0x0000, Strap(13), Eeprom(4 * kKiB, 32)}),
    HwSelfBoot(
        {"kiro-q56m", "Q56M", asic::kKiro, kA1, dev::kQ56M, 0x1017, 0x4000, Strap(13), Eeprom(4 * kKiB, 32)}),
    // Q45: not handled by odflash.
    Entry{"q45m", "Q45M", asic::kQ45, kA0, dev::kQ45, 0x1018, 0xE000, kOldAccess, Eeprom(32 * kKiB, 64)},
    // Lindel (dual port). Q29 is told by the library's bond id word.
    Entry{"lindel-q29", "Q29", asic::kLindel, kA1, dev::kQ29, 0x1019, 0x0C000, Strap(20) | kPage264,
          At45(128 * kKiB), 0xC000},
    Entry{"lindel-q30", "Q30", asic::kLindel, kB0, dev::kQ30, 0x101A, 0x18000, Strap(3), Buffered(256 * kKiB)},
    Entry{"lindel-q35", "Q35", asic::kLindel, kB0, dev::kQ35, 0x101B, 0x0E000, Strap(8), Buffered(128 * kKiB)},
    SwSelfBoot({"lindel-q29-sb", "Q29", asic::kLindel, kA1, dev::kQ29, 0x102F, 0x0C000, Strap(20) | kPage264,
                At45(128 * kKiB), 0xC000}),
    // Marvo.
    Entry{"marvo-q46e", "Q46E", asic::kMarvo, kA0, dev::kQ46E, 0x101C, 0xC000A000, Strap(32),
          Buffered(512 * kKiB)},
    Entry{"marvo-q46s", "Q46S", asic::kMarvo, kB0, dev::kQ46S, 0x101D, 0x5000C000, Strap(36) | kPage264,
          At45(128 * kKiB)},
    // Q47, QV, Orlec (Vosk kind rules).
    Entry{"q47", "Q47", asic::kQ47, kA1, dev::kQ47, 0x101E, 0x0000, Strap(24), Buffered(128 * kKiB)},
    Entry{"qv-q49", "Q49", asic::kQV, kB0, dev::kQ49, 0x101F, 0x0000, Strap(30), At45(512 * kKiB)},
    Entry{"qv-q49m", "Q49M", asic::kQV, kB0, dev::kQ49M, 0x1020, 0x4000, Strap(29) | kPage264,
          At45(256 * kKiB)},
    Entry{"qv-q47m", "Q47M", asic::kQV, kC2, dev::kQ47M, 0x1021, 0xC000, Strap(25), Buffered(256 * kKiB)},
    Entry{"qv-q34", "Q34", asic::kQV, kC2, dev::kQ34, 0x1022, 0x8000000, Strap(14), Spi(128 * kKiB, 32 * kKiB)},
    Entry{"orlec-q50", "Q50", asic::kOrlec, kA1, dev::kOrlec, 0x1023, 0x0000, Strap(26), Buffered(512 * kKiB)},
    // Zenta (OTP capable; all but the "-otp" part carry their boot code in NVRAM).
    Entry{"zenta-q64", "Q64", asic::kZenta, kA1, dev::kQ64, 0x1024, 0x0000000, Strap(16) | kPage264,
          At45(128 * kKiB), kFromRegister, 0, values::media::kCopper, values::bus::kPciExpress, 0, 0x2},
    Entry{"zenta-q61", "Q61", asic::kZenta, kB0, dev::kQ61, 0x1025, 0x0008000, Strap(24), Buffered(128 * kKiB),
          kFromRegister, 0, values::media::kCopper, values::bus::kPciExpress, 0, 0x2},
    Entry{"zenta-q68", "Q68", asic::kZenta, kB0, dev::kQ68, 0x1026, 0x8000000, Strap(25), Buffered(256 * kKiB),
          kFromRegister, 0, values::media::kCopper, values::bus::kPciExpress, 0, 0x2},
    // Both bond bits set: a Zenta part only through its device id; A1-silent.
    Entry{"zenta-q67", "Q67", asic::kZenta, kA1, dev::kQ67, 0x1027, 0x8008000, Strap(17) | kPage264,
          At45(256 * kKiB)},
    OtpConfigured({"zenta-q64-otp", "Q64", asic::kZenta, kA1, dev::kQ64, 0x1030, 0x0000000, 0, {}, kFromRegister,
                   0, values::media::kCopper, values::bus::kPciExpress, 0, 0x2}),
    // Tirza: the library bond id word and the device id are the model's id.
    Entry{"tirza-q62", "Q62", asic::kTirza, kA1, dev::kQ62, 0x1028, 0, Strap(18) | kPage264,
          At45(512 * kKiB), dev::kQ62},
    Entry{"tirza-q63", "Q63", asic::kTirza, kB0, dev::kQ63, 0x1029, 0, Strap(25), Buffered(256 * kKiB), dev::kQ63},
    Entry{"tirza-q65", "Q65", asic::kTirza, kB0, dev::kQ65, 0x102A, 0, Strap(26), Buffered(512 * kKiB), dev::kQ65},
    Entry{"tirza-q66", "Q66", asic::kTirza, kB0, dev::kQ66, 0x102B, 0, Strap(28) | kPage264,
          At45(128 * kKiB), dev::kQ66},
    Entry{"tirza-q69", "Q69", asic::kTirza, kB0, dev::kQ69, 0x102C, 0, Strap(17) | kPage264,
          At45(256 * kKiB), dev::kQ69},
    Entry{"tirza-q70", "Q70", asic::kTirza, kB0, dev::kQ70, 0x102D, 0, Strap(24), Buffered(128 * kKiB), dev::kQ70,
          0, values::media::kCopper, values::bus::kPciExpress, 0x10000},
    OtpConfigured({"tirza-q66-otp", "Q66", asic::kTirza, kB0, dev::kQ66, 0x1031, 0, 0, {}, dev::kQ66}),
    // Legacy parts with factory management firmware.
    WithMgmt({"", "Q40", asic::kQ40, kB1, dev::kQ40, 0x107F, 0x0000, Strap(11), At45(256 * kKiB)}, "q40-asf",
             FactoryImage::kLegacyAsf),
    WithMgmt({"", "Q43", asic::kOrmund, kA1, dev::kQ43, 0x100E, 0xC8000000, Strap(29), At45(256 * kKiB)},
             "ormund-q43-ipmi", FactoryImage::kLegacyIpmi),
    WithMgmt({"", "Q26", asic::kQ26, kB1, dev::kQ26, 0x108C, 0x0000, Strap(15), Buffered(128 * kKiB)}, "q26-ump",
             FactoryImage::kLegacyUmp),
    WithMgmt({"", "Q46E", asic::kMarvo, kA0, dev::kQ46E, 0x101C, 0xC000A000, Strap(32), Buffered(512 * kKiB)},
             "marvo-q46e-ape", FactoryImage::kLegacyApe),
    WithMgmt({"", "Q30", asic::kLindel, kB0, dev::kQ30, 0x101A, 0x18000, Strap(3), Buffered(256 * kKiB)},
             "lindel-q30-ape", FactoryImage::kLegacyApe),
};

// Usable size under lockout: a physical 264-byte-page address for the
// Atmel codes that the boundary decoder converts.
constexpr std::uint32_t LockoutBoundary(const Entry& e) {
  const std::uint32_t code = StrapCode(e.nvcfg);
  const bool physical = code == 11 || code == 28 || code == 29 || code == 30;
  return physical ? lines::LogicalToPhysical(e.memory.size) : e.memory.size;
}

constexpr std::size_t kRegisterCount = 8;
using RegisterFile = std::array<Register, kRegisterCount>;

constexpr RegisterFile RegistersOf(const Entry& e) {
  return {{
      {0x6804, e.bond},                // misc configuration: bond id bits
      {0x7014, e.nvcfg},               // NVRAM configuration: straps
      {0x7030, LockoutBoundary(e)},    // lockout boundary
      {0x7038, e.memory.kind == NvramKind::kNone ? 0 : kNvramPopulated},  // NVRAM populated
      {0x6888, e.reg6888},             // card-reader capability
      {0x362C, 0},                     // MAC function bits (Lindel)
      {0x2018, e.reg2018},             // silent-step bit (Zenta)
      {0x6894, 0},                     // fast-boot control
  }};
}

constexpr auto kRegisterFiles = [] {
  std::array<RegisterFile, kEntries.size()> files{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) files[i] = RegistersOf(kEntries[i]);
  return files;
}();

constexpr ChipProfile ProfileOf(const Entry& e, const RegisterFile& registers) {
  const std::uint32_t rev = e.asic << 12 | e.step;
  return ChipProfile{
      .name = e.name,
      .model = e.model,
      .family = 2,
      .vendorId = values::kMakerVendorId,
      .deviceId = e.deviceId,
      .subVendorId = values::kServerVendorSubVendorId,
      .subDeviceId = e.subDeviceId,
      .chipRevId = rev,
      .chipId = rev,
      .idWord = e.idWord,
      .variantId = e.variantId == kFromRegister ? e.bond & lines::BondMask(e.asic) : e.variantId,
      .mediaType = e.mediaType,
      .busType = e.busType,
      .ports = lines::IsDualPort(e.asic) ? 2u : 1u,
      .nvramKind = e.memory.kind,
      .nvramSize = e.memory.size,
      .pageSize = e.memory.page,
      .sectorSize = e.memory.sector,
      .otpSize = lines::OtpBytes(e.asic),
      .registers = registers,
      .timing = e.memory.timing,
      .factory = e.factory,
  };
}

// First-family lines, then the second family's.
constexpr auto kProfiles = [] {
  constexpr auto& second = second_table::kProfiles;
  std::array<ChipProfile, kEntries.size() + second.size()> profiles{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) profiles[i] = ProfileOf(kEntries[i], kRegisterFiles[i]);
  for (std::size_t i = 0; i < second.size(); ++i) profiles[kEntries.size() + i] = second[i];
  return profiles;
}();

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const ChipProfile> Profiles() { return kProfiles; }

const ChipProfile* FindProfile(std::string_view name) {
  for (const ChipProfile& p : kProfiles)
    if (SameName(p.name, name)) return &p;
  return nullptr;
}

}  // namespace profiles
