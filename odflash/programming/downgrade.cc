// The downgrade tests of FilterDevices (an equal version counts as a
// downgrade) and the test that a legacy NVRAM dump holds the same set of
// images as the adapter it is to be restored to.
#include <strings.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/image_bytes.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/directory.h"
#include "odflash/store/image_exam.h"
#include "odflash/store/installed.h"
#include "odflash/store/nvram_info.h"

namespace od1 {
namespace {

// The low byte becomes the minor number; the next byte packs the major number in its low three
// bits and the build above them. Version 1.05.2 is the word 0x1105: minor 5, then 0x11 = 1 | 2 <<
// 3. The upper half of the word is dropped.
revision_t RevisionOf(std::uint32_t hostWord) {
  return {static_cast<std::uint8_t>(hostWord), static_cast<std::uint8_t>(hostWord >> 8)};
}

// Header bytes of a software self-boot image by its revision field; 0 for
// a revision without a revision word position.
unsigned SbHeaderBytes(unsigned revision) { return 4 * SbHeaderWords(revision); }

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
void Error(const char* text) {
  Print(kColorError, "%s", text);
}

// The first non-empty primary directory entry of `type` in the first
// directory bytes `dir` (NVRAM order), or false.
bool PrimaryEntry(const std::uint8_t* dir, std::uint32_t length, unsigned type, DirEntry& entry) {
  // The walk ends at the first slot that does not fit in `length`, so a short dump simply yields
  // no entry. The position is computed in 64 bits and cannot wrap. `entry` is written only on
  // success.
  for (unsigned i = 0; i < kDirEntries; ++i) {
    std::uint64_t at = kDirOffset + std::uint64_t{kEntryBytes} * i;
    if (!image::Has(length, at, kEntryBytes)) return false;
    DirEntry e{image::Be32(dir, length, at), image::Be32(dir, length, at + 4), image::Be32(dir, length, at + 8)};
    if (e.Matches(type)) {
      entry = e;
      return true;
    }
  }
  return false;
}

// Parses into locals first, so the outputs keep their values when the text does not fit. The
// leading "v" is required and text after the third number is ignored: "v2.1.9" gives 2, 1, 9,
// while "2.2.0" fails.
bool ParseTriple(const char* text, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(text, "v%u.%u.%u", &a, &b, &c) != 3) return false;
  major = a;
  minor = b;
  build = c;
  return true;
}

}  // namespace

// The first field that differs decides. For 1.04.31 over 1.05.0 the minor numbers 4 and 5 settle
// it as a downgrade, and build 31 is not looked at.
bool FilterDevices::isSelfBootDowngrade(revision_t installed, revision_t image) {
  if (image.Major() != installed.Major()) return image.Major() < installed.Major();
  if (image.minor != installed.minor) return image.minor < installed.minor;
  return image.Build() <= installed.Build();
}

bool FilterDevices::isOtherBootCodeDowngrade(std::uint16_t installed, std::uint16_t image) {
  unsigned iMajor = installed & 0xFF, iMinor = installed >> 8;
  unsigned fMajor = image & 0xFF, fMinor = image >> 8;
  if (fMajor != iMajor) return fMajor < iMajor;
  return fMinor <= iMinor;
}

// Only minor numbers within one major number are ordered. A file with another major number, even a
// higher one, fails with 75 and leaves `downgrade` as it was.
bool FilterDevices::HwSelfBootDowngrade(bool& downgrade) {
  std::array<std::uint32_t, kHwSbWords> file{}, installed{};
  for (unsigned i = 0; i < kHwSbWords; ++i) file[i] = image::Be32(mImage, mImageSize, 4ull * i);
  // The reader prints its own message; an unread header decides nothing.
  if (hw_sb_loadNvram(installed.data(), kHwSbWords) != 0) return Fail(kNvramReadFailed);
  if (HwSbMajor(file.data()) != HwSbMajor(installed.data())) return Fail(75);
  downgrade = HwSbMinor(file.data()) <= HwSbMinor(installed.data());
  return true;
}

