/*
 * Programs boot code from a memory image into the selected adapter's NVRAM and classifies boot
 * files. ProgramBootCode runs the checks of CheckBootCodeImage, takes the hardware self-boot,
 * software self-boot or legacy road, and then switches fast boot off on some chip lines. The
 * legacy in-place road edits the caller's buffer: the adapter's head replaces the image's,
 * version, directory and code offset are patched in, and the checksums are renewed before any of
 * the buffer is written. The adapter comes from nvm::SelectedNic() and gpNvm, so one must be
 * selected beforehand.
 */
#include "odflash/programming/bootcode.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/values.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/selfboot_program.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_place.h"
#include "odflash/store/directory.h"
#include "odflash/store/image_exam.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr unsigned kBootHeadWords = 5;            // 0x00-0x13
constexpr unsigned kManufWords = kManufRegionBytes / 4;  // 35
constexpr unsigned kHeadAreaWords = (kImageAreaStart - kDirOffset) / 4;  // 123: 0x14-0x1FF
constexpr unsigned kExtReadWords = kExtDirEntryBytes / 4;                // 48
constexpr unsigned kVersionAt = 0x96;
constexpr unsigned kDeviceIdAt = 0xA0;
constexpr std::uint32_t kFeatureMask = 0x70;
// Big-endian words that TakeAdapterHead saves from the image and puts back when the image has bits
// of kFeatureMask set and the adapter has none. They lie inside 0x14-0x1FF, so the read of the
// adapter's head would otherwise replace them.
constexpr std::array<unsigned, 5> kFeatureWords = {0xDC, 0xE0, 0xE4, 0xF4, 0xF8};
// What a CRC-32 without final inversion leaves after running over data followed by its own
// little-endian CRC. One comparison with this constant validates the whole region without taking
// the stored CRC out first.
constexpr std::uint32_t kManufResidue = 0xDEBB20E3;
constexpr std::uint32_t kFastBootReg = 0x6894;

common::MutBytes Span(std::uint8_t* image, std::size_t length) { return {image, length}; }

std::uint32_t Crc(const std::uint8_t* data, unsigned length) { return common::Crc32(common::Bytes(data, length)); }
// The CRC covers 0x00-0x0F and is stored little-endian at 0x10, unlike the big-endian words before
// it. A change to the magic, the code length or the code offset has to be followed by this call,
// or the bootstrap no longer matches its checksum.
void RenewBootstrapCrc(std::uint8_t* image) {
  common::StoreLe32(Span(image, 0x14), 0x10, Crc(image, 0x10));
}

// Reads `words` NVRAM words at `offset` into `dst` (NVRAM byte order).
int ReadBytes(std::uint32_t offset, std::uint8_t* dst, unsigned words) {
  return nvm::ReadOrReport(offset, common::MutBytes(dst, std::size_t{words} * 4));
}

// Writes `words` words of `src` at NVRAM `offset`; marks the adapter updated,
// or failed (18) when the write does not succeed.
int WriteBytes(std::uint32_t offset, const std::uint8_t* src, unsigned words) {
  return nvm::Write(offset, common::Bytes(src, std::size_t{words} * 4));
}

// An adapter without NVRAM counts as self-boot at once; the NVRAM content is consulted only when
// useNVRAM is set. Both legacy roads refuse on a true result before they write.
bool AdapterIsSelfBoot(const _NIC_INFO& nic) { return !nic.useNVRAM || sb_nvramIsSelfboot(); }

