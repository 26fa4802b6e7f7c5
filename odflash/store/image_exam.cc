/*
 * Decides whether an NVRAM image fits the selected adapter, and finds the version of the option
 * ROM stored in NVRAM. For the first task, image and adapter are both reduced to an ExamBoard, a
 * board id with variant marks: the image through a table keyed by its device id, the adapter
 * through its ASIC line and a chain of chip predicates. util_validateFileDeviceId recognises the
 * image format, takes the id from it and compares the two, with 0 meaning accepted. GetPXEVer
 * instead walks the directory in the cached NVRAM head, which HasEEPROMInfo must have filled
 * first. Management firmware files get a separate check of their leading magic word.
 */
#include "odflash/store/image_exam.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/values.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "odflash/store/nvram_info.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
namespace board = common::values::board;

// Several ids may lead to one board, and the marks keep its variants apart. There is no XD mark
// here, because that comes from the contents of the image and not from its id.
struct ImageRow {
  std::uint16_t key;
  std::uint16_t board;
  bool m = false, f = false, e = false, s = false;
};

// Image device ids and the boards they were built for.
constexpr ImageRow kImageTable[] = {
    // Plain variants.
    {0xA014, board::kQ14}, {0xA114, board::kQ14}, {0xA016, board::kQ16}, {0xA116, board::kQ16},
    {0xA017, board::kQ17}, {0xA117, board::kQ17}, {0xA018, board::kQ18}, {0xA118, board::kQ18},
    {0xA053, board::kQ53}, {0xA153, board::kQ53}, {0xA038, board::kQ38First},
    {0xA032, board::kQ32}, {0xA132, board::kQ32}, {0xA031, board::kQ32}, {0xA131, board::kQ32},
    {0xA054, board::kQ54}, {0xA154, board::kQ54}, {0xA041, board::kQ41}, {0xA039, board::kQ39},
    {0xA040, board::kQ40}, {0xA027, board::kQ27}, {0xA127, board::kQ27}, {0xA0D1, board::kQWIN},
    {0xA0D2, board::kQWIN}, {0xA026, board::kQ26}, {0xA126, board::kQ26}, {0xA0D0, board::kQ13},
    {0xA0D3, board::kQ13}, {0xA033, board::kQ33}, {0xA133, board::kQ33}, {0xA043, board::kQ43},
    {0xA051, board::kQ51}, {0xA151, board::kQ51}, {0xA052, board::kQ52}, {0xA042, board::kQ42},
    {0xA056, board::kQ56}, {0xA029, board::kQ29}, {0xA129, board::kQ29}, {0xA030, board::kQ30},
    {0xA130, board::kQ30}, {0xA035, board::kQ35}, {0xA135, board::kQ35}, {0xA046, board::kQ46},
    {0xA049, board::kQ49}, {0xA047, board::kQ47}, {0xA034, board::kQ34}, {0xA134, board::kQ34},
    {0xA061, board::kQ61}, {0xA161, board::kQ61}, {0xA063, board::kQ63}, {0xA163, board::kQ63},
    {0xA062, board::kQ62}, {0xA162, board::kQ62}, {0xA1D0, board::kQ13}, {0xA0D4, board::kQ14},
    {0xA0D5, board::kQ18},
    // M variants.
    {0xA138, board::kQ38First, true}, {0xA141, board::kQ41, true}, {0xA139, board::kQ39, true},
    {0xA155, board::kQ55, true}, {0xA140, board::kQ40, true}, {0xA044, board::kQ44, true},
    {0xA144, board::kQ44, true}, {0xA143, board::kQ43, true}, {0xA152, board::kQ52, true},
    {0xA142, board::kQ42, true}, {0xA156, board::kQ56, true}, {0xA149, board::kQ49, true},
    {0xA147, board::kQ47, true}, {0xA050, board::kQ50, true}, {0xA150, board::kQ50, true},
    {0xA064, board::kQ64, true}, {0xA067, board::kQ67, true}, {0xA1D1, board::kQWIN, true},
    {0xA066, board::kQ66, true}, {0xA065, board::kQ65, true},
    {0xA070, board::kQ70, true, true}, {0xA069, board::kQ69, true, true},
    // F, E and S variants.
    {0xA241, board::kQ41, false, true}, {0xA239, board::kQ39, false, true},
    {0xA055, board::kQ55, false, true}, {0xA252, board::kQ52, false, true},
    {0xA346, board::kQ46, false, false, true}, {0xA146, board::kQ46, false, false, false, true},
};

