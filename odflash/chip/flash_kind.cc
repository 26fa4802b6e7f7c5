// NVRAM configuration register 0x7014: strap codes, the per-line size
// decoders, the flash kind, page size and address translation, lockout, and
// the wait of the EEPROM size probe.
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr std::uint32_t kNvramCfgReg = 0x7014;
constexpr std::uint32_t kBoundaryReg = 0x7030;
constexpr std::uint32_t kPopulatedReg = 0x7038;
constexpr int kKB = 1024;
// Returned for a strap code that a decoder does not list. It is positive, so its sign does not
// tell it from a real size, and GetRawNvmSeepromSize stores it like one.
constexpr int kInvalidCodeSize = 32 * kKB;

unsigned Bit(unsigned reg, unsigned bit) { return (reg >> bit) & 1; }

bool In(unsigned code, std::initializer_list<unsigned> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}
bool InRange(unsigned code, unsigned lo, unsigned hi) { return code >= lo && code <= hi; }

std::string SelectedName() {
  _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? std::string() : tavi::GetText(nic->adapter, tavi::adapter::kName);
}

int ReadSelectedReg(std::uint32_t reg, std::uint32_t& value) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  return nvm::ReadReg(nvm::HandleOf(*nic), reg, &value);
}

// One size of a decoder table and the strap codes that select it.
struct SizeRow {
  // In bytes, or -1 for an EEPROM strap, whose size the code does not give.
  int size;
  std::initializer_list<unsigned> codes;
};

// The size of `code` in `rows`, or nothing when the code is not listed.
bool LookUp(std::initializer_list<SizeRow> rows, unsigned code, int& size) {
  // The rows and their code lists only refer to arrays built in the caller's expression, so none
  // of them may be kept after this call. The first row that lists the code wins, and `size` stays
  // untouched on a miss.
  for (const SizeRow& row : rows)
    if (In(code, row.codes)) {
      size = row.size;
      return true;
    }
  return false;
}

// Under an enabled lockout only the part below the boundary is usable.
int ApplyLockout(int size, unsigned code) {
  if (size == -1) return size;
  int locked = 0;
  // The boundary replaces the decoded size: a Q40 with code 25 decodes to 256 KB, but with bit 27
  // set and 0x18000 in register 0x7030 the result is 0x18000. When the lockout state cannot be
  // read, the full size stands.
  if (util_nvLockout(locked) == 0 && locked) return static_cast<int>(util_nvBoundary(code));
  return size;
}

enum class Channel { kError, kStdout, kTrace };

// "Invalid <name> mode (0x7014=<reg>, Table Enc=<code>)" on `channel`.
int Invalid(Channel channel, const char* name, unsigned reg, unsigned code) {
  switch (channel) {
    case Channel::kError: Print(kColorError, "Invalid %s mode (0x7014=%x, Table Enc=%x)\n", name, reg, code); break;
    case Channel::kStdout: StdoutPrint("Invalid %s mode (0x7014=%x, Table Enc=%x)\n", name, reg, code); break;
    case Channel::kTrace: Trace("Invalid %s mode (0x7014=%x, Table Enc=%x)\n", name, reg, code); break;
  }
  return kInvalidCodeSize;
}

// Which flash kinds the register describes on the selected adapter.
struct FlashKinds {
  // The flags are independent: Vosk code 11 sets `at` without `buffered`, and Marvo code 5 sets
  // `buffered` without `at`. All false means that no flash kind applies, as with an EEPROM strap.
  bool buffered = false, at = false, nonBuffered = false;
};

FlashKinds ClassifyFlash(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  bool b0 = Bit(reg, 0), b1 = Bit(reg, 1), b24 = Bit(reg, 24), b25 = Bit(reg, 25);
  if (util_isMarvo()) return {true, In(c, {4, 16, 17, 36}), false};
  // The first list names the codes that are not buffered, so any other code counts as buffered,
  // even 14, which nvram_size_tirza rejects.
  if (util_isTirza())
    return {!In(c, {0, 8, 12, 13}), InRange(c, 16, 18) || InRange(c, 28, 30), false};
  if (util_isLindel())
    return {!In(c, {0, 10, 11}), In(c, {6, 7, 28}) || InRange(c, 20, 23), false};
  bool nb = In(c, {6, 14});
  bool at = In(c, {3, 11}) || InRange(c, 28, 30);
  if (util_isOrmund()) return {In(c, {3, 11}) || InRange(c, 24, 26) || InRange(c, 28, 30), at, nb};
  if (util_isVosk()) {
    bool common = c == 3 || InRange(c, 24, 26) || InRange(c, 28, 30);
    // Within the Vosk group, codes 16 to 18 count as buffered flash on Zenta alone; a plain Vosk
    // with code 16 gets all false.
    if (util_isZenta()) return {common || InRange(c, 16, 18), at || InRange(c, 16, 18), nb};
    return {common, at, nb};
  }
  if (util_isKiro()) return {};
  if (util_isQ26()) {
    unsigned p = pellisNvEnc(reg);
    return {In(p, {11, 14, 15}), p == 11, !In(p, {11, 14, 15})};
  }
  if (util_isQ38x()) {
    bool both = b0 && b1;
    // Bits 0 and 1 do not settle the kind on these parts: 0x02000003 (bits 0, 1 and 25) is
    // buffered, 0x00000003 is non-buffered, and so is 0x03000001 (bits 0, 24 and 25).
    return {both && b25, both && b25, (both && !b25) || (b0 && !b1 && b24 && b25)};
  }
  // On the remaining lines bit 0 says flash and bit 1 picks the kind: 0x3 is buffered, 0x1 is
  // non-buffered, and 0x2 is neither.
  return {b0 && b1, b0 && b1, b0 && !b1};
}