// Takes the adapter's 0x14-0x1FF into the image and reconciles the feature
// bits of the shared configuration word; `adapterManuf` is the adapter's
// region 0x74-0xFF.
int TakeAdapterHead(std::uint8_t* image, const std::uint8_t* adapterManuf) {
  constexpr unsigned kShared = kCfgSharedWord;
  // The buffer begins at 0x74, so the word's NVRAM offset is rebased by kManufRegionOffset.
  std::uint32_t adapterBits = common::LoadBe32(common::Bytes(adapterManuf, kManufRegionBytes),
                                               kShared - kManufRegionOffset) & kFeatureMask;
  // The image's bits and its own words must be picked up before the read below, which overwrites
  // 0x14-0x1FF of the image.
  std::uint32_t imageBits = common::LoadBe32(Span(image, kImageAreaStart), kShared) & kFeatureMask;
  std::array<std::uint32_t, kFeatureWords.size()> own{};
  for (std::size_t i = 0; i < own.size(); ++i)
    own[i] = common::LoadBe32(Span(image, kImageAreaStart), kFeatureWords[i]);
  if (int rc = ReadBytes(kDirOffset, image + kDirOffset, kHeadAreaWords)) return rc;
  // With both sides set, or both clear, the adapter's words stay as read. With only the image set,
  // its five words return. With only the adapter set, just the mask bits go: 0x71 becomes 0x01.
  // The manufacturing CRC is not renewed here; UpgradeBootCode does that after it has also put the
  // version back.
  if (adapterBits == 0 && imageBits != 0) {
    for (std::size_t i = 0; i < own.size(); ++i)
      common::StoreBe32(Span(image, kImageAreaStart), kFeatureWords[i], own[i]);
  } else if (adapterBits != 0 && imageBits == 0) {
    std::uint32_t shared = common::LoadBe32(Span(image, kImageAreaStart), kShared);
    common::StoreBe32(Span(image, kImageAreaStart), kShared, shared & ~kFeatureMask);
  }
  return kOk;
}

// Bytes of boot code from 0x200, a second image behind it included; 0 when
// the lengths do not lie inside the image.
std::uint32_t CodeBytes(const std::uint8_t* image, std::uint32_t length) {
  common::Bytes bytes(image, length);
  // The length at 8 counts words, so 0x60 means 0x180 bytes. The sum is kept in 64 bits because a
  // hostile-looking value such as 0xFFFFFFFF times 4 would wrap in 32 bits and slip under the
  // length test. The caller has made sure that the bootstrap is present.
  std::uint64_t code = std::uint64_t{common::LoadBe32(bytes, 8)} * 4;
  std::uint64_t behind = kImageAreaStart + code;
  if (code == 0 || behind > length) return 0;
  // A second image starts with the same magic and a length in bytes at +4, which does not count
  // its 8-byte header. With 0x180 bytes of code and a second image of 0x20 the result is 0x180 +
  // 0x20 + 8 = 0x1A8.
  if (behind + 8 <= length && common::LoadBe32(bytes, behind) == kBootMagic) {
    code += std::uint64_t{common::LoadBe32(bytes, behind + 4)} + 8;
    if (kImageAreaStart + code > length) return 0;
  }
  return static_cast<std::uint32_t>(code);
}

// The Q16-line pair of device ids exchanged by chip revision.
void FixQ16DeviceId(std::uint8_t* image) {
  if (!util_isQ16()) return;
  namespace device = common::values::device;
  std::uint32_t chipRev = tavi::Get32(nvm::SelectedNic()->adapter, tavi::adapter::kChipRevId);
  // Early revisions take the first id of the pair, later ones the second. Both tests below look at
  // `id`, not at `fixed`, so an exchanged id is not exchanged back.
  bool early = chipRev == 0x1000 || chipRev == 0x1001 || chipRev == 0x1002;
  std::uint16_t id = common::LoadBe16(Span(image, kImageAreaStart), kDeviceIdAt);
  std::uint16_t fixed = id;
  if (id == device::kQ16Pair[0] && !early) fixed = static_cast<std::uint16_t>(device::kQ16Pair[1]);
  if (id == device::kQ16Pair[1] && early) fixed = static_cast<std::uint16_t>(device::kQ16Pair[0]);
  if (fixed == id) return;
  common::StoreBe16(Span(image, kImageAreaStart), kDeviceIdAt, fixed);
  // The device id lies inside 0x74-0xFF, so the region's CRC has to follow the change.
  RenewManufCrc(common::MutBytes(image + kManufRegionOffset, kManufRegionBytes));
}

int ProgramLegacy(std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags, int fresh) {
  // The identity check stands before the choice of road, so a mismatch ends both the fresh and the
  // in-place one with nothing written.
  if (checkIdentity && util_validateFileDeviceId(nullptr, nullptr, image, length) != 0) {
    Print(kColorError, "Device information from image file does not match NIC!\r\n");
    return kImageMismatch;
  }
  return fresh ? ProgramFreshBootCode(image, length, flags) : UpgradeBootCode(image, length, checkIdentity, flags);
}

}  // namespace