// Sets only the board and the M and F marks; callers add E, S or XD afterwards.
ExamBoard Board(std::uint16_t id, int m = 0, int f = 0) {
  ExamBoard b;
  b.board = id;
  b.m = m;
  b.f = f;
  return b;
}

int Xd() { return util_isXDSupported() ? 1 : 0; }

// Gives 0 when no adapter is selected, so callers need no check of their own.
std::uint32_t AdapterDeviceId() {
  _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? 0 : tavi::Get32(nic->adapter, tavi::adapter::kDeviceId);
}

// The first test that holds decides, so the order matters. The adapter's device id goes before the
// predicates, and the M and F variants before the plain board; with the plain test first, a
// variant that also satisfies it would lose its mark.
ExamBoard ExamAsic4() {
  const std::uint32_t dev = AdapterDeviceId();
  if (dev == board::kQ38First) return Board(board::kQ38First);
  if (dev == board::kQ44) return Board(board::kQ38First, 1);
  if (util_isQ31()) return Board(board::kQ32);
  if (util_isQ54()) return Board(board::kQ54);
  if (util_isQ41M()) return Board(board::kQ41, 1);
  if (util_isQ41F()) return Board(board::kQ41, 0, 1);
  if (util_isQ41()) return Board(board::kQ41);
  if (util_isQ39M()) return Board(board::kQ39, 1);
  if (util_isQ39F()) return Board(board::kQ39, 0, 1);
  if (util_isQ39_Desk()) return Board(board::kQ39);
  if (util_isQ55M()) return Board(board::kQ55, 1);
  if (util_isQ55F()) return Board(board::kQ55, 0, 1);
  if (util_isQ32()) return Board(board::kQ32);
  return Board(kNoBoardId);
}

ExamBoard ExamVosk() {
  if (util_isVoskLite()) return Board(board::kQ51);
  if (util_isQ52M()) return Board(board::kQ52, 1);
  if (util_isQ52F()) return Board(board::kQ52, 0, 1);
  if (util_isQ42M()) return Board(board::kQ42, 1);
  if (util_isQ42()) return Board(board::kQ42);
  // A Vosk part that no test recognises counts as a plain Q52.
  return Board(board::kQ52);
}

// Each test that holds replaces the id chosen before it.
ExamBoard ExamZenta() {
  // If no test holds, this default is returned as it is.
  ExamBoard b;
  if (util_isQ64()) b = Board(board::kQ64, 1);
  if (util_isQ67()) b = Board(board::kQ67, 1);
  else if (util_isQ68()) b = Board(board::kQWIN, 1);
  else if (util_isQ61()) b = Board(board::kQ61);
  return b;
}

ExamBoard ExamTirza() {
  ExamBoard b;
  // The comma keeps both assignments under the condition. The three pairs are tested independently
  // and a later one replaces the whole value, including an XD mark set earlier: if Q66 and Q70
  // both hold, the result is Q70 with a newly determined mark.
  if (util_isQ66()) b = Board(board::kQ66, 1), b.xd = Xd();
  else if (util_isQ65()) b = Board(board::kQ65, 1);
  if (util_isQ63()) b = Board(board::kQ63), b.xd = Xd();
  else if (util_isQ62()) b = Board(board::kQ62);
  if (util_isQ70()) b = Board(board::kQ70, 1, 1), b.xd = Xd();
  else if (util_isQ69()) b = Board(board::kQ69, 1, 1);
  return b;
}

// The tests are not exclusive; if several hold, the last one wins.
ExamBoard ExamLindel() {
  ExamBoard b;
  if (util_isQ29()) b = Board(board::kQ29);
  if (util_isQ30()) b = Board(board::kQ30);
  if (util_isQ35()) b = Board(board::kQ35);
  return b;
}

