/*
 * Exercises the board match, the PXE version lookup and the firmware signature check against a
 * fake driver service, with no hardware. Each case sets up the registers, adapter records and
 * NVRAM bytes of one adapter, points the global gpNvm at a table taken from the fake, and calls
 * the function under test. The code under test reaches the adapter through that global, so the
 * fake and its table must outlive the call. Results are compared together with the exact console
 * text, because several refusals share a return code and differ in their message alone.
 */
#include "odflash/store/image_exam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/values.h"
#include "odflash/testing/dir_fixture.h"
#include "odflash/testing/fake_service.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

namespace asic = common::values::asic;
namespace board = common::values::board;

// Packs a chip revision: the line sits above bit 12 and the step in the low 12 bits, so Rev(6) is
// 0x6000 and a step of 0x100 makes it 0x6100. A step of 0x1000 or more would spill into the line.
constexpr std::uint32_t Rev(std::uint32_t line, std::uint32_t step = 0) { return line << 12 | step; }
constexpr std::uint32_t kXdReg = 0x6888;
// Set means off, so the default Chip has XD disabled and a row must write xdReg = 0 to enable it.
constexpr std::uint32_t kNoXd = 1u << 16;  // XD disabled

// The defaults describe a plain Q40 with a bootstrap, so a row names just what it changes. Rows
// use designated initializers, which must follow declaration order; moving a field here breaks
// those that set both neighbours.
struct Chip {
  std::uint32_t rev = Rev(asic::kQ40);
  std::uint32_t misc = 0;      // register 0x6804 (bond id)
  std::uint32_t device = 0;
  std::uint32_t variant = 0;   // library bond id word
  std::uint32_t media = 1;     // 4 = fibre
  std::uint32_t xdReg = kNoXd;
  bool bootstrap = true;       // NVRAM begins with the bootstrap magic
};

// One selected adapter built from `chip`, its NVRAM head filled.
struct ChipBoard {
  // Records, registers and NVRAM must be filled before the table is taken and published, because
  // the function under test runs straight after construction. One ChipBoard should live at a time,
  // since each one overwrites the same global.
  explicit ChipBoard(const Chip& c) {
    unsigned row = fake.AddNic(1, c.rev, 1024);
    tavi::Set32(fake.Nic(row).adapter, tavi::adapter::kDeviceId, c.device);
    tavi::Set32(fake.Nic(row).crvn, tavi::crvn::kVariantId, c.variant);
    tavi::Set32(fake.Nic(row).crvn, tavi::crvn::kMediaType, c.media);
    fake.Adapter(1).regs[0x6804] = c.misc;
    fake.Adapter(1).regs[kXdReg] = c.xdReg;
    std::vector<std::uint8_t>& nv = *fake.Adapter(1).nvram;
    // Clears the head first so that, without a bootstrap, its first word is 0 and the adapter
    // counts as blank. The magic goes in big-endian, the NVRAM byte order.
    std::fill(nv.begin(), nv.begin() + 20, 0);
    if (c.bootstrap) common::StoreBe32(nv, 0, 0x669955AA);
    fake.Select(row);
    table = fake.Table();
    gpNvm = &table;
  }
  // The body runs before the members are destroyed, so gpNvm never points at a dead table between
  // two rows.
  ~ChipBoard() { gpNvm = nullptr; }
  FakeService fake;
  // Kept as a member rather than a local of the constructor because gpNvm holds its address for
  // the life of the board.
  _OD1_NVM_INTERFACE_ table{};
};

// ---- The adapter's board.

