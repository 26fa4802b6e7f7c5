/*
 * Answers which chip line, step, board variant and capabilities an adapter has. The answers come
 * from the words stored in its adapter and library records and, where those do not settle it, from
 * registers read at the time of the call. Unless a caller passes a record, everything refers to
 * the adapter nvm::SelectedNic returns, so the selection must be made first and must not change
 * between related questions. Nothing is cached here: the line comes from the chip revision word,
 * and a board variant usually adds the masked bond id, which costs a register read each time. With
 * no adapter selected or a failed read, the board predicates answer 0.
 */
#include "odflash/chip/chip.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "common/values.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
namespace device = common::values::device;

constexpr std::uint32_t kMiscCfgReg = 0x6804;
constexpr std::uint32_t kXdReg = 0x6888;
constexpr std::uint32_t kLindelMacReg = 0x362C;
constexpr std::uint32_t kSilentReg = 0x2018;
// The same value stands in util_get_bond_mask for the Ormund line; change both together, or the
// two ways to read a bond id disagree.
constexpr unsigned kOrmundBondMask = 0xC8018000;
constexpr std::uint32_t kQwinIdWord = 0x6350;
constexpr std::uint32_t kMediaFibre = 4;
// A chip revision word that names no line, used when no adapter is selected.
constexpr std::uint32_t kNoChip = 0xFFFFFFFF;

// A record passed in wins over the selection. The pointer is borrowed, in the second case from
// inside the selected _NIC_INFO, and is null only when there is neither.
const _TV_ADAPTER_INFO_EX* Record(const _TV_ADAPTER_INFO_EX* record) {
  if (record != nullptr) return record;
  _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? nullptr : &nic->adapter;
}

// Answers 0 when there is no adapter, which a caller cannot tell from a stored 0. ChipRev uses
// kNoChip instead, because a revision word below 0x1000 is a real answer there (see util_isQ14).
std::uint32_t AdapterWord(std::size_t offset, const _TV_ADAPTER_INFO_EX* record = nullptr) {
  const _TV_ADAPTER_INFO_EX* r = Record(record);
  return r == nullptr ? 0 : tavi::Get32(*r, offset);
}

std::uint32_t CrvnWord(std::size_t offset) {
  _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? 0 : tavi::Get32(nic->crvn, offset);
}

std::uint32_t ChipRev() {
  const _TV_ADAPTER_INFO_EX* r = Record(nullptr);
  return r == nullptr ? kNoChip : tavi::Get32(*r, tavi::adapter::kChipRevId);
}

unsigned Asic() { return GetCurrentAsicVersion(); }
std::uint32_t DeviceId() { return AdapterWord(tavi::adapter::kDeviceId); }

bool AsicIn(std::initializer_list<unsigned> lines) {
  unsigned a = Asic();
  return std::find(lines.begin(), lines.end(), a) != lines.end();
}

// The masked bond id of the selected adapter, or nothing when the register
// cannot be read.
std::optional<unsigned> Bond() {
  // An unreadable register must stay distinct from bond id 0, which is a valid variant:
  // util_isQ39_Desk and util_isQ52 compare with 0.
  unsigned value = 0;
  if (GetMiscMaskedBondId(value) != 0) return std::nullopt;
  return value;
}

std::optional<unsigned> OrmundBond(const _TV_ADAPTER_INFO_EX* record = nullptr) {
  unsigned value = 0;
  // Uses the fixed Ormund mask and not the one of the selected adapter's line, so it also works
  // for a record that is not selected.
  if (GetQ43MaskedBondId(value, record) != 0) return std::nullopt;
  return value;
}

// The common shape of a board-variant predicate: the line, then the bond id.
template <typename Test>
int BondOnLine(unsigned line, Test test) {
  // The line has to be checked as well, because bond ids repeat between lines: 0x4000 is
  // util_isQ32 on kQ38 and util_isQ52M on kVosk. Checking it first also spares other lines the
  // register read.
  if (Asic() != line) return 0;
  std::optional<unsigned> b = Bond();
  return b && test(*b) ? 1 : 0;
}

int BondEquals(unsigned line, unsigned value) {
  return BondOnLine(line, [value](unsigned b) { return b == value; });
}