// Compares the revision words that follow the self-boot headers of file and NVRAM. False means
// that no comparison was made, with the reason in the error code; `downgrade` is then unchanged.
bool FilterDevices::SelfBootDowngrade(bool& downgrade) {
  const std::uint8_t* p = mImage;
  // File words are little-endian, so the 0xA5 of word 0 belongs in byte 3. Finding it in byte 0
  // means the file has the opposite byte order, which gets its own code.
  if (image::Byte(p, mImageSize, 0) == 0xA5) return Fail(51);
  // Byte 2 holds the format in its top three bits and the header revision in the low five: 0x20 is
  // format 1, revision 0.
  if ((image::Byte(p, mImageSize, 2) >> 5) == 0) return Fail(75);
  unsigned header = SbHeaderBytes(image::Byte(p, mImageSize, 2) & 0x1F);
  if (header == 0 || !image::Has(mImageSize, header, 4)) return Fail(75);
  // One word more than the largest header of 76 bytes, 20 in all, because the revision word is
  // read together with the header in front of it.
  std::array<std::uint32_t, 76 / 4 + 1> nvram{};
  // One word is enough to see whether the NVRAM holds a self-boot format at all; the longer read
  // follows only then. A 16-byte header needs five words, with the revision in nvram[4].
  if (sb_loadNvram(nvram.data(), 1, nullptr) != 0) return Fail(kNvramReadFailed);
  if (SbFormat(nvram[0]) == 0) return Fail(75);
  if (sb_loadNvram(nvram.data(), header / 4 + 1, nullptr) != 0) return Fail(kNvramReadFailed);
  downgrade = isSelfBootDowngrade(RevisionOf(nvram[header / 4]), RevisionOf(image::Le32(p, mImageSize, header)));
  return true;
}

// The file's own kind picks the comparison, as each kind keeps its version in a different place.
// The legacy path needs no NVRAM read here: it takes the installed version from the cached
// `eepromInfo`.
bool FilterDevices::isBootCodeDowngrade(bool& downgrade) {
  eBootCodeType variant = kBootCodeUnknown;
  if (!isValidBootCodeFile(mImage, mImageSize, mFwFileType, variant)) return Fail(75);
  if (variant == kHwSelfBoot) return HwSelfBootDowngrade(downgrade);
  if (variant == kSwSelfBoot) return SelfBootDowngrade(downgrade);
  if (!image::Legacy(mImage, mImageSize) || !image::Has(mImageSize, 0x96, 2)) return Fail(75);
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || !HasEEPROMInfo()) return Fail(kNvramReadFailed);
  // Both sides use the same layout, major at 0x96 and minor at 0x97. The bytes 03 30 become
  // 0x3003, which is version 3.48.
  auto word = [](const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0x96] | b[0x97] << 8); };
  downgrade = isOtherBootCodeDowngrade(word(nic->eepromInfo), word(mImage));
  return true;
}

// The installed version is fetched before the file is examined, so an adapter whose version cannot
// be read reports 46 even when the file is bad too.
bool FilterDevices::isPXEVersionDowngrade(bool& downgrade) {
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || !nic->useNVRAM || util_isKiro() || sb_nvramIsSelfboot()) return Fail(28);
  std::uint32_t installed = 0;
  if (GetPXEVer(installed) != 0) return Fail(46);
  eNBXType bus = kNBXInvalid;
  std::uint32_t version = 0;
  if (!isValidNBXFile(mImage, mImageSize, bus, version)) return Fail(69);
  // Only the low 24 bits take part; a difference in the top byte alone counts as the same version.
  downgrade = (version & 0xFFFFFF) <= (installed & 0xFFFFFF);
  return true;
}

// Finds the boot image through the cached directory, then reads its start and its version text
// from NVRAM. Failures after the first check set no error code here; isISCSIDowngrade reports 46
// for them.
bool FilterDevices::GetCurrentISCSIVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build) {
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || !nic->useNVRAM || sb_nvramIsSelfboot() || util_isKiro()) return Fail(kNotSupported);
  DirEntry entry;
  if (!PrimaryEntry(nic->eepromInfo, kNvramCacheBytes, ISCSI_BOOT, entry)) return false;
  std::uint8_t bytes[16];
  if (nvm::Read(entry.offset, bytes) != 0) return false;
  // The text position is a little-endian offset from the start of the image and may be odd, hence
  // the unaligned read. An image at 0x400 with offset 0x13 has its text at 0x413.
  unsigned textAt = bytes[4] | bytes[5] << 8;
  std::array<std::uint32_t, 3> text{};  // 8 bytes and a terminator
  if (ReadFirmwareUnAligned(text.data(), entry.offset + textAt, 2) != 0) return false;
  // The zeroed buffer is longer than the 8 bytes copied, so sscanf always meets a terminator.
  char copy[12] = {};
  std::memcpy(copy, text.data(), 8);
  return ParseTriple(copy, major, minor, build);
}

