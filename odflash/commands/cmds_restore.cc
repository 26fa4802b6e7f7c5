// The `restorenvram` command: writes a whole-NVRAM dump back while keeping
// the adapter's own identity (manufacturing region, or its MAC addresses,
// subsystem id and size words in configuration mode).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/bootcode.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/selfboot_program.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/chksum.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr unsigned kRestoreImageLimit = 0x100000;
constexpr std::uint32_t kPieceBytes = 4096;
constexpr std::uint32_t kBootOffsetAt = 0x0C;
constexpr std::uint32_t kLogicalCodeOffset = 0x200;
constexpr std::uint32_t kRegionEnd = 0x100;  // manufacturing region 0x74-0xFF
constexpr std::uint32_t kVersionAt = 0x96;
constexpr std::uint32_t kDeviceIdAt = 0xA0;
constexpr std::uint32_t kSubsystemIdAt = 0xA4;
constexpr std::uint32_t kSizeWordsAt = 0xF0;  // 0xF0 and 0xF2
constexpr std::array<std::uint32_t, 2> kMacFields = {0x7C, 0xCC};
constexpr std::uint32_t kMacFieldBytes = 8;
constexpr std::uint32_t kCrcResidue = 0xDEBB20E3;
// The boot-agent ROM size class: low nibbles of NVRAM 0xC6 and 0xD6.
constexpr std::array<std::uint32_t, 2> kRomSizeClassAt = {0xC6, 0xD6};
// Codes of the dump-against-NVRAM image match: the images of the dump and
// of the NVRAM differ.
constexpr std::array<std::uint32_t, 6> kImageMatchCodes = {kDirMismatch,      kNbxDirMismatch, kIscsiDirMismatch,
                                                           kAsfDirMismatch,   kUmpDirMismatch, kIpmiDirMismatch};

struct RestoreWords {
  const char* file = nullptr;
  bool config = false;   // option bit 1
  bool takeMac = false;  // option bit 2: the MAC addresses of the dump
};

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

int ParseRestoreWords(int argc, char** argv, RestoreWords& w) {
  if (argc < 2) return ParamError();
  w.file = argv[1];
  g_bIdMatchFlag = false;
  int i = 2;
  auto is = [&](const char* word) { return i < argc && std::strcmp(argv[i], word) == 0; };
  if (is("idmatch")) g_bIdMatchFlag = (++i, true);
  if (is("config")) {
    w.config = (++i, true);
    if (is("mac")) w.takeMac = (++i, true);
  }
  if (i < argc) {
    Print(kColorError, "Unexpected/Unknown parameter: %s!\r\n", argv[i]);
    return kUsage;
  }
  return kOk;
}

bool IsImageMatchCode(std::uint32_t code) {
  for (std::uint32_t c : kImageMatchCodes)
    if (c == code) return true;
  return false;
}

// The adapter's MAC address as the library reports it.
std::array<std::uint8_t, 6> AdapterMac() {
  std::array<std::uint8_t, 6> mac{};
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic != nullptr)
    std::copy_n(tavi::Span(nic->crvn).begin() + tavi::crvn::kMac, mac.size(), mac.begin());
  return mac;
}

// A dump of this very adapter: one of its MAC fields (6 bytes after two
// bytes of padding) holds the adapter's address.
bool DumpOfThisAdapter(common::Bytes dump) {
  const std::array<std::uint8_t, 6> mac = AdapterMac();
  for (std::uint32_t at : kMacFields)
    if (dump.size() >= at + kMacFieldBytes && std::memcmp(dump.data() + at + 2, mac.data(), mac.size()) == 0)
      return true;
  return false;
}

// The dump-against-adapter check. A dump of this adapter whose images no
// longer match the NVRAM's (an update cut short) is the road back and is
// taken; any other refusal is final.
int CheckDumpForDevice(std::uint8_t* image, std::uint32_t length) {
  if (nvm::Flags() & kFlagAll) return kOk;
  FilterDevices filter(image, length, kDump);
  if (!filter.isValid()) {
    Print(kColorError, "Invalid firmware type.\r\n");
    return kBadFileFormat;
  }
  if (filter.isDumpValidForDevice(nvm::SelectedIndex())) return kOk;
  // A file of the wrong size is reported with both sizes below.
  if (filter.errorCode() == kWrongImageSize) return kOk;
  if (IsImageMatchCode(filter.errorCode()) && DumpOfThisAdapter(common::Bytes(image, length))) {
    Print(kColorPlain, "NVRAM images differ from the file of this adapter; restoring them.\r\n");
    return kOk;
  }
  Print(kColorError, "Invalid firmware type.\r\n");
  return static_cast<int>(filter.errorCode());
}