ExamBoard ExamLine(unsigned line) {
  switch (line) {
    case 0x0:
    case 0x10: return Board(board::kQ14);
    // This line has no board id here; util_validateFileDeviceId puts in Q16 itself when it meets
    // this case.
    case asic::kQ16: return Board(kNoBoardId);
    case asic::kQ17: return Board(board::kQ17);
    case asic::kQ18:
      return Board(util_isQ53() || util_isQ18Fennix() ? board::kQ53 : board::kQ18);
    case asic::kQ38: return ExamAsic4();
    case asic::kQ26:
      // The same ASIC line covers several boards, so the special ones are asked for first and Q26
      // is what remains.
      if (util_isQ40()) return Board(board::kQ40, util_isQ40M() ? 1 : 0);
      if (util_isQ27()) return Board(board::kQ27);
      if (util_isQWIN()) return Board(board::kQWIN);
      return Board(board::kQ26);
    case asic::kQ40: return Board(board::kQ40, util_isQ40M() ? 1 : 0);
    case 0x7: return Board(board::kQ13);
    case asic::kQ26A3: return Board(board::kQWIN);
    case asic::kQ26Late: return Board(util_isQ27() ? board::kQ27 : board::kQ26);
    case asic::kOrmund:
      if (util_isQ44ME()) return Board(board::kQ44, 1);
      if (util_isQ33()) return Board(board::kQ33);
      return Board(board::kQ43, util_isQ43M() ? 1 : 0);
    case asic::kVosk: return ExamVosk();
    case asic::kKiro: return Board(board::kQ56, util_isQ56M() ? 1 : 0);
    case asic::kLindel: return ExamLindel();
    case asic::kMarvo: {
      ExamBoard b = Board(board::kQ46);
      // E and S are set separately, as the Board helper does not take them.
      b.e = util_isQ46E() ? 1 : 0;
      b.s = util_isQ46S() ? 1 : 0;
      return b;
    }
    case asic::kQV:
      if (util_isQ49M()) return Board(board::kQ49, 1);
      if (util_isQ47M()) return Board(board::kQ47, 1);
      if (util_isQ34()) return Board(board::kQ34);
      return Board(kNoBoardId);
    case asic::kOrlec: return Board(board::kQ50, 1);
    case asic::kZenta: return ExamZenta();
    case asic::kTirza: return ExamTirza();
    default: return Board(kNoBoardId);
  }
}

void TraceBoard(const char* who, const ExamBoard& b) {
  Trace("%s board 0x%04X %s%s%s%s%s\n", who, b.board, b.m ? "Mpart," : "", b.f ? "Fpart," : "",
              b.e ? "Epart," : "", b.s ? "Spart," : "", b.xd ? "XDpart," : "");
}

// The bytes of a legacy image the check reads.
constexpr std::size_t kLegacyDeviceIdAt = 160;
constexpr std::size_t kLegacyLoadAddressAt = 4;
constexpr std::size_t kLegacyBootOffsetAt = 12;
constexpr unsigned kVersionScanChars = 16;

// The first version-kind letter of the boot code's version text, or 0 when
// the image has no such text (or it lies outside the image).
char LegacyVersionLetter(common::Bytes image, bool& hasText) {
  hasText = false;
  const std::uint32_t load = common::LoadBe32(image, kLegacyLoadAddressAt);
  // The top bit is not part of the offset and is masked off.
  const std::uint32_t boot = common::LoadBe32(image, kLegacyBootOffsetAt) & 0x7FFFFFFF;
  // The first comparison must come first, or the unsigned subtraction could wrap around and let a
  // far too large offset pass. The 12 bytes cover the three header words read below.
  if (boot > image.size() || image.size() - boot < 12) return 0;
  if ((image[boot] >> 2) != 3 || common::LoadBe32(image, boot + 4) != 0) return 0;
  hasText = true;
  const std::uint32_t textAddress = common::LoadBe32(image, boot + 8);
  // An address below the load address or past the image names no text.
  if (textAddress < load) return 0;
  // Converts the text's load-time address into an image offset: with the boot code at 0x200 and a
  // text 0x12 past the load address, this is 0x212. The sum is made in 64 bits, because two 32-bit
  // values could overflow and land inside the image.
  const std::uint64_t at = std::uint64_t{boot} + (textAddress - load);
  // Other characters are skipped, so "5718-v1.39" yields "v". The scan ends at the terminator,
  // after 16 characters or at the end of the image, whichever comes first.
  for (std::uint64_t i = at; i < image.size() && i < at + kVersionScanChars; ++i) {
    const char c = static_cast<char>(image[i]);
    if (c == '\0') break;
    if (c == 's' || c == 'S' || c == 'x' || c == 'X' || c == 'v' || c == 'V') return c;
  }
  return 0;
}

