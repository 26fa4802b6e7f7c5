/*
 * Checks the chip identification functions against simulated adapters instead of hardware. Each
 * test fills in an adapter row and its registers, publishes the fake service table through the
 * global gpNvm, selects a row, and then calls the functions under test, which take their input
 * from that global state. The large case table covers predicates that follow from one adapter
 * description. The separate tests after it cover what such a row cannot express: bond masks,
 * failing reads, other registers, a second adapter, twin ports and record fields changed between
 * calls.
 */
#include "odflash/chip/chip.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/values.h"
#include "odflash/testing/fake_service.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
namespace device = common::values::device;

constexpr std::uint32_t Rev(std::uint32_t line, std::uint32_t step = 0) { return line << 12 | step; }

// Inputs for one simulated adapter. Cases use designated initializers, which C++ requires in
// declaration order, so moving a field here breaks every row that names the moved fields in the
// old order.
struct Chip {
  std::uint32_t rev = 0;
  std::uint32_t misc = 0;      // register 0x6804
  std::uint32_t device = 0;
  // Stored in the row's crvn part, apart from the register value in misc. The Q29 cases set only
  // this word, and the Tirza models need it to equal the device id.
  std::uint32_t variant = 0;   // library bond id word
  std::uint32_t idWord = 0;
  std::uint32_t chipId = 1;
};

// One adapter built from `chip`, selected, with the table published.
class ChipFixture {
 public:
  explicit ChipFixture(const Chip& chip) {
    // The first argument is the adapter number and the result is the row index. Adapter() is
    // addressed by the former and Nic() by the latter, so the two must not be swapped.
    unsigned row = fake.AddNic(1, chip.rev, 1024);
    tavi::Set32(fake.Nic(row).adapter, tavi::adapter::kDeviceId, chip.device);
    tavi::Set32(fake.Nic(row).adapter, tavi::adapter::kIdWord, chip.idWord);
    tavi::Set32(fake.Nic(row).adapter, tavi::adapter::kChipId, chip.chipId);
    tavi::Set32(fake.Nic(row).crvn, tavi::crvn::kVariantId, chip.variant);
    fake.Adapter(1).regs[0x6804] = chip.misc;
    fake.Select(row);
    table = fake.Table();
    // Publishes the address of a member, so the fixture has to stay where it was built: a copy
    // would leave gpNvm pointing at the original's table.
    gpNvm = &table;
  }
  // Clears the global before the table it points to goes away, so the next test cannot reach a
  // dead object.
  ~ChipFixture() { gpNvm = nullptr; }
  testing::FakeService fake;
  _OD1_NVM_INTERFACE_ table{};
};

struct Case {
  const char* name;
  Chip chip;
  // Takes only functions declared without parameters. Default arguments are not part of a
  // function's type, so util_isQ33 and util_isQ44ME do not fit here; Q33 is checked in ChipRecord,
  // and a Q44ME board through util_supportL1Aspm.
  int (*predicate)();
  int expected;
};