// Puts the bootstrap's code offset back to 0x200 (physical on a paged flash)
// with its CRC: 0 or 26.
int NormaliseBootstrap(common::MutBytes image) {
  const std::uint32_t held = common::LoadBe32(image, kBootOffsetAt);
  if (held != kLogicalCodeOffset && held != FlashLogicalToPhysicalAddress(kLogicalCodeOffset)) {
    Print(kColorError, "Invalid dump file!\r\n");
    return kBadFileFormat;
  }
  common::StoreBe32(image, kBootOffsetAt, kLogicalCodeOffset);
  if (CheckBufferFlashOffset(image.data()) == 0 && common::LoadBe32(image, kBootOffsetAt) != held)
    common::StoreLe32(image, 0x10, common::Crc32(image.first(0x10)));
  return kOk;
}

struct Piece {
  std::uint32_t offset;
  std::uint32_t length;
};

// The pieces from `from` to `to`, at most 4096 bytes each.
void AddPieces(std::vector<Piece>& pieces, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t at = from; at < to; at += kPieceBytes) pieces.push_back({at, std::min(kPieceBytes, to - at)});
}

using Region = std::array<std::uint8_t, kManufRegionBytes>;

// Reads the adapter's manufacturing region (0x74-0xFF): 0, or 4 after
// printing `failure`. `intact` tells whether it passes its own CRC.
int ReadAdapterRegion(Region& region, bool& intact, const char* failure) {
  if (nvm::Read(kManufRegionOffset, region) != 0) {
    Print(kColorError, "%s", failure);
    return kNvramReadFailed;
  }
  intact = common::Crc32Update(common::kCrc32Init, region) == kCrcResidue;
  return kOk;
}

// A damaged region on the adapter (a cut landed in it) must not be blessed
// with a new CRC: the dump's own region is taken when the dump is of this
// adapter, else the restore is refused.
int DamagedRegion(common::Bytes image) {
  if (DumpOfThisAdapter(image)) {
    Print(kColorPlain, "Manufacturing information in NVRAM is corrupted; taking it from the file.\r\n");
    return kOk;
  }
  Print(kColorError, "Manufacturing information in NVRAM is corrupted!\r\n");
  return kNvramCorrupted;
}

// The adapter's two MAC address fields: 0, or 4.
int ReadAdapterMacs(std::array<std::uint8_t, 2 * kMacFieldBytes>& macs) {
  for (unsigned i = 0; i < kMacFields.size(); ++i) {
    if (nvm::Read(kMacFields[i], common::MutBytes(macs).subspan(i * kMacFieldBytes, kMacFieldBytes)) != 0) {
      Print(kColorError, "Failed to read MAC address!\r\n");
      return kNvramReadFailed;
    }
  }
  return kOk;
}

// Default mode: the adapter keeps its region 0x78-0xFB; the image gets the
// adapter's byte 0x74 and 0x76-0x77, and the region CRC is renewed over the
// adapter's bytes with the image's directory checksum. The boot-agent size
// class follows the ROM the file restores: a class smaller than the ROM
// would cut it off, so when it differs 0x78-0xFF is written with it.
int PlanDefault(common::MutBytes image, std::vector<Piece>& pieces) {
  if (int rc = util_preserveIscsiCfgData(image.data(), static_cast<unsigned>(image.size()))) return rc;
  Region region{};
  bool intact = false;
  if (int rc = ReadAdapterRegion(region, intact, "Failed to read MAC address!\r\n")) return rc;
  const auto size = static_cast<std::uint32_t>(image.size());
  if (!intact) {
    if (int rc = DamagedRegion(image)) return rc;
    AddPieces(pieces, 0, size);
    return kOk;
  }
  region[kDirChecksumOffset - kManufRegionOffset] = image[kDirChecksumOffset];
  bool classChanged = false;
  for (std::uint32_t at : kRomSizeClassAt) {
    std::uint8_t& held = region[at - kManufRegionOffset];
    const auto merged = static_cast<std::uint8_t>((held & 0xF0) | (image[at] & 0x0F));
    classChanged = classChanged || merged != held;
    held = merged;
  }
  common::StoreLe32(region, kManufRegionBytes - 4, common::Crc32(common::Bytes(region).first(kManufRegionBytes - 4)));
  std::copy(region.begin(), region.end(), image.begin() + kManufRegionOffset);
  pieces.push_back({0, 0x78});
  if (classChanged)
    pieces.push_back({0x78, kRegionEnd - 0x78});
  else
    pieces.push_back({kManufCrcOffset, 4});
  AddPieces(pieces, kRegionEnd, size);
  return kOk;
}