// A fibre adapter of the Q26 line or older than the Q18 class: the only
// adapters that take S boot code.
bool FibreSPart() {
  return util_isCurrentMediaTypeFiber() && (util_isQ26() || !util_isQ18());
}

// 0 when the XD and S marks of a legacy boot code fit the adapter.
int LegacyMarks(common::Bytes image, const ExamBoard& img, const ExamBoard& dev) {
  bool hasText = false;
  const char c = LegacyVersionLetter(image, hasText);
  // Without a version text there is nothing to judge, and the decision is left to the board
  // comparison.
  if (!hasText) return 0;
  bool sDecided = false;
  int imageXd = 0;
  // A Q46 image with the S mark is exempt, since its id already names the variant. For others, the
  // letter S requires an adapter that takes S boot code.
  if ((c == 's' || c == 'S') && !(img.board == board::kQ46 && img.s)) {
    if (!FibreSPart()) return 1;
    sDecided = true;
  } else if (c == 'x' || c == 'X') {
    imageXd = 1;
    if (!dev.xd) return 1;
  } else if ((c == 'v' || c == 'V') && dev.xd) {
    return 1;
  }
  // The reverse direction: an adapter that takes S code refuses everything not accepted as S
  // above, including an image whose text has no known letter.
  if (!sDecided && FibreSPart()) return 1;
  // Likewise an XD adapter accepts only boot code marked X.
  return !imageXd && dev.xd ? 1 : 0;
}

// Returns 1, the refusal code, so that callers can print and leave in one statement.
int Refuse(const char* message) {
  Print(kColorError, "%s", message);
  return 1;
}

// Adapters of another board that take the image while their NVRAM holds no
// bootstrap.
int OtherBoard(std::uint16_t imageId, const ExamBoard& img, const ExamBoard& dev) {
  _NIC_INFO* nic = nvm::SelectedNic();
  std::array<std::uint8_t, 20> b{};
  if (nic == nullptr || nvm::Read(0, b) != 0) return Refuse("Failed to read NVRAM!\r\n");
  // A bootstrap in the NVRAM means that the adapter already has an identity, and an image for
  // another board is then refused. Only a blank adapter gets as far as the exceptions below.
  if (common::LoadBe32(b, 0) == kBootMagic) return 1;
  if ((img.board == board::kQ47 || img.board == board::kQ49) && util_isQ34()) return 0;
  if (imageId == board::kQ50BlankPeer && dev.board == board::kQ50) return 0;
  return 1;
}

}  // namespace

ExamBoard util_examimage(std::uint16_t imageId) {
  for (const ImageRow& r : kImageTable) {
    if (r.key != imageId) continue;
    ExamBoard b;
    b.board = r.board;
    b.m = r.m, b.f = r.f, b.e = r.e, b.s = r.s;
    return b;
  }
  // An unknown id is no error here; it yields the default value, which the caller compares like
  // any other.
  return ExamBoard{};
}

ExamBoard util_examdevice() { return ExamLine(GetCurrentAsicVersion()); }