// The shared first half of the flash-kind questions.
template <typename Pick>
int FlashKindAnswer(int& answer, Pick pick) {
  // The return value says whether the question could be answered, and `answer` holds the reply. It
  // is cleared first so that each early return leaves 0.
  answer = 0;
  int old = 0;
  // An unreadable register leaves the kind unknown: callers must not go on
  // to probe the part as an EEPROM.
  if (!FlashOldMethod(old)) return 0;
  if (old) return 1;
  unsigned reg = 0;
  if (!GetFlashCFG1(reg)) return 0;
  answer = pick(ClassifyFlash(reg)) ? 1 : 0;
  return 1;
}

}  // namespace

// Gathers six scattered register bits into one code. Register bits 1, 0, 24, 25, 22 and 23 become
// code bits 0 to 5, so the lowest two swap places: 0x02000003 has bits 0, 1 and 25 and gives 2 + 1
// + 8 = 11, while 0x2 gives 1.
unsigned quorraNvEnc(unsigned reg) {
  return Bit(reg, 1) | Bit(reg, 0) << 1 | Bit(reg, 24) << 2 | Bit(reg, 25) << 3 |
         Bit(reg, 22) << 4 | Bit(reg, 23) << 5;
}

unsigned pellisNvEnc(unsigned reg) { return quorraNvEnc(reg) & 0xF; }

// Returns 1 on success and 0 on failure, the reverse of the codes from ReadSelectedReg, and leaves
// `value` unchanged on failure.
int GetFlashCFG1(unsigned& value) {
  std::uint32_t v = 0;
  int rc = ReadSelectedReg(kNvramCfgReg, v);
  if (rc != 0) {
    Trace("GetFlashCFG1() TaviReadNicMem() failed %lu(%s)\r\n", static_cast<unsigned long>(rc),
                SelectedName().c_str());
    return 0;
  }
  value = v;
  return 1;
}

int nvram_size_quorra(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  int size = 0;
  if (!LookUp({{-1, {0, 8}},
               {64 * kKB, {2, 3, 6}},
               {128 * kKB, {10, 14, 16, 20, 24}},
               {256 * kKB, {11, 17, 21, 25}},
               {512 * kKB, {18, 22, 26}}},
              c, size))
    return Invalid(Channel::kError, "Quorra flash", reg, c);
  return ApplyLockout(size, c);
}

int nvram_size_ormund(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  int size = 0;
  if (!LookUp({{-1, {8, 12, 61, 63}},
               {64 * kKB, {3, 6}},
               {128 * kKB, {14, 16, 24, 28}},
               {256 * kKB, {17, 25, 29}},
               {512 * kKB, {11, 18, 26, 30}}},
              c, size))
    return Invalid(Channel::kError, "ORMUND flash", reg, c);
  return ApplyLockout(size, c);
}

int nvram_size_lindel(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  int size = 0;
  if (!LookUp({{-1, {10, 11}},
               {128 * kKB, {2, 6, 8, 20, 22, 24, 26, 28, 29, 30}},
               {256 * kKB, {3, 7, 9, 21, 23, 25, 27}}},
              c, size))
    return Invalid(Channel::kStdout, "LINDEL flash", reg, c);
  return ApplyLockout(size, c);
}

