/*
 * Lists an adapter's NVRAM directory and erases one image from it. util_show_dir prints the
 * heading and the boot-code row, then lets the boot-code version decide between the typed listing
 * and one that recognises PXE by its signature. Entries come from the cached NVRAM copy in
 * `_NIC_INFO`, but the version column is read from the images themselves through ReadAt, which
 * checks the range first. The extended listing reads its directory afresh from NVRAM.
 * util_delete_dir looks the type up in the cache, asks its questions, clears feature bits and then
 * has the directory code erase the entry.
 */
#include "odflash/store/dir_show.h"

#include <array>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/bad_boot_code.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/nvram_info.h"

namespace od1 {


// Types 7 (user block), 8 (TPM) and 0x10 (extended directory) have no keyword here, so a keyword
// lookup cannot yield them.
const ImageKeyword image_table[15] = {
    {"NBX", 0x00},       {"ASFINIT", 0x01},  {"ASFCPUA", 0x02},   {"ASFCPUB", 0x03},    {"ASFCFG", 0x04},
    {"ISCSICFG", 0x05},  {"ISCSIPRG", 0x06}, {"ISCSIBOOT", 0x09}, {"ISCSICFG1", 0x0B},  {"APECFG", 0x0C},
    {"APECODE", 0x0D},   {"APEUPDATE", 0x0E}, {"APEDATA", 0x11},  {"APEWEBDATA", 0x12}, {"EXTVPD", 0x14},
};

// Callers must test for -1 before passing the result on: util_delete_dir keeps the low 8 bits, so
// -1 would become type 0xFF there.
int ImageTypeOfKeyword(const char* keyword) {
  for (const ImageKeyword& k : image_table)
    if (strcasecmp(k.keyword, keyword) == 0) return static_cast<int>(k.type);
  return -1;
}

namespace {

constexpr int kReadFailed = -1;
// Bounds the ROM chain walk, so a long run of tiny images cannot keep the listing busy.
constexpr unsigned kMaxRomImages = 64;
// Three runs of blanks (19, 19 and 18) in front of an EFI image line.
constexpr const char* kEfiIndent = "                                                        ";

unsigned long Ul(std::uint64_t v) { return static_cast<unsigned long>(v); }

// `bytes.size()` bytes from any NVRAM offset; false when they are not all
// inside the NVRAM or the read fails.
bool ReadAt(std::uint64_t offset, common::MutBytes bytes) {
  // NVRAM is read in whole words, so the range is widened to word bounds and the wanted bytes are
  // copied out. Three bytes at 0x45D read the window 0x45C to 0x460 and skip its first byte. The
  // sums are 64-bit so that an offset near 4 GB does not wrap to a small one.
  std::uint64_t first = offset & ~std::uint64_t{3};
  std::uint64_t end = (offset + bytes.size() + 3) & ~std::uint64_t{3};
  std::uint32_t size = dirio::NvramSize();
  // A size of 0 skips this bound, and then just the 32-bit limit below applies.
  if (size != 0 && end > size) return false;
  if (end > 0xFFFFFFFFull) return false;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(end - first));
  if (nvm::Read(static_cast<std::uint32_t>(first), window) != 0) return false;
  std::memcpy(bytes.data(), window.data() + (offset - first), bytes.size());
  return true;
}

// Text of at most `width` bytes (a field without NUL ends at its width).
std::string Text(common::Bytes field) {
  std::string s;
  for (std::uint8_t c : field) {
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// CPU A wins when both execute bits are set.
const char* ExecuteText(const DirEntry& e) {
  if (e.word1 & kExecCpuA) return "CPUA";
  if (e.word1 & kExecCpuB) return "CPUB";
  return "no";
}

// The numbers are the PE machine types that an EFI option ROM carries in its header.
const char* EfiName(unsigned machine) {
  switch (machine) {
    case 0x014C: return "EFI x86";
    case 0x0200: return "EFI IPF";
    case 0x0EBC: return "EFI EBC";
    case 0x8664: return "EFI x64";
    default: return "invalid EFI type";
  }
}

// The boot-agent version, then one line per EFI image of the ROM chain. The
// walk stays inside the entry and stops on a missing signature, a zero image
// length or the last-image bit.
bool ShowPxeVersion(const DirEntry& e, bool chain) {
  std::array<std::uint8_t, 12> head;
  if (!ReadAt(e.offset, head)) return false;
  // The 16-bit word at 8 is a distance counted from byte 28 of the image. With 0x40 there, an
  // image at 0x400 has its version at 0x45C, lowest part first: bytes 3, 2, 1 print as 1.2.3.
  std::uint16_t v = common::LoadLe16(head, 8);
  std::array<std::uint8_t, 3> ver;
  if (!ReadAt(std::uint64_t{e.offset} + 28 + v, ver)) return false;
  Print(kColorPlain, "%d.%d.%d", ver[2], ver[1], ver[0]);
  if (!chain) return true;
  Print(kColorPlain, "\n");
  std::uint64_t end = std::uint64_t{e.offset} + e.Bytes();
  std::uint64_t at = e.offset;
  // `end` comes from the directory entry, so a full 32-byte header must fit before it is read.
  // Running out of room ends the chain without an error.
  for (unsigned n = 0; n < kMaxRomImages && at + 32 <= end; ++n) {
    std::array<std::uint8_t, 32> rom;
    if (!ReadAt(at, rom)) return false;
    if (rom[0] != 0x55 || rom[1] != 0xAA) break;
    // The word at 0x18 points from the image start to its PCI data structure, whose 24 bytes must
    // also lie inside the entry.
    std::uint64_t pcir = at + common::LoadLe16(rom, 0x18);
    if (pcir + 24 > end) break;
    std::array<std::uint8_t, 24> data;
    if (!ReadAt(pcir, data)) return false;
    // Code type 3 marks an EFI image. Its revision word splits into 4, 4 and 8 bits, so 0x2105
    // prints as 2.1.5.
    if (data[0x14] == 3) {
      unsigned rev = common::LoadLe16(data, 0x12);
      Print(kColorPlain, "%s%s %d.%d.%d\n", kEfiIndent, EfiName(common::LoadLe16(rom, 0x0A)), (rev >> 12) & 0xF,
            (rev >> 8) & 0xF, rev & 0xFF);
    }
    // The image length counts 512-byte units. A length of 0 would leave `at` on the same image and
    // print it again until the loop limit, so it ends the walk.
    std::uint32_t length = common::LoadLe16(data, 0x10) * 512u;
    if ((data[0x15] & 0x80) || length == 0) break;
    at += length;
  }
  return true;
}

// The Version column of entry `e`; false when a read failed.
bool ShowVersion(const DirEntry& e, int* cfgVersion, bool print) {
  std::uint64_t o = e.offset;
  switch (e.Type()) {
    case PXE_IMAGE:
      // Without printing, a PXE image is not read, because it has no value to hand back. The other
      // kinds with a version are still read, so a failed read is reported in a silent run too.
      return !print || ShowPxeVersion(e, true);
    case ASF_INIT:
    case ASF_CPUA:
    case ASF_CPUB: {
      std::array<std::uint8_t, 12> head;
      if (!ReadAt(o, head)) return false;
      std::uint32_t word2 = common::LoadBe32(head, 8);
      std::uint64_t at = 0;
      if (util_isQ18()) {
        // On this chip the third word is an SRAM address, and taking off the load address gives
        // the distance into the image. An address below `e.sram` wraps to a large distance, which
        // the range check in ReadAt refuses when the NVRAM size is known.
        at = o + static_cast<std::uint32_t>(word2 - e.sram);
      } else if ((head[0] >> 2) == 3 && common::LoadBe32(head, 4) == 0) {
        // Here the low 16 bits are the distance into the image: 0x00010010 in an image at 0x800
        // puts the text at 0x810.
        at = o + (word2 & 0xFFFF);
      } else {
        // An image with neither header form gets an empty version column, which is not an error.
        return true;
      }
      std::array<std::uint8_t, 16> text;
      if (!ReadAt(at, text)) return false;
      if (print) Print(kColorPlain, "%s", Text(text).c_str());
      return true;
    }
    case ASF_CFG: {
      std::array<std::uint8_t, 8> head;
      if (!ReadAt(o, head)) return false;
      // With the UCFG mark the version follows it in byte 4; without the mark it is the first byte
      // of the image.
      int version = std::memcmp(head.data(), "UCFG", 4) == 0 ? head[4] : head[0];
      if (print) Print(kColorPlain, "%d", version);
      if (cfgVersion != nullptr) *cfgVersion = version;
      return true;
    }
    case ISCSI_CFG:
    case ISCSI_CFG1: {
      std::array<std::uint8_t, 16> head;
      if (!ReadAt(o, head)) return false;
      if (print) Print(kColorPlain, "v%d.%02d", head[3], head[2]);
      return true;
    }
    case ISCSI_CFG_PRG:
    case ISCSI_BOOT: {
      std::array<std::uint8_t, 16> head;
      if (!ReadAt(o, head)) return false;
      std::array<std::uint8_t, 8> text;
      // The little-endian word at 4 is the distance from the image start to an 8-byte version
      // text.
      if (!ReadAt(o + common::LoadLe16(head, 4), text)) return false;
      if (print) Print(kColorPlain, "%s", Text(text).c_str());
      return true;
    }
    case APE_CODE:
    case APE_UPDATE: {
      std::array<std::uint8_t, 16> raw;
      if (!ReadAt(o + 8, raw)) return false;
      std::array<std::uint8_t, 16> text;
      // The text is stored with the bytes of each 32-bit word reversed. Index 0 takes raw byte 3
      // and index 4 takes raw byte 7, so " EPA" becomes "APE ".
      for (unsigned i = 0; i < 16; ++i) text[i] = raw[(i & ~3u) + 3 - (i & 3)];
      if (print) Print(kColorPlain, "%s", Text(text).c_str());
      return true;
    }
    case APE_WEB_DATA: {
      std::array<std::uint8_t, 4> crc;
      // The checksum is the last word of the image. The length test keeps the subtraction from
      // pointing in front of the image.
      if (e.Bytes() < 4 || !ReadAt(o + e.Bytes() - 4, crc)) return false;
      if (print) Print(kColorPlain, "Chksum %08lX", Ul(common::LoadLe32(crc, 0)));
      return true;
    }
    default:
      return true;
  }
}

// These types show dashes in place of an SRAM address, and "no" for Execute unless the caller has
// already chosen "APE".
bool DashedSram(unsigned type) {
  return type == USER_BLOCK || type == APE_CFG || type == APE_DATA || type == APE_CODE || type == APE_UPDATE ||
         type == APE_WEB_DATA;
}

// `lineBegun` tells that a table row is half printed; it is ended first so that the error starts
// on a line of its own.
int ListingReadFailed(bool lineBegun) {
  if (lineBegun) Print(kColorPlain, "\r\n");
  Trace("TaviReadFirmware() failed %lu\r\n", 0ul);
  Print(kColorError, "Failed to read NVRAM!\r\n");
  return kNvramReadFailed;
}

int ListWithDirectory(const _NIC_INFO& nic, int print, int* cfgVersion) {
  common::Bytes cache(nic.eepromInfo);
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (nvm::Closing()) return kClosing;
    DirEntry e = DecodeDirEntry(cache, kDirOffset + kEntryBytes * i);
    // Types from 0x15 up are left out of this table, and `i` stays the slot number, so the printed
    // numbers can have gaps.
    if (e.Empty() || e.Type() >= 0x15) continue;
    bool ape = e.Type() == APE_CODE || e.Type() == APE_UPDATE;
    const char* exec = ape ? "APE" : DashedSram(e.Type()) ? "no" : ExecuteText(e);
    if (print) {
      if (DashedSram(e.Type()))
        Print(kColorPlain, "  %d   %-16s %-8s   %08X    %08X  %-8s", i, UtilCodeImageStr(e.Type()), "--------",
              e.offset, e.Bytes(), exec);
      else
        Print(kColorPlain, "  %d   %-16s %08X   %08X    %08X  %-8s", i, UtilCodeImageStr(e.Type()), e.sram,
              e.offset, e.Bytes(), exec);
    }
    // Called even when nothing is printed, because this is where `cfgVersion` gets its value. When
    // printing, the row has begun, so a failure must end that line.
    if (!ShowVersion(e, cfgVersion, print != 0)) return ListingReadFailed(print != 0);
    if (print) Print(kColorPlain, "\r\n");
  }
  if (print) return util_show_ext_dir();
  return kOk;
}

int ListWithoutDirectory(const _NIC_INFO& nic, int print) {
  common::Bytes cache(nic.eepromInfo);
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (nvm::Closing()) return kOk;
    DirEntry e = DecodeDirEntry(cache, kDirOffset + kEntryBytes * i);
    if (e.Empty()) continue;
    std::array<std::uint8_t, 4> first;
    // The read comes before the print test, so a silent run still reports an image that cannot be
    // read.
    if (!ReadAt(e.offset, first)) return ListingReadFailed(false);
    if (!print) continue;
    if (first[0] == 0x55 && first[1] == 0xAA) {
      Print(kColorPlain, "  %d   %-16s %08X   %08X    %08X  %-8s", i, "PXE", e.sram, e.offset, e.Bytes(),
            ExecuteText(e));
      // Without the chain just the boot-agent version is printed, and the line end is left to this
      // caller.
      if (!ShowPxeVersion(e, false)) return ListingReadFailed(true);
      Print(kColorPlain, "\r\n");
    } else {
      Print(kColorPlain, "  %d   %-16s %08X   %08X    %08X  %-8s\r\n", i, "Unknown", e.sram, e.offset, e.Bytes(),
            ExecuteText(e));
    }
  }
  return kOk;
}

// Asks unless in command-line mode, where the erase goes ahead: 0 with
// `yes`, or the prompt's code.
}  // namespace