bool FilterDevices::isISCSIDowngrade(bool& downgrade) {
  std::uint32_t a = 0, b = 0, c = 0, x = 0, y = 0, z = 0;
  if (!GetCurrentISCSIVersion(a, b, c) || !GetISCSIVersion(mImage, mImageSize, x, y, z)) return Fail(46);
  // The numbers are compared, not the text, so 2.1.10 ranks above 2.1.9. The file's version goes
  // first: a result of zero or less is a downgrade.
  downgrade = CompareVersion(x, y, z, a, b, c) <= 0;
  return true;
}

// `text` must have room for 16 bytes. The version text is found in one of three ways, depending on
// the chip and on the first bytes of the ASF_INIT image; by default it is the first 12 bytes of
// the image itself.
bool FilterDevices::GetAsfTypeVersion(const std::uint8_t* p, std::uint32_t length, char* text) {
  if (!image::Legacy(p, length)) return Fail(26);
  DirEntry entry;
  if (!PrimaryEntry(p, length, ASF_INIT, entry)) return Fail(46);
  std::uint8_t head[12];
  for (unsigned i = 0; i < sizeof head; ++i) head[i] = image::Byte(p, length, std::uint64_t{entry.offset} + i);
  std::uint64_t from = entry.offset;
  unsigned count = 12;
  if (util_isQ18()) {
    // The word at 8 is an address in the image's load space, so taking off `sram` and adding
    // `offset` turns it into a dump position. With sram 0x1000 and offset 0x600, address 0x1010
    // becomes 0x610.
    from = std::uint64_t{image::Be32(head, 12, 8)} + entry.offset - entry.sram;
    count = 16;
  } else if ((head[0] >> 2) == 3 && image::Be32(head, 12, 4) == 0) {
    // In this layout the half-word at 10 is already relative to the image, so only its offset is
    // added.
    from = std::uint64_t{image::Be16(head, 12, 10)} + entry.offset;
    count = 16;
  }
  // The text buffer holds 16 bytes: keep room for the terminator.
  unsigned i = 0;
  for (; i < count && i < 15; ++i) {
    text[i] = static_cast<char>(image::Byte(p, length, (from + i) & 0xFFFFFFFFu));
    if (text[i] == '\0') break;
  }
  text[i] = '\0';
  return true;
}

// The return value says whether the question could be decided; `answer` is 1 for adapter only, 2
// for dump only, 3 for both and 4 for neither. The dump is searched in its primary directory only,
// whereas FwOd1DirFind also finds extended entries of the adapter.
bool FilterDevices::isImageThere(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant,
                                 unsigned& answer, unsigned type) {
  if (variant != kOther || !image::Legacy(p, length)) return false;
  unsigned index = 0;
  int rc = FwOd1DirFind(type, index);
  // A missing entry is a normal answer. Any other error leaves the adapter's side unknown, so
  // nothing is decided.
  if (rc != 0 && rc != kDirEntryNotFound) return false;
  bool inNvram = rc == 0;
  DirEntry entry;
  bool inDump = PrimaryEntry(p, length, type, entry);
  answer = inNvram ? (inDump ? 3 : 1) : (inDump ? 2 : 4);
  return true;
}

// Present on both sides or absent on both passes. A leading "*" in the output tells an undecided
// lookup from a real mismatch; both give the same code.
bool FilterDevices::SamePresence(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant,
                                 unsigned type, const char* name, std::uint32_t code, bool allowDumpOnly) {
  unsigned answer = 0;
  if (!isImageThere(p, length, variant, answer, type)) {
    Error("*");
    Error(name);
    return Fail(code);
  }
  if (answer == 3 || answer == 4 || (answer == 2 && allowDumpOnly)) return true;
  Error(name);
  return Fail(code);
}