// Configuration mode: the image's region with the adapter's subsystem id,
// size words and (unless the dump's are asked for) MAC addresses.
int PlanConfig(common::MutBytes image, const RestoreWords& w,
               const std::array<std::uint8_t, 2 * kMacFieldBytes>& macs, std::vector<Piece>& pieces) {
  Region region{};
  bool intact = false;
  if (int rc = ReadAdapterRegion(region, intact, "Failed to read Manufacture Information!\r\n")) return rc;
  if (!intact) {
    if (int rc = DamagedRegion(image)) return rc;
  } else {
    auto take = [&](std::uint32_t at, std::size_t n) {
      std::memcpy(image.data() + at, region.data() + (at - kManufRegionOffset), n);
    };
    take(kSubsystemIdAt, 2);
    take(kSizeWordsAt, 4);
    if (!w.takeMac)
      for (unsigned i = 0; i < kMacFields.size(); ++i)
        std::memcpy(image.data() + kMacFields[i], macs.data() + i * kMacFieldBytes, kMacFieldBytes);
  }
  common::StoreLe32(image, kManufCrcOffset,
                    common::Crc32(image.subspan(kManufRegionOffset, kManufRegionBytes - 4)));
  AddPieces(pieces, 0, static_cast<std::uint32_t>(image.size()));
  return kOk;
}

// The words of a piece that NVRAM does not hold yet: [first, last) in bytes
// from the piece's start, empty when it holds them all. A failed read counts
// as all different.
void ChangedRange(common::Bytes bytes, std::uint32_t offset, std::uint32_t& first, std::uint32_t& last) {
  first = 0;
  last = static_cast<std::uint32_t>(bytes.size());
  std::vector<std::uint8_t> held(bytes.size());
  if (nvm::Read(offset, held) != 0) return;
  auto same = [&](std::uint32_t at) { return std::equal(held.begin() + at, held.begin() + at + 4, bytes.begin() + at); };
  while (first < last && same(first)) first += 4;
  while (last > first && same(last - 4)) last -= 4;
}

// Writes the pieces, with the progress lines: 0, 18 after a failed write, or
// 12 when a closing signal stopped it between pieces (the adapter is then
// marked failed once anything was written, so that it is not restarted on
// a partial image).
int WritePieces(common::Bytes image, const std::vector<Piece>& pieces) {
  const bool commandLine = (nvm::Flags() & kFlagCommandLine) != 0;
  bool written = false;
  for (const Piece& p : pieces) {
    if (nvm::Closing()) {
      if (written) UtilUpdateFWFail();
      return kClosing;
    }
    Print(kColorPlain, "Write offset 0x%08lX", static_cast<unsigned long>(p.offset));
    // Only the words that differ are written; the piece and its line stay.
    const common::Bytes bytes = image.subspan(p.offset, p.length);
    std::uint32_t first = 0, last = 0;
    ChangedRange(bytes, p.offset, first, last);
    if (first == last) {
      UtilUpdateFWPassed();
    } else if (int rc = nvm::Write(p.offset + first, bytes.subspan(first, last - first)); rc != kOk) {
      return rc;  // the access layer printed the advice and marked the adapter
    }
    written = true;
    Print(kColorPlain, "%s", commandLine ? "\r\n" : "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b");
  }
  return kOk;
}

void ClearFailed() {
  _NIC_INFO* nic = nvm::SelectedNic();
  nic->updateFailed = 0;
  unsigned twin = 0;
  if (nvm::SharedNvramRow(twin) && twin < nvm::NicCount()) gpNvm->g_CrvnNics[twin].updateFailed = 0;
}

// The restore proper on legacy NVRAM.
int RestoreLegacy(common::MutBytes image, const RestoreWords& w) {
  std::array<std::uint8_t, 2 * kMacFieldBytes> macs{};
  if (!w.takeMac)
    if (int rc = ReadAdapterMacs(macs)) return rc;
  if (int rc = NormaliseBootstrap(image)) return rc;
  std::vector<Piece> pieces;
  if (int rc = w.config ? PlanConfig(image, w, macs, pieces) : PlanDefault(image, pieces)) return rc;
  if (int rc = WritePieces(image, pieces)) return rc;
  ClearFailed();
  Print(kColorPlain, "Update NVRAM complete! size=0x%08lX\r\n", static_cast<unsigned long>(image.size()));
  return kOk;
}

