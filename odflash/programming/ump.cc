/*
 * Installs a UMP firmware file into the NVRAM directory and maintains the 16-byte configuration
 * record in entry ASF_CFG. Both public entry points run through RunUmp, which measures free space,
 * loads the file and hands both to UmpInstall. The install first judges chip, file and media
 * without writing. It then settles what is already installed, which may ask a question or erase a
 * foreign entry, and compares versions. Only then does it clear the code entries, prepare the
 * record and write the images, in that order, because the last write renews the directory
 * checksum.
 */
#include "odflash/programming/ump.h"

#include <cstdio>
#include <cstring>

#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/mgmt_images.h"
#include "odflash/store/asf_nvram_version.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_image.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

constexpr std::uint8_t kUcfg[4] = {'U', 'C', 'F', 'G'};

int Fail(int code, const char* text) {
  Print(kColorError, "%s", text);
  return code;
}

// Must follow any change to bytes 0-11, since the checksum in bytes 12-15 covers them all,
// including the zero word at 8.
void Seal(ump_t& r) {
  common::StoreLe32(r, 12, common::Crc32(common::Bytes(r).first(12)));
}

// The installed state of step 8: 0 with `installed`, or a refusal.
int UmpInstalledState(bool& installed) {
  installed = false;
  unsigned index = 0;
  // Without a record there is nothing to compare, so `installed` stays false and the caller skips
  // the version gate.
  if (FwOd1DirFind(ASF_CFG, index) != 0) return kOk;
  int isUmp = 0;
  std::uint32_t version = 0;
  int rc = ump_GetCfgVersion(isUmp, version);
  // Only a read failure ends the check here. A record without "UCFG" comes back as kUmpCfgMissing
  // with `isUmp` 0 and is handled below as a foreign entry.
  if (rc == kNvramReadFailed) return rc;
  installed = true;
  if (!isUmp) {
    bool yes = true;
    // In command-line mode nobody is asked and `yes` keeps its initial true, so the foreign entry
    // is erased.
    if ((nvm::Flags() & kFlagCommandLine) == 0) {
      int key = 0;
      rc = gpNvm->scrn_yes_no == nullptr
               ? kBadChipRevision
               : gpNvm->scrn_yes_no(&key, kColorError, "%s",
                                    "Non UMP firmware detected. Do you want to erase firmware from NVRAM?(y/n)");
      // A missing or failing prompt counts as a refusal, as does any key value other than
      // uppercase 'Y'.
      yes = rc == kOk && key == 'Y';
    }
    if (yes) {
      if (MgmtClearEntry(ASF_CFG) == kNvramUpdateFailed) return kNvramUpdateFailed;
      installed = false;
      return kOk;
    }
  }
  // A kept foreign entry counts as a configuration the program cannot read.
  if (!isUmp || version > 3) {
    Print(kColorError, "Please use the latest version of %s to program this version of UMP firmware.\n", "odflash");
    return kUmpCfgVersion;
  }
  int major = 0, minor = 0, notInstalled = 1;
  if (ump_GetNvramVersion(major, minor, notInstalled) != 0) return kNvramReadFailed;
  // A valid record alone is not an installation. If the INIT, CPUA or CPUB entry is missing, this
  // yields false and no version gate applies.
  installed = notInstalled == 0;
  return kOk;
}

// The installed version is read before `force` is looked at, so a read failure refuses even a
// forced install. The tests expect an equal version to count as a downgrade too.
int UmpVersionGate(int newMajor, int newMinor, int force) {
  int major = 0, minor = 0, notInstalled = 1;
  if (ump_GetNvramVersion(major, minor, notInstalled) != 0) return kNvramReadFailed;
  if (!MgmtIsDowngrade(major, minor, newMajor, newMinor) || force) return kOk;
  // The fixed text takes 70 characters and four 10-digit numbers take 40 more, so the longest
  // question needs 111 bytes with its terminator.
  char question[112];
  std::snprintf(question, sizeof question,
                "Downgrading UMP firmware (v%u.%02u) to an older version (v%u.%02u). Continue?(y/n)",
                static_cast<unsigned>(major), static_cast<unsigned>(minor), static_cast<unsigned>(newMajor),
                static_cast<unsigned>(newMinor));
  bool yes = false;
  // A prompt that fails is treated like the answer no.
  if (dirio::AskYesNo(yes, question) == kOk && yes) return kOk;
  return Fail(kWrongFirmwareVersion, "No downgrade!\r\n");
}