bool FilterDevices::doIscsiImageMatch(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant,
                                      bool& matches) {
  // Only the boot image may be new to the adapter, and only when the device allows adding it. The
  // chain stops at the first mismatch, so one message and one code come out.
  matches = SamePresence(p, length, variant, ISCSI_BOOT, "mismatched ISCSI_BOOT\n", 84,
                         util_canIbAddedForThisDevice() != 0) &&
            SamePresence(p, length, variant, ISCSI_CFG, "mismatched ISCSI_CFG\n", 84) &&
            SamePresence(p, length, variant, ISCSI_CFG1, "mismatched ISCSI_CFG1\n", 84) &&
            SamePresence(p, length, variant, ISCSI_CFG_PRG, "mismatched ISCSI_CFG_PRG\n", 84);
  return matches;
}

bool FilterDevices::doApeImageMatch(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant,
                                    bool& matches) {
  matches = SamePresence(p, length, variant, APE_CODE, "Mismatched APE_CODE\n", 80) &&
            SamePresence(p, length, variant, APE_UPDATE, "Mismatched APE_UPDATE\n", 80) &&
            SamePresence(p, length, variant, APE_CFG, "Mismatched APE_CFG\n", 80) &&
            SamePresence(p, length, variant, APE_DATA, "Mismatched APE_DATA\n", 80) &&
            SamePresence(p, length, variant, APE_WEB_DATA, "Mismatched APE_WEB_DATA\n", 80);
  return matches;
}

// The return value tells whether the ASF images agreed in presence, `matches` whether the firmware
// kinds agree as well. A caller has to test both.
bool FilterDevices::doAsfTypesImageMatch(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant,
                                         bool& matches) {
  bool asf = util_hasASF() != 0, ipmi = util_hasIPMI() != 0, ump = util_hasUMP() != 0;
  bool fileAsf = false, fileIpmi = false, fileUmp = false;
  matches = false;
  bool decided = false;
  if (SamePresence(p, length, variant, ASF_CFG, "Mismatched ASF_CFG\n", 85) &&
      SamePresence(p, length, variant, ASF_INIT, "Mismatched ASF_INIT\n", 85)) {
    char text[16] = {};
    // A dump without management firmware has no text to read; that is no
    // failure of the match.
    std::uint32_t kept = mErrorCode;
    // GetAsfTypeVersion records an error when it finds no ASF_INIT entry, so the earlier code is
    // put back. All three file flags then stay false, which matches only an adapter reporting none
    // of the three kinds.
    if (!GetAsfTypeVersion(p, length, text)) {
      mErrorCode = kept;
    } else {
      if (std::strncmp(text, "ASFIPMI", 7) == 0 || std::strncmp(text, "IPMILITE", 8) == 0) fileIpmi = true;
      else if (strncasecmp(text, "CRVN ASF", 8) == 0) fileAsf = true;
      else if (strncasecmp(text, "UMP", 3) == 0) fileUmp = true;
    }
    matches = true;
    decided = true;
  }
  // These checks run even after a presence mismatch, and each overwrites the code of the one
  // before. An IPMI adapter with a "CRVN ASF" dump prints both the IPMI and the ASF message and
  // ends with 85.
  if (ipmi != fileIpmi) {
    Error("Mismatched IPMI\n");
    mErrorCode = 83;
    matches = false;
  }
  if (asf != fileAsf) {
    Error("Mismatched ASF\n");
    mErrorCode = 85;
    matches = false;
  }
  if (ump != fileUmp) {
    Error("Mismatched UMP\n");
    mErrorCode = 82;
    matches = false;
  }
  return decided;
}

// The groups are checked in a fixed order and the first failing one ends the match, so its code is
// the one reported. A PXE mismatch gives 81 without printing anything.
bool FilterDevices::doImagesMatch(const std::uint8_t* p, std::uint32_t length, eBootCodeType variant) {
  if (!image::Legacy(p, length)) return false;
  unsigned answer = 0;
  if (!isImageThere(p, length, variant, answer, PXE_IMAGE) || answer == 1 || answer == 2) return Fail(81);
  bool matches = false;
  if (!doIscsiImageMatch(p, length, variant, matches) || !matches) return false;
  if (!doAsfTypesImageMatch(p, length, variant, matches) || !matches) return false;
  if (!SamePresence(p, length, variant, ASF_CPUA, "mismatched ASF_CPUA\n", 85) ||
      !SamePresence(p, length, variant, ASF_CPUB, "mismatched ASF_CPUB\n", 85))
    return false;
  return doApeImageMatch(p, length, variant, matches) && matches;
}

}  // namespace od1
