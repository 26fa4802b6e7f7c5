// What the selected adapter's NVRAM holds (HasEEPROMInfo), its size
// (GetSeepromSize with the EEPROM probes), the TPM area, the size fields and
// unaligned reads.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/selfboot/selfboot2.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
constexpr unsigned kHeaderWords = kNvramCacheBytes / 4;
constexpr unsigned kSizeFieldsOffset = 0xF0;  // TPM KB at 0xF0, NVRAM KB at 0xF2, both LE
constexpr unsigned kDirOffset = 0x14;
constexpr unsigned kDirEntries = 8;
constexpr unsigned kDirEntryBytes = 12;
constexpr unsigned kTpmImageType = 8;
constexpr std::uint32_t kProbeTestWord = 0x123455AA;
constexpr unsigned kProbeWaitMs = 100;
constexpr std::uint32_t kSizeRegister6894 = 0x6894;
constexpr unsigned kCacheValid = 5;

// A word in NVRAM byte order, compared and stored as it lies in the buffer.
std::uint32_t MagicInNvramOrder() {
  std::uint8_t bytes[4];
  common::StoreBe32(bytes, 0, kBootstrapMagic);
  std::uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

bool Crc32MatchesLe(const std::uint8_t* bytes, unsigned length) {
  std::uint32_t crc = ~V9ComputeCrc32(bytes, length, common::kCrc32Init);
  return common::LoadLe32(common::Bytes(bytes + length, 4), 0) == crc;
}

// Reads the 32-bit word holding both size fields: 0 or the library's code.
int ReadSizeFields(std::uint16_t& tpmKb, std::uint16_t& nvramKb) {
  std::uint8_t b[4];
  int rc = nvm::Read(kSizeFieldsOffset, b);
  if (rc != 0) {
    Trace("GetSeepromSize() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return rc;
  }
  tpmKb = common::LoadLe16(b, 0);
  nvramKb = common::LoadLe16(b, 2);
  return 0;
}

// ---- The EEPROM probes. They write to the NVRAM, so every exit puts back
// what they changed; a failed write or restore marks the adapter failed.

class Probe {
 public:
  Probe() : magic_(MagicInNvramOrder()) {}

  // `word` holds the 4 NVRAM bytes in memory order.
  bool ReadWord(unsigned offset, std::uint32_t& word) {
    std::uint8_t b[4];
    int rc = nvm::Read(offset, b);
    if (rc == 0) std::memcpy(&word, b, 4);
    if (rc != 0) Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return rc == 0;
  }
  bool WriteWord(unsigned offset, std::uint32_t word) {
    std::uint8_t b[4];
    std::memcpy(b, &word, 4);
    int rc = nvm::WriteRaw(offset, b);
    if (rc != 0) {
      Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n",
                  static_cast<unsigned long>(rc), static_cast<unsigned long>(offset), 4ul);
      failed_ = true;
    }
    return rc == 0;
  }
  // Writes the magic at offset 0, keeping `word0` to put back.
  bool PlantMagic(std::uint32_t word0) {
    word0_ = word0;
    planted_ = true;
    return WriteWord(0, magic_);
  }
  // Puts back word 0; reports whether the probe wrote anything that failed.
  bool Finish() {
    if (planted_) WriteWord(0, word0_);
    planted_ = false;
    if (failed_) UtilUpdateFWFail();
    return !failed_;
  }
  std::uint32_t magic() const { return magic_; }

 private:
  std::uint32_t magic_;
  std::uint32_t word0_ = 0;
  bool planted_ = false;
  bool failed_ = false;
};

// Write probe (Kiro parts and small serial EEPROMs): a test word at n that
// does not read back, or the magic reappearing, marks the end.
unsigned WriteProbe(Probe& probe, std::uint32_t word0, unsigned limit) {
  if (!probe.PlantMagic(word0)) {
    probe.Finish();
    return 0;
  }
  unsigned n = 8;
  bool readBackFailed = false;
  while (n < limit) {
    std::uint32_t kept = 0;
    if (!probe.ReadWord(n, kept) || kept == probe.magic()) break;
    bool wrote = probe.WriteWord(n, kProbeTestWord);
    std::uint32_t back = 0;
    bool read = wrote && probe.ReadWord(n, back);
    // Put the word back whatever happened to the test write.
    bool restored = probe.WriteWord(n, kept);
    if (!wrote || !restored) break;
    if (!read) {
      readBackFailed = true;
      break;
    }
    if (back != kProbeTestWord) break;
    n *= 2;
  }
  if (!probe.Finish() || readBackFailed) return 0;
  return n == 8 ? 0 : n;
}

// Read probe: the magic at offset 0 reappears at the first power of two
// where the EEPROM wraps around.
unsigned ReadProbe(Probe& probe, std::uint32_t word0) {
  if (word0 != probe.magic() && !probe.PlantMagic(word0)) {
    probe.Finish();
    return 0;
  }
  NvramProbeSleep(kProbeWaitMs);
  unsigned n = 2048;
  while (n < 65536) {
    std::uint32_t w = 0;
    if (!probe.ReadWord(n, w) || w == probe.magic()) break;
    n *= 2;
  }
  return probe.Finish() ? n : 0;
}

// The wrap-around size of a serial EEPROM whose word 0 already holds the
// magic, found by reads alone; 0 when word 0 is not the magic (telling the
// size would take writes) or a read fails.
unsigned EepromWrapSize() {
  Probe probe;
  std::uint32_t word0 = 0;
  if (!probe.ReadWord(0, word0) || word0 != probe.magic()) return 0;
  unsigned n = 2048;
  while (n < 65536) {
    std::uint32_t w = 0;
    if (!probe.ReadWord(n, w)) return 0;
    if (w == probe.magic()) break;
    n *= 2;
  }
  return n;
}

// What the part itself can hold, as the strap decoders or (for a serial
// EEPROM they do not describe) its wrap-around tell it: 0 when neither can
// tell. `nvramSize` is left as it was.
unsigned PartSize(unsigned reg, bool flash) {
  _NIC_INFO* nic = nvm::SelectedNic();
  const std::uint32_t kept = nic->nvramSize;
  const int size = GetRawNvmSeepromSize(reg);
  nic->nvramSize = kept;
  if (size > 0) return static_cast<unsigned>(size);
  return flash ? 0 : EepromWrapSize();
}

unsigned ProbeEeprom(unsigned reg) {
  unsigned c = util_isVosk() || util_isOrmund() || util_isKiro() || util_isTirza() ? quorraNvEnc(reg) : 0;
  bool small = c == 8 || c == 12;
  Probe probe;
  std::uint32_t word0 = 0;
  int rc = probe.ReadWord(0, word0) ? 0 : 1;
  if (rc != 0) {
    Trace("GetSeepromSize() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 0;
  }
  if (util_isKiro() || small) return WriteProbe(probe, word0, small ? 1024 : 65536);
  return ReadProbe(probe, word0);
}

bool NvramIsSelfBoot() { return sb_nvramIsSelfboot() || hw_sb_nvramIsSelfboot(); }

// ---- HasEEPROMInfo steps.

void SetVersion(_NIC_INFO& nic, const char* text) {
  std::memset(nic.bootCodeVersion, 0, sizeof nic.bootCodeVersion);
  std::snprintf(nic.bootCodeVersion, sizeof nic.bootCodeVersion, "%s", text);
}

int StoreSize(_NIC_INFO& nic, const char* failure) {
  unsigned size = GetSeepromSize(0);
  if (size == 0) {
    if (!nvm::Closing()) Print(kColorError, "%s", failure);
    return 0;
  }
  nic.nvramSize = size;
  return 1;
}

int HardwareSelfBootInfo(_NIC_INFO& nic) {
  std::uint32_t w[kHwSbWords] = {};
  if (hw_sb_loadNvram(w, kHwSbWords) != 0) return 0;
  char text[16];
  std::snprintf(text, sizeof text, "hwsb v%d.%02d", static_cast<int>(HwSbMajor(w)),
                static_cast<int>(HwSbMinor(w)));
  SetVersion(nic, text);
  nic.versionFlags |= 1;
  return StoreSize(nic, "Failed to get NVRAM size!\r\n");
}

// Byte offset of the revision word behind the header, 0 when the revision
// carries none.
unsigned SbRevisionWordOffset(unsigned revision) { return 4 * SbHeaderWords(revision); }

int SoftwareSelfBootInfo(_NIC_INFO& nic) {
  std::uint32_t w[21] = {};
  if (sb_loadNvram(w, 5, nullptr) != 0) return 0;
  unsigned formatByte = (w[0] >> 16) & 0xFF;
  unsigned revOffset = (formatByte >> 5) != 0 ? SbRevisionWordOffset(formatByte & 0x1F) : 0;
  std::uint32_t chipRev = tavi::Get32(nic.adapter, tavi::adapter::kChipRevId);
  unsigned major = (chipRev & 0xFF) + 1, minor = 0, letter = 0;
  if (revOffset != 0) {
    if (sb_loadNvram(w, revOffset / 4 + 2, nullptr) != 0) return 0;
    std::uint32_t v = sb_getVersion(w[revOffset / 4]);
    major = (v >> 16) & 0xFF;
    minor = (v >> 8) & 0xFF;
    letter = v & 0xFF;
  }
  char text[sizeof nic.bootCodeVersion];
  if (letter >= 1 && letter <= 52) {
    char c = letter <= 26 ? static_cast<char>('a' + letter - 1) : static_cast<char>('A' + letter - 27);
    std::snprintf(text, sizeof text, "sb %01d.%02d%c", static_cast<int>(major), static_cast<int>(minor), c);
  } else {
    // No letter, or an index past 'Z' that names none.
    std::snprintf(text, sizeof text, "sb %01d.%02d", static_cast<int>(major), static_cast<int>(minor));
  }
  SetVersion(nic, text);
  nic.versionFlags |= 1;
  return StoreSize(nic, "Failed to get NVRAM size!\r\n");
}

int SelfBootIIInfo(_NIC_INFO& nic) {
  std::vector<std::uint32_t> raw = sb_otp_loadImage();
  if (raw.empty()) {
    Print(kColorError, "\nCan not read image from OTP\n");
  } else {
    bool found = false;
    unsigned minor = 0;
    if (util_isZenta()) {
      selfboot_otp_t image;
      unsigned state = 0;
      if (raw.size() * 4 >= kZentaOtpImageBytes &&
          sb_otp_loadimage2structure(raw.data(), image, kZentaOtpImageBytes) == 0)
        found = sb_otp_findCPV(image, &minor, &state) != nullptr;
    } else if (util_isTirza()) {
      selfboot_tir_otp_t image;
      if (raw.size() * 4 >= kTirzaOtpImageBytes &&
          tir_otp_loadimage2structure(raw.data(), image, kTirzaOtpImageBytes) == 0)
        found = tir_otp_get_minorRev(image, &minor, nullptr, nullptr) == 0;
    }
    char text[16];
    if (found) {
      if (minor < 5 && util_isZenta_A1_Silent()) minor = 5;
      std::snprintf(text, sizeof text, "sb2 %01d.%02d\n", static_cast<int>(sb2_get_major_revision()),
                    static_cast<int>(minor));
    } else {
      std::snprintf(text, sizeof text, "Unknown\n");
    }
    SetVersion(nic, text);
  }
  return StoreSize(nic, "Failed to get NVRAM size of SBII!\r\n");
}

// `repair`: a head whose CRCs are wrong is reported but still examined, so
// that the commands that can mend or replace it are not locked out; such a
// head is never marked as a valid cache.
int LegacyInfo(_NIC_INFO& nic, bool repair) {
  Trace("HasEEPROMInfo: NVRAM Is NOT Selfboot\n");
  int rc = nvm::Read(0, common::MutBytes(nic.eepromInfo, kNvramCacheBytes));
  if (rc != 0) {
    Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 0;
  }
  common::Bytes head(nic.eepromInfo, kNvramCacheBytes);
  if (common::LoadBe32(head, 0) != kBootstrapMagic) {
    Print(kColorError, "Bootstrap bad magic value!\r\n");
    return 0;
  }
  bool headOk = true;
  if (!Crc32MatchesLe(nic.eepromInfo, 16)) {
    Print(kColorError, "Bootstrap bad checksum!\r\n");
    if (!repair) return 0;
    headOk = false;
  }
  if (!Crc32MatchesLe(nic.eepromInfo + kManufRegionOffset, kManufRegionBytes - 4)) {
    Print(kColorError, "Manufactory block bad checksum!\r\n");
    if (!repair) return 0;
    headOk = false;
  }
  if (!StoreSize(nic, "Failed to get NVRAM size!\r\n")) return 0;

  std::uint32_t bootOffset = common::LoadBe32(head, 12);
  int at = 0;
  if (!IsATBufferedFlash(at)) {
    Trace("Failed to get NVRM type.\r\n");
    return 0;
  }
  if (at) bootOffset = FlashPhysicalToLogicalAddress(bootOffset);
  if (nvm::Closing()) return 0;

  std::memset(nic.bootCodeVersion, 0, sizeof nic.bootCodeVersion);
  nic.versionFlags &= ~1u;
  std::uint32_t boot[3];
  if (ReadFirmwareUnAligned(boot, bootOffset, 3) != 0) return 0;
  std::uint8_t b[12];
  std::memcpy(b, boot, sizeof b);
  if ((b[0] >> 2) == 3 && common::LoadBe32(b, 4) == 0) {
    // The boot code points at its own version string by SRAM address.
    std::uint32_t textOffset = bootOffset + (common::LoadBe32(b, 8) - common::LoadBe32(head, 4));
    std::uint32_t text[4];
    if (ReadFirmwareUnAligned(text, textOffset, 4) != 0) return 0;
    std::memcpy(nic.bootCodeVersion, text, 15);
    nic.bootCodeVersion[15] = '\0';
    nic.versionFlags |= 1;
  } else {
    std::snprintf(nic.bootCodeVersion, sizeof nic.bootCodeVersion, "v%u.%u",
                  static_cast<unsigned>(head[0x96]), static_cast<unsigned>(head[0x97]));
  }
  // Valid only once every step succeeded.
  if (headOk) nic.nvmInfoState = kCacheValid;
  return 1;
}

int ExamineNvram(bool repair) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return 0;
  if (!nic->nvramUpdated && nic->nvmInfoState != 0) return 1;
  if (!nic->diagOpen) {
    int rc = nvm::InitDiag(nvm::HandleOf(*nic));
    if (rc != 0) {
      Trace("TaviInitDiag() failed %lu\r\n", static_cast<unsigned long>(rc));
      return 0;
    }
    nic->diagOpen = 1;
  }
  if (nvm::Closing()) return 0;
  if (hw_sb_nvramIsSelfboot()) return HardwareSelfBootInfo(*nic);
  if (nic->useNVRAM && sb_nvramIsSelfboot()) return SoftwareSelfBootInfo(*nic);
  if (!nic->useNVRAM && (sb2_otpIsSelfbootII() || sb2_otpIsSelfbootIIEmpty())) return SelfBootIIInfo(*nic);
  return LegacyInfo(*nic, repair);
}

}  // namespace