int CheckNvramForRestore() {
  if (HasEEPROMInfoForRepair()) return kOk;
  if (!nvm::Closing())
    Print(kColorError,
                  "Failed to get NVRAM information!\r\nPlease make sure no other applications are "
                  "exercising the same NIC.\r\n");
  return kNvramReadFailed;
}

// Every check of the restore before anything is written, in order; may
// switch on configuration mode. 0 or the refusal.
int CheckRestore(common::MutBytes image, std::uint32_t nvramSize, bool swSelfBoot, bool hwSelfBoot,
                 RestoreWords& w) {
  std::uint32_t expected = nvramSize;
  const auto size = static_cast<std::uint32_t>(image.size());
  if (swSelfBoot) {
    if (image[0] == kSbMagic) {
      Print(kColorError, "Invalid nvram image file.\n");
      return kNotSelfBoot;
    }
    if (size <= nvramSize) expected = size;
  }
  if (int rc = CheckDumpForDevice(image.data(), size)) return rc;
  if (int rc = CheckOldBootCode()) return rc;
  if (expected != size) {
    Print(kColorError, "Wrong file size!\r\nNVRAM size 0x%08lX, file size 0x%08lX\r\n",
                  static_cast<unsigned long>(expected), static_cast<unsigned long>(size));
    return kWrongImageSize;
  }
  Print(kColorPlain, "Verify NVRAM image...\r\n");
  if (!EpromChksumInMem(image.data(), size)) {
    Print(kColorError, "NVRAM image file checksum failed!.\r\n");
    return kImageChecksum;
  }
  if (swSelfBoot || hwSelfBoot) return kOk;
  if (size < kRegionEnd) {
    Print(kColorError, "Invalid dump file!\r\n");
    return kBadFileFormat;
  }
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (common::LoadBe16(image, kVersionAt) != common::LoadBe16(common::Bytes(nic->eepromInfo), kVersionAt))
    w.config = true;
  if (common::LoadBe16(image, kDeviceIdAt) != (tavi::Get32(nic->adapter, tavi::adapter::kDeviceId) & 0xFFFF)) {
    Print(kColorError, "Device information from image file does not match NIC!\r\n");
    return kImageMismatch;
  }
  Print(kColorPlain, "\r\n");
  return kOk;
}

}  // namespace

int CmdRestoreNvram(int argc, char** argv) {
  RestoreWords w;
  if (int rc = ParseRestoreWords(argc, argv, w)) return rc;
  if (int rc = CheckUsesNvram()) return rc;
  std::uint32_t length = 0;
  char* buffer = nullptr;
  if (!UtilReadFileMemAlloc(w.file, 0, 0, kRestoreImageLimit, &length, &buffer, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", w.file);
    return kFileReadFailed;
  }
  const common::MutBytes image(reinterpret_cast<std::uint8_t*>(buffer), length);
  int rc = CheckDriver();
  if (rc == kOk) {
    const std::array<std::uint8_t, 6> mac = AdapterMac();
    if (int damaged = RestoreDamagedSelfBoot(image.data(), length, mac.data()); damaged >= 0) {
      FreeWrapper(buffer);
      return damaged;
    }
  }
  if (rc == kOk) rc = CheckNvramForRestore();
  if (rc == kOk) rc = CheckNvramSize();
  const bool swSelfBoot = rc == kOk && sb_nvramIsSelfboot();
  const bool hwSelfBoot = rc == kOk && hw_sb_nvramIsSelfboot();
  if (rc == kOk) rc = CheckRestore(image, nvm::SelectedNic()->nvramSize, swSelfBoot, hwSelfBoot, w);
  if (rc == kOk) {
    std::uint32_t options = kBcForce | (w.config ? kBcTakeConfig : 0u) | (w.takeMac ? kBcTakeMac : 0u);
    // The self-boot back ends report their own failures; their result is the command's.
    if (swSelfBoot || hwSelfBoot)
      rc = ProgramBootCode(image.data(), length, 1, options, 0);
    else
      rc = RestoreLegacy(image, w);
  }
  FreeWrapper(buffer);
  return rc;
}

}  // namespace od1