int CheckBootCodeImage(const std::uint8_t* image, std::uint32_t length) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || gpNvm == nullptr) return kBadChipRevision;
  // Four bytes are the least that the magic tests on image[0] and image[3] below can read.
  if (image == nullptr || length < 4) {
    Print(kColorError, "Invalid boot code image\r\n");
    return kBadFileFormat;
  }
  if (length > nic->nvramSize) {
    Print(kColorError, "not enough space to program image\r\n");
    return kNoNvramSpace;
  }
  // On this line the content is not judged here: the image goes on to ProgramHwSelfBoot, and the
  // byte tests below are for the other lines.
  if (util_isKiro()) return kOk;
  // The position of the magic tells the byte order: in byte 3 it marks a self-boot file, which is
  // accepted, while in byte 0 it marks an image in NVRAM order, which is refused.
  if (image[0] == kSbMagic) {
    Print(kColorError, "Invalid nvram image file.\n");
    return kNotSelfBoot;
  }
  if (image[3] == kSbMagic) return kOk;
  if (image[3] == kSb2FileMagic) {
    Print(kColorError, "Can't program SB-II boot code to NVRAM\n");
    return kAborted;
  }
  // Reached only by images without a self-boot magic, which are held to the legacy checksums.
  if (!EpromChksumInMem(image, length)) {
    Print(kColorError, "Error detected in NVRAM image content\r\n");
    return kImageChecksum;
  }
  return kOk;
}

int ProgramBootCode(std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags, int fresh) {
  // Success also guarantees that the adapter is selected and that at least four bytes exist, on
  // which the dereferences below rely.
  int rc = CheckBootCodeImage(image, length);
  if (rc != kOk) return rc;
  _NIC_INFO* nic = nvm::SelectedNic();
  if (util_isKiro()) {
    // The fresh road has no caller: `prg` refuses boot code.
    if (fresh) return kNotSupported;
    if ((rc = ProgramHwSelfBoot(image, length, checkIdentity, flags)) != kOk) return rc;
  } else if (image[3] == kSbMagic) {
    if ((rc = ProgramBootCodeForSwSelfBoot(image, length, checkIdentity, flags, fresh)) != kOk) return rc;
  } else if ((rc = ProgramLegacy(image, length, checkIdentity, flags, fresh)) != kOk) {
    return rc;
  }
  // Done after the programming has succeeded. A failed register write therefore ends in an error
  // and the "Failed" text although the NVRAM already holds the new code. Failures of the roads
  // above return earlier and print no closing line.
  if (util_isQ40() || util_isOrmund() || util_isVosk()) {
    if (nvm::WriteReg(nvm::HandleOf(*nic), kFastBootReg, 0) != 0) {
      Print(kColorError, "Disable Fastboot failed!\r\n");
      rc = kRegisterWriteFailed;
    }
  }
  if (rc == kOk) {
    Print(kColorPlain, "\r\nOK\r\n");
  } else {
    Print(kColorError, "\r\nFailed\r\nPlease use the saved image to recover the original NVRAM content!\r\n");
  }
  return rc;
}