int HasEEPROMInfo() { return ExamineNvram(false); }
int HasEEPROMInfoForRepair() { return ExamineNvram(true); }

unsigned GetSeepromSize(int raw) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return 0;
  if (nic->nvramSize != 0) return nic->nvramSize;

  int buffered = 0, nonBuffered = 0;
  if (!IsBufferedFlash(buffered) || !IsNonBufferedFlash(nonBuffered)) {
    Print(kColorError, "Failed to get NVRAM type!\r\n");
    return 0;
  }
  if (buffered) nic->bufferedFlash = 1;
  if (nonBuffered) nic->nonBufferedFlash = 1;
  bool flash = buffered || nonBuffered;

  unsigned reg = 0;
  if (FlashIsSupported() && !GetFlashCFG1(reg)) {
    Print(kColorError, "Failed to get reg 0x7014!\r\n");
    return 0;
  }

  if (!nic->useNVRAM) {
    int size = -1;
    if (util_isVosk()) size = nvram_size_vosk(reg);
    else if (util_isTirza()) size = nvram_size_tirza(reg);
    return size == -1 ? 0 : static_cast<unsigned>(size);
  }

  if (raw) {
    int size = GetRawNvmSeepromSize(reg);
    if (size != -1) return static_cast<unsigned>(size);
  } else if (util_isQ40_or_later() && !NvramIsSelfBoot()) {
    std::uint16_t tpmKb = 0, nvramKb = 0;
    if (ReadSizeFields(tpmKb, nvramKb) != 0) return 0;
    // The field is NVRAM content: it never sizes the NVRAM beyond the part.
    const unsigned part = PartSize(reg, flash);
    if (part == 0 || nvramKb * 1024u > part) {
      Trace("GetSeepromSize: size field %u KB, part %u bytes\r\n", unsigned{nvramKb}, part);
      return 0;
    }
    nic->tpmSize = tpmKb * 1024u;
    return nvramKb * 1024u;
  }

  if (flash && !NvramIsSelfBoot()) {
    if (raw) {
      Print(kColorError, "Unknown NVRAM type!\r\n");
      return 0;
    }
    unsigned bits = (reg & 1) | (reg >> 1 & 1) << 1 | (reg >> 24 & 1) << 2 | (reg >> 25 & 1) << 3;
    bool q38x = util_isQ38x();
    bool sizeField = q38x && ((reg >> 25 & 1) == 0 ? bits == 0x7 : bits == 0xD);
    if (sizeField) {
      std::uint16_t tpmKb = 0, nvramKb = 0;
      if (ReadSizeFields(tpmKb, nvramKb) != 0) return 0;
      return nvramKb * 1024u;
    }
    return q38x && (reg >> 25 & 1) == 0 ? 64 * 1024u : 128 * 1024u;
  }
  return ProbeEeprom(reg);
}