// `cfgVersion` is written when a type-4 image is met in the typed listing. On the self-boot and
// old boot-code paths it keeps the caller's value, so callers should preset it.
int util_show_dir(int print, int* cfgVersion) {
  _NIC_INFO* nic = dirio::Nic();
  if (nic == nullptr) return kBadChipRevision;
  if (sb_nvramIsSelfboot() || util_isKiro()) {
    Print(kColorNormal, "NVRAM contains Selfboot image.\r\n");
    Print(kColorNormal, "Firmware version = %s\r\n", nic->bootCodeVersion);
    return kOk;
  }
  bool valid = FwOd1DirValidBootCode() != 0;
  if (print) {
    Print(kColorPlain, "Entry Type             SRAM Addr  EEP Offset   Length   Execute Version\r\n");
    Print(kColorPlain, "----- ---------------- ---------  ----------  --------  ------- -------\r\n");
    // The heading is already out when closing is noticed, so an interrupted listing ends after its
    // two heading lines.
    if (nvm::Closing()) return kClosing;
    std::uint32_t start = 0, length = 0;
    int second = 0;
    if (int rc = FwOd1DirNVRAMGetBootStartandLen(start, length, second); rc != 0) {
      Print(kColorError, "Failed to get boot code information!\r\n");
      return rc;
    }
    // The version field may fill its whole width without a NUL; the extra zero byte ends the
    // string for %s.
    char version[sizeof nic->bootCodeVersion + 1] = {};
    std::memcpy(version, nic->bootCodeVersion, sizeof nic->bootCodeVersion);
    Print(kColorPlain, "      BootCode         %08X   %08X    %08X  CPUA%s %s\r\n",
          common::LoadBe32(nic->eepromInfo, 4), start, length, second ? "(2)" : "   ", version);
  }
  return valid ? ListWithDirectory(*nic, print, cfgVersion) : ListWithoutDirectory(*nic, print);
}