namespace {

// Refuses a same or older version unless forced or confirmed: 0, 35 or 46.
int CheckUpgradeVersion(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  FilterDevices filter(image, length, kBootCode);
  bool downgrade = false;
  if (!filter.isBootCodeDowngrade(downgrade)) {
    Print(kColorError, "Failed to get version information!\r\n");
    return kNoModuleVersion;
  }
  // kBcForce is handed on, so that ConfirmDowngrade decides between refusing, asking and going
  // ahead; a newer version never gets there.
  return downgrade ? ConfirmDowngrade(flags & kBcForce, "Continue downgrading BootCode? (y/n)") : kOk;
}

// Validates the adapter's manufacturing region and takes its 0x14-0x1FF
// into the image: 0, 4 or 29.
int TakeValidAdapterHead(std::uint8_t* image) {
  Print(kColorPlain, "Validating manufacturing information ...");
  std::array<std::uint8_t, kManufRegionBytes> manuf{};
  if (int rc = ReadBytes(kManufRegionOffset, manuf.data(), kManufWords)) return rc;
  // The region is checked in a buffer of its own before TakeAdapterHead touches the image, so a
  // corrupted adapter head is not merged into it.
  if (V9ComputeCrc32(manuf.data(), kManufRegionBytes, 0xFFFFFFFF) != kManufResidue) {
    Print(kColorError, "corrupted!\r\n");
    return kNvramCorrupted;
  }
  if (int rc = TakeAdapterHead(image, manuf.data())) return rc;
  Print(kColorPlain, "OK\r\n");
  return kOk;
}

// Finds room for the code behind the adapter's directory (moving images when
// needed) and takes the resulting directory into the image: 0 with `start`,
// or the failure of the read or of the space search.
int MakeRoomForCode(std::uint8_t* image, std::uint32_t codeBytes, std::uint32_t& start) {
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  // By now the image holds the adapter's directory, not the one from the file, because
  // TakeValidAdapterHead ran before. The search works on a copy, and the image gets the result
  // only if room was found.
  std::memcpy(work.raw.data(), image + kDirOffset, kDirBytes);
  int ext = work.ExtDirIndex();
  // A negative index means that there is no extended directory. Otherwise its entries are read in
  // behind the main ones, and the last argument of the search says that they are there.
  if (ext >= 0) {
    if (int rc = ReadBytes(work.Get(static_cast<unsigned>(ext)).offset, work.raw.data() + kDirBytes, kExtReadWords))
      return rc;
  }
  start = kImageAreaStart;
  if (int rc = FwOd1DirFindBootCodeSpace(work, start, codeBytes, ext >= 0 ? 1 : 0)) return rc;
  // The directory may now point at moved images, so it has to go back into the image before the
  // head is written. The manufacturing CRC is renewed after the checksum byte has been set.
  std::memcpy(image + kDirOffset, work.raw.data(), kDirBytes);
  image[kDirChecksumOffset] = nvm::SelectedNic()->eepromInfo[kDirChecksumOffset];
  RenewManufCrc(common::MutBytes(image + kManufRegionOffset, kManufRegionBytes));
  return kOk;
}

// The writes of an in-place upgrade: 0 or 18 at the first failure. An
// EEPROM gets only the code, the bootstrap and the manufacturing region; a
// flash part gets the head with the code or after it. The code's own CRC
// (its last word) is written last, so that a cut or a failure at any write
// leaves the code failing its check until everything else is in place.
int WriteUpgrade(const std::uint8_t* image, std::uint32_t start, std::uint32_t codeBytes, bool flashPart) {
  // The last word is held back for writeCrc. For 0x180 bytes this gives 95 words, and the CRC goes
  // to start + 0x17C. CodeBytes returns at least 4 when it succeeds, so the subtraction cannot
  // wrap.
  const unsigned bodyWords = codeBytes / 4 - 1;
  const std::uint8_t* code = image + kImageAreaStart;
  auto writeCrc = [&] { return WriteBytes(start + bodyWords * 4, code + bodyWords * 4, 1); };
  int rc = kOk;
  if (start == kImageAreaStart && flashPart) {
    // Head and code are adjacent here and go out in one write: (0x200 + 0x180) / 4 - 1 = 223
    // words, followed by the CRC word.
    if ((rc = WriteBytes(0, image, (kImageAreaStart + codeBytes) / 4 - 1)) != kOk) return rc;
    return writeCrc();
  }
  if (start != kImageAreaStart)
    Print(kColorPlain, "Programming code image (len=%lu) to offset 0x%08X...\r\n",
                 static_cast<unsigned long>(codeBytes), start);
  if (bodyWords > 0 && (rc = WriteBytes(start, code, bodyWords)) != kOk) return rc;
  if (start != kImageAreaStart) {
    Print(kColorPlain, "Updating Manufacturing and diretory data...\r\n");
    if (flashPart) {
      if ((rc = WriteBytes(0, image, kImageAreaStart / 4)) != kOk) return rc;
      return writeCrc();
    }
  }
  // An EEPROM reaches this point for either start, and so does a flash part never: both of its
  // cases have returned above.
  if ((rc = WriteBytes(0, image, kBootHeadWords)) != kOk) return rc;
  if ((rc = WriteBytes(kManufRegionOffset, image + kManufRegionOffset, kManufWords)) != kOk) return rc;
  return writeCrc();
}

}  // namespace