int nvram_size_vosk(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  if (c == 0) {
    _NIC_INFO* nic = nvm::SelectedNic();
    // With code 0 the answer depends on useNVRAM, which SetSelectedNIC fills from NicUseNVRAM.
    // When it is clear on a Zenta, the size is 160 bytes instead of the EEPROM mark -1.
    return nic != nullptr && !nic->useNVRAM && util_isZenta() ? 160 : -1;
  }
  int size = 0;
  if (!LookUp({{-1, {8, 12, 13, 15}},
               {64 * kKB, {2, 3, 6}},
               {128 * kKB, {11, 14, 16, 24, 28}},
               {256 * kKB, {17, 25, 29}},
               {512 * kKB, {18, 26, 30}}},
              c, size))
    return Invalid(Channel::kError, "VOSK nvram", reg, c);
  return size;
}

int nvram_size_tirza(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  if (c == 0) {
    _NIC_INFO* nic = nvm::SelectedNic();
    return nic != nullptr && !nic->useNVRAM && util_isTirza() ? 256 : -1;
  }
  int size = 0;
  if (!LookUp({{-1, {8, 12, 13, 15}},
               {128 * kKB, {16, 24, 28}},
               {256 * kKB, {17, 25, 29}},
               {512 * kKB, {18, 26, 30}}},
              c, size))
    return Invalid(Channel::kError, "Tirza nvram", reg, c);
  return size;
}

int nvram_size_pellis(unsigned reg) {
  unsigned c = pellisNvEnc(reg);
  int size = 0;
  if (!LookUp({{128 * kKB, {11, 14, 15}}}, c, size))
    return Invalid(Channel::kError, "PELLIS nvram", reg, c);
  return size;
}

int nvram_size_kiro(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  int size = 0;
  if (!LookUp({{-1, {8, 12, 13, 15}}}, c, size))
    return Invalid(Channel::kError, "KIRO nvram", reg, c);
  return size;
}

int nvram_size_marvo(unsigned reg) {
  unsigned c = quorraNvEnc(reg);
  int size = 0;
  // Code 0 is a 512 KB flash here, not an EEPROM as on the Q40, and no row gives -1. Many codes
  // come in pairs 32 apart, such as 1 and 33 for 1 MB.
  if (!LookUp({{128 * kKB, {4, 12, 16, 17, 24, 28, 36, 44}},
               {256 * kKB, {3, 10, 35, 42}},
               {512 * kKB, {0, 8, 32, 40}},
               {1024 * kKB, {1, 9, 33, 41}},
               {2048 * kKB, {2, 11, 34, 43}}},
              c, size))
    return Invalid(Channel::kTrace, "MARVO flash", reg, c);
  return ApplyLockout(size, c);
}

int GetRawNvmSeepromSize(unsigned reg) {
  int size = -1;
  if (util_isQ40()) size = nvram_size_quorra(reg);
  else if (util_isLindel()) size = nvram_size_lindel(reg);
  else if (util_isMarvo()) size = nvram_size_marvo(reg);
  else if (util_isOrmund()) size = nvram_size_ormund(reg);
  else if (util_isTirza()) size = nvram_size_tirza(reg);
  else if (util_isVosk()) size = nvram_size_vosk(reg);
  else if (util_isQ26()) size = nvram_size_pellis(reg);
  _NIC_INFO* nic = nvm::SelectedNic();
  // -1 is kept out of nvramSize, so an EEPROM leaves the earlier value in place. Under a lockout
  // the stored size is the boundary.
  if (size != -1 && nic != nullptr) nic->nvramSize = static_cast<std::uint32_t>(size);
  return size;
}

bool FlashIsSupported() { return util_isQ16_or_later() != 0; }

int FlashOldMethod(int& old) {
  if (util_isMarvo() || util_isOrmund() || util_isVosk() || util_isKiro() || util_isLindel() ||
      util_isTirza()) {
    // These lines go by FlashIsSupported() alone; bit 31 of the register is not consulted for
    // them.
    old = FlashIsSupported() ? 0 : 1;
    return 1;
  }
  if (!FlashIsSupported()) {
    old = 1;
    return 1;
  }
  unsigned reg = 0;
  if (!GetFlashCFG1(reg)) return 0;
  old = static_cast<int>(Bit(reg, 31));
  return 1;
}

int IsBufferedFlash(int& answer) {
  return FlashKindAnswer(answer, [](const FlashKinds& k) { return k.buffered; });
}
int IsATBufferedFlash(int& answer) {
  return FlashKindAnswer(answer, [](const FlashKinds& k) { return k.at; });
}
int IsNonBufferedFlash(int& answer) {
  return FlashKindAnswer(answer, [](const FlashKinds& k) { return k.nonBuffered; });
}