int util_show_ext_dir() {
  std::array<std::uint8_t, kDirBytes> dir;
  if (int rc = nvm::Read(kDirOffset, dir); rc != 0) {
    Trace("TaviReadFirmware() failed %lu, offset %lu, len %lu\r\n", Ul(rc), 20ul, 192ul);
    return kNvramReadFailed;
  }
  DirEntry head;
  for (unsigned i = 0; i < kDirEntries && head.Empty(); ++i) {
    DirEntry e = DecodeDirEntry(dir, kEntryBytes * i);
    if (e.Matches(EXT_DIR)) head = e;
  }
  if (head.Empty()) return kOk;
  Print(kColorPlain, "Extended Directory:\n");
  // The block's length less its CRC word, never more than 16 entries.
  std::uint32_t words = head.LengthWords() - 1;
  // A 196-byte block is 49 words; less the CRC that leaves 48, which is 16 entries of 12 bytes.
  if (words > kExtDirEntryBytes / 4) words = kExtDirEntryBytes / 4;
  std::vector<std::uint8_t> block(words * 4);
  if (nvm::Read(head.offset, block) != 0) return kOk;
  // The test on `p + 1` leaves out a partial entry at the end of a short block. The printed index
  // is hexadecimal, so position 3 shows as 83.
  for (unsigned p = 0; (p + 1) * kEntryBytes <= block.size(); ++p) {
    DirEntry e = DecodeDirEntry(block, kEntryBytes * p);
    if (e.Empty()) continue;
    Print(kColorPlain, " %x   %-16s ", kExtIndexBase + p, UtilCodeImageStr(e.Type()));
    Print(kColorPlain, "--------");
    Print(kColorPlain, "   %08X    %08X  %-7s\n", e.offset, e.Bytes(), "no");
  }
  return kOk;
}