TEST(ExamDevice, BoardAndFlagsByLineAndVariant) {
  // Several rows pin which input wins. On ASIC 4, device id 0xA131 gives Q32 even though the bond
  // in misc is 0xA000, and Lindel's variant 0xC000 gives Q35 although misc holds 0xE000. The Q69
  // row has XD enabled in the register yet expects xd 0, so the register alone does not set the
  // flag. A change in the order of the checks shows up here first.
  struct Row {
    const char* name;
    Chip chip;
    std::uint16_t board;
    int m, f, e, s, xd;
  } rows[] = {
      {"ASIC 0x10 is Q14", {.rev = Rev(0x10)}, board::kQ14, 0, 0, 0, 0, 0},
      {"ASIC 1 has no board", {.rev = Rev(1)}, kNoBoardId, 0, 0, 0, 0, 0},
      {"Q18 Fennix bond is Q53", {.rev = Rev(3), .misc = 0x18000}, board::kQ53, 0, 0, 0, 0, 0},
      {"plain Q18", {.rev = Rev(3), .misc = 0x2000}, board::kQ18, 0, 0, 0, 0, 0},
      {"ASIC 4 first listed id", {.rev = Rev(4), .misc = 0x8000, .device = 0xA038}, board::kQ38First, 0, 0, 0, 0, 0},
      {"ASIC 4 Q44 id is the first board's M", {.rev = Rev(4), .device = 0xA044}, board::kQ38First, 1, 0, 0, 0, 0},
      {"ASIC 4 Q31 id before the bond", {.rev = Rev(4), .misc = 0xA000, .device = 0xA131}, board::kQ32, 0, 0, 0, 0, 0},
      {"Q41F", {.rev = Rev(4), .misc = 0x12000}, board::kQ41, 0, 1, 0, 0, 0},
      {"Q39M", {.rev = Rev(4), .misc = 0x8000}, board::kQ39, 1, 0, 0, 0, 0},
      {"Q55F by device id", {.rev = Rev(4), .misc = 0x1E000, .device = 0xA055}, board::kQ55, 0, 1, 0, 0, 0},
      {"ASIC 4 unknown bond", {.rev = Rev(4), .misc = 0x1E000}, kNoBoardId, 0, 0, 0, 0, 0},
      {"Q40 on ASIC 6, M by device id", {.rev = Rev(6), .device = 0xA140}, board::kQ40, 1, 0, 0, 0, 0},
      {"ASIC 5 otherwise Q26", {.rev = Rev(5)}, board::kQ26, 0, 0, 0, 0, 0},
      {"ASIC 5 Q27 bond", {.rev = Rev(5), .misc = 0xC000}, board::kQ27, 0, 0, 0, 0, 0},
      {"ASIC 7 is Q13", {.rev = Rev(7)}, board::kQ13, 0, 0, 0, 0, 0},
      {"ASIC 8 is QWIN", {.rev = Rev(8)}, board::kQWIN, 0, 0, 0, 0, 0},
      {"Ormund Q44ME", {.rev = Rev(0xA), .misc = 0x88008000}, board::kQ44, 1, 0, 0, 0, 0},
      {"Ormund Q43M", {.rev = Rev(0xA), .misc = 0xC8008000}, board::kQ43, 1, 0, 0, 0, 0},
      {"Vosk lite", {.rev = Rev(0xB), .misc = 0x10000}, board::kQ51, 0, 0, 0, 0, 0},
      {"Vosk Q42M", {.rev = Rev(0xB), .misc = 0xC000}, board::kQ42, 1, 0, 0, 0, 0},
      {"Vosk otherwise Q52", {.rev = Rev(0xB), .misc = 0x1E000}, board::kQ52, 0, 0, 0, 0, 0},
      {"Kiro Q56M", {.rev = Rev(0xC), .misc = 0x4000}, board::kQ56, 1, 0, 0, 0, 0},
      {"Lindel Q35 replaces Q29", {.rev = Rev(asic::kLindel), .misc = 0xE000, .variant = 0xC000}, board::kQ35, 0, 0, 0, 0, 0},
      {"Lindel no variant", {.rev = Rev(asic::kLindel)}, kNoBoardId, 0, 0, 0, 0, 0},
      {"Marvo S", {.rev = Rev(asic::kMarvo), .misc = 0x5000C000}, board::kQ46, 0, 0, 0, 1, 0},
      {"Marvo E", {.rev = Rev(asic::kMarvo), .misc = 0xC000A000}, board::kQ46, 0, 0, 1, 0, 0},
      {"QV Q34", {.rev = Rev(asic::kQV), .misc = 0x8000000}, board::kQ34, 0, 0, 0, 0, 0},
      {"Orlec is Q50 M", {.rev = Rev(asic::kOrlec)}, board::kQ50, 1, 0, 0, 0, 0},
      {"Zenta Q67 replaces Q64", {.rev = Rev(asic::kZenta), .device = 0xA067}, board::kQ67, 1, 0, 0, 0, 0},
      {"Zenta Q68 is QWIN M", {.rev = Rev(asic::kZenta), .misc = 0x8000000}, board::kQWIN, 1, 0, 0, 0, 0},
      {"Zenta Q61", {.rev = Rev(asic::kZenta), .misc = 0x8000}, board::kQ61, 0, 0, 0, 0, 0},
      {"Tirza Q63 with XD", {.rev = Rev(asic::kTirza), .device = 0xA063, .variant = 0xA063, .xdReg = 0}, board::kQ63, 0, 0, 0, 0, 1},
      {"Tirza Q63 XD off", {.rev = Rev(asic::kTirza), .device = 0xA063, .variant = 0xA063}, board::kQ63, 0, 0, 0, 0, 0},
      {"Tirza Q69", {.rev = Rev(asic::kTirza), .device = 0xA069, .variant = 0xA069, .xdReg = 0}, board::kQ69, 1, 1, 0, 0, 0},
      {"Q47 code is no board", {.rev = Rev(asic::kQ47)}, kNoBoardId, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    // A fresh board for each row keeps registers and NVRAM of one chip from leaking into the next.
    ChipBoard b(r.chip);
    ExamBoard d = util_examdevice();
    EXPECT_EQ(d.board, r.board) << r.name;
    // Comparing the flags as one vector prints all five on a mismatch, in the order m, f, e, s,
    // xd.
    EXPECT_EQ((std::vector<int>{d.m, d.f, d.e, d.s, d.xd}), (std::vector<int>{r.m, r.f, r.e, r.s, r.xd}))
        << r.name;
  }
}

// No ChipBoard is built, so the image lookup has to work from the id alone, with no adapter
// selected. The ids pair up with adapter rows above: 0xA140 gives Q40 with m set, and 0xA131 gives
// Q32, the same answers as for those device ids. If the two sides drifted apart, a fitting image
// would be refused.
TEST(ExamImage, KnownAndUnknownIds) {
  struct Row {
    std::uint16_t id, board;
    int m, f, e, s;
  } rows[] = {
      {0xA040, board::kQ40, 0, 0, 0, 0}, {0xA140, board::kQ40, 1, 0, 0, 0},
      {0xA070, board::kQ70, 1, 1, 0, 0}, {0xA346, board::kQ46, 0, 0, 1, 0},
      {0xA146, board::kQ46, 0, 0, 0, 1}, {0xA131, board::kQ32, 0, 0, 0, 0},
      {0x1234, kNoBoardId, 0, 0, 0, 0},  {0xFFFF, kNoBoardId, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    ExamBoard b = util_examimage(r.id);
    EXPECT_EQ(b.board, r.board) << std::hex << r.id;
    // The row has no xd column; the literal 0 holds the rule that an image id never sets it.
    EXPECT_EQ((std::vector<int>{b.m, b.f, b.e, b.s, b.xd}), (std::vector<int>{r.m, r.f, r.e, r.s, 0}))
        << std::hex << r.id;
  }
}

// ---- Legacy images.

constexpr std::uint32_t kLoad = 0x08003800;
// Offset of the boot code in the image, while kLoad is the address it is loaded at. A pointer in
// the boot code is a load address, so its place in the file is kBoot + (pointer - kLoad): kLoad +
// 0x40 lands at 0x240.
constexpr std::size_t kBoot = 0x200;

// A legacy boot-code image with device id `id` and, unless `text` is null,
// a boot code whose head points at the version text.
std::vector<std::uint8_t> Legacy(std::uint16_t id, const char* text) {
  // The zero fill matters twice: it ends the version text, which is copied without its terminator,
  // and with a null text it leaves no boot-code head to follow. The text starts at 0x240 of 0x300
  // bytes, so it must be shorter than 0xC0 characters.
  std::vector<std::uint8_t> img(0x300, 0);
  common::StoreBe32(img, 0, 0x669955AA);
  common::StoreBe32(img, 4, kLoad);
  common::StoreBe32(img, 12, 0x80000000 | kBoot);  // bit 31 is ignored
  // The id takes bytes 160 and 161, so a buffer must hold at least 162 bytes before it can be
  // read.
  common::StoreBe16(img, 160, id);
  if (text != nullptr) {
    // This first word and the zero after it mark a head that carries a text pointer. When text is
    // null they stay zero, and the validator then finds no version text to judge.
    common::StoreBe32(img, kBoot, 0x0C000123);
    common::StoreBe32(img, kBoot + 4, 0);
    common::StoreBe32(img, kBoot + 8, kLoad + 0x40);
    std::memcpy(&img[kBoot + 0x40], text, std::strlen(text));
  }
  return img;
}

const Chip kQ40Chip{.rev = Rev(6)};
const Chip kQ40MChip{.rev = Rev(6), .misc = 0x8000};
const Chip kQ63Xd{.rev = Rev(asic::kTirza), .device = 0xA063, .variant = 0xA063, .xdReg = 0};
const Chip kQ63NoXd{.rev = Rev(asic::kTirza), .device = 0xA063, .variant = 0xA063};
const Chip kQ26Fibre{.rev = Rev(5), .media = 4};
const Chip kQ26Copper{.rev = Rev(5)};
// Differs from kQ34Booted in the bootstrap alone, so a different verdict for the same image comes
// from the NVRAM being blank.
const Chip kQ34Blank{.rev = Rev(asic::kQV), .misc = 0x8000000, .bootstrap = false};
const Chip kQ34Booted{.rev = Rev(asic::kQV), .misc = 0x8000000};

// The rows walk the checks from broad to narrow. Id 0 passes even with a text that would otherwise
// be refused. Flags must agree both ways: an M image fails on a plain board and a plain image
// fails on the M board. ASIC 1 has no board id of its own yet takes 0xA016, so kNoBoardId is not
// by itself a refusal. A blank adapter widens the choice but not without limit: blank Orlec takes
// 0xA057 and still refuses 0xA026. The letter in the version text then has to suit the chip. In
// "0123456789abcdefx" the x has index 16, just past the 16 characters searched.
TEST(ValidateFileDeviceId, LegacyImages) {
  struct Row {
    const char* name;
    Chip chip;
    std::uint16_t id;
    const char* text;
    int expected;
  } rows[] = {
      {"device id 0 fits anything", kQ63Xd, 0, "v3.10", 0},
      {"same board, no flags", kQ40Chip, 0xA040, nullptr, 0},
      {"M image on a board without M", kQ40Chip, 0xA140, nullptr, 1},
      {"M image on the M board", kQ40MChip, 0xA140, nullptr, 0},
      {"plain image on the M board", kQ40MChip, 0xA040, nullptr, 1},
      {"other board with a bootstrap", kQ40Chip, 0xA026, nullptr, 1},
      {"unknown image id", kQ40Chip, 0x1234, nullptr, 1},
      {"ASIC 1 adapter takes the Q16 board", {.rev = Rev(1)}, 0xA016, nullptr, 0},
      {"v text on a non-XD adapter", kQ63NoXd, 0xA063, "v3.10", 0},
      {"v text on an XD adapter", kQ63Xd, 0xA063, "v3.10", 1},
      {"x text on an XD adapter", kQ63Xd, 0xA063, "bc x3.10", 0},
      {"X text on a non-XD adapter", kQ63NoXd, 0xA063, "X3.10", 1},
      {"no mark on an XD adapter", kQ63Xd, 0xA063, "3.10", 1},
      {"mark past 16 characters is not seen", kQ63Xd, 0xA063, "0123456789abcdefx", 1},
      {"no version text on an XD adapter", kQ63Xd, 0xA063, nullptr, 0},
      {"s text on a fibre Q26", kQ26Fibre, 0xA026, "s2.1", 0},
      {"s text on a copper Q26", kQ26Copper, 0xA026, "s2.1", 1},
      {"v text on a fibre Q26", kQ26Fibre, 0xA026, "v2.1", 1},
      {"Q47 image on a blank Q34", kQ34Blank, 0xA047, nullptr, 0},
      {"Q49 M image on a blank Q34", kQ34Blank, 0xA149, nullptr, 0},
      {"Q47 image on a booted Q34", kQ34Booted, 0xA047, nullptr, 1},
      {"peer image on a blank Orlec", {.rev = Rev(asic::kOrlec), .bootstrap = false}, 0xA057, nullptr, 0},
      {"Q26 image on a blank Orlec", {.rev = Rev(asic::kOrlec), .bootstrap = false}, 0xA026, nullptr, 1},
  };
  for (const Row& r : rows) {
    ChipBoard b(r.chip);
    std::vector<std::uint8_t> img = Legacy(r.id, r.text);
    EXPECT_EQ(util_validateFileDeviceId(nullptr, nullptr, img.data(), static_cast<std::uint32_t>(img.size())),
              r.expected)
        << r.name;
    // These legacy mismatches are refused silently; the caller gets just the return code.
    EXPECT_EQ(b.fake.output, "") << r.name;
    // Holds the promise that validation does not write, for accepted and refused images alike.
    EXPECT_EQ(std::count(b.fake.calls.begin(), b.fake.calls.end(), "TaviWriteFirmware"), 0) << r.name;
  }
}

TEST(ValidateFileDeviceId, VersionTextOutsideTheImageIsIgnored) {
  ChipBoard b(kQ63NoXd);
  std::vector<std::uint8_t> img = Legacy(0xA063, "v");
  // The text would lie at 0x200 + 0x7FFFFFF0, far beyond the 0x300 bytes. Such a pointer counts as
  // no version text, so the image still fits.
  common::StoreBe32(img, kBoot + 8, kLoad + 0x7FFFFFF0);
  EXPECT_EQ(util_validateFileDeviceId(nullptr, nullptr, img.data(), static_cast<std::uint32_t>(img.size())), 0);
  // With bit 31 dropped the offset is 0x7FFFFFF0, so even the boot-code head lies outside the
  // buffer and must not be read.
  common::StoreBe32(img, 12, 0xFFFFFFF0);  // boot code past the end
  EXPECT_EQ(util_validateFileDeviceId(nullptr, nullptr, img.data(), static_cast<std::uint32_t>(img.size())), 0);
}

TEST(ValidateFileDeviceId, ReadFailureOfTheAdapterHead) {
  ChipBoard b(kQ40Chip);
  // The image is for another board, the case where the verdict depends on whether the adapter is
  // blank. With the head unreadable that is unknown, and the image is refused rather than let
  // through.
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  std::vector<std::uint8_t> img = Legacy(0xA026, nullptr);
  EXPECT_EQ(util_validateFileDeviceId(nullptr, nullptr, img.data(), static_cast<std::uint32_t>(img.size())), 1);
  EXPECT_EQ(b.fake.output, "Failed to read NVRAM!\r\n");
}

// ---- Self-boot images.

selfboot_r6_t Sb(std::uint16_t id, unsigned revision, bool xd = false, std::uint32_t magic = 0xA5) {
  selfboot_r6_t sb;
  // The magic takes the top byte and the revision the next one: Sb(0xA063, 5, true) gives word 0
  // as 0xA5050000, word 3 as 0xA0630000 and word 5 as 0x00200000.
  sb.w[0] = magic << 24 | revision << 16;
  sb.w[3] = std::uint32_t{id} << 16;
  if (xd) sb.w[5] = 1u << 21;
  return sb;
}

hwselfboot_t Hw(std::uint16_t id, std::uint32_t magic = 0xABCD) {
  hwselfboot_t hw{};
  // Here the magic is compared as a whole word, and the id sits in the upper half of word 6, so
  // 0xA156 is stored as 0xA1560000. The words are in host order, as the validator expects of this
  // image kind.
  hw.hw_sb_base[0] = magic;
  hw.hw_sb_base[6] = std::uint32_t{id} << 16;
  return hw;
}

TEST(ValidateFileDeviceId, SelfBootImages) {
  // Capability is tested per chip, then the revision per step: on the same Q34 part, step A takes
  // revision 2 but not 3, and step B (0x100) does not take 2. The XD bit counts in format 5 and
  // not in format 4, and must then agree with the adapter both ways. The XD refusals print
  // nothing, unlike the others.
  struct Row {
    const char* name;
    Chip chip;
    selfboot_r6_t sb;
    int expected;
    const char* output;
  } rows[] = {
      {"Vosk image fits", {.rev = Rev(0xB), .misc = 0x1E000}, Sb(0xA052, 2), 0, ""},
      {"not self-boot capable", kQ40Chip, Sb(0xA040, 2), 1, "This device does not support selfboot\r\n"},
      {"revision 3 on step A of a QV_C2_23 part", kQ34Booted, Sb(0xA034, 3), 1,
       "This device does not support this revision of selfboot image\n"},
      {"revision 2 on step A of a QV_C2_23 part", kQ34Booted, Sb(0xA034, 2), 0, ""},
      {"revision 2 on step B of a QV_C2_23 part", {.rev = Rev(asic::kQV, 0x100), .misc = 0x8000000},
       Sb(0xA034, 2), 1, "This device does not support this revision of selfboot image\n"},
      {"format 5 XD image on a non-XD adapter", kQ63NoXd, Sb(0xA063, 5, true), 1, ""},
      {"format 5 XD image on an XD adapter", kQ63Xd, Sb(0xA063, 5, true), 0, ""},
      {"format 4 ignores the XD bit", kQ63NoXd, Sb(0xA063, 4, true), 0, ""},
      {"non-XD image on an XD adapter", kQ63Xd, Sb(0xA063, 5), 1, ""},
      {"self-boot II image is no image here", kQ63NoXd, Sb(0xA063, 2, false, 0xB5), 1,
       "Error : Invalid signture. \n"},
  };
  for (const Row& r : rows) {
    ChipBoard b(r.chip);
    EXPECT_EQ(util_validateFileDeviceId(nullptr, &r.sb, nullptr, 0), r.expected) << r.name;
    EXPECT_EQ(b.fake.output, r.output) << r.name;
  }
}

// Kiro with bond 0x4000 is a Q56 with m set, so 0xA156 fits while 0xA056, the same board without
// the flag, does not. The last row passes three null images and gets a refusal, not a pass.
TEST(ValidateFileDeviceId, HardwareSelfBootAndMissingImages) {
  const Chip kiro{.rev = Rev(0xC), .misc = 0x4000};
  struct Row {
    const char* name;
    Chip chip;
    bool withHw;
    hwselfboot_t hw;
    int expected;
    const char* output;
  } rows[] = {
      {"hardware image fits", kiro, true, Hw(0xA156), 0, ""},
      {"hardware image of another variant", kiro, true, Hw(0xA056), 1, ""},
      {"not hardware self-boot capable", kQ40Chip, true, Hw(0xA040), 1,
       "This device does not support HW selfboot\r\n"},
      {"no magic", kiro, true, Hw(0xA156, 0x1234), 1, "Error : Invalid signture. \n"},
      {"no image at all", kiro, false, {}, 1, "Error : Empty NVRAM image.\n"},
  };
  for (const Row& r : rows) {
    ChipBoard b(r.chip);
    EXPECT_EQ(util_validateFileDeviceId(r.withHw ? &r.hw : nullptr, nullptr, nullptr, 0), r.expected) << r.name;
    EXPECT_EQ(b.fake.output, r.output) << r.name;
  }
  // The hardware image is looked at before the others.
  ChipBoard b(kiro);
  const hwselfboot_t hw = Hw(0xA156);
  // This image and the legacy one below are for a Q40, which does not fit the Kiro board. The
  // result 0 therefore shows that neither was consulted once a hardware image was given.
  const selfboot_r6_t sb = Sb(0xA040, 2);
  std::vector<std::uint8_t> img = Legacy(0xA040, nullptr);
  EXPECT_EQ(util_validateFileDeviceId(&hw, &sb, img.data(), static_cast<std::uint32_t>(img.size())), 0);
  // A legacy buffer too short for its device id is refused.
  EXPECT_EQ(util_validateFileDeviceId(nullptr, nullptr, img.data(), 100), 1);
  // The accepted call before it prints nothing, so this text comes from the short buffer alone,
  // which is reported in the same words as no image at all.
  EXPECT_EQ(b.fake.output, "Error : Empty NVRAM image.\n");
}

// ---- The installed PXE version.

constexpr std::uint32_t kRom = 0x400;

// Current boot code with a non-PXE entry and then the PXE entry at kRom.
Nvram PxeNvram(std::size_t size = 0x1000) {
  Nvram nv(size);
  // The non-PXE entry comes first so that a lookup taking the first entry, whatever its type,
  // would read at 0x800 and fail the tests.
  nv.Entry(0, 0x01, 0x800, 0x40);
  nv.Entry(1, 0x00, kRom, 0x200);
  return nv;
}

TEST(GetPXEVer, CurrentBootCodeHeaderKinds) {
  {
    Nvram nv = PxeNvram();
    // The word at ROM + 4 selects the header kind. With this value the version is found through
    // two 16-bit offsets that are added together; with another value, as in the second block, a
    // single offset at ROM + 8 is used.
    common::StoreLe32(nv.b, kRom + 4, 0x00000EF1);
    common::StoreLe16(nv.b, kRom + 0x18, 0x30);
    common::StoreLe16(nv.b, kRom + 0x26, 0x11);
    // 0x400 + 0x30 + 0x11 + 4 = 0x445. The odd sum means the version word need not be aligned, so
    // the lookup must cope with any byte address.
    common::StoreLe32(nv.b, kRom + 0x30 + 0x11 + 4, 0x0B0A0908);
    DirFixture f(nv);
    ScopedTable t(f.fake);
    std::uint32_t v = 0;
    EXPECT_EQ(GetPXEVer(v), 0);
    EXPECT_EQ(v, 0x0B0A0908u);
  }
  {
    Nvram nv = PxeNvram();
    common::StoreLe32(nv.b, kRom + 4, 0x12345678);
    common::StoreLe16(nv.b, kRom + 8, 0x21);
    // 0x400 + 0x21 + 0x1C = 0x43D, again an odd address.
    common::StoreLe32(nv.b, kRom + 0x21 + 0x1C, 0x00150003);
    DirFixture f(nv);
    ScopedTable t(f.fake);
    std::uint32_t v = 0;
    EXPECT_EQ(GetPXEVer(v), 0);
    EXPECT_EQ(v, 0x00150003u);
  }
}

TEST(GetPXEVer, CurrentBootCodeFailures) {
  {
    Nvram nv(0x1000);
    nv.Entry(0, 0x01, 0x800, 0x40);
    DirFixture f(nv);
    ScopedTable t(f.fake);
    // Starting from 7 rather than 0 makes a stray write visible, since failures must leave the
    // caller's value alone.
    std::uint32_t v = 7;
    EXPECT_EQ(GetPXEVer(v), 9);
    EXPECT_EQ(v, 7u);
  }
  {
    DirFixture f(PxeNvram());
    ScopedTable t(f.fake);
    // With a directory, a failed first read ends the lookup with 4. The older boot code path
    // reports the same message but carries on.
    f.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
    std::uint32_t v = 7;
    EXPECT_EQ(GetPXEVer(v), 4);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(f.fake.output, "Failed to read NVRAM!\r\n");
  }
  {
    DirFixture f(PxeNvram());
    f.fake.flags = kFlagClosing;
    ScopedTable t(f.fake);
    std::uint32_t v = 7;
    EXPECT_EQ(GetPXEVer(v), 12);
  }
}

// Boot code 2.5: no directory support, the ROM is found by its signature.
Nvram OldBootCode(std::size_t size) {
  Nvram nv(size);
  // Bytes 0x96 and 0x97 hold the major and minor boot code version, here 2 and 5, which sends
  // GetPXEVer down the signature search.
  nv.b[0x96] = 2;
  nv.b[0x97] = 5;
  return nv;
}

TEST(GetPXEVer, OlderBootCodeAddressesModulo64K) {
  Nvram nv = OldBootCode(0x20000);
  nv.Entry(0, 0x01, 0x800, 0x40);                 // no signature
  // Neither entry has type 0x00, so the ROM can be recognised by its 0xAA55 signature alone. The
  // signature and the offset at +8 are read at the full address.
  nv.Entry(1, 0x07, 0x10400, 0x200);              // the ROM, past 64 KiB
  common::StoreLe16(nv.b, 0x10400, 0xAA55);
  common::StoreLe16(nv.b, 0x10408, 0x22);
  // Only the final version address wraps: 0x1043E becomes 0x043E. The different word at 0x1043E
  // catches a reader that does not wrap, and changing the wrap would change the version reported
  // for such layouts.
  common::StoreLe32(nv.b, 0x043E, 0x00140002);    // (0x10400 + 0x22 + 0x1C) mod 64 KiB
  common::StoreLe32(nv.b, 0x1043E, 0xDEADBEEF);
  DirFixture f(nv);
  ScopedTable t(f.fake);
  std::uint32_t v = 0;
  EXPECT_EQ(GetPXEVer(v), 0);
  EXPECT_EQ(v, 0x00140002u);
}

TEST(GetPXEVer, OlderBootCodeGoesOnAfterAReadFailure) {
  Nvram nv = OldBootCode(0x1000);
  nv.Entry(0, 0x07, 0x800, 0x40);
  nv.Entry(1, 0x07, kRom, 0x200);
  // Both entries carry the signature, so the first would be chosen if its read succeeded. Failing
  // that read proves the search moves to the next entry, whose version is at 0x400 + 0x20 + 0x1C =
  // 0x43C. The call then returns 0, although the failure message has already been printed.
  common::StoreLe16(nv.b, 0x800, 0xAA55);
  common::StoreLe16(nv.b, kRom, 0xAA55);
  common::StoreLe16(nv.b, kRom + 8, 0x20);
  common::StoreLe32(nv.b, kRom + 0x3C, 0x00130001);
  DirFixture f(nv);
  ScopedTable t(f.fake);
  f.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  std::uint32_t v = 0;
  EXPECT_EQ(GetPXEVer(v), 0);
  EXPECT_EQ(v, 0x00130001u);
  EXPECT_EQ(f.fake.output, "Failed to read NVRAM!\r\n");
}

// ---- Management firmware file signatures.

TEST(CheckFileType, SignatureByProcessor) {
  // The chip decides which signature is wanted and which message a refusal prints, so the same CVX
  // head passes on Marvo and fails on Q40. The first row has a fifth byte to show that what
  // follows the signature is not compared.
  struct Row {
    const char* name;
    std::uint32_t rev;
    std::vector<std::uint8_t> head;
    int expected;
    const char* output;
  } rows[] = {
      {"ASF file on Q40", Rev(6), {'A', 'S', 'F', 0x1A, 0}, 0, ""},
      {"APE file on Q40", Rev(6), {'C', 'V', 'X', 0x1A}, 60, "Incorrect ASF/IPMI firmware file\n"},
      {"APE file on Marvo", Rev(asic::kMarvo), {'C', 'V', 'X', 0x1A}, 0, ""},
      {"ASF file on Lindel", Rev(asic::kLindel), {'A', 'S', 'F', 0x1A}, 60, "Incorrect APE firmware file\n"},
      {"short file", Rev(6), {'A', 'S', 'F'}, 60, "Incorrect ASF/IPMI firmware file\n"},
  };
  for (const Row& r : rows) {
    ChipBoard b({.rev = r.rev});
    // The real size is passed because the three-byte head has no fourth byte to read; the length
    // must be checked before the signature.
    EXPECT_EQ(util_checkFileType(r.head.data(), static_cast<std::uint32_t>(r.head.size())), r.expected) << r.name;
    EXPECT_EQ(b.fake.output, r.output) << r.name;
  }
}

}  // namespace
}  // namespace od1::testing