int UpgradeBootCode(std::uint8_t* image, std::uint32_t length, int, std::uint32_t flags) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  bool flashPart = nic->bufferedFlash != 0 || nic->nonBufferedFlash != 0;
  if (AdapterIsSelfBoot(*nic)) {
    Print(kColorError, "Cannot upgrade firmware from selfboot to legacy format.\r\n");
    return kLegacyToSelfBoot;
  }
  std::uint32_t codeBytes = image == nullptr || length < kImageAreaStart ? 0 : CodeBytes(image, length);
  if (codeBytes == 0 || common::LoadBe32(Span(image, length), 0) != kBootMagic) {
    Print(kColorError, "Invalid boot code image\r\n");
    return kBadFileFormat;
  }
  // The head taken from the adapter overwrites 0x96 and 0x97, so the new version is saved first.
  // The version check also has to come earlier, while the image still carries its own version.
  std::uint8_t newMajor = image[kVersionAt], newMinor = image[kVersionAt + 1];
  if (int rc = CheckUpgradeVersion(image, length, flags)) return rc;
  if (int rc = TakeValidAdapterHead(image)) return rc;
  // These bytes are the adapter's now and serve the message below. Putting the new version back
  // changes the manufacturing region, hence the CRC renewal.
  std::uint8_t oldMajor = image[kVersionAt], oldMinor = image[kVersionAt + 1];
  image[kVersionAt] = newMajor;
  image[kVersionAt + 1] = newMinor;
  RenewManufCrc(common::MutBytes(image + kManufRegionOffset, kManufRegionBytes));

  std::uint32_t start = kImageAreaStart;
  if (int rc = MakeRoomForCode(image, codeBytes, start)) return rc;
  Print(kColorPlain, "Upgrading bootcode from %d.%2.2d to %d.%2.2d\r\n", oldMajor, oldMinor, newMajor,
               newMinor);
  // The order matters: store the offset, renew the bootstrap CRC, then let CheckBufferFlashOffset
  // convert the stored value if the part needs it. `start` itself stays unconverted for
  // WriteUpgrade.
  common::StoreBe32(Span(image, length), 0x0C, start);
  // The image's own bootstrap CRC need not cover the offset stored here.
  RenewBootstrapCrc(image);
  CheckBufferFlashOffset(image);
  int rc = WriteUpgrade(image, start, codeBytes, flashPart);
  util_syncSMBaddr();
  util_vpdchksumupdate(0);
  return rc;
}

int ProgramFreshBootCode(std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  if (AdapterIsSelfBoot(*nic)) {
    Print(kColorError, "Cannot program legacy format bootcode file to NVRAM with Selfboot.\r\n");
    return kInvalidFormat;
  }
  if (image == nullptr || length < kImageAreaStart || common::LoadBe32(Span(image, length), 0) != kBootMagic) {
    Print(kColorError, "Invalid boot code image\r\n");
    return kBadFileFormat;
  }
  // Refused before the first edit of the image and before any write. The display callback may be
  // null, in which case the refusal is silent.
  if (util_isVoskLite() && (image[kFeaturePort0Offset] & kCfgMgmt)) {
    if (gpNvm->scrn_dispWait != nullptr)
      gpNvm->scrn_dispWait(kColorError, "%s", "Advanced Firmware Feature (ASF/IPMI/UMP) is N/A to this device.");
    return kNotSupported;
  }
  // The device id, the MAC address and the code offset are all settled in memory before the single
  // write below puts the image into NVRAM.
  FixQ16DeviceId(image);
  Print(kColorPlain, "\n");
  if (!(flags & kBcTakeMac)) util_RestoreMacAddr(image, kRestoreLegacy, nullptr);
  CheckBufferFlashOffset(image);
  if (int rc = WriteBytes(0, image, length / 4)) return rc;
  int rc = kOk;
  // The size fields are part of what was just programmed: a failure to
  // write them is a failed update.
  if (nvSizeBurn(nullptr, static_cast<int>(nic->nvramSize), 0, 1) != 0) {
    UtilUpdateFWFail();
    // The two steps below still run after this failure; only the result changes.
    rc = kNvramUpdateFailed;
  }
  util_vpdchksumupdate(1);
  util_syncSMBaddr();
  Print(kColorPlain, "\n");
  return rc;
}

// Must run once per image: a second call would take the converted offset for a logical one and
// convert it again.
int CheckBufferFlashOffset(std::uint8_t* image) {
  int buffered = 0;
  if (image == nullptr || !IsATBufferedFlash(buffered) || !buffered || nvram_BufferedFlashPageSize() != 264)
    return 0;
  std::uint32_t word0 = common::LoadBe32(Span(image, 0x14), 0);
  if (sb_isSelfbootImage(word0)) return 0;
  std::uint32_t offset = common::LoadBe32(Span(image, 0x14), 0x0C);
  common::StoreBe32(Span(image, 0x14), 0x0C, FlashLogicalToPhysicalAddress(offset));
  RenewBootstrapCrc(image);
  return 1;
}