int OrmundBondEquals(unsigned value, const _TV_ADAPTER_INFO_EX* record = nullptr) {
  // Line and bond id must both come from the same record; mixing in the selected adapter would
  // give wrong answers for a record passed in.
  if (GetCurrentAsicVersion(record) != asic::kOrmund) return 0;
  std::optional<unsigned> b = OrmundBond(record);
  return b && *b == value ? 1 : 0;
}

// Tirza models: the library bond id word and the PCI device id both equal
// the model's id.
int IsTirzaModel(std::uint32_t id) {
  // Both ids are stored words, so no register is read. They must agree; a match of only one of
  // them is not enough.
  return Asic() == asic::kTirza && CrvnWord(tavi::crvn::kVariantId) == id && DeviceId() == id;
}

unsigned MajorStep() { return (ChipRev() >> 8) & 0xF; }
unsigned MinorStep() { return ChipRev() & 0xFF; }
int Step(unsigned major, std::optional<unsigned> minor) {
  // Without an adapter the revision is all ones and would read as major 0xF, minor 0xFF, so it is
  // ruled out before the fields are compared. An empty `minor` accepts every minor step.
  if (ChipRev() == kNoChip || MajorStep() != major) return 0;
  return !minor || MinorStep() == *minor ? 1 : 0;
}

// A NIC register of the selected adapter, or nothing when unreadable.
std::optional<std::uint32_t> ReadSelectedReg(std::uint32_t reg, int* rc = nullptr) {
  const _TV_ADAPTER_INFO_EX* r = Record(nullptr);
  std::uint32_t value = 0;
  int result = r == nullptr ? kBadChipRevision
                            : nvm::ReadReg(tavi::Get32(*r, tavi::adapter::kHandle), reg, &value);
  // The code is stored before the failure return, because the empty optional alone does not say
  // why the read failed.
  if (rc != nullptr) *rc = result;
  if (result != 0) return std::nullopt;
  return value;
}

}  // namespace

// ---- Accessors.

unsigned GetCurrentAsicVersion(const _TV_ADAPTER_INFO_EX* record) {
  // With no adapter the result is 0xFFFFFFFF >> 12 = 0xFFFFF, a line number meant to match none of
  // the constants.
  const _TV_ADAPTER_INFO_EX* r = Record(record);
  std::uint32_t rev = r == nullptr ? kNoChip : tavi::Get32(*r, tavi::adapter::kChipRevId);
  return rev >> 12;
}

int GetMiscCfg(unsigned& value, const _TV_ADAPTER_INFO_EX* record) {
  const _TV_ADAPTER_INFO_EX* r = Record(record);
  // A missing adapter and a failed register read give the same code, and `value` is written only
  // on success. Callers test the result against 0, so kOk has to remain 0.
  if (r == nullptr) return kNvramReadFailed;
  std::uint32_t v = 0;
  if (nvm::ReadReg(tavi::Get32(*r, tavi::adapter::kHandle), kMiscCfgReg, &v) != 0)
    return kNvramReadFailed;
  value = v;
  return kOk;
}

// The mask decides which bond ids can occur on a line. A predicate that compares with a bit
// outside its line's mask can never be true: the Ormund mask has no bits 13 and 14, while the
// default 0x1E000 covers bits 13 to 16 and nothing higher. Check the mask before adding a variant.
unsigned util_get_bond_mask() {
  unsigned a = Asic();
  if (a == asic::kOrmund) return 0xC8018000;
  if (a == asic::kMarvo) return 0xD801E000;
  if (a == asic::kQV || a == asic::kOrlec || a == asic::kZenta || a == asic::kTirza) return 0x801E000;
  return 0x1E000;
}

int GetMiscMaskedBondId(unsigned& value) {
  unsigned raw = 0;
  if (int rc = GetMiscCfg(raw); rc != 0) return rc;
  // The mask follows the selected adapter's line, and GetMiscCfg is called without a record so
  // that the raw value comes from that same adapter.
  value = raw & util_get_bond_mask();
  Trace("BOND ID = 0x%x \n", value);
  return kOk;
}