const Case kCases[] = {
    {"rev 0x0FFF is Q14", {.rev = 0x0FFF}, util_isQ14, 1},
    {"rev 0x0FFF is not Q16", {.rev = 0x0FFF}, util_isQ16, 0},
    {"rev 0x1000 is not Q14", {.rev = 0x1000}, util_isQ14, 0},
    {"rev 0x1000 is Q16", {.rev = 0x1000}, util_isQ16, 1},
    {"ASIC 7 is not Q18", {.rev = Rev(7)}, util_isQ18, 0},
    {"ASIC 7 is not Q38x", {.rev = Rev(7)}, util_isQ38x, 0},
    {"ASIC 7 is not Q26", {.rev = Rev(7)}, util_isQ26, 0},
    {"ASIC 3 is Q18 but not Q38x", {.rev = Rev(3)}, util_isQ38x, 0},
    {"ASIC 3 is Q18_only", {.rev = Rev(3)}, util_isQ18_only, 1},
    {"Q18 device id is Q18_only on any line", {.rev = Rev(4), .device = device::kQ18Only}, util_isQ18_only, 1},
    {"ASIC 0xD is not Q18", {.rev = Rev(asic::kQ45)}, util_isQ18, 0},
    {"ASIC 0xD is not Q38x", {.rev = Rev(asic::kQ45)}, util_isQ38x, 0},
    {"Q47 code is Q38x", {.rev = Rev(asic::kQ47)}, util_isQ38x, 1},
    {"Q47 code is Vosk", {.rev = Rev(asic::kQ47)}, util_isVosk, 1},
    {"Q47 code is not Q18", {.rev = Rev(asic::kQ47)}, util_isQ18, 0},
    {"QV bond 0xC000 is Q47M", {.rev = Rev(asic::kQV), .misc = 0xC000}, util_isQ47M, 1},
    {"QV is Q52 whatever its bond", {.rev = Rev(asic::kQV), .misc = 0x12345678}, util_isQ52, 1},
    {"Vosk bond 0 is Q52", {.rev = Rev(asic::kVosk), .misc = 0xFFFE1FFF}, util_isQ52, 1},
    {"Vosk bond 0x2000 is not Q52", {.rev = Rev(asic::kVosk), .misc = 0x2000}, util_isQ52, 0},
    {"Q39F bond is also Q53", {.rev = Rev(4), .misc = 0x10000}, util_isQ53, 1},
    {"Q39F bond is Q39F", {.rev = Rev(4), .misc = 0x10000}, util_isQ39F, 1},
    {"Q51 bond is also Q53", {.rev = Rev(asic::kVosk), .misc = 0x10000}, util_isQ53, 1},
    {"Q53 by device id", {.rev = Rev(6), .device = device::kQ53}, util_isQ53, 1},
    {"bond bits outside the mask are ignored", {.rev = Rev(4), .misc = 0xFFFE1FFF | 0x8000}, util_isQ39M, 1},
    {"Q39M needs ASIC 4", {.rev = Rev(6), .misc = 0x8000}, util_isQ39M, 0},
    {"Q27 on ASIC 9", {.rev = Rev(9), .misc = 0xE000}, util_isQ27, 1},
    {"QWIN A0-2 needs the id word", {.rev = Rev(5), .misc = 0x6000, .idWord = 0x6350}, util_isQWINA012, 1},
    {"QWIN without the id word", {.rev = Rev(5), .misc = 0x6000}, util_isQWIN, 0},
    {"QWIN A3 on ASIC 8", {.rev = Rev(8), .misc = 0x4000, .idWord = 0x6350}, util_isQWIN, 1},
    {"Q40M by bond 0x8000", {.rev = Rev(6), .misc = 0x8000}, util_isQ40M, 1},
    {"Q40M by device id", {.rev = Rev(6), .device = device::kQ40M}, util_isQ40M, 1},
    {"Q40M gives L1 ASPM", {.rev = Rev(6), .misc = 0x8000}, util_supportL1Aspm, 1},
    {"Q40 A0 from the chip id", {.rev = Rev(6), .chipId = 0x5000}, util_isQ40A0, 1},
    {"Q40 not A0", {.rev = Rev(6), .chipId = 0x5001}, util_isQ40A0, 0},
    {"Ormund mask keeps high bits: Q43", {.rev = Rev(asic::kOrmund), .misc = 0xC8000000}, util_isQ43, 1},
    {"Q43M", {.rev = Rev(asic::kOrmund), .misc = 0xC8008000 | 0x2000}, util_isQ43M, 1},
    {"Q44ME gives L1 ASPM", {.rev = Rev(asic::kOrmund), .misc = 0x88008000}, util_supportL1Aspm, 1},
    {"Q42 bond 0x8000", {.rev = Rev(asic::kVosk), .misc = 0x8000}, util_isQ42, 1},
    {"Q42M", {.rev = Rev(asic::kVosk), .misc = 0xC000}, util_isQ42M, 1},
    {"Q56M", {.rev = Rev(asic::kKiro), .misc = 0x4000}, util_isQ56M, 1},
    {"Q45M", {.rev = Rev(asic::kQ45), .misc = 0xE000}, util_isQ45M, 1},
    {"Marvo needs a readable bond", {.rev = Rev(asic::kMarvo)}, util_isMarvo, 1},
    {"Q46E ignores bit 28", {.rev = Rev(asic::kMarvo), .misc = 0xD000A000}, util_isQ46E, 1},
    {"Q46S", {.rev = Rev(asic::kMarvo), .misc = 0x5000C000}, util_isQ46S, 1},
    {"Q29 from the library bond word", {.rev = Rev(asic::kLindel), .variant = 0xC000}, util_isQ29, 1},
    {"Q29 needs both bits", {.rev = Rev(asic::kLindel), .variant = 0x8000}, util_isQ29, 0},
    {"Q30 both bits 0x18000", {.rev = Rev(asic::kLindel), .misc = 0x18000}, util_isQ30, 1},
    {"Q35 all bits 0xE000", {.rev = Rev(asic::kLindel), .misc = 0xE000}, util_isQ35, 1},
    {"Q34 ignores bits 0xC000", {.rev = Rev(asic::kQV), .misc = 0x8004000}, util_isQ34, 1},
    {"Q49M is QV C2 23", {.rev = Rev(asic::kQV), .misc = 0x4000}, util_isQV_C2_23, 1},
    {"Orlec is QV C2 23", {.rev = Rev(asic::kOrlec)}, util_isQV_C2_23, 1},
    {"Q64: neither Zenta bond bit", {.rev = Rev(asic::kZenta)}, util_isQ64, 1},
    {"Q61: bit 0x8000", {.rev = Rev(asic::kZenta), .misc = 0x8000}, util_isQ61, 1},
    {"Q68: bit 0x8000000", {.rev = Rev(asic::kZenta), .misc = 0x8000000}, util_isQ68, 1},
    {"Zenta both bits is not Zenta", {.rev = Rev(asic::kZenta), .misc = 0x8008000}, util_isZenta, 0},
    {"Zenta both bits is Zenta as Q67", {.rev = Rev(asic::kZenta), .misc = 0x8008000, .device = device::kQ67}, util_isZenta, 1},
    {"Zenta both bits is still Q18", {.rev = Rev(asic::kZenta), .misc = 0x8008000}, util_isQ18, 1},
    {"Zenta supports OTP", {.rev = Rev(asic::kZenta)}, util_isOTPSupported, 1},
    {"Q18 Fennix", {.rev = Rev(6), .misc = 0x18000}, util_isQ18Fennix, 1},
    {"Q38x Cx by whole word 0x4201", {.rev = 0x4201}, util_isQ38xCx, 1},
    {"0x4203 is not Q38x Cx", {.rev = 0x4203}, util_isQ38xCx, 0},
    {"step A", {.rev = Rev(6, 0x002)}, util_isAx, 1},
    {"step A2", {.rev = Rev(6, 0x002)}, util_isA2, 1},
    {"step B1", {.rev = Rev(6, 0x101)}, util_isB1, 1},
    {"step C1 is neither A nor B", {.rev = Rev(6, 0x201)}, util_isBx, 0},
    {"Tirza model needs both ids", {.rev = Rev(asic::kTirza), .device = device::kQ63, .variant = device::kQ63}, util_isQ63, 1},
    {"Tirza model by device id alone", {.rev = Rev(asic::kTirza), .device = device::kQ63}, util_isQ63, 0},
    {"Tirza model id on another line", {.rev = Rev(asic::kVosk), .device = device::kQ66, .variant = device::kQ66}, util_isQ66, 0},
    {"Q62 has EAV", {.rev = Rev(asic::kTirza), .device = device::kQ62, .variant = device::kQ62}, util_isEAVSupported, 1},
    {"Q70 reads card", {.rev = Rev(asic::kTirza), .device = device::kQ70, .variant = device::kQ70}, util_isCardReaderSupported, 1},
    {"Q31 second id", {.rev = Rev(4), .device = device::kQ31[1]}, util_isQ31, 1},
    {"iSCSI firmware list", {.rev = Rev(6), .device = common::values::kIscsiFirmwareDevices[25]}, util_support_iSCSI_firmware, 1},
    {"not in the iSCSI list", {.rev = Rev(6), .device = 0xA999}, util_support_iSCSI_firmware, 0},
    {"Q26 is dual port", {.rev = Rev(9)}, util_isDualPorts, 1},
    {"Lindel is Q40 or later", {.rev = Rev(asic::kLindel)}, util_isQ40_or_later, 1},
    {"Q18 is not Q40 or later", {.rev = Rev(3)}, util_isQ40_or_later, 0},
    {"Q17 is Q16 or later", {.rev = Rev(2)}, util_isQ16_or_later, 1},
    {"Q14 is not Q16 or later", {.rev = 0x0005}, util_isQ16_or_later, 0},
};