// Step 10: the record the new firmware needs.
int UmpPrepareRecord(std::uint32_t cfgVersion) {
  unsigned index = 0;
  if (FwOd1DirFind(ASF_CFG, index) != 0) {
    // The record must start zeroed: ump_default_data_struct leaves bytes 8-11 alone, yet the
    // checksum covers them.
    ump_t record{};
    ump_default_data_struct(record, cfgVersion);
    return FwOd1DirWrite(ASF_CFG, record.data(), kUmpRecordBytes, 0, 0, 0, 0);
  }
  ump_t stored{};
  // A record that already has the wanted version is not rewritten. Otherwise the 0 passed below
  // leaves the directory checksum to the image writes that follow.
  if (get_ump_info(stored) == kOk && UmpRecordVersion(stored) != cfgVersion) {
    // Its other results are not the install's; a failed write is.
    if (ump_UpdateCfgVersion(cfgVersion, 0) == kNvramUpdateFailed) return kNvramUpdateFailed;
  }
  return kOk;
}

void TraceHeader(const asfbinHeader& h) {
  if (!Verbose()) return;
  Print(kColorPlain, "sig = %x\r\n", static_cast<unsigned>(common::LoadLe32(h.sig, 0)));
  Print(kColorPlain, "rev = %x\r\n", static_cast<unsigned>(h.rev));
  Print(kColorPlain, "cfgVersion = %d\r\n", h.cfgVersion);
  Print(kColorPlain, "codeType = %d\r\n", h.codeType);
  Print(kColorPlain, "media = %x\r\n", h.media);
  Print(kColorPlain, "version = %s\r\n", h.version);
  Print(kColorPlain, "device = %d\r\n", h.device);
}

// With `checkOnly` it stops before the first step that may write or ask.
int UmpInstall(const MgmtFileBuffer& file, long freeSpace, int force, bool checkOnly) {
  if (!FwOd1DirValidBootCode()) return Fail(kAsfNotInBootCode, "ASF is not supported by the boot code firmware!\r\n");
  if (!ump_supported()) return Fail(kUmpNotSupported, "Cannot support UMP on this chip\n");
  // RunUmp has already refused a `freeSpace` of -1. Cast to unsigned long it would be the largest
  // value and let a file of any size through this half of the test.
  if (file.size > static_cast<unsigned long>(freeSpace) || file.size > dirio::NvramSize())
    return Fail(kFileTooBig, "File is too big!\r\n");
  asfbinHeader h;
  const bool decoded = DecodeAsfBinHeader(file.Bytes(), h);
  if (decoded) TraceHeader(h);
  if (!decoded || h.sig != kUmpFileSignature) return Fail(kBadFileFormat, "Invalid signature!\r\n");
  const bool fibre = util_isCurrentMediaTypeFiber() != 0;
  // Media 0 is refused on fibre and 1 on anything else. Other values, such as the 3 used by the
  // tests, pass on both.
  if ((h.media == 0 && fibre) || (h.media == 1 && !fibre)) {
    Print(kColorError, "Media Type %d: UMP is incompatible with this device )\n", h.media);
    return kImageMismatch;
  }
  if (util_isQ26() && h.device != 4) {
    Print(kColorError, "Device Type: UMP is incompatible with this device. Q26/Q27/Q48 : %d\n", h.device);
    return kImageMismatch;
  }
  if (!MgmtSubImagesValid(file.Bytes(), h)) return Fail(kBadFileFormat, "invalid file format!\r\n");
  int major = 0, minor = 0;
  AsfParseVersion(h.version, major, minor);
  // The engineering flag lifts only this check; the ones above still apply.
  if ((nvm::Flags() & kFlagEngineering) == 0 && !util_hasUMP())
    return Fail(kUmpDirMismatch, "Unsupported operation attempted. Will not proceed with UMP upgrade!.\r\n");
  // The line between checking and acting: UmpInstalledState below may already prompt or erase.
  // CheckUmpCode therefore reports neither a downgrade nor an unsupported installed record
  // version.
  if (checkOnly) return kOk;
  bool installed = false;
  if (int rc = UmpInstalledState(installed); rc != kOk) return rc;
  if (installed) {
    if (int rc = UmpVersionGate(major, minor, force); rc != kOk) return rc;
  }
  // The code entries are cleared before the record changes: from the first
  // write on, the directory checksum fails until the INIT write renews it.
  int rc = MgmtClearCodeEntries(false);
  // Each step runs only if the one before succeeded. The record must precede the images, because
  // updating it leaves the directory checksum stale until they are written.
  if (rc == kOk) rc = UmpPrepareRecord(h.cfgVersion);
  if (rc == kOk) rc = MgmtWriteCodeImages(file.Bytes(), h, 0, false);
  Print(kColorPlain, "\n");
  return rc;
}

}  // namespace

void ump_default_data_struct(ump_t& record, std::uint32_t version) {
  std::memcpy(record.data(), kUcfg, 4);
  common::StoreLe32(record, 4, version);
  Seal(record);
}