int GetQ43MaskedBondId(unsigned& value, const _TV_ADAPTER_INFO_EX* record) {
  unsigned raw = 0;
  if (int rc = GetMiscCfg(raw, record); rc != 0) return rc;
  value = raw & kOrmundBondMask;
  return kOk;
}

int GetOtherPortIndexIfDualPort(unsigned& index) {
  // The row lookup runs only on dual-port lines; on others `index` is left as it was. This
  // function also serves as the access layer's finder, so a change to util_isDualPorts changes
  // which rows are marked after a write.
  return util_isDualPorts() && nvm::RowAtSamePciDevice(index) ? 1 : 0;
}

namespace {
// The access layer marks both rows of a dual-port part after a write; which
// parts are dual-port is known here, so the finder is installed from here
// (before main: the access layer's pointer is constant-initialised).
[[maybe_unused]] const bool kSharedRowFinderInstalled =
    (nvm::SetSharedRowFinder(GetOtherPortIndexIfDualPort), true);
}  // namespace

int util_CheckForQ67() { return 0; }

// ---- Lines.

int util_isQ14() { return ChipRev() < 0x1000 ? 1 : 0; }
int util_isQ16() { return Asic() == asic::kQ16; }
int util_isQ17() { return Asic() == asic::kQ17; }

int util_isQ18() {
  // The list below holds kZenta as well, so a Zenta chip whose bond register cannot be read still
  // counts here although util_isZenta answers 0.
  if (util_isZenta()) return 1;
  return AsicIn({asic::kQ18, asic::kQ38, asic::kQ26, asic::kQ40, asic::kQ26A3, asic::kQ26Late,
                 asic::kOrmund, asic::kVosk, asic::kKiro, asic::kLindel, asic::kMarvo, asic::kQV,
                 asic::kOrlec, asic::kZenta, asic::kTirza});
}

int util_isQ18_only() { return Asic() == asic::kQ18 || DeviceId() == device::kQ18Only; }

int util_isQ38x() {
  // Unlike the list in util_isQ18, this one holds kQ47 and leaves out kQ18.
  return AsicIn({asic::kQ38, asic::kQ26, asic::kQ40, asic::kQ26A3, asic::kQ26Late, asic::kOrmund,
                 asic::kVosk, asic::kKiro, asic::kLindel, asic::kMarvo, asic::kQ47, asic::kQV,
                 asic::kOrlec, asic::kZenta, asic::kTirza});
}

int util_isQ26() { return AsicIn({asic::kQ26, asic::kQ26A3, asic::kQ26Late}); }
int ump_supported() { return util_isQ26(); }
int util_isQ40() { return Asic() == asic::kQ40; }
int util_isOrmund() { return Asic() == asic::kOrmund; }
// Covers five lines, whereas board predicates such as util_isQ52F and util_isQ42 ask for kVosk
// alone.
int util_isVosk() { return AsicIn({asic::kVosk, asic::kQ47, asic::kQV, asic::kOrlec, asic::kZenta}); }
int util_isKiro() { return Asic() == asic::kKiro; }
int util_isLindel() { return Asic() == asic::kLindel; }
// Besides the line, the bond register must be readable; the neighbouring line tests use only the
// stored revision word.
int util_isMarvo() { return Asic() == asic::kMarvo && Bond() ? 1 : 0; }
int util_isOrlec() { return Asic() == asic::kOrlec; }
int util_isTirza() { return Asic() == asic::kTirza; }

// Decided through the board variants and not the line number, so it needs a readable bond register
// and can take up to four reads. Where the stored line is enough, compare Asic() with kZenta as
// util_isVosk does.
int util_isZenta() { return util_isQ64() || util_isQ68() || util_isQ61() || util_isQ67(); }

int util_isQ16_or_later() {
  // Built from the family tests and not from a numeric comparison, so a new line counts as later
  // only once one of these families lists it. kQ47, for instance, comes in through util_isQ38x.
  return util_isQ16() || util_isQ17() || util_isQ18() || util_isQ38x() || util_isQ26();
}
int util_isQ14_or_later() { return util_isQ14() || util_isQ16_or_later(); }