class ChipPredicate : public ::testing::TestWithParam<Case> {};

// Builds a fresh fixture for each case, so no register, record or selection carries over from the
// previous one.
TEST_P(ChipPredicate, Answers) {
  ChipFixture f(GetParam().chip);
  EXPECT_EQ(GetParam().predicate(), GetParam().expected);
}

// Turns the case name into a test name. GoogleTest accepts only letters, digits and underscores
// there and requires unique names, so two case names that differ only in punctuation or spaces
// would collide.
INSTANTIATE_TEST_SUITE_P(Table, ChipPredicate, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) {
                           std::string n;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a plain char may hold.
                           for (const char* p = param_info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// With all 32 register bits set, the masked bond equals the mask itself, so one read per line
// exposes the whole mask.
TEST(ChipBond, MaskPerLine) {
  struct Row {
    std::uint32_t line, mask;
  } rows[] = {{asic::kOrmund, 0xC8018000}, {asic::kMarvo, 0xD801E000}, {asic::kQV, 0x801E000},
              {asic::kOrlec, 0x801E000},   {asic::kZenta, 0x801E000},  {asic::kTirza, 0x801E000},
              {asic::kLindel, 0x1E000},    {asic::kQ47, 0x1E000},      {6, 0x1E000}};
  for (const Row& r : rows) {
    ChipFixture f({.rev = Rev(r.line), .misc = 0xFFFFFFFF});
    unsigned bond = 0;
    EXPECT_EQ(GetMiscMaskedBondId(bond), 0) << r.line;
    EXPECT_EQ(bond, r.mask) << r.line;
    unsigned ormund = 0;
    // Uses the Ormund mask on whatever line is selected, so the expected value is the same for all
    // rows, unlike the line-dependent call above.
    EXPECT_EQ(GetQ43MaskedBondId(ormund), 0);
    EXPECT_EQ(ormund, 0xC8018000u);
  }
}

// Every register read fails: bond predicates answer false, line predicates
// that need no register still answer.
TEST(ChipBond, UnreadableRegister) {
  struct Row {
    const char* name;
    std::uint32_t line;
    int (*predicate)();
    int expected;
  } rows[] = {{"Marvo", asic::kMarvo, util_isMarvo, 0},   {"Q39 desk", 4, util_isQ39_Desk, 0},
              {"Q52 on Vosk", asic::kVosk, util_isQ52, 0}, {"Q64", asic::kZenta, util_isQ64, 0},
              {"Q53", 4, util_isQ53, 0},                   {"Lindel", asic::kLindel, util_isLindel, 1},
              {"Orlec", asic::kOrlec, util_isOrlec, 1},    {"Tirza", asic::kTirza, util_isTirza, 1},
              {"Lindel MAC", asic::kLindel, util_isLindelMAC, -1}};
  // The register holds 0 in these rows, which would make Marvo, Q52 on Vosk and Q64 answer 1 if it
  // could be read. Their expected 0 therefore comes from the failed read and not from the bond
  // value.
  for (const Row& r : rows) {
    ChipFixture f({.rev = Rev(r.line)});
    // Arms the first eight register reads to fail. The predicate and the GetMiscCfg call below
    // draw on the same eight, so a change that adds reads or retries may need a higher limit.
    for (int n = 1; n <= 8; ++n) f.fake.FailNth("TaviReadNicMem", n, TV_ERR_IO);
    EXPECT_EQ(r.predicate(), r.expected) << r.name;
    unsigned v = 0;
    // The injected TV_ERR_IO is not passed through; callers see the module's own read error code.
    EXPECT_EQ(GetMiscCfg(v), kNvramReadFailed) << r.name;
  }
}

// Values are chosen as a single bit or its complement, so a predicate testing any other bit would
// fail. 0xFFFEFFFF clears only bit 16, 0xDFFFFFFF only bit 29 and 0xFFFFFFFD only bit 1. The Zenta
// B0 row has bit 1 clear as well, yet expects 0, because the step decides first.
TEST(ChipCapability, RegisterBits) {
  struct Row {
    const char* name;
    Chip chip;
    std::uint32_t reg, value;
    int (*predicate)();
    int expected;
  } rows[] = {
      {"XD with bit 16 clear", {.rev = Rev(asic::kTirza), .device = device::kQ66, .variant = device::kQ66}, 0x6888, 0xFFFEFFFF, util_isQ66x, 1},
      {"no XD with bit 16 set", {.rev = Rev(asic::kTirza), .device = device::kQ66, .variant = device::kQ66}, 0x6888, 0x10000, util_isXDSupported, 0},
      {"Lindel MAC bit 29 set", {.rev = Rev(asic::kLindel)}, 0x362C, 0x20000000, util_isLindelMAC, 1},
      {"Lindel MAC bit 29 clear", {.rev = Rev(asic::kLindel)}, 0x362C, 0xDFFFFFFF, util_isLindelMAC, 0},
      {"no Lindel MAC off Lindel", {.rev = Rev(6)}, 0x362C, 0x20000000, util_isLindelMAC, -1},
      {"Zenta A1 silent", {.rev = Rev(asic::kZenta, 1)}, 0x2018, 0xFFFFFFFD, util_isZenta_A1_Silent, 1},
      {"Zenta A1 not silent", {.rev = Rev(asic::kZenta, 1)}, 0x2018, 2, util_isZenta_A1_Silent, 0},
      {"Zenta B0 never silent", {.rev = Rev(asic::kZenta, 0x100)}, 0x2018, 0, util_isZenta_A1_Silent, 0},
  };
  for (const Row& r : rows) {
    ChipFixture f(r.chip);
    // Set after the table is published, which works because the predicates read registers at the
    // time of the call.
    f.fake.Adapter(1).regs[r.reg] = r.value;
    EXPECT_EQ(r.predicate(), r.expected) << r.name;
  }
}

TEST(ChipRecord, PredicatesTakeAnotherAdapter) {
  ChipFixture f({.rev = Rev(6)});
  unsigned other = f.fake.AddNic(2, Rev(asic::kOrmund), 1024);
  f.fake.Adapter(2).regs[0x6804] = 0xC0000000;
  // The fixture took its table before the second adapter was added, so it is taken again.
  // Assigning into the same member keeps gpNvm valid.
  f.table = f.fake.Table();
  const _TV_ADAPTER_INFO_EX* rec = &f.fake.Nic(other).adapter;
  // Masking 0xC0000000 with the Ormund mask leaves it unchanged. The answer has to come from
  // adapter 2's own register and revision, since adapter 1 is still selected.
  EXPECT_EQ(util_isQ33(rec), 1);
  EXPECT_EQ(util_isQ33(), 0);  // the selected adapter is a Q40
  EXPECT_EQ(GetCurrentAsicVersion(rec), asic::kOrmund);
}

TEST(ChipTwin, OnlyDualPortPartsHaveATwin) {
  struct Row {
    std::uint32_t line;
    int found;
  } rows[] = {{5, 1}, {asic::kLindel, 1}, {2, 1}, {6, 0}};
  for (const Row& r : rows) {
    testing::FakeService fake;
    fake.AddNic(1, Rev(r.line), 1024);
    fake.AddNic(3, Rev(r.line), 1024);  // another part
    unsigned twin = fake.AddTwin(0, 2);
    fake.Select(twin);
    // Declared after the fake so that it is destroyed first, while the service it refers to still
    // exists.
    testing::ScopedTable scope(fake);
    unsigned index = 99;
    EXPECT_EQ(GetOtherPortIndexIfDualPort(index), r.found) << r.line;
    EXPECT_EQ(index, r.found ? 0u : 99u) << r.line;
    EXPECT_EQ(util_isSecondaryDevice(), r.found) << r.line;
  }
}

// Edits the record between calls without selecting or publishing again. Changing the subdevice id
// from 0x1061 to 0x1062 must flip the answer at once, which would fail if an earlier result were
// kept.
TEST(ChipLibrary, ParamsAreReadFromTheSelectedRecord) {
  ChipFixture f({.rev = Rev(5)});
  _TV_ADAPTER_INFO_EX& a = f.fake.Nic(0).adapter;
  tavi::Set32(a, tavi::adapter::kDeviceId, 0xA026);
  tavi::Set32(a, tavi::adapter::kSubVendorId, 0x1734);
  tavi::Set32(a, tavi::adapter::kSubDeviceId, 0x1061);
  EXPECT_EQ(util_canIbAddedForThisDevice(), 1);
  tavi::Set32(a, tavi::adapter::kSubDeviceId, 0x1062);
  EXPECT_EQ(util_canIbAddedForThisDevice(), 0);
  tavi::Set32(f.fake.Nic(0).crvn, tavi::crvn::kMediaType, 4);
  EXPECT_EQ(util_isCurrentMediaTypeFiber(), 1);
}

}  // namespace
}  // namespace od1