int util_delete_dir(unsigned type) {
  type &= 0xFF;
  Trace("util_delete_dir: entryType = 0x%x\n", type);
  std::array<std::uint8_t, kManufRegionBytes> region;
  if (int rc = nvm::Read(kManufRegionOffset, region); rc != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    Trace("CmdErase() TaviReadFirmware() failed %lu\r\n", Ul(rc));
    return kNvramReadFailed;
  }
  // The feature offsets are NVRAM offsets, while `region` begins at kManufRegionOffset, hence the
  // subtraction.
  const std::uint32_t port0 = common::LoadBe32(region, kFeaturePort0Offset - kManufRegionOffset);
  const std::uint32_t port1 = common::LoadBe32(region, kFeaturePort1Offset - kManufRegionOffset);
  if (!FwOd1DirValidBootCode()) {
    Print(kColorError, "Directory is not supported by bootcode\r\n");
    return kDirNotSupported;
  }
  if (isBadPellisBootCode()) {
    Print(kColorError, "Due to an incompatible boot code in NVRAM, the offline diagnostics program must be used to "
                       "upgrade the boot code to v3.27 or later.\r\n");
    return kSpecialUpgradeRequired;
  }
  // No null check is needed: FwOd1DirValidBootCode returns 0 without an adapter, and that has
  // already ended the call.
  _NIC_INFO* nic = dirio::Nic();
  int index = -1;
  for (unsigned i = 0; i < kDirEntries && index < 0; ++i)
    if (DecodeDirEntry(nic->eepromInfo, kDirOffset + kEntryBytes * i).Matches(type)) index = static_cast<int>(i);
  // Port 1's feature word counts here just on a dual-port part; on a single-port chip its bits are
  // left as they are.
  if (index < 0) {
    Print(kColorPlain, "Firmware of this type is not existing in the NVRAM.\n");
    // A feature bit left set by an erase that was cut short is cleared now.
    return ClearFeatureBits(FeatureBitsOf(type) & (port0 | (util_isDualPorts() ? port1 : 0)));
  }
  std::uint32_t clearBits = 0;
  int rc = AskEraseQuestions(type, port0, port1, clearBits);
  // A negative code means the user declined, which ends the command as a success with nothing
  // erased.
  if (rc != 0) return rc < 0 ? kOk : rc;

  // The feature bits go first: an erase cut short leaves the firmware
  // present but disabled, never gone but enabled.
  Print(kColorPlain, "Erase entry %d...\r\n", index);
  if (int bits = ClearFeatureBits(clearBits)) return bits;
  rc = FwOd1DirErase(type);
  // The slot was found in the cache, while FwOd1DirErase searches NVRAM itself. An entry that is
  // already gone there is no failure.
  if (rc != 0 && rc != kDirEntryNotFound) {
    Print(kColorError, "Directory erase failed!\r\n");
    return rc;
  }
  // `region` was read before the erase and still holds the old directory checksum; the byte now in
  // the cache replaces it before the region is passed to nvSizeBurn.
  region[kDirChecksumOffset - kManufRegionOffset] = nic->eepromInfo[kDirChecksumOffset];
  if (type == TPM_IMAGE) {
    common::StoreLe16(region, 0xF0 - kManufRegionOffset, 0);  // the TPM area is gone
    if (nvSizeBurn(region.data(), -1, 0, 0) != 0) {
      Print(kColorError, "Update NVRAM size failed!\r\n");
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
  }
  if (clearBits == 0) UtilResetFWVersion();
  return kOk;
}

}  // namespace od1