// The formats are tried in the order hardware self-boot, self-boot, legacy. A buffer without the
// right magic falls through to the next one, so a legacy pointer is used only when neither of the
// others matched. If all three are null the image is reported as empty, otherwise as having an
// invalid signature. Refusals for a wrong board or mark return 1 without a message.
int util_validateFileDeviceId(const hwselfboot_t* hw, const selfboot_r6_t* sb,
                              const std::uint8_t* legacy, std::uint32_t legacyLength) {
  enum class Kind { kHw, kSb, kLegacy } kind;
  std::uint16_t imageId = 0;
  int sbXd = 0;
  if (hw != nullptr && hw_sb_isSelfbootImage(hw->hw_sb_base.data())) {
    if (!hw_sb_isSelfbootCapable()) return Refuse("This device does not support HW selfboot\r\n");
    kind = Kind::kHw;
    imageId = HwSbDeviceId(hw->hw_sb_base.data());
  } else if (sb != nullptr && (sb->w[0] >> 24) == kSbMagic) {
    if (!sb_isSelfbootCapable()) return Refuse("This device does not support selfboot\r\n");
    const unsigned revision = SbRevision(sb->w[0]);
    if (util_isQV_C2_23_Only() && !util_isOrlec() &&
        ((revision == 3 && util_isAx()) || (revision == 2 && util_isBx())))
      return Refuse("This device does not support this revision of selfboot image\n");
    if (revision == 5) sbXd = (sb->w[5] >> 21) & 1;  // bit 5 of byte 22
    kind = Kind::kSb;
    imageId = static_cast<std::uint16_t>(sb->w[3] >> 16);  // bytes 14-15
  } else if (legacy != nullptr) {
    // A buffer too short to hold the device id is no image.
    if (legacyLength < kLegacyDeviceIdAt + 2) return Refuse("Error : Empty NVRAM image.\n");
    kind = Kind::kLegacy;
    imageId = common::LoadBe16(common::Bytes(legacy, legacyLength), kLegacyDeviceIdAt);
  } else if (hw == nullptr && sb == nullptr) {
    return Refuse("Error : Empty NVRAM image.\n");
  } else {
    return Refuse("Error : Invalid signture. \n");
  }
  // An image without a device id is accepted here, before boards or marks are compared.
  if (imageId == 0) return 0;

  ExamBoard img = util_examimage(imageId);
  ExamBoard dev = util_examdevice();
  // ExamLine gives no board id for this line, and without the replacement no Q16 image could
  // match.
  if (dev.board == kNoBoardId && GetCurrentAsicVersion() == asic::kQ16) dev.board = board::kQ16;
  Trace("image id 0x%04X\n", imageId);
  TraceBoard("image", img);
  TraceBoard("device", dev);

  if (kind == Kind::kLegacy) {
    if (LegacyMarks(common::Bytes(legacy, legacyLength), img, dev) != 0) return 1;
  } else if (kind == Kind::kSb) {
    // Only revision 5 carries the XD bit, so for other revisions sbXd is 0 and an XD adapter
    // refuses them.
    if (sbXd != dev.xd) return 1;
  }
  // On the same board the marks must agree too, and the blank-NVRAM exceptions do not apply. They
  // are considered only when the boards differ.
  if (img.board == dev.board) return img.SameFlags(dev) ? 0 : 1;
  return OtherBoard(imageId, img, dev);
}

namespace {

// Reads `count` NVRAM bytes from any offset through aligned word reads.
int ReadNvBytes(std::uint32_t offset, unsigned count, std::uint8_t* out) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kNvramReadFailed;
  const std::uint32_t start = offset & ~3u;
  // Rounds up to whole words, including the bytes before the wanted ones. For offset 6 and count
  // 4, start is 4 and two words are read, since (2 + 4 + 3) / 4 = 2; the copy then skips the first
  // 2 bytes.
  const unsigned words = (offset - start + count + 3) / 4;
  std::vector<std::uint8_t> bytes(std::size_t{words} * 4);
  if (nvm::Read(start, bytes) != 0) return kNvramReadFailed;
  std::copy_n(bytes.data() + (offset - start), count, out);
  return 0;
}

// On failure the value is left as it was, so callers must look at the result first.
int ReadNvLe16(std::uint32_t offset, std::uint32_t& value) {
  std::array<std::uint8_t, 2> b{};
  if (ReadNvBytes(offset, 2, b.data()) != 0) return kNvramReadFailed;
  value = common::LoadLe16(b, 0);
  return 0;
}

int ReadNvLe32(std::uint32_t offset, std::uint32_t& value) {
  std::array<std::uint8_t, 4> b{};
  if (ReadNvBytes(offset, 4, b.data()) != 0) return kNvramReadFailed;
  value = common::LoadLe32(b, 0);
  return 0;
}

constexpr std::uint32_t kPxeNewHeader = 0x00000EF1;
constexpr std::uint32_t kRomSignature = 0xAA55;