// Reads byte 3 without a length, so the caller must have at least four bytes.
bool CatchSelfBootImage(const std::uint8_t* image) {
  return image != nullptr && (image[3] == kSbMagic || image[3] == kSb2FileMagic);
}

int IsBootCodeOnlyFile(const std::uint8_t* image, std::uint32_t length) {
  if (image == nullptr || length < 4) {
    Print(kColorError, "Incorrect NVRAM file format.\r\n");
    return kBadFileFormat;
  }
  common::Bytes bytes(image, length);
  // The low half of the first word marks the hardware self-boot format. The 32 bytes are needed
  // for the eight words decoded below; a shorter file falls through to the other tests.
  if (length >= 32 && (common::LoadBe32(bytes, 0) & 0xFFFF) == 0xABCD) {
    std::array<std::uint32_t, 8> head{};
    for (unsigned i = 0; i < head.size(); ++i) head[i] = common::LoadBe32(bytes, 4 * i);
    hw_sb_verifyContent_buff(head.data(), 32, true, true);
    return kOk;
  }
  if (CatchSelfBootImage(image)) return kOk;
  if (common::LoadBe32(bytes, 0) != kBootMagic || length < kDirOffset + kDirBytes) {
    Print(kColorError, "Incorrect NVRAM file format.\r\n");
    return kBadFileFormat;
  }
  bool debug = (nvm::Flags() & kFlagDebug) != 0;
  bool found = false;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    DirEntry e = DecodeDirEntry(bytes, kDirOffset + i * kEntryBytes);
    if (e.Empty()) continue;
    found = true;
    // One used entry already decides the result. Only in debug mode does the loop go on, to list
    // the remaining entries.
    if (!debug) break;
    const char* cpu = (e.word1 & kExecCpuA) ? "CPUA" : (e.word1 & kExecCpuB) ? "CPUB" : "no";
    Print(kColorPlain, "  %d %-16s  %08X    %08X  %-8s\r\n", i, UtilCodeImageStr(e.Type()), e.sram,
                 e.Bytes(), cpu);
  }
  if (!found) return kOk;
  Print(kColorError, "Not a valid bootcode file.\r\n");
  return kInvalidBootCodeFile;
}

int IsISCSIBootOnlyFile(const std::uint8_t* image, std::uint32_t length) {
  // The tags of every record the iSCSI install knows, IPv6 initiators and
  // version-2 configuration blocks included.
  static constexpr std::array<std::array<std::uint8_t, 4>, 8> kTags = {{
      {0x00, 0x00, 0x69, 0x62},
      {0x00, 0x69, 0x62, 0x63},
      {0x69, 0x62, 0x63, 0x70},
      {0x69, 0x62, 0x70, 0x6C},
      {0x69, 0x62, 0x70, 0x65},
      {0x00, 0x69, 0x62, 0x36},
      {0x69, 0x62, 0x34, 0x6E},
      {0x69, 0x62, 0x63, 0x36},
  }};
  // A null image becomes an empty range, and an empty range passes as a file without records.
  common::Bytes bytes(image, image == nullptr ? 0 : length);
  std::uint64_t at = 0;
  while (at < bytes.size()) {
    // A record has a 20-byte header of little-endian fields: magic at 0, version at 4, tag at 8
    // and body length at 16. Requiring all 20 bytes first keeps the loads below inside the file.
    if (at + 20 > bytes.size() || common::LoadLe32(bytes, at) != kBootMagic) {
      Print(kColorError, "IB image file corrupted.\r\n");
      return kBadFileFormat;
    }
    if (common::LoadLe32(bytes, at + 4) < 2) {
      Print(kColorError, "IB image file format not supported.\r\n");
      return kBadFileFormat;
    }
    bool known = false;
    for (const auto& tag : kTags) known = known || std::memcmp(bytes.data() + at + 8, tag.data(), 4) == 0;
    if (!known) {
      Print(kColorError, "IB image file contains unknown iSCSI image\r\n");
      return kBadFileFormat;
    }
    // The body length excludes the header, so a body of 8 puts the next record 28 bytes on. The
    // 64-bit sum cannot wrap back to an earlier record.
    at += std::uint64_t{common::LoadLe32(bytes, at + 16)} + 20;
  }
  return kOk;
}

}  // namespace od1