int util_isQ40_or_later() {
  return util_isQ40() || util_isQ26() || util_isOrmund() || util_isVosk() || util_isKiro() ||
         util_isMarvo() || util_isLindel() || util_isTirza();
}

int util_isQ38xCx() {
  if (!util_isQ38x()) return 0;
  std::uint32_t rev = ChipRev();
  // Compares whole revision words: major step 2 with minor 0, 1 or 2. A later minor such as 0x4203
  // is not included.
  return rev == 0x4200 || rev == 0x4201 || rev == 0x4202;
}

// The step is taken from the low 12 bits of the chip id word here, not from the revision word that
// Step uses.
int util_isQ40A0() { return util_isQ40() && (AdapterWord(tavi::adapter::kChipId) & 0xFFF) == 0; }
int util_isDualPorts() { return util_isQ26() || util_isQ17() || util_isLindel(); }

int util_isSecondaryDevice() {
  if (!util_isDualPorts()) return 0;
  // Hands back the stored port number itself, so callers should test for nonzero and not for 1.
  return static_cast<int>(CrvnWord(tavi::crvn::kPortNumber));
}

// ---- Steps.

int util_isAx() { return Step(0, std::nullopt); }
int util_isBx() { return Step(1, std::nullopt); }
int util_isA0() { return Step(0, 0); }
int util_isA1() { return Step(0, 1); }
int util_isA2() { return Step(0, 2); }
int util_isB0() { return Step(1, 0); }
int util_isB1() { return Step(1, 1); }

// ---- Board variants.

int util_isQ39F() { return BondEquals(asic::kQ38, 0x10000); }
int util_isQ39M() { return BondEquals(asic::kQ38, 0x8000); }
int util_isQ39_Desk() { return BondEquals(asic::kQ38, 0); }
int util_isQ41F() { return BondEquals(asic::kQ38, 0x12000); }
int util_isQ41M() { return BondEquals(asic::kQ38, 0xA000); }
int util_isQ41() { return BondEquals(asic::kQ38, 0x2000); }
int util_isQ32() { return BondEquals(asic::kQ38, 0x4000); }

int util_isQ27() {
  // Takes all three Q26 lines, which BondEquals cannot do because it compares with a single line.
  if (!util_isQ26()) return 0;
  std::optional<unsigned> b = Bond();
  return b && (*b == 0xC000 || *b == 0xE000) ? 1 : 0;
}

namespace {
int QwinOnLine(unsigned line) {
  // The id word is compared first, so other boards cause no register read. The four bond ids
  // accepted below are those with bit 14 set and bit 16 clear, whatever bits 13 and 15 hold.
  if (AdapterWord(tavi::adapter::kIdWord) != kQwinIdWord) return 0;
  return BondOnLine(line, [](unsigned b) {
    return b == 0x4000 || b == 0x6000 || b == 0xC000 || b == 0xE000;
  });
}
}  // namespace

int util_isQWINA012() { return QwinOnLine(asic::kQ26); }
int util_isQWINA3On() { return QwinOnLine(asic::kQ26A3); }
int util_isQWIN() { return util_isQWINA012() || util_isQWINA3On(); }

int util_isQ40M() {
  // The bond id is required on both paths: a matching device id still answers 0 when the register
  // cannot be read.
  std::optional<unsigned> b = Bond();
  if (!b) return 0;
  return DeviceId() == device::kQ40M || (Asic() == asic::kQ40 && *b == 0x8000) ? 1 : 0;
}

int util_isQ43() { return OrmundBondEquals(0xC8000000); }
int util_isQ43M() { return OrmundBondEquals(0xC8008000); }
// This test and util_isQ44ME take a record, so they can be asked about an adapter that is not
// selected.
int util_isQ33(const _TV_ADAPTER_INFO_EX* record) { return OrmundBondEquals(0xC0000000, record); }
int util_isQ44ME(const _TV_ADAPTER_INFO_EX* record) { return OrmundBondEquals(0x88008000, record); }