// The version of the option ROM at NVRAM offset `rom` of current boot code.
int PxeVersionAt(std::uint32_t rom, std::uint32_t& version) {
  std::uint32_t marker = 0, a = 0, b = 0, l = 0;
  if (ReadNvLe32(rom + 4, marker) != 0) return kNvramReadFailed;
  // With this marker the version lies 4 bytes past the sum of two 16-bit fields. Otherwise a
  // single 16-bit field at 8 is used with a distance of 0x1C: a field of 0x40 puts the version at
  // rom + 0x5C.
  if (marker == kPxeNewHeader) {
    if (ReadNvLe16(rom + 0x18, a) != 0 || ReadNvLe16(rom + 0x26, b) != 0) return kNvramReadFailed;
    return ReadNvLe32(rom + a + b + 4, version);
  }
  if (ReadNvLe16(rom + 8, l) != 0) return kNvramReadFailed;
  return ReadNvLe32(rom + l + 0x1C, version);
}

// Older boot code addressed NVRAM with 16 bits: the version is read from the
// aligned address modulo 65536.
int OldPxeVersionAt(std::uint32_t rom, std::uint32_t& version) {
  std::uint32_t l = 0;
  if (ReadNvLe16(rom + 8, l) != 0) return kNvramReadFailed;
  const std::uint32_t at = rom + l + 0x1C;
  // For an address of 0x10022 the read starts at 0x20. Eight bytes are fetched because the version
  // may begin up to 3 bytes into the first word; here it is taken from byte 2.
  const std::uint32_t aligned = (at & ~3u) % 65536;
  std::array<std::uint8_t, 8> two{};
  if (ReadNvBytes(aligned, 8, two.data()) != 0) return kNvramReadFailed;
  version = common::LoadLe32(two, at & 3);
  return 0;
}

}  // namespace

// Returns 0 with the version of the first matching directory entry. On other results the version
// is left untouched: a read failure, closing, or no option ROM found.
int GetPXEVer(std::uint32_t& version) {
  if (!HasEEPROMInfo()) {
    // While closing, the failure is expected and is not reported.
    if (!nvm::Closing())
      Print(kColorError,
                   "Failed to get NVRAM information!\r\nPlease make sure no other applications are "
                   "exercising the same NIC.\r\n");
    return kNvramReadFailed;
  }
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kNvramReadFailed;
  const common::Bytes head(nic->eepromInfo, kNvramCacheBytes);
  // Decides how the entries are recognised: current boot code gives them a type, while for older
  // code the ROM signature at the entry's offset has to be read.
  const bool current = FwOd1DirValidBootCode() != 0;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (current && nvm::Closing()) return kClosing;
    const DirEntry e = DecodeDirEntry(head, kDirOffset + i * kEntryBytes);
    if (e.Empty()) continue;
    std::uint32_t v = 0;
    if (current) {
      if (e.Type() != PXE_IMAGE) continue;
      if (PxeVersionAt(e.offset, v) != 0) {
        // With current boot code a failed read ends the search, because the entry is known to be
        // the option ROM.
        Print(kColorError, "Failed to read NVRAM!\r\n");
        return kNvramReadFailed;
      }
      version = v;
      return 0;
    }
    std::uint32_t signature = 0;
    // The version is read only if the signature matches, as the second half is skipped otherwise.
    // A failure in either read is reported, but the search goes on, because another entry may
    // still be the option ROM.
    if (ReadNvLe32(e.offset, signature) != 0 ||
        ((signature & 0xFFFF) == kRomSignature && OldPxeVersionAt(e.offset, v) != 0)) {
      Print(kColorError, "Failed to read NVRAM!\r\n");
      continue;
    }
    if ((signature & 0xFFFF) != kRomSignature) continue;
    version = v;
    return 0;
  }
  // Also reached when reads failed under older boot code, after their messages were printed.
  return kNoPxeInfo;
}

int util_checkFileType(const std::uint8_t* data, std::uint32_t length) {
  const bool ape = util_hasAPE() != 0;
  // "CVX" 0x1A and "ASF" 0x1A as little-endian words.
  const std::uint32_t expected = ape ? 0x1A585643 : 0x1A465341;
  // The null and length tests must come first, as the load needs four readable bytes.
  if (data == nullptr || length < 4 || common::LoadLe32(common::Bytes(data, 4), 0) != expected) {
    Print(kColorError, ape ? "Incorrect APE firmware file\n" : "Incorrect ASF/IPMI firmware file\n");
    return kNotSupported;
  }
  return 0;
}

}  // namespace od1