int nvTpmSz(std::uint8_t* buffer, int size) {
  int rc = nvm::Read(0, common::MutBytes(buffer, kNvramCacheBytes));
  if (rc != 0) {
    Trace("nvTpmSz() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return -1;
  }
  if (size != -1) return size;
  common::Bytes head(buffer, kNvramCacheBytes);
  for (unsigned i = 0; i < kDirEntries; ++i) {
    std::uint32_t word1 = common::LoadBe32(head, kDirOffset + kDirEntryBytes * i + 4);
    if ((word1 >> 24) == kTpmImageType) return static_cast<int>((word1 & 0x3FFFFF) * 4);
  }
  return 0;
}

int nvSizeBurn(std::uint8_t* region, int nvramSize, int tpmSize, int patch) {
  _NIC_INFO* nic = nvm::SelectedNic();
  // Only a legacy NVRAM has size fields; a failed read of word 0 is no
  // reason to write the manufacturing region.
  if (nic == nullptr || !nic->useNVRAM || util_isLegacyBootCode() != 1) return 0;
  if (util_isQ40() || util_isOrmund() || util_isMarvo() || util_isVosk() || util_isTirza()) {
    int rc = nvm::WriteReg(nvm::HandleOf(*nic), kSizeRegister6894, 0);
    if (rc != 0) {
      Trace("nvSizeBurn() TaviWriteNicMem() failed %lu(%s)\r\n", static_cast<unsigned long>(rc),
                  tavi::GetText(nic->adapter, tavi::adapter::kName).c_str());
      Print(kColorError, "Failed to write NIC memory!\r\n");
      return -1;
    }
  }
  if (nvramSize == -1) nvramSize = static_cast<int>(nic->nvramSize);
  std::uint8_t local[kNvramCacheBytes];
  int tpm = nvTpmSz(local, tpmSize);
  if (tpm == -1) {
    Trace("nvSizeBurn() nvTpmSz() failed\r\n");
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return -1;
  }
  int nvramKb = nvramSize / 1024, tpmKb = tpm / 1024;
  std::uint8_t* out = region;
  if (patch) {
    common::StoreLe16(local, kSizeFieldsOffset, static_cast<std::uint16_t>(tpmKb));
    common::StoreLe16(local, kSizeFieldsOffset + 2, static_cast<std::uint16_t>(nvramKb));
    out = local + kManufRegionOffset;
  }
  if (out == nullptr) return -1;
  // The cache receives the region too: later directory checksum updates
  // rewrite the region from it, and must keep the new size fields.
  if (WriteManufRegion(common::MutBytes(out, kManufRegionBytes)) != 0) {
    Trace("nvSizeBurn() TaviWriteFirmware() failed, offset %lu, len %lu\r\n",
          static_cast<unsigned long>(kManufRegionOffset), static_cast<unsigned long>(kManufRegionBytes / 4));
    return -1;
  }
  Trace("Set Size Of NVRAM=%d KBytes, TPM=%d KBytes.\r\n", nvramKb, tpmKb);
  return 0;
}

int ReadFirmwareUnAligned(std::uint32_t* dst, unsigned offset, unsigned words) {
  if (words > (0xFFFFFFFFu - 4) / 4) return kOutOfMemory;
  const unsigned skew = offset % 4;
  std::vector<std::uint8_t> buf;
  if (!dirio::Allocate(buf, std::size_t{words} * 4 + (skew != 0 ? 4 : 0))) return kOutOfMemory;
  int rc = nvm::Read(offset - skew, buf);
  if (rc == 0) std::memcpy(dst, buf.data() + skew, std::size_t{words} * 4);
  if (rc != 0) {
    Print(kColorPlain, "\r\n");
    Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  return 0;
}

}  // namespace od1