int util_isQ52() {
  // The whole kQV line counts, before any register is read, so a board that passes util_isQ49M or
  // util_isQ47M passes this test too.
  if (Asic() == asic::kQV) return 1;
  return BondEquals(asic::kVosk, 0);
}
int util_isQ52F() { return BondEquals(asic::kVosk, 0x2000); }
int util_isQ52M() { return BondEquals(asic::kVosk, 0x4000); }
int util_isQ42() {
  // 0xC000 is also util_isQ42M, which makes that variant a subset of this one.
  return BondOnLine(asic::kVosk, [](unsigned b) { return b == 0x8000 || b == 0xC000; });
}
int util_isQ42M() { return BondEquals(asic::kVosk, 0xC000); }
int util_isQ51() { return BondEquals(asic::kVosk, 0x10000); }
int util_isVoskLite() { return util_isQ51(); }
int util_isQ56M() { return BondEquals(asic::kKiro, 0x4000); }
int util_isQ45M() { return BondEquals(asic::kQ45, 0xE000); }

int util_isQ46E() {
  // Bit 28 is ignored, so 0xC000A000 and 0xD000A000 both match. util_isQ46S compares the whole id,
  // bit 28 included.
  return BondOnLine(asic::kMarvo, [](unsigned b) { return (b & ~0x10000000u) == 0xC000A000; });
}
int util_isQ46S() { return BondEquals(asic::kMarvo, 0x5000C000); }

int util_isQ29() {
  // Uses the variant word of the library record and reads no register, unlike util_isQ30 and
  // util_isQ35. Bits 14 and 15 must both be set.
  return Asic() == asic::kLindel && (CrvnWord(tavi::crvn::kVariantId) & 0xC000) == 0xC000;
}

int util_isQ30() {
  if (Asic() != asic::kLindel) return 0;
  std::optional<unsigned> b = Bond();
  if (!b) return 0;
  Trace("bond_id = 0x%x from reading register, bond_id = 0x%x from tavi\n", *b,
        CrvnWord(tavi::crvn::kVariantId));
  // Bits 15 and 16 must both be set and the others are ignored. The Lindel variants can therefore
  // overlap: a bond id of 0x1E000 satisfies this test and util_isQ35.
  return (*b & 0x18000) == 0x18000;
}

int util_isQ35() {
  return BondOnLine(asic::kLindel, [](unsigned b) { return (b & 0xE000) == 0xE000; });
}

int util_isQ49M() { return BondEquals(asic::kQV, 0x4000); }
int util_isQ47M() { return BondEquals(asic::kQV, 0xC000); }
int util_isQ34() {
  // Bits 14 and 15 are ignored, so 0x8000000, 0x8004000, 0x8008000 and 0x800C000 all match.
  return BondOnLine(asic::kQV, [](unsigned b) { return (b & ~0xC000u) == 0x8000000; });
}
int util_isQV_C2_23_Only() { return util_isQ49M() || util_isQ47M() || util_isQ34(); }
int util_isQV_C2_23() { return util_isQV_C2_23_Only() || util_isOrlec() || util_isZenta(); }

int util_isQ64() {
  // Bits 15 and 27 divide the line: neither set is this variant, only bit 15 is util_isQ61, only
  // bit 27 is util_isQ68. With both set just util_isQ67 can match, and it goes by the device id.
  return BondOnLine(asic::kZenta, [](unsigned b) { return (b & 0x8000) == 0 && (b & 0x8000000) == 0; });
}
int util_isQ61() {
  return BondOnLine(asic::kZenta, [](unsigned b) { return (b & 0x8000) != 0 && (b & 0x8000000) == 0; });
}
int util_isQ68() {
  return BondOnLine(asic::kZenta, [](unsigned b) { return (b & 0x8000000) != 0 && (b & 0x8000) == 0; });
}
int util_isQ67() {
  // The bond value is not looked at, but BondOnLine still needs the register to be readable. Since
  // the bits are ignored, this can be true together with one of the three variants above.
  return BondOnLine(asic::kZenta, [](unsigned) { return DeviceId() == device::kQ67; });
}

int util_isQ53() {
  std::optional<unsigned> b = Bond();
  return b && (DeviceId() == device::kQ53 || *b == 0x10000) ? 1 : 0;
}

