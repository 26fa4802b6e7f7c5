// The profile table itself: identities, and the registers decoded by the
// controller's own NVRAM rules (written out here from those rules, not taken
// from the production code) giving each profile's kind, page size and size.
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/values.h"
#include "platform/profiles/profiles.h"

namespace profiles {
namespace {

namespace values = common::values;
namespace asic = common::values::asic;
namespace dev = common::values::device;

// Walks the whole list instead of stopping at the first match, so a duplicated offset is reported
// as well as a missing one. Both checks are non-fatal: the caller continues with the last
// duplicate, or with 0 when the offset is absent.
std::uint32_t Reg(const ChipProfile& p, std::uint32_t offset) {
  std::optional<std::uint32_t> value;
  for (const Register& r : p.registers)
    if (r.offset == offset) {
      EXPECT_FALSE(value) << "register " << std::hex << offset << " twice";
      value = r.value;
    }
  EXPECT_TRUE(value) << "register " << std::hex << offset << " missing";
  return value.value_or(0);
}

bool In(std::uint32_t v, std::initializer_list<std::uint32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// --- Chip lines, as the identification rules give them ---------------------

struct Chip {
  std::uint32_t a;       // ASIC revision
  std::uint32_t misc;    // register 0x6804
  std::uint32_t nvcfg;   // register 0x7014
  std::uint32_t boundary;  // register 0x7030
  std::uint32_t device, chipId;
};

// Reads three registers through Reg, so decoding a profile also checks that each of them is listed
// exactly once. The result is a plain copy that a test can alter without touching the table.
Chip ChipOf(const ChipProfile& p) {
  return {p.chipRevId >> 12, Reg(p, 0x6804), Reg(p, 0x7014), Reg(p, 0x7030), p.deviceId, p.chipId};
}

std::uint32_t BondMask(std::uint32_t a) {
  if (a == 0xA) return 0xC8018000;
  if (a == asic::kMarvo) return 0xD801E000;
  if (In(a, {asic::kQV, asic::kOrlec, asic::kZenta, asic::kTirza})) return 0x801E000;
  return 0x1E000;
}
std::uint32_t Bond(const Chip& c) { return c.misc & BondMask(c.a); }

bool IsQ18(std::uint32_t a) {
  return In(a, {3, 4, 5, 6, 8, 9, 0xA, 0xB, 0xC, asic::kLindel, asic::kMarvo, asic::kQV, asic::kOrlec,
                asic::kZenta, asic::kTirza});
}
bool IsQ38x(std::uint32_t a) {
  return In(a, {4, 5, 6, 8, 9, 0xA, 0xB, 0xC, asic::kLindel, asic::kMarvo, asic::kQ47, asic::kQV,
                asic::kOrlec, asic::kZenta, asic::kTirza});
}
bool IsQ26(std::uint32_t a) { return In(a, {5, 8, 9}); }
bool IsVosk(std::uint32_t a) { return In(a, {0xB, asic::kQ47, asic::kQV, asic::kOrlec, asic::kZenta}); }
bool IsQ16OrLater(std::uint32_t a) { return a == 1 || a == 2 || IsQ18(a) || IsQ38x(a) || IsQ26(a); }
// Bits 15 and 27 of the bond id decide. Three of their four combinations qualify outright; with
// both set (0x8008000) only the device id kQ67 does.
bool IsZenta(const Chip& c) {
  if (c.a != asic::kZenta) return false;
  const std::uint32_t b = Bond(c);
  const bool b15 = b & 0x8000, b27 = b & 0x8000000;
  return (!b15 && !b27) || (b27 && !b15) || (b15 && !b27) || c.device == dev::kQ67;
}
bool IsQ40OrLater(std::uint32_t a) {
  return a == 6 || IsQ26(a) || a == 0xA || IsVosk(a) || a == 0xC || a == asic::kMarvo || a == asic::kLindel ||
         a == asic::kTirza;
}
bool IsQvC2_23(const Chip& c) {
  const std::uint32_t b = Bond(c);
  // The last test ignores bits 14 and 15, so 0x8000000, 0x8004000, 0x8008000 and 0x800C000 all
  // pass. Without bit 27, bit 14 must be set: 0x4000 and 0xC000 pass, 0 and 0x8000 do not.
  const bool only = c.a == asic::kQV && (b == 0x4000 || b == 0xC000 || (b & ~0xC000u) == 0x8000000);
  return only || c.a == asic::kOrlec || IsZenta(c);
}
bool IsDualPortLine(std::uint32_t a) { return IsQ26(a) || a == 2 || a == asic::kLindel; }
// Stops at 0xC, one short of the bound in NamesAndIdentities, so a profile can be a valid table
// entry and still be no member.
bool IsMember(std::uint32_t a) {
  return a <= 0xC || std::find(asic::kLineCodes.begin(), asic::kLineCodes.end(), a) != asic::kLineCodes.end();
}

// --- NVRAM kind, page size and size ----------------------------------------

std::uint32_t Bit(std::uint32_t v, unsigned n) { return (v >> n) & 1; }
// Gathers six scattered bits into one code, with bits 0 and 1 trading places: register bit 1
// becomes code bit 0. For example 0x02000003 has bits 0, 1 and 25 set and gives 2 + 1 + 8 = 11,
// while 0x1 gives 2.
std::uint32_t QuorraCode(std::uint32_t v) {
  return Bit(v, 1) | Bit(v, 0) << 1 | Bit(v, 24) << 2 | Bit(v, 25) << 3 | Bit(v, 22) << 4 | Bit(v, 23) << 5;
}
std::uint32_t PellisCode(std::uint32_t v) { return QuorraCode(v) & 0xF; }
// The IsQ26 lines use a four-bit code, so register bits 22 and 23 have no effect on them.
std::uint32_t Code(const Chip& c) { return IsQ26(c.a) ? PellisCode(c.nvcfg) : QuorraCode(c.nvcfg); }

// All three false means no flash: the part is then a serial EEPROM, or there is no NVRAM at all.
struct Kind {
  bool buffered = false, at45 = false, unbuffered = false;
};

// Tests run from the specific line to the general one, and the first match returns. The order
// matters for Zenta, which IsVosk also accepts: its codes 16, 17 and 18 are buffered 264-byte-page
// flash, but no flash kind on the rest of that class.
Kind KindOf(const Chip& c) {
  const std::uint32_t a = c.a, v = c.nvcfg, k = Code(c);
  const bool exempt = In(a, {asic::kMarvo, 0xA, 0xC, asic::kLindel, asic::kTirza}) || IsVosk(a);
  // Bit 31 set rules out flash on the lines that are not exempt. Every exempt line is also in
  // IsQ16OrLater, so for those the expression is false whatever the register holds.
  const bool old = exempt ? !IsQ16OrLater(a) : (!IsQ16OrLater(a) || Bit(v, 31));
  if (old) return {};
  const bool b01 = Bit(v, 0) && Bit(v, 1);
  if (a == asic::kMarvo) return {true, In(k, {4, 16, 17, 36}), false};
  if (a == asic::kTirza) return {!In(k, {0, 8, 12, 13}), In(k, {16, 17, 18, 28, 29, 30}), false};
  if (a == asic::kLindel) return {!In(k, {0, 10, 11}), In(k, {6, 7, 20, 21, 22, 23, 28}), false};
  if (a == 0xA) return {In(k, {3, 11, 24, 25, 26, 28, 29, 30}), In(k, {3, 11, 28, 29, 30}), In(k, {6, 14})};
  if (IsVosk(a) && IsZenta(c))
    return {In(k, {3, 16, 17, 18, 24, 25, 26, 28, 29, 30}), In(k, {3, 11, 16, 17, 18, 28, 29, 30}), In(k, {6, 14})};
  if (IsVosk(a)) return {In(k, {3, 24, 25, 26, 28, 29, 30}), In(k, {3, 11, 28, 29, 30}), In(k, {6, 14})};
  // This line has no flash kind whatever its straps say, which sends RunningSize to the EEPROM
  // probe.
  if (a == 0xC) return {};
  // Any code outside the list counts as unbuffered flash, so these lines never decode as EEPROM
  // once past the bit 31 test.
  if (IsQ26(a)) return {In(k, {11, 14, 15}), k == 11, !In(k, {11, 14, 15})};
  // Bits 0 and 1 together mean buffered with bit 25 set (0x02000003) and unbuffered without it
  // (0x00000003). Bit 0 without bit 1 is unbuffered only when bits 24 and 25 are both set
  // (0x03000001); the rest is EEPROM.
  if (a == 4 || a == 6)
    return {b01 && Bit(v, 25), b01 && Bit(v, 25),
            (b01 && !Bit(v, 25)) || (Bit(v, 0) && !Bit(v, 1) && Bit(v, 24) && Bit(v, 25))};
  return {b01, b01, Bit(v, 0) && !Bit(v, 1)};
}

// Lines without a page-size field get 264. The others index the table with bits 28 to 30:
// 0x50000000 selects entry 5, 264 bytes, and 0x40000000 entry 4, 4096 bytes. The mask drops bit 31
// and keeps the index inside the eight entries.
std::uint32_t PageSize(const Chip& c) {
  if (!(IsQvC2_23(c) || c.a == asic::kMarvo || c.a == asic::kLindel || c.a == asic::kTirza)) return 264;
  constexpr std::uint32_t kSizes[8] = {256, 512, 1024, 2048, 4096, 264, 264, 264};
  return kSizes[(c.nvcfg >> 28) & 7];
}

// A marker, not a size: the strap says EEPROM, and its size has to come from Probe.
constexpr int kEepromSize = -1;
constexpr int kKB = 1024;

// Usable size under lockout (the boundary register), when lockout is on.
std::optional<int> Lockout(const Chip& c, std::uint32_t k) {
  const bool q40a0 = c.a == 6 && (c.chipId & 0xFFF) == 0;
  if (q40a0 || !Bit(c.nvcfg, 27)) return std::nullopt;
  // For these codes the boundary is a page address: page number from bit 9 up, byte within the
  // page below. 0x3E080 is page 496, byte 128, so 496 * 264 + 128 = 131072, exactly 128 KB. The
  // division then rounds down to a whole KB.
  if (In(k, {11, 28, 29, 30})) {
    const std::uint32_t logical = (c.boundary >> 9) * 264 + (c.boundary & 0x1FF);
    return static_cast<int>(logical / 1024 * 1024);
  }
  return static_cast<int>(c.boundary);
}

struct SizeRow {
  std::initializer_list<std::uint32_t> codes;
  int size;
};
// An empty result means that no row lists the code, which DecodeStrap turns into 32 KB. A listed
// EEPROM code comes back as kEepromSize instead, so the two stay distinct.
std::optional<int> Lookup(std::uint32_t k, std::initializer_list<SizeRow> rows) {
  for (const SizeRow& r : rows)
    if (In(k, r.codes)) return r.size;
  return std::nullopt;
}

// The strap decoder of the line; nullopt for lines without one. An invalid
// code decodes to 32 KB.
std::optional<int> DecodeStrap(const Chip& c) {
  const std::uint32_t k = Code(c);
  std::optional<int> size;
  // Set only by the lines whose decoder honours lockout. Tirza, the Vosk class and the IsQ26 lines
  // leave it false and keep the strap size whatever bit 27 says.
  bool lockout = false;
  if (c.a == 6) {
    size = Lookup(k, {{{0, 8}, kEepromSize}, {{2, 3, 6}, 64 * kKB}, {{10, 14, 16, 20, 24}, 128 * kKB},
                      {{11, 17, 21, 25}, 256 * kKB}, {{18, 22, 26}, 512 * kKB}});
    lockout = true;
  } else if (c.a == asic::kLindel) {
    size = Lookup(k, {{{10, 11}, kEepromSize}, {{2, 6, 8, 20, 22, 24, 26, 28, 29, 30}, 128 * kKB},
                      {{3, 7, 9, 21, 23, 25, 27}, 256 * kKB}});
    lockout = true;
  } else if (c.a == asic::kMarvo) {
    size = Lookup(k, {{{4, 12, 16, 17, 24, 28, 36, 44}, 128 * kKB}, {{3, 10, 35, 42}, 256 * kKB},
                      {{0, 8, 32, 40}, 512 * kKB}, {{1, 9, 33, 41}, 1024 * kKB}, {{2, 11, 34, 43}, 2048 * kKB}});
    lockout = true;
  } else if (c.a == 0xA) {
    size = Lookup(k, {{{8, 12, 61, 63}, kEepromSize}, {{3, 6}, 64 * kKB}, {{14, 16, 24, 28}, 128 * kKB},
                      {{17, 25, 29}, 256 * kKB}, {{11, 18, 26, 30}, 512 * kKB}});
    lockout = true;
  } else if (c.a == asic::kTirza) {
    size = Lookup(k, {{{0, 8, 12, 13, 15}, kEepromSize}, {{16, 24, 28}, 128 * kKB}, {{17, 25, 29}, 256 * kKB},
                      {{18, 26, 30}, 512 * kKB}});
  } else if (IsVosk(c.a)) {
    size = Lookup(k, {{{0, 8, 12, 13, 15}, kEepromSize}, {{2, 3, 6}, 64 * kKB}, {{11, 14, 16, 24, 28}, 128 * kKB},
                      {{17, 25, 29}, 256 * kKB}, {{18, 26, 30}, 512 * kKB}});
  } else if (IsQ26(c.a)) {
    size = Lookup(k, {{{11, 14, 15}, 128 * kKB}});
  } else {
    return std::nullopt;
  }
  // Comes before the lockout step, so an invalid code gives 32 KB even when the boundary register
  // would bound it.
  if (!size) return 32 * kKB;
  if (lockout && *size != kEepromSize)
    if (auto bounded = Lockout(c, k)) return *bounded;
  return size;
}

// The EEPROM size probe on a part of `bytes` that wraps around.
std::uint32_t Probe(const Chip& c, std::uint32_t bytes) {
  // Other lines take code 0 here, so their straps cannot select the small range and the search
  // starts at 2048.
  const bool strapped = IsVosk(c.a) || c.a == 0xA || c.a == 0xC || c.a == asic::kTirza;
  const std::uint32_t k = strapped ? QuorraCode(c.nvcfg) : 0;
  const bool small = k == 8 || k == 12;
  const std::uint32_t limit = small ? 1024 : 65536;
  std::uint32_t n = (c.a == 0xC || small) ? 8 : 2048;
  // Doubles n until it is a multiple of the part size. With 16384 bytes the search passes 2048,
  // 4096 and 8192 and stops at 16384; a part that never matches below the limit yields the limit.
  // `bytes` must not be 0, since it is the divisor.
  for (; n < limit; n *= 2)
    if (n % bytes == 0) break;  // the magic written at 0 reads back here
  return n;
}

// The size odflash takes on a running adapter: nullopt when it comes from
// the size field of the manufacturing region (checked with the images).
std::optional<std::uint32_t> RunningSize(const Chip& c, const Kind& kind, std::uint32_t eepromBytes) {
  const bool hwSelfBoot = c.a == 0xC;
  if (IsQ40OrLater(c.a) && !hwSelfBoot) return std::nullopt;
  const std::uint32_t v = c.nvcfg;
  if (kind.buffered || kind.unbuffered) {
    const bool b0 = Bit(v, 0), b1 = Bit(v, 1), b24 = Bit(v, 24), b25 = Bit(v, 25);
    if (IsQ38x(c.a) && !b25) return (b0 && b1 && b24) ? std::nullopt : std::optional<std::uint32_t>(64 * kKB);
    if (IsQ38x(c.a) && b0 && !b1 && b24 && b25) return std::nullopt;
    return 128 * kKB;
  }
  return Probe(c, eepromBytes);
}

// --- Tests -----------------------------------------------------------------

TEST(ProfileTable, NamesAndIdentities) {
  std::set<std::string> names;
  std::set<std::uint32_t> lines;
  for (const ChipProfile& p : Profiles()) {
    SCOPED_TRACE(std::string(p.name));
    EXPECT_TRUE(names.insert(std::string(p.name)).second) << "name twice";
    EXPECT_TRUE(std::all_of(p.name.begin(), p.name.end(), [](char ch) {
      return std::islower(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) || ch == '-';
    }));
    std::string upper(p.name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Looks the name up in upper case to show that case is ignored, and compares addresses, so the
    // lookup must return the table's own entry and not a copy.
    EXPECT_EQ(FindProfile(upper), &p);
    EXPECT_FALSE(p.model.empty());
    EXPECT_EQ(p.family, 2u);
    EXPECT_EQ(p.vendorId, values::kMakerVendorId);
    EXPECT_EQ(p.subVendorId, values::kServerVendorSubVendorId);
    EXPECT_TRUE(In(p.busType, {values::bus::kPci, values::bus::kPciExpress}));
    EXPECT_TRUE(In(p.mediaType, {values::media::kCopper, values::media::kFibre}));
    const std::uint32_t a = p.chipRevId >> 12;
    lines.insert(a);
    EXPECT_NE(a, 0x10u);
    // Needs its own check, because the range test below would accept 7.
    EXPECT_NE(a, 0x7u);
    EXPECT_TRUE(a <= 0xD || std::find(asic::kLineCodes.begin(), asic::kLineCodes.end(), a) != asic::kLineCodes.end());
    EXPECT_LE((p.chipRevId >> 8) & 0xF, 2u);  // steps A, B, C
    EXPECT_EQ(p.ports, IsDualPortLine(a) ? 2u : 1u);
    EXPECT_EQ(p.otpSize, a == asic::kZenta ? 160u : a == asic::kTirza ? 256u : 0u);
    // Both words must carry the same step, since Lockout reads it from chipId while the line comes
    // from chipRevId.
    EXPECT_EQ(p.chipId & 0xFFF, p.chipRevId & 0xFFF);
    // Together with the offsets read in this test and in ChipOf, a count of eight means the list
    // holds exactly those registers and no others.
    EXPECT_EQ(p.registers.size(), 8u);
    // NVRAM populated, except on a part without one.
    EXPECT_EQ(Reg(p, 0x7038) & 0x20, p.nvramKind == NvramKind::kNone ? 0u : 0x20u);
    // Called only for the checks inside Reg, that each offset is present once; the values are not
    // used.
    Reg(p, 0x6888), Reg(p, 0x362C), Reg(p, 0x2018), Reg(p, 0x6894);
    if (a == asic::kTirza) {
      EXPECT_EQ(p.variantId, p.deviceId);
      EXPECT_TRUE(In(p.deviceId, {dev::kQ62, dev::kQ63, dev::kQ65, dev::kQ66, dev::kQ69, dev::kQ70}));
    } else if (p.name != "lindel-q29") {
      EXPECT_EQ(p.variantId, Reg(p, 0x6804) & BondMask(a));
    }
    EXPECT_GT(p.timing.readNsPerWord, 0u);
    EXPECT_GT(p.timing.programNsPerPage, 0u);
  }
  EXPECT_EQ(FindProfile("no-such-part"), nullptr);
  // Every line of the identification table, the Q45 line included.
  for (std::uint32_t a : {0x0u, 0x1u, 0x2u, 0x3u, 0x4u, 0x5u, 0x6u, 0x8u, 0x9u, 0xAu, 0xBu, 0xCu, 0xDu})
    EXPECT_TRUE(lines.count(a)) << std::hex << a;
  for (std::uint32_t a : asic::kLineCodes) EXPECT_TRUE(lines.count(a)) << std::hex << a;
}

TEST(ProfileTable, MembershipAndExcludedParts) {
  std::set<std::string> outside;
  for (const ChipProfile& p : Profiles())
    if (!IsMember(p.chipRevId >> 12)) outside.insert(std::string(p.name));
  // Comparing whole sets catches a missing exclusion as well as an extra one, and a failure prints
  // the names.
  EXPECT_EQ(outside, (std::set<std::string>{"q45m"}));
  const ChipProfile* q12 = FindProfile("q12");
  ASSERT_NE(q12, nullptr);
  EXPECT_TRUE(In(q12->deviceId, {dev::kQ12[0], dev::kQ12[1]}));
  // The adapters listed for adding iSCSI boot images.
  for (const values::PciIds& row : {values::kIbDeviceList[0], values::kIbDeviceList[1], values::kIbDeviceList[2]}) {
    const bool found = std::any_of(Profiles().begin(), Profiles().end(), [&](const ChipProfile& p) {
      return p.deviceId == row.device && p.subVendorId == row.subVendor && p.subDeviceId == row.subDevice;
    });
    EXPECT_TRUE(found) << std::hex << row.device << "/" << row.subDevice;
  }
}

// Board variants: the masked bond id (or the library's word) that the
// identification rules test for the variant the profile names.
TEST(ProfileTable, BoardVariantsByBondId) {
  enum Source { kMasked, kOrmund, kLibrary };
  struct Case {
    std::string_view name;
    Source source;
    // Only bits set in `mask` are compared. For q27 the mask leaves out 0x2000, so bond ids 0xC000
    // and 0xE000 both pass, while ~0u demands an exact match. `value` must have no bits outside
    // `mask`, or the case can never pass.
    std::uint32_t mask, value;
  } cases[] = {
      {"q39", kMasked, ~0u, 0},           {"q39f", kMasked, ~0u, 0x10000},
      {"q41", kMasked, ~0u, 0x2000},      {"q32", kMasked, ~0u, 0x4000},
      {"q27", kMasked, ~0x2000u, 0xC000}, {"q27-late", kMasked, ~0x2000u, 0xC000},
      {"qwin", kMasked, ~0xA000u, 0x4000}, {"q40m", kMasked, ~0u, 0x8000},
      {"ormund-q43", kOrmund, ~0u, 0xC8000000}, {"ormund-q43m", kOrmund, ~0u, 0xC8008000},
      {"ormund-q33", kOrmund, ~0u, 0xC0000000}, {"ormund-q44me", kOrmund, ~0u, 0x88008000},
      {"vosk-q52", kMasked, ~0u, 0},      {"vosk-q52m", kMasked, ~0u, 0x4000},
      {"vosk-q42m", kMasked, ~0u, 0xC000}, {"vosk-q51", kMasked, ~0u, 0x10000},
      {"eeprom-q52", kMasked, ~0u, 0x2000}, {"kiro-q56m", kMasked, ~0u, 0x4000},
      {"q45m", kMasked, ~0u, 0xE000},     {"lindel-q29", kLibrary, 0xC000, 0xC000},
      {"lindel-q30", kMasked, 0x18000, 0x18000}, {"lindel-q35", kMasked, 0xE000, 0xE000},
      {"marvo-q46e", kMasked, ~0x10000000u, 0xC000A000}, {"marvo-q46s", kMasked, ~0u, 0x5000C000},
      {"qv-q49m", kMasked, ~0u, 0x4000},  {"qv-q47m", kMasked, ~0u, 0xC000},
      {"qv-q34", kMasked, ~0xC000u, 0x8000000}, {"zenta-q64", kMasked, 0x8008000, 0},
      {"zenta-q61", kMasked, 0x8008000, 0x8000}, {"zenta-q68", kMasked, 0x8008000, 0x8000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const ChipProfile* p = FindProfile(c.name);
    // Fatal, because the lines below dereference the profile. The direct use of "qwin" after the
    // loop relies on its case having passed here.
    ASSERT_NE(p, nullptr);
    const std::uint32_t misc = Reg(*p, 0x6804);
    const std::uint32_t bond = c.source == kLibrary ? p->variantId
                               : c.source == kOrmund ? misc & 0xC8018000
                                                     : misc & BondMask(p->chipRevId >> 12);
    EXPECT_EQ(bond & c.mask, c.value);
  }
  // QWIN is told by the identification word; Q67 by its device id alone.
  EXPECT_EQ(FindProfile("qwin")->idWord, 0x6350u);
  const ChipProfile* q67 = FindProfile("zenta-q67");
  EXPECT_EQ(q67->deviceId, dev::kQ67);
  // Both bits set is the one combination that IsZenta accepts by device id alone.
  EXPECT_EQ(Reg(*q67, 0x6804) & 0x8008000, 0x8008000u);
}

// Decodes each profile's registers with the rules above and compares the result with the kind,
// page size and size the table declares. The size is checked up to three ways: as a running
// adapter sees it, from the straps, and from the straps with lockout on.
TEST(ProfileTable, RegistersDecodeToKindAndSize) {
  for (const ChipProfile& p : Profiles()) {
    SCOPED_TRACE(std::string(p.name));
    const Chip c = ChipOf(p);
    const Kind kind = KindOf(c);
    switch (p.nvramKind) {
      case NvramKind::kFlashBuffered:
        EXPECT_TRUE(kind.buffered);
        EXPECT_FALSE(kind.unbuffered);
        // Only a part the kind rules call 264-byte-page Atmel translates
        // addresses; its page size comes from the page-size rule.
        EXPECT_EQ(p.pageSize, kind.at45 ? PageSize(c) : 256u);
        EXPECT_EQ(p.sectorSize, p.pageSize);
        break;
      case NvramKind::kFlashUnbuffered:
        EXPECT_TRUE(kind.unbuffered);
        EXPECT_FALSE(kind.buffered);
        break;
      case NvramKind::kEeprom:
        EXPECT_FALSE(kind.buffered || kind.unbuffered || kind.at45);
        break;
      case NvramKind::kNone:
        // Strap code 0 of a Zenta or Tirza part: the boot configuration is
        // in OTP, and the part has no NVRAM.
        EXPECT_TRUE(c.a == asic::kZenta || c.a == asic::kTirza);
        EXPECT_EQ(QuorraCode(c.nvcfg), 0u);
        EXPECT_FALSE(kind.buffered || kind.unbuffered || kind.at45);
        EXPECT_EQ(p.nvramSize, 0u);
        EXPECT_GT(p.otpSize, 0u);
        // The size checks below need a non-zero NVRAM size.
        continue;
    }
    EXPECT_GT(p.nvramSize, 0u);
    EXPECT_EQ(p.nvramSize % 4096, 0u);
    // 264-byte pages do not divide a power-of-two size: 131072 leaves a remainder of 128.
    if (p.pageSize != 264) {
      EXPECT_EQ(p.nvramSize % p.sectorSize, 0u);
    }
    // Every other Zenta or Tirza part keeps its boot configuration in NVRAM.
    if (c.a == asic::kZenta || c.a == asic::kTirza) {
      EXPECT_NE(QuorraCode(c.nvcfg), 0u);
    }

    // 0 stands for flash, whose size RunningSize takes from the registers without probing. Only a
    // part that decodes as EEPROM reaches the division in Probe.
    const std::uint32_t eepromBytes = p.nvramKind == NvramKind::kEeprom ? p.nvramSize : 0;
    if (auto size = RunningSize(c, kind, eepromBytes)) {
      EXPECT_EQ(*size, p.nvramSize) << "running size";
    }
    // On blank NVRAM the strap decoder decides, then the probe for an EEPROM.
    if (auto strap = DecodeStrap(c)) {
      if (*strap == kEepromSize) {
        EXPECT_EQ(p.nvramKind, NvramKind::kEeprom);
        // Holds only if the declared size is one the probe can stop at: a power of two between its
        // start and its limit for this line.
        EXPECT_EQ(Probe(c, p.nvramSize), p.nvramSize);
      } else {
        EXPECT_EQ(static_cast<std::uint32_t>(*strap), p.nvramSize) << "strap code " << Code(c);
      }
      // Turning lockout on keeps the size: the boundary register holds it.
      Chip locked = c;
      locked.nvcfg |= 1u << 27;
      if (*strap != kEepromSize) {
        // Dereferencing is fine because bit 27 does not affect whether a line has a decoder. On
        // lines that ignore lockout this repeats the check above; on the others it ties register
        // 0x7030 to the declared size.
        EXPECT_EQ(static_cast<std::uint32_t>(*DecodeStrap(locked)), p.nvramSize);
      }
    }
  }
}

// Guards the breadth of the table: removing the last profile of a kind fails here even when every
// remaining profile is consistent.
TEST(ProfileTable, CoversTheNvramKinds) {
  bool singleFlash = false, dualFlash = false, eeprom = false, at45 = false, unbuffered = false, none = false;
  for (const ChipProfile& p : Profiles()) {
    const bool flash = p.nvramKind == NvramKind::kFlashBuffered || p.nvramKind == NvramKind::kFlashUnbuffered;
    singleFlash |= flash && p.ports == 1;
    dualFlash |= flash && p.ports == 2;
    eeprom |= p.nvramKind == NvramKind::kEeprom;
    at45 |= p.pageSize == 264;
    unbuffered |= p.nvramKind == NvramKind::kFlashUnbuffered;
    none |= p.nvramKind == NvramKind::kNone;
  }
  EXPECT_TRUE(singleFlash && dualFlash && eeprom && at45 && unbuffered && none);
}

// Each factory content on the lines that can hold it: hardware self-boot on
// the Kiro line alone, software self-boot in the flash of a Vosk-class,
// Lindel or Tirza part (one of them dual-port), self-boot II in the OTP of
// a Zenta and a Tirza part without NVRAM.
TEST(ProfileTable, FactoryContents) {
  std::set<std::string> hw, sw, otp;
  bool dualSw = false;
  for (const ChipProfile& p : Profiles()) {
    SCOPED_TRACE(std::string(p.name));
    const std::uint32_t a = p.chipRevId >> 12;
    // Comparing two booleans tests both directions: every Kiro part has this content, and no other
    // line does. The next check does the same for OTP content and parts without NVRAM.
    EXPECT_EQ(p.factory == FactoryImage::kHwSelfBoot, a == asic::kKiro);
    EXPECT_EQ(p.factory == FactoryImage::kOtpSelfBootII, p.nvramKind == NvramKind::kNone);
    switch (p.factory) {
      case FactoryImage::kLegacy: break;
      case FactoryImage::kHwSelfBoot:
        hw.insert(std::string(p.name));
        EXPECT_EQ(p.nvramKind, NvramKind::kEeprom);
        break;
      case FactoryImage::kSwSelfBoot:
        sw.insert(std::string(p.name));
        EXPECT_TRUE(IsVosk(a) || a == asic::kLindel || a == asic::kTirza);
        EXPECT_EQ(p.nvramKind, NvramKind::kFlashBuffered);
        // Met by a Lindel part, as the Vosk class and Tirza are not in IsDualPortLine.
        dualSw |= p.ports == 2;
        break;
      case FactoryImage::kOtpSelfBootII:
        otp.insert(std::string(p.name));
        break;
      case FactoryImage::kLegacyAsf:
      case FactoryImage::kLegacyIpmi:
      case FactoryImage::kLegacyUmp:
      case FactoryImage::kLegacyApe: break;
    }
  }
  // Exact sets, so adding a profile with one of these contents means extending the matching list
  // here.
  EXPECT_EQ(hw, (std::set<std::string>{"kiro-q56", "kiro-q56m"}));
  EXPECT_EQ(sw, (std::set<std::string>{"vosk-q52-sb", "lindel-q29-sb"}));
  EXPECT_EQ(otp, (std::set<std::string>{"zenta-q64-otp", "tirza-q66-otp"}));
  EXPECT_TRUE(dualSw);
}

}  // namespace
}  // namespace profiles