bool UmpRecordIsUmp(const ump_t& record) { return std::memcmp(record.data(), kUcfg, 4) == 0; }

std::uint32_t UmpRecordVersion(const ump_t& record) { return common::LoadLe32(record, 4); }

// Callers tell the three failures apart, so the codes must stay distinct. An entry shorter than 16
// bytes is reported as a read failure without being read. On kUmpCfgMissing `record` already holds
// the foreign bytes.
int get_ump_info(ump_t& record) {
  DirEntry entry;
  unsigned index = 0;
  if (FwOd1DirFindEx(ASF_CFG, entry, index) != 0) return kDirEntryNotFound;
  if (entry.Bytes() < kUmpRecordBytes || nvm::Read(entry.offset, record) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  if (!UmpRecordIsUmp(record)) {
    Print(kColorError, "ERROR: UMP Config firmware is not loaded in NVRAM\n");
    return kUmpCfgMissing;
  }
  return kOk;
}

int ump_GetCfgVersion(int& isUmp, std::uint32_t& version) {
  isUmp = 0;
  version = 0;
  ump_t record{};
  if (int rc = get_ump_info(record); rc != kOk) return rc;
  isUmp = 1;
  version = UmpRecordVersion(record);
  // Only the low byte is printed, while the caller gets all 32 bits: a stored 0x102 prints 2 but
  // is returned as 258.
  Print(kColorPlain, "\nUMP Configuration Version: %d\n", static_cast<int>(version & 0xFF));
  return kOk;
}

// Reads the stored record first, so bytes 8-11 survive and an entry without "UCFG" is refused
// instead of being overwritten.
int ump_UpdateCfgVersion(std::uint32_t version, int updateChecksum) {
  ump_t record{};
  if (int rc = get_ump_info(record); rc != kOk) return rc;
  common::StoreLe32(record, 4, version);
  Seal(record);
  return MgmtReplaceEntry(ASF_CFG, record.data(), kUmpRecordBytes, updateChecksum);
}

// `major` and `minor` are set only when all three code entries exist and the text could be read;
// otherwise they keep the caller's values.
int ump_GetNvramVersion(int& major, int& minor, int& notInstalled) {
  notInstalled = 1;
  for (unsigned type : {ASF_INIT, ASF_CPUA, ASF_CPUB}) {
    unsigned index = 0;
    if (FwOd1DirFind(type, index) != 0) return kOk;
  }
  notInstalled = 0;
  DirEntry cpub;
  unsigned index = 0;
  std::array<std::uint8_t, 12> head{};
  char text[17] = {};
  int rc = FwOd1DirFindEx(ASF_CPUB, cpub, index);
  if (rc == 0) rc = nvm::Read(cpub.offset, head);
  if (rc == 0 && util_isQ18()) {
    // The text must lie inside the image.
    const std::uint32_t relative = common::LoadBe32(head, 8) - cpub.sram;
    std::array<std::uint32_t, 4> words{};
    // The word at image byte 8 is the text's load address. With 0x08010010 and an image loaded at
    // 0x08010000, `relative` is 16. An address below the image wraps to a huge value, and the
    // 64-bit sum keeps adding 16 from wrapping it back into range.
    rc = std::uint64_t{relative} + 16 > cpub.Bytes() ? kNvramReadFailed
                                                     : ReadFirmwareUnAligned(words.data(), cpub.offset + relative, 4);
    std::memcpy(text, words.data(), 16);
  } else {
    // Also reached after a failed read, which is harmless because `rc` is tested before the text
    // is parsed. The zeroed 17-byte buffer ends the text in both branches.
    std::memcpy(text, head.data(), head.size());
  }
  if (rc != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  AsfParseVersion(text, major, minor);
  Print(kColorPlain, "Current UMP Version: %d.%02d\r\n", major, minor);
  return kOk;
}

namespace {

int RunUmp(const char* path, int force, bool checkOnly) {
  const long freeSpace = eprom_free_space(ASF_CPUB, ASF_CPUA, ASF_INIT);
  MgmtFileBuffer file;
  if (!UtilReadFileMemAlloc(path, 0, 0, kMgmtFileLimit, &file.size, &file.data, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
    return kFileReadFailed;
  }
  // Tested after the file is loaded, so an unreadable file is reported first when both fail.
  if (freeSpace == -1) return Fail(kFileReadFailed, "Failed to get free space information from NVRAM!\r\n");
  return UmpInstall(file, freeSpace, force, checkOnly);
}

}  // namespace

int program_ump_code(const char* path, int force) { return RunUmp(path, force, false); }

int CheckUmpCode(const char* path) { return RunUmp(path, 0, true); }

}  // namespace od1