int nvram_BufferedFlashPageSize() {
  int size = 264;
  unsigned reg = 0;
  if (GetFlashCFG1(reg) &&
      (util_isQV_C2_23() || util_isMarvo() || util_isLindel() || util_isTirza())) {
    static constexpr int kSizes[8] = {256, 512, 1024, 2048, 4096, 264, 264, 264};
    // Bits 28 to 30 pick the entry: 1 gives 512, 4 gives 4096, and 5 to 7 give 264. The mask
    // leaves out bit 31 and keeps the index inside the table.
    size = kSizes[(reg >> 28) & 7];
  }
  Trace("Page size = %d\n", size);
  return size;
}

// Parts with 264-byte pages place each page at a 512-byte step, so logical 264, the start of page
// 1, becomes physical 512. With other page sizes both addresses are equal. The page size is read
// from the register again on each call.
unsigned FlashLogicalToPhysicalAddress(unsigned address) {
  return nvram_BufferedFlashPageSize() == 264 ? LogicalToPhysical264(address) : address;
}

unsigned FlashPhysicalToLogicalAddress(unsigned address) {
  return nvram_BufferedFlashPageSize() == 264 ? PhysicalToLogical264(address) : address;
}

int util_nvLockout(int& locked) {
  locked = 0;
  unsigned reg = 0;
  if (!GetFlashCFG1(reg)) return kRegisterReadFailed;
  if (util_isQ40() || util_isOrmund() || util_isMarvo() || util_isLindel() || util_isTirza()) {
    // The first Q40 step has no working lockout.
    if (util_isQ40A0()) return InRange(quorraNvEnc(reg), 24, 26) ? 0 : 16;
    locked = static_cast<int>(Bit(reg, 27));
  }
  return 0;
}

unsigned util_nvBoundary(unsigned code) {
  std::uint32_t value = 0;
  int rc = ReadSelectedReg(kBoundaryReg, value);
  if (rc != 0) {
    Trace("GetFlashCFG1() TaviReadNicMem() failed %lu(%s)\r\n", static_cast<unsigned long>(rc),
                SelectedName().c_str());
    return 0;
  }
  // These parts report the boundary as a physical 264-byte-page address.
  if (In(code, {11, 28, 29, 30})) return FlashPhysicalToLogicalAddress(value) & ~1023u;
  return value;
}

bool NicUseNVRAM(_NIC_INFO* nic) {
  // The result is false in one case, code 0 on a Zenta or Tirza. A null adapter, another line or a
  // failed read gives true.
  if (nic == nullptr || (!util_isZenta() && !util_isTirza())) return true;
  std::uint32_t reg = 0;
  std::string name = tavi::GetText(nic->adapter, tavi::adapter::kName);
  if (nvm::ReadReg(nvm::HandleOf(*nic), kNvramCfgReg, &reg) != 0) {
    StdoutPrint("failed to get value in Reg. 0x7014\n");
    return true;
  }
  unsigned c = quorraNvEnc(reg);
  if (c == 0) {
    Trace("OTP configuration\n");
    return false;
  }
  // From here on the code is only logged; the result stays true in each branch, even when register
  // 0x7038 cannot be read.
  if (c == 8) Trace("Microchip EEPROM - small\n");
  else if (c == 11) Trace("ATmel AT45DB011B legach strap\n");
  else if (c == 13) Trace("EEPROM - large\n");
  else if (InRange(c, 16, 18) || InRange(c, 24, 26) || InRange(c, 28, 30)) {
    Trace("ST or ATMEL Flash chip\n");
    std::uint32_t populated = 0;
    int rc = nvm::ReadReg(nvm::HandleOf(*nic), kPopulatedReg, &populated);
    if (rc != 0) {
      Trace("TaviReadNicMem() failed 0x%x in reading 0x7038(%s)\r\n", static_cast<unsigned>(rc),
                  name.c_str());
    } else {
      Trace("value in Reg. 0x7038 = 0x%x\n", populated);
      Trace(Bit(populated, 5) ? "bit5 of 0x7038 is set, NVRAM is populated\n"
                                    : "bit5 of 0x7038 is not set, check if NVRAM is populated\n");
    }
  } else {
    StdoutPrint("No NVRAM detected\n");
  }
  return true;
}

namespace {
void RealSleep(unsigned ms) { ::usleep(ms * 1000u); }
// Never null: SetNvramProbeSleep puts RealSleep in place of a null function, so NvramProbeSleep
// can call it unchecked.
ProbeSleepFn g_probeSleep = RealSleep;
}  // namespace

ProbeSleepFn SetNvramProbeSleep(ProbeSleepFn fn) {
  ProbeSleepFn old = g_probeSleep;
  g_probeSleep = fn != nullptr ? fn : RealSleep;
  return old;
}

void NvramProbeSleep(unsigned milliseconds) { g_probeSleep(milliseconds); }

}  // namespace od1