int util_isQ18Fennix() {
  std::optional<unsigned> b = Bond();
  return b && util_isQ18() && *b == 0x18000 ? 1 : 0;
}

// ---- Device-id predicates.

int util_isQ31() {
  std::uint32_t d = DeviceId();
  return d == device::kQ31[0] || d == device::kQ31[1];
}
int util_isQ54() {
  std::uint32_t d = DeviceId();
  return d == device::kQ54[0] || d == device::kQ54[1];
}
int util_isQ55F() { return DeviceId() == device::kQ55F; }
int util_isQ55M() { return DeviceId() == device::kQ55M; }
int util_isQ62() { return IsTirzaModel(device::kQ62); }
int util_isQ63() { return IsTirzaModel(device::kQ63); }
int util_isQ65() { return IsTirzaModel(device::kQ65); }
int util_isQ66() { return IsTirzaModel(device::kQ66); }
int util_isQ69() { return IsTirzaModel(device::kQ69); }
int util_isQ70() { return IsTirzaModel(device::kQ70); }
int util_isQ66x() { return util_isQ66() && util_isXDSupported(); }

// ---- Capabilities.

int util_isOTPSupported() { return util_isTirza() || util_isZenta(); }
int util_isEAVSupported() { return util_isQ63() || util_isQ62(); }
int util_isCardReaderSupported() { return util_isQ63() || util_isQ66() || util_isQ70(); }

int util_isXDSupported() {
  if (!util_isCardReaderSupported()) return 0;
  std::optional<std::uint32_t> v = ReadSelectedReg(kXdReg);
  // A clear bit 16 means supported. A failed read counts as not supported, and boards without a
  // card reader are turned away before the register is touched.
  return v && (*v & (1u << 16)) == 0 ? 1 : 0;
}

int util_supportL1Aspm() {
  return util_isQ40M() || util_isQ44ME() || util_isQ43M() || util_isQ52M() || util_isQ42M() ||
         util_isQ56M();
}

int util_support_iSCSI_firmware() {
  const auto& list = common::values::kIscsiFirmwareDevices;
  return std::find(list.begin(), list.end(), DeviceId()) != list.end();
}

int util_canIbAddedForThisDevice() {
  std::uint32_t vendor = AdapterWord(tavi::adapter::kVendorId);
  std::uint32_t dev = DeviceId();
  std::uint32_t subVendor = AdapterWord(tavi::adapter::kSubVendorId);
  std::uint32_t subDevice = AdapterWord(tavi::adapter::kSubDeviceId);
  // A row counts only when all four ids match; the same device under another subsystem id is not
  // accepted.
  for (const common::values::PciIds& row : common::values::kIbDeviceList)
    if (row.vendor == vendor && row.device == dev && row.subVendor == subVendor &&
        row.subDevice == subDevice)
      return 1;
  return 0;
}

int util_isCurrentMediaTypeFiber() { return CrvnWord(tavi::crvn::kMediaType) == kMediaFibre; }

int util_isLindelMAC() {
  // There are three answers: -1 for another line or a failed read, otherwise bit 29 of the
  // register. As -1 is also true in a condition, callers must compare with 1.
  if (!util_isLindel()) return -1;
  std::optional<std::uint32_t> v = ReadSelectedReg(kLindelMacReg);
  if (!v) return -1;
  return (*v >> 29) & 1;
}

int util_isZenta_A1_Silent() {
  // Accepts every A step, since util_isAx looks at the major step only.
  if (!util_isZenta() || !util_isAx()) return 0;
  int rc = 0;
  std::optional<std::uint32_t> v = ReadSelectedReg(kSilentReg, &rc);
  if (!v) {
    const _TV_ADAPTER_INFO_EX* r = Record(nullptr);
    std::string name = r == nullptr ? std::string() : tavi::GetText(*r, tavi::adapter::kName);
    // A failed read is traced with its code and the adapter's name, then answered as 0, the same
    // as a set bit 1 below.
    Trace("util_isZenta_A1_Silent: TaviReadNicMem() failed %lu(%s)\r\n",
          static_cast<unsigned long>(rc), name.c_str());
    return 0;
  }
  return (*v & 2) == 0 ? 1 : 0;
}

}  // namespace od1
