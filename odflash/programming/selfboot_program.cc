/*
 * Installs self-boot images of two kinds: hardware ones, handled as big-endian 32-bit words, and
 * software ones, unpacked into a selfboot_r6_t. The Program functions check the file and its fit
 * to the adapter, then hand over to the matching Upgrade function, which merges it in memory with
 * what the NVRAM holds and saves the result. The kBcTakeConfig and kBcTakeMac flags decide which
 * installed fields survive. RestoreDamagedSelfBoot is the other way in: when the installed image
 * does not verify and the file carries the adapter's own MAC address, the file is written as it
 * is, without a merge.
 */
#include "odflash/programming/selfboot_program.h"

#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/bootcode.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/image_exam.h"
#include "odflash/store/nvram_info.h"

namespace od1 {
namespace {

constexpr const char* kDowngradeQuestion = "Continue downgrading BootCode? (y/n)";
constexpr unsigned kHwSbNvramWords = kHwSbWithVpdBytes / 4;  // 40: header and VPD block
constexpr std::uint32_t kHwVpdBit = 1u << 6;                  // word 1
constexpr std::uint32_t kSbOptFlag6 = 0x40;                   // revision-word option bit 6

int ContentError(int rc) {
  Print(kColorError, "Error detected in NVRAM image content\r\n");
  return rc;
}

// Keeps the installed fields the option bits ask for (0x2 take the image's
// configuration, 0x4 its MAC address too).
void KeepInstalledHwFields(std::uint32_t* image, const std::uint32_t* installed, std::uint32_t flags) {
  // Bits set in the mask come from the installed word, the rest from the image: 0x1234 with 0xABCD
  // installed and mask 0xFF gives 0x12CD.
  auto keep = [&](unsigned word, std::uint32_t mask) { image[word] = (image[word] & ~mask) | (installed[word] & mask); };
  if (!(flags & kBcTakeConfig)) {
    // Bit 6, the VPD bit, is left out: UpgradeHwSelfBoot compares the image's own bit with the
    // installed one after this call.
    keep(1, 0x0DB3);  // bits 0, 1, 4, 5, 7, 8, 10, 11
    keep(2, 0x01FFFFFF);
    for (unsigned w : {3u, 5u, 6u, 7u}) keep(w, 0xFFFFFFFF);
    // The low half of word 4 and word 5 hold the MAC address, so it is kept here even when
    // kBcTakeMac is set.
    keep(4, 0xFFFF);
  } else if (!(flags & kBcTakeMac)) {
    keep(4, 0xFFFF);
    keep(5, 0xFFFFFFFF);
  }
}

// Builds 1-26 give 'a' to 'z' and 27-52 'A' to 'Z'; 0 means no letter.
char BuildLetter(unsigned build) {
  if (build == 0) return 0;
  return static_cast<char>(build <= 26 ? 'a' + build - 1 : 'A' + build - 27);
}

// The first argument is only a prefix put before the version. 0x00010203 prints as "Version
// 1.02c".
void PrintVersion(const char* format, std::uint32_t version) {
  const unsigned major = version >> 16, minor = (version >> 8) & 0xFF;
  const char letter = BuildLetter(version & 0xFF);
  if (letter != 0)
    Print(kColorPlain, "%sVersion %01d.%02d%c", format, major, minor, letter);
  else
    Print(kColorPlain, "%sVersion %01d.%02d", format, major, minor);
}

std::uint32_t& RevisionWord(selfboot_r6_t& image) { return image.w[kSbRevisionAt]; }
std::uint32_t RevisionWord(const selfboot_r6_t& image) { return image.w[kSbRevisionAt]; }
revision_t RevisionOf(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
}
// Lowers the revision word's checksum byte so that header and revision word
// add up to 0.
void RenewSbChecksum(selfboot_r6_t& image) {
  // Has to follow the last change to the header or revision word. With a top byte of 0x02 and a
  // sum of 0x05 the new byte is 0xFD, modulo 256; a sum of 0 changes nothing.
  std::uint32_t& rev = RevisionWord(image);
  const std::uint8_t sum = sb_chksum_all_rev(image);
  const auto check = static_cast<std::uint8_t>((rev >> 24) - sum);
  rev = (rev & 0x00FFFFFFu) | std::uint32_t{check} << 24;
}

// Header word 8 (bytes 32-35) exists in both images only when both are of
// revision 6; elsewhere it is the revision word or option data.
bool BothHaveWord8(const selfboot_r6_t& a, const selfboot_r6_t& b) {
  return SbHeaderWords(SbRevision(a.w[0])) > 8 && SbHeaderWords(SbRevision(b.w[0])) > 8;
}

// Serves both directions, into the new image or into the installed one, and leaves the checksum to
// the caller.
void CopyConfigWords(selfboot_r6_t& to, const selfboot_r6_t& from) {
  to.w[3] = (to.w[3] & 0xFFFF0000u) | (from.w[3] & 0xFFFFu);  // bytes 12-13
  if (BothHaveWord8(to, from)) to.w[8] = from.w[8];             // bytes 32-35
}

// The new image goes in whole, and the installed one only supplies fields: bytes 8-11 whatever the
// flags, the MAC address and configuration unless the flags take them from the file. No downgrade
// question is asked on this path.
int ReplaceFormat0(selfboot_r6_t& fresh, const selfboot_r6_t& installed, std::uint32_t length, std::uint32_t flags) {
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (length > nic->nvramSize) {
    Print(kColorError, "not enough space to program image");
    return kNoNvramSpace;
  }
  PrintVersion("to ", sb_getVersion(RevisionWord(fresh)));
  Print(kColorPlain, "\r\n");
  if (!(flags & kBcTakeMac)) util_RestoreMacAddr(&fresh, kRestoreSelfBoot, &installed);
  fresh.w[2] = installed.w[2];  // bytes 8-11
  if (!(flags & kBcTakeConfig)) CopyConfigWords(fresh, installed);
  // The checksum is the revision word's last byte, whatever the revision.
  RenewSbChecksum(fresh);
  return sb_saveImage(fresh);
}

// The first patch word's count n (bits 13-17) gives the patch-table index k.
unsigned PatchIndex(std::uint32_t firstWord) { return ((((firstWord >> 13) & 0x1F) + 1) & 0x1E) / 2; }

// Byte 0 is the top byte of the first patch word, so 0x01020304 with a count of 2 gives 3. The
// count is capped at the patch area, since it can come from a field of the image.
std::uint8_t PatchBytesSum(const selfboot_r6_t& image, unsigned bytes) {
  unsigned sum = 0;
  for (unsigned i = 0; i < bytes && i < kSbPatchAreaBytes; ++i)
    sum += (image.w[kSbPatchAt + i / 4] >> (24 - 8 * (i % 4))) & 0xFF;  // NVRAM byte order
  return static_cast<std::uint8_t>(sum);
}

// Rounds up to whole words, so 10 bytes copy 3 words; what lies behind them stays as installed.
void TakePatchArea(selfboot_r6_t& installed, const selfboot_r6_t& fresh, unsigned bytes) {
  std::copy_n(fresh.w.begin() + kSbPatchAt, (std::min(bytes, kSbPatchAreaBytes) + 3) / 4,
              installed.w.begin() + kSbPatchAt);
}

// Revision 0 or 1 with option bit 6 set in the installed image: the new
// patch area keeps the installed patch-table word at k+2.
int MergeFlaggedPatch(selfboot_r6_t& installed, const selfboot_r6_t& fresh, unsigned patchBytes) {
  const unsigned freshOptions = SbOptions(RevisionWord(fresh));
  if (!(freshOptions & (kSbOptIcp | kSbOptScp))) return kOk;
  // Growing the ICP block would run into an SCP block behind it.
  if (freshOptions & kSbOptScp) {
    Print(kColorError, "Invalid image for this self-boot NVRAM.\r\n");
    return kInvalidFormat;
  }
  auto patch = [&](selfboot_r6_t& im, unsigned i) -> std::uint32_t& { return im.w[kSbPatchAt + i]; };
  // An entry count of 4 gives k = 2, and 5 gives 3.
  const unsigned oldK = PatchIndex(patch(installed, 0));
  const unsigned newK = PatchIndex(fresh.w[kSbPatchAt]);
  // Words up to k+2 are used below, so both indexes must lie inside the patch area before anything
  // is changed.
  if (oldK + 2 >= kSbPatchAreaBytes / 4 || newK + 2 >= kSbPatchAreaBytes / 4) return kInvalidFormat;
  // Must be read before the new patch area overwrites it.
  const std::uint32_t remembered = patch(installed, oldK + 2);
  TakePatchArea(installed, fresh, patchBytes);
  if (freshOptions & kSbOptFlag6) {
    patch(installed, newK + 2) = remembered;
  } else {
    // Without the flag in the new image, two fields are raised by 2 and words k+1 and k+2 are
    // filled in. Each addition is masked to its field: a carry out of bits 2-12 would change the
    // count in bits 13-17, from which k is taken.
    std::uint32_t& first = patch(installed, 0);
    std::uint32_t& second = patch(installed, 1);
    first = (first & ~(0x7FFu << 2)) | ((((first >> 2) + 2) & 0x7FF) << 2);
    second = (second & ~(0x1FFu << 18)) | ((((second >> 18) + 2) & 0x1FF) << 18);
    patch(installed, newK + 1) = 0xF7F00004;
    patch(installed, newK + 2) = remembered;
  }
  std::uint32_t& first = patch(installed, 0);
  // Follows the last edit, since the sum covers the edited words. A field of 20 with k = 2 covers
  // 20 + 8 + 4 = 32 bytes, the first 8 words. The first word is among them, so lowering its top
  // byte by the sum brings the total to 0 modulo 256.
  const unsigned covered = ((first >> 2) & 0x7FF) + 4 * newK + 4;
  const auto top = static_cast<std::uint8_t>((first >> 24) - PatchBytesSum(installed, covered));
  first = (first & 0x00FFFFFFu) | std::uint32_t{top} << 24;
  return sb_saveImage(installed);
}

// The reverse of ReplaceFormat0: the installed image is the base, and the flags pull the MAC
// address and configuration in from the file. The edits are made in memory until sb_saveImage, so
// a return before it leaves the NVRAM as it was.
int MergeFormat1(selfboot_r6_t& installed, const selfboot_r6_t& fresh, std::uint32_t flags) {
  PrintVersion("", sb_getVersion(RevisionWord(installed)));
  PrintVersion(" to ", sb_getVersion(RevisionWord(fresh)));
  Print(kColorPlain, "\r\n");
  if (flags & kBcTakeMac) util_RestoreMacAddr(&installed, kRestoreSelfBoot, &fresh);
  if (flags & kBcTakeConfig) CopyConfigWords(installed, fresh);
  // Has to come before the revision bits are copied below; afterwards both sides would compare
  // equal.
  if (FilterDevices::isSelfBootDowngrade(RevisionOf(RevisionWord(installed)), RevisionOf(RevisionWord(fresh))))
    if (int rc = ConfirmDowngrade(flags & kBcForce, kDowngradeQuestion)) return rc;
  // Minor, major and build, and the patch-block bits, come from the new image.
  std::uint32_t& rev = RevisionWord(installed);
  const std::uint32_t from = RevisionWord(fresh);
  const std::uint32_t mask = 0xFFFFu | std::uint32_t{kSbOptIcp | kSbOptScp} << 16;
  rev = (rev & ~mask) | (from & mask);
  RenewSbChecksum(installed);
  const unsigned patchBytes = sb_patchSize(fresh);
  if (SbRevision(installed.w[0]) > 1) {
    TakePatchArea(installed, fresh, patchBytes);
    return sb_saveImage(installed);
  }
  // Revision 0 or 1 without the installed flag has no word to carry over, so the patch area is
  // simply replaced. If the new image has the flag, it comes along, which changes the revision
  // word and calls for a second checksum.
  if (!(SbOptions(rev) & kSbOptFlag6)) {
    if (SbOptions(from) & kSbOptFlag6) {
      rev |= std::uint32_t{kSbOptFlag6} << 16;
      RenewSbChecksum(installed);
    }
    TakePatchArea(installed, fresh, patchBytes);
    return sb_saveImage(installed);
  }
  return MergeFlaggedPatch(installed, fresh, patchBytes);
}

// Tells the caller that the restore does not apply and nothing was written; failures return other
// codes.
constexpr int kNotApplicable = -1;

// The first two address bytes are the low half of `high`: 0x0203 and 0x04050607 stand for 02 03 04
// 05 06 07.
bool SameMac(const std::uint8_t* adapterMac, std::uint32_t high, std::uint32_t low) {
  const std::uint8_t mac[6] = {static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
                               static_cast<std::uint8_t>(low >> 24), static_cast<std::uint8_t>(low >> 16),
                               static_cast<std::uint8_t>(low >> 8),  static_cast<std::uint8_t>(low)};
  return std::equal(mac, mac + 6, adapterMac);
}

// Keeps no installed field. The words come from big-endian loads for hardware self-boot and
// little-endian ones for software, so `hw` must match the way they were loaded.
int WriteWhole(std::vector<std::uint32_t>& words, bool hw) {
  Print(kColorPlain, "The self-boot image in NVRAM is damaged; writing the file whole.\r\n");
  std::uint32_t offset = 0;
  const auto count = static_cast<unsigned>(words.size());
  if (int rc = hw ? hw_sb_save(&offset, words.data(), count) : sb_save(&offset, words.data(), count)) return rc;
  UtilUpdateFWPassed();
  return kOk;
}

// A file that is not this adapter's own image, or an installed image that still verifies, gives
// kNotApplicable. Only after both tests is bad file content reported as an error.
int RestoreDamagedHw(common::Bytes file, const std::uint8_t* adapterMac) {
  if (file.size() < kHwSbWords * 4 || file.size() % 4 != 0) return kNotApplicable;
  std::vector<std::uint32_t> words(file.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = common::LoadBe32(file, 4 * i);
  if (!hw_sb_isSelfbootImage(words.data()) || !SameMac(adapterMac, words[4] & 0xFFFF, words[5])) return kNotApplicable;
  if (hw_sb_nvramIsSelfboot() && hw_sb_verifyEepromContent(GetSeepromSize(0), false) == 0) return kNotApplicable;
  if (int rc = hw_sb_verifyContent_buff(words.data(), static_cast<unsigned>(file.size()), true, true))
    return ContentError(rc);
  return WriteWhole(words, true);
}

int RestoreDamagedSw(common::Bytes file, const std::uint8_t* adapterMac) {
  if (file.size() < 8 || file.size() % 4 != 0 || file[3] != kSbMagic) return kNotApplicable;
  std::vector<std::uint32_t> words(file.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = common::LoadLe32(file, 4 * i);
  if (!SameMac(adapterMac, words[0] & 0xFFFF, words[1])) return kNotApplicable;
  selfboot_r6_t installed;
  // Both loading and verifying must succeed for the installed image to count as intact.
  if (sb_loadImage(installed, 3) == 0 && sb_verifyContent_buff(installed, false, false) == 0) return kNotApplicable;
  selfboot_r6_t unpacked;
  unsigned packed = 0;
  // The unpacked form serves only the checks; the file's own words are what gets written.
  if (sb_loadimage2structure(file.data(), static_cast<unsigned>(file.size()), unpacked, &packed) != 0)
    return ContentError(kBadFileFormat);
  if (int rc = sb_verifyContent_buff(unpacked, true, true)) return ContentError(rc);
  return WriteWhole(words, false);
}

}  // namespace

int RestoreDamagedSelfBoot(const std::uint8_t* image, std::uint32_t length, const std::uint8_t* adapterMac) {
  if (image == nullptr) return kNotApplicable;
  const common::Bytes file(image, length);
  if (util_isKiro()) return RestoreDamagedHw(file, adapterMac);
  if (sb_isSelfbootCapable()) return RestoreDamagedSw(file, adapterMac);
  return kNotApplicable;
}

int ProgramHwSelfBoot(const std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags) {
  // The header, and the VPD block it announces, must lie inside the file.
  if (image == nullptr || length < kHwSbWords * 4 || length % 4 != 0) {
    Print(kColorError, "Invalid boot code image\r\n");
    return kBadFileFormat;
  }
  // The merge edits these words in place, so the caller's image stays unchanged.
  std::vector<std::uint32_t> words(length / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = common::LoadBe32(common::Bytes(image, length), 4 * i);
  if (!hw_sb_isSelfbootCapable()) {
    Print(kColorError, "Target is not HW Self Boot capable.\r\n");
    return kNotSelfBootCapable;
  }
  if (int rc = hw_sb_verifyContent_buff(words.data(), length, true, true)) return ContentError(rc);
  if (int rc = hw_sb_verifyContent_ChRev(words.data(), false)) {
    Print(kColorError, "Chip Rev in NVRAM image error.\r\n");
    return rc;
  }
  hwselfboot_t head;
  std::copy_n(words.begin(), kHwSbWords, head.hw_sb_base.begin());
  // With `checkIdentity` 0 only the device comparison is skipped; the chip revision above is
  // checked either way.
  if (checkIdentity && util_validateFileDeviceId(&head, nullptr, nullptr, 0) != 0) {
    Print(kColorError, "Device information from image file does not match NIC!\r\n");
    return kImageMismatch;
  }
  return UpgradeHwSelfBoot(words.data(), length, flags);
}

// Edits `image` in place. It must hold length / 4 words, loaded big-endian and already checked, as
// ProgramHwSelfBoot does.
int UpgradeHwSelfBoot(std::uint32_t* image, std::uint32_t length, std::uint32_t flags) {
  if (!hw_sb_nvramIsSelfboot() || hw_sb_verifyEepromContent(GetSeepromSize(0), true) != 0) {
    Print(kColorError, "Error detected in NVRAM content. Please use 'restorenvram' command to restore NVRAM.\r\n");
    return kNvramCorrupted;
  }
  // The whole EEPROM the image covers: the header and VPD block to merge,
  // and what lies behind them, which is written only where it differs.
  const unsigned words = length / 4;
  // At least 40 words even for a header-only file, since the merge reads the installed header.
  std::vector<std::uint32_t> installed(std::max(words, kHwSbNvramWords));
  if (int rc = hw_sb_loadNvram(installed.data(), static_cast<unsigned>(installed.size()))) return rc;
  if (HwSbMajor(image) != HwSbMajor(installed.data())) {
    Print(kColorError, "The Bootcode revision of image file is %d\r\nThe Expected Bootcode revision should be %d\r\n",
          HwSbMajor(image), HwSbMajor(installed.data()));
    return kWrongFirmwareVersion;
  }
  // An equal minor revision goes through the confirmation as well.
  if (HwSbMinor(image) <= HwSbMinor(installed.data()))
    if (int rc = ConfirmDowngrade(flags & kBcForce, kDowngradeQuestion)) return rc;
  KeepInstalledHwFields(image, installed.data(), flags);
  HwSbUpdateParity(image);
  const bool vpd = image[1] & kHwVpdBit;
  if (vpd != ((installed[1] & kHwVpdBit) != 0)) {
    Print(kColorError, "VPD data is not present in NVRAM or in image.\r\nPlease use 'restorenvram' command to reprogram\r\n");
    return kVpdMissing;
  }
  // The installed VPD block survives, whatever the file carries in its place.
  if (vpd) std::copy(installed.begin() + kHwSbWords, installed.begin() + kHwSbNvramWords, image + kHwSbWords);
  const unsigned head = std::min(words, kHwSbNvramWords);
  std::uint32_t offset = 0;
  if (int rc = hw_sb_save(&offset, image, head)) return rc;
  // The tail is narrowed from both ends: with a head of 40, 100 words and differences at 50 and
  // 60, `first` becomes 50 and `last` 61, so 11 words are written from byte 200. Equal words in
  // between are written too.
  unsigned first = head, last = words;
  while (first < words && image[first] == installed[first]) ++first;
  while (last > first && image[last - 1] == installed[last - 1]) --last;
  if (first < last) {
    offset = first * 4;
    if (int rc = hw_sb_save(&offset, image + first, last - first)) return rc;
  }
  UtilUpdateFWPassed();
  return kOk;
}

int ProgramBootCodeForSwSelfBoot(const std::uint8_t* image, std::uint32_t length, int checkIdentity,
                                 std::uint32_t flags, int fresh) {
  if (image == nullptr || length < 4 || image[3] != kSbMagic) return kNotSelfBoot;
  selfboot_r6_t unpacked;
  unsigned packed = 0;
  // Revisions, block and patch sizes that do not fit the file are refused.
  if (sb_loadimage2structure(image, length, unpacked, &packed) != 0) return ContentError(kBadFileFormat);
  if (!sb_isSelfbootCapable()) {
    Print(kColorError, "Target is not Self Boot capable.\r\n");
    return kNotSelfBootCapable;
  }
  if (int rc = sb_verifyContent_buff(unpacked, true, true)) return ContentError(rc);
  // Unlike the hardware path, `checkIdentity` 0 skips the chip revision check too.
  if (checkIdentity) {
    if (util_validateFileDeviceId(nullptr, &unpacked, nullptr, 0) != 0) {
      Print(kColorError, "Device information from image file does not match NIC!\r\n");
      return kImageMismatch;
    }
    if (int rc = sb_verifyContent_ChRev(unpacked, false)) {
      Print(kColorError, "Chip Rev in NVRAM image error.\r\n");
      return rc;
    }
  }
  // The fresh road is only asked for by `prg`, which refuses boot code.
  if (fresh) return kNotSupported;
  return UpgradeSwSelfBoot(image, length, flags);
}

// Reads the first word without a length check, so the caller must pass at least 4 bytes.
int UpgradeSwSelfBoot(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  if (SbFormat(common::LoadLe32(common::Bytes(image, length), 0)) == 0) {
    Print(kColorError, "upgrade command does not support Format 0 Selfboot image upgrade.\r\n");
    return kFormat0SelfBoot;
  }
  if (!sb_nvramIsSelfboot()) {
    Print(kColorError, "Cannot upgrade firmware from non-selfboot format to selfboot format.\r\n");
    return kLegacyToSelfBoot;
  }
  selfboot_r6_t installed, fresh;
  if (int rc = sb_loadImage(installed, 3)) {
    Print(kColorError, "Error detected in NVRAM content. Please use 'restorenvram' command to restore NVRAM.\r\n");
    return rc;
  }
  unsigned packed = 0;
  if (sb_loadimage2structure(image, length, fresh, &packed) != 0) return ContentError(kBadFileFormat);
  // Format 0 is refused only in the file; an installed format 0 image is replaced, and other
  // formats are merged.
  if (SbFormat(installed.w[0]) == 0) return ReplaceFormat0(fresh, installed, length, flags);
  return MergeFormat1(installed, fresh, flags);
}

}  // namespace od1
