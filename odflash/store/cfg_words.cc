/*
 * Shows and changes the settings held in the selected adapter's cached NVRAM, brings dependent
 * copies and checksums back in step after programming, and carries the adapter's iSCSI settings
 * and MAC address into new images. Update_nvmcfg sends a request to one of the updaters or to the
 * display. An updater checks that the cache is loaded, edits it in place and then has the region
 * written from it, so the edit must come before the commit. The image functions instead change a
 * buffer that the caller owns. Results are the module's error codes, with 0 for success.
 */
#include "odflash/store/cfg_words.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/asf_table_size.h"
#include "odflash/store/bad_boot_code.h"
#include "odflash/store/directory.h"
#include "odflash/store/ext_vpd.h"
#include "odflash/store/installed.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "odflash/store/vpd_console.h"

namespace od1 {
namespace {

constexpr unsigned kRegionWords = kManufRegionBytes / 4;  // 35
constexpr unsigned kRegionCrcBytes = kManufRegionBytes - 4;

// A view onto the adapter's own cache, not a copy: storing through it changes what the next commit
// writes.
common::MutBytes Cache(_NIC_INFO& nic) { return common::MutBytes(nic.eepromInfo, kNvramCacheBytes); }

// Words in NVRAM byte order: byte i of the buffer is byte i of `bytes`.
// Reads `out.size()` bytes (a multiple of 4) at a word-aligned offset.
int ReadBytes(std::uint32_t offset, common::MutBytes out) {
  if (nvm::SelectedNic() == nullptr) return kNvramReadFailed;
  return nvm::Read(offset, out);
}

// Writes the changed region and marks the adapter: 0 or 18.
int CommitRegion(const char* message) {
  // The data comes from the cache, so the caller must have stored its change there already.
  Print(kColorPlain, "%s", message);
  return StoreManufRegion(ManufSource::kCache, nullptr);
}

// The NVRAM must be identified: 0 or 4.
int NvramKnown() {
  // Once this has returned 0, callers use SelectedNic() without testing it again. While
  // nvm::Closing() holds, the failure is returned without a message.
  if (HasEEPROMInfo() && nvm::SelectedNic() != nullptr) return kOk;
  if (!nvm::Closing())
    Print(kColorError,
                 "Failed to get NVRAM information!\r\nPlease make sure no other applications are "
                 "exercising the same NIC.\r\n");
  return kNvramReadFailed;
}

// The first steps of every change of the region: 0, 4 or 87.
int MayChangeRegion() {
  // This has to come first, because the boot-code test below relies on version bytes in the cache.
  if (int rc = NvramKnown(); rc != 0) return rc;
  if (isBadPellisBootCode()) {
    Print(kColorError,
                 "Due to an incompatible boot code in NVRAM, the offline diagnostics program must be "
                 "used to upgrade the boot code to v3.27 or later.\r\n");
    return kSpecialUpgradeRequired;
  }
  return kOk;
}

int SelectedPort() { return util_isSecondaryDevice() ? 1 : 0; }
unsigned PortWordOffset(int port) { return port ? kFeaturePort1Offset : kFeaturePort0Offset; }
unsigned MacBlockOffset(int port) { return port ? kMacBlockPort1 : kMacBlockPort0; }

// Sets the masked bits when `op` is 1 and clears them for any other value: word 0x5 with mask 0x4
// becomes 0x1 for op 0 and stays 0x5 for op 1.
unsigned WithBits(unsigned word, unsigned mask, unsigned op) {
  const unsigned value = op == 1 ? mask : 0;
  return (word & ~mask) | (mask & value);
}

// 0 when the firmware the feature switches is installed; else its code.
int FeatureFirmware(std::string_view name) {
  // Prints the error and returns the code it was given, so each test below reports and leaves in
  // one statement. A name with no test here, such as "WOL" or the empty string, passes.
  auto missing = [&](int code) {
    Print(kColorError, "Error: %s firmware cannot be found in NVRAM!\r\n", std::string(name).c_str());
    return code;
  };
  if (name == "NBX" && !util_hasPXE()) return missing(kNbxCfgMissing);
  if (name == "ASF" && !util_hasASF()) return missing(kAsfCfgMissing);
  if (name == "IPMI" && !util_hasIPMI()) return missing(kIpmiCfgMissing);
  if (name == "UMP" && !util_hasUMP()) return missing(kUmpCfgMissing);
  // Any one of the four kinds of management firmware is enough. The APE result must be exactly 1;
  // another nonzero value does not count.
  if (name == "MGMT" && !util_hasUMP() && !util_hasIPMI() && !util_hasASF() && util_hasAPEFW1() != 1) {
    Print(kColorError, "Error: management firmware cannot be found in NVRAM!\r\n");
    return kMgmtFirmwareMissing;
  }
  return kOk;
}

int Bit(unsigned word, unsigned mask) { return (word & mask) != 0 ? 1 : 0; }

// Prefers the extended VPD and falls back to the VPD area at 0x100 of the cache when that lookup
// does not return 0. A record that cannot be decoded, or whose V0 field is empty, prints nothing.
void ShowVpd(_NIC_INFO& nic) {
  std::vector<std::uint8_t> ext(kExtVpdBufferBytes);
  int found = 0;
  if (EXTVPD_if_extended_vpd(ext.data(), found, 0) == 0) {
    EXTVPD_show_vpd_info(ext.data(), "V0");
    return;
  }
  // Decoding may lower length bytes in place: work on a copy.
  std::array<std::uint8_t, common::kVpdAreaBytes> area{};
  std::memcpy(area.data(), nic.eepromInfo + 0x100, area.size());
  VPD_INFO record{};
  int flag = 0;
  if (get_vpd_info(record, area.data(), &flag) == 0 && record.v0[0] != '\0')
    Print(kColorNormal, "VPD (V0): %s\n", record.v0);
}

}  // namespace

// The feature bits come from the cache, not from a fresh read of NVRAM.
int display_nvmcfg() {
  if (int rc = NvramKnown(); rc != 0) return rc;
  _NIC_INFO& nic = *nvm::SelectedNic();
  const common::Bytes cache = Cache(nic);
  const unsigned word = common::LoadBe32(cache, PortWordOffset(SelectedPort()));
  if (util_hasPXE()) Print(kColorNormal, "nbx/pxe: %d\r\n", Bit(word, kCfgNbx));
  else Print(kColorNormal, "nbx/pxe firmware cannot be found in NVRAM\r\n");
  // All kinds of management firmware share the bit kCfgMgmt, so the first kind found decides just
  // the label, not which bit is shown.
  if (util_hasASF()) Print(kColorNormal, "asf/ipmi/ump: %d (asf)\r\n", Bit(word, kCfgMgmt));
  else if (util_hasIPMI()) Print(kColorNormal, "asf/ipmi/ump: %d (ipmi)\r\n", Bit(word, kCfgMgmt));
  else if (util_hasUMP()) Print(kColorNormal, "asf/ipmi/ump: %d (ump)\r\n", Bit(word, kCfgMgmt));
  else if (util_hasAPEFW1() == 1) {
    // Lindel parts keep the APE enable of both ports in the first-port word.
    const unsigned ape = util_isLindel() ? common::LoadBe32(cache, kFeaturePort0Offset) : word;
    Print(kColorNormal, "mgmt fw: %d (APE fw)\r\n", Bit(ape, kCfgMgmt));
  } else {
    Print(kColorNormal, "Management firmware cannot be found in NVRAM\r\n");
  }
  if (util_supportL1Aspm())
    Print(kColorNormal, "aspm: %d\n", Bit(common::LoadBe32(cache, kCfgSharedWord), kCfgAspm));
  else
    Print(kColorNormal, "aspm: not supported for the device\n");
  Print(kColorNormal, "wol: %d\n", Bit(word, kCfgWol));
  ShowVpd(nic);
  return kOk;
}

// Switches one feature bit in the word of the selected port. A null `name` skips the firmware
// test, since it is treated as an empty feature name.
int Update_fcfg(unsigned op, unsigned mask, const char* name) {
  if (int rc = MayChangeRegion(); rc != 0) return rc;
  _NIC_INFO& nic = *nvm::SelectedNic();
  const std::string_view feature = name == nullptr ? "" : name;
  unsigned cfg0 = common::LoadBe32(Cache(nic), kFeaturePort0Offset);
  unsigned cfg1 = common::LoadBe32(Cache(nic), kFeaturePort1Offset);
  const unsigned save0 = cfg0, save1 = cfg1;
  if (int rc = FeatureFirmware(feature); rc != 0) return rc;
  const int port = SelectedPort();
  // On Lindel the "MGMT" bit goes into the first port's word even when the second port is
  // selected, which is where display_nvmcfg looks for it. "ASF", "IPMI" and "UMP" use the same
  // mask but still follow the port.
  if ((util_isLindel() && mask == kCfgMgmt && feature == "MGMT") || port == 0)
    cfg0 = WithBits(cfg0, mask, op);
  else
    cfg1 = WithBits(cfg1, mask, op);
  Trace("iDev=%u uMask=0x%x cfg0=0x%x save_cfg0=0x%x cfg1=0x%x save_cfg1=0x%x\r\n",
              static_cast<unsigned>(port), mask, cfg0, save0, cfg1, save1);
  // Asking for a setting that is already in place ends here and costs no NVRAM write.
  if (cfg0 == save0 && cfg1 == save1) return kOk;
  common::StoreBe32(Cache(nic), kFeaturePort0Offset, cfg0);
  common::StoreBe32(Cache(nic), kFeaturePort1Offset, cfg1);
  return CommitRegion("Updating NVRAM ... \r\n");
}

// Switches a bit in the one word that both ports share, so the change is not tied to the selected
// port.
int Update_scfg(unsigned op, unsigned mask, const char* name) {
  if (int rc = MayChangeRegion(); rc != 0) return rc;
  _NIC_INFO& nic = *nvm::SelectedNic();
  const std::string_view feature = name == nullptr ? "" : name;
  if (feature == "ASPM" && !util_supportL1Aspm()) {
    // `name` cannot be null here, because a null name gives an empty feature and never matches
    // "ASPM".
    Print(kColorError, "Error: %s feature is not supported by this device!\r\n", name);
    return kNotSupported;
  }
  const unsigned word = common::LoadBe32(Cache(nic), kCfgSharedWord);
  const unsigned changed = WithBits(word, mask, op);
  if (changed == word) return kOk;
  common::StoreBe32(Cache(nic), kCfgSharedWord, changed);
  return CommitRegion("Updating NVRAM ... \r\n");
}

int Update_mac(const NvmCfgRequest* request) {
  if (request == nullptr) return kUsage;
  if (int rc = MayChangeRegion(); rc != 0) return rc;
  _NIC_INFO& nic = *nvm::SelectedNic();
  const int port = SelectedPort();
  // The address fills bytes 2 to 7 of the 8-byte block; the two bytes in front of it keep their
  // value.
  std::memcpy(nic.eepromInfo + MacBlockOffset(port) + 2, request->mac.data(), 6);
  if (int rc = CommitRegion("\r\nUpdating NVRAM ... \r\n"); rc != 0) return rc;
  // The region is already written at this point, so a failed read back prints its message but does
  // not change the result.
  std::uint8_t block[8] = {};
  GetMacAddr(port, block);  // for the trace only
  return kOk;
}

// The low 16 bits of `option` choose the feature. `changed` becomes 1 after any successful request
// without the show bit, even if the value was already set and nothing was written.
int Update_nvmcfg(const NvmCfgRequest* request, int* changed) {
  if (changed != nullptr) *changed = 0;
  if (request == nullptr) return kUsage;
  // Stays in force for an unknown feature, whose branch below only prints.
  int rc = kNotSupported;
  const unsigned feature = request->option & 0xFFFF;
  switch (feature) {
    case kNvmCfgMac: rc = Update_mac(request); break;
    case kNvmCfgNbx: rc = Update_fcfg(request->value, kCfgNbx, "NBX"); break;
    // The four management names switch the same bit; the name decides which firmware has to be
    // installed for it.
    case kNvmCfgAsf: rc = Update_fcfg(request->value, kCfgMgmt, "ASF"); break;
    case kNvmCfgIpmi: rc = Update_fcfg(request->value, kCfgMgmt, "IPMI"); break;
    case kNvmCfgUmp: rc = Update_fcfg(request->value, kCfgMgmt, "UMP"); break;
    case kNvmCfgWol: rc = Update_fcfg(request->value, kCfgWol, "WOL"); break;
    case kNvmCfgAspm: rc = Update_scfg(request->value, kCfgAspm, "ASPM"); break;
    case kNvmCfgShow: rc = display_nvmcfg(); break;
    case kNvmCfgMgmt: rc = Update_fcfg(request->value, kCfgMgmt, "MGMT"); break;
    default: Print(kColorError, "Feature not supported.\n"); break;
  }
  if (changed != nullptr) *changed = rc == 0 && (request->option & kNvmCfgShow) == 0 ? 1 : 0;
  return rc;
}

// `buffer` must hold 8 bytes: the whole block is copied, with the address in bytes 2 to 7. It is
// left untouched when the read fails.
int GetMacAddr(int secondPort, std::uint8_t* buffer) {
  const unsigned offset = MacBlockOffset(secondPort ? 1 : 0);
  std::array<std::uint8_t, 8> block{};
  if (int rc = ReadBytes(offset, block); rc != 0) {
    Trace("TaviReadFirmware() failed %lu\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read MAC address!\n");
    return kNvramReadFailed;
  }
  std::memcpy(buffer, block.data(), block.size());
  Trace("Img mac_addressb at offset %08X, %02X %02X %02X %02X %02X %02X %02X %02X\n", offset,
              block[0], block[1], block[2], block[3], block[4], block[5], block[6], block[7]);
  return kOk;
}

bool IsValidMacAddr(const char* text) {
  // The check answers with a reason for refusal, so an empty string means the address is valid.
  const std::string why = common::CheckCfgMac(text);
  if (!why.empty()) Print(kColorError, "%s", why.c_str());
  return why.empty();
}

// Counts the nonzero 16-bit halves before the first zero one and returns the index of the last,
// but 1 when there are fewer than four. Five halves and then a zero give 4, three give 1, and
// eight without a zero give 7.
int util_hotPlugValid(unsigned w0, unsigned w1, unsigned w2, unsigned w3) {
  int n = 0;
  for (unsigned stored : {w0, w1, w2, w3}) {
    // The words lie in memory as in NVRAM: read them most significant byte first.
    std::array<std::uint8_t, 4> bytes{};
    const std::uint32_t raw = stored;
    std::memcpy(bytes.data(), &raw, 4);
    const std::uint32_t value = common::LoadBe32(bytes, 0);
    // The low half is looked at first. On a little-endian host a stored 0x44332211 reads as
    // 0x11223344, so 0x3344 comes before 0x1122.
    for (std::uint32_t half : {value & 0xFFFF, value >> 16}) {
      if (half == 0) return n >= 4 ? n - 1 : 1;
      ++n;
    }
  }
  return n - 1;
}

// The sum is kept modulo 256. With `negate` the result is the byte that brings the total to zero:
// 0xF0 and 0x20 sum to 0x10, which gives 0xF0. A length of 0 gives 0 either way.
std::uint8_t util_2s_complement(const std::uint8_t* data, unsigned length, std::uint8_t negate) {
  std::uint8_t sum = 0;
  for (unsigned i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  return negate ? static_cast<std::uint8_t>(-sum) : sum;
}

// ---- Consistency after programming.

namespace {

constexpr unsigned kAsfTableWords = 138;
constexpr unsigned kAsfTableBytes = kAsfTableWords * 4;  // 552

// The checksum offset of a table read into 552 bytes, or 0 when its size
// field does not fit that copy.
unsigned AsfChecksumAt(const std::uint8_t* table) {
  const unsigned size = asf_table_size(table);
  // With at least 8 bytes the checksum offset is 4 or more, which leaves 0 free to mean a bad
  // size. A version 5 table of 468 bytes gives 464.
  return size < 8 || size > kAsfTableBytes ? 0 : asf_chksum_offset(table);
}

// Covers the bytes before `at`, so the checksum word is not part of its own sum.
std::uint32_t AsfCrc(const std::uint8_t* table, unsigned at) {
  return ~V9ComputeCrc32(table, at, 0xFFFFFFFF);
}

int SyncReadFailed(int rc) {
  Print(kColorError, "Failed to read NVRAM!\r\n");
  Trace("util_syncSMBaddr() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
  return kNvramReadFailed;
}

}  // namespace

// Makes the SMB address in the stored ASF_CFG table and the one in the cached region agree. A
// nonzero address in the table wins; otherwise the region's address is put into the table. Without
// IPMI or ASF firmware there is nothing to do.
int util_syncSMBaddr() {
  if (int rc = NvramKnown(); rc != 0) return rc;
  if (!util_hasIPMI() && !util_hasASF()) return kOk;
  unsigned index = 0;
  int rc = FwOd1DirFind(ASF_CFG, index);
  // `dir` below holds just the primary entries, so decoding a higher index would run past its end.
  if (rc == 0 && index >= kDirEntries) rc = kDirEntryNotFound;  // primary types only
  if (rc != 0) {
    Print(kColorError, "Find ASFCFG failed!\r\n");
    return rc;
  }
  std::array<std::uint8_t, kDirBytes> dir{};
  if (rc = ReadBytes(kDirOffset, dir); rc != 0) return SyncReadFailed(rc);
  const DirEntry entry = DecodeDirEntry(dir, index * kEntryBytes);
  std::array<std::uint8_t, kAsfTableBytes> table{};
  if (rc = ReadBytes(entry.offset, table); rc != 0) return SyncReadFailed(rc);

  const unsigned at = AsfChecksumAt(table.data());
  // Nothing is taken from the table until its checksum holds; the stored word is little-endian,
  // unlike the configuration words of the region.
  if (at == 0 || common::LoadLe32(table, at) != AsfCrc(table.data(), at)) return kNvramChecksum;

  _NIC_INFO& nic = *nvm::SelectedNic();
  const std::uint8_t region = nic.eepromInfo[kSmbAddrOffset];
  if (table[1] == region) return kOk;
  if (table[1] != 0) {
    nic.eepromInfo[kSmbAddrOffset] = table[1];
    return StoreManufRegion(ManufSource::kCache, nullptr);
  }
  // Here the table's address is 0 and the region's is not, since equal values, two zeros included,
  // returned above.
  table[1] = region;
  // Must follow the change of byte 1, which the checksum covers.
  common::StoreLe32(table, at, AsfCrc(table.data(), at));
  Print(kColorPlain, "Sync up SMB address\r\n");
  if (FwOd1DirWrite(ASF_CFG, table.data(), asf_table_size(table.data()), 0, 0, 0, 1) != 0) {
    Print(kColorError, "Write ASFCFG failed!\r\n");
    return kNvramUpdateFailed;
  }
  return kOk;
}

// Rewrites the VPD with a fresh checksum after programming. It does nothing when `act` is 0 or the
// NVRAM is in self-boot format.
int util_vpdchksumupdate(int act) {
  if (act == 0) return kOk;
  if (int rc = NvramKnown(); rc != 0) return rc;
  if (sb_nvramIsSelfboot()) return kOk;
  _NIC_INFO& nic = *nvm::SelectedNic();
  VPD_INFO record{};
  int checksumOfReadOnlyPart = 0;
  get_vpd_info(record, nic.eepromInfo + 0x100, &checksumOfReadOnlyPart);
  // The flag starts at 0, so unless get_vpd_info sets it, the function ends without a write.
  if (!checksumOfReadOnlyPart) return kOk;
  set_vpd_info(record, nic.eepromInfo + 0x100);
  // The whole cache goes out from offset 0, not the VPD area alone, so any other edit waiting in
  // the cache reaches NVRAM too.
  if (int rc = nvm::WriteRaw(0, Cache(nic)); rc != 0) {
    Trace("TaviWriteFirmware() failed %u, offset %u, len %u\r\n", static_cast<unsigned>(rc), 0u,
                kNvramCacheBytes);
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return kOk;
}

namespace {

// The first entry of `type` with a nonzero length among the 8 entries of a
// primary directory, or nothing.
std::optional<DirEntry> FirstOfType(common::Bytes dir, unsigned type) {
  for (unsigned i = 0; i < kDirEntries; ++i) {
    const DirEntry e = DecodeDirEntry(dir, i * kEntryBytes);
    if (e.Matches(type)) return e;
  }
  return std::nullopt;
}

}  // namespace

// Overwrites the iSCSI configuration in `image` with the adapter's own, so that programming the
// image keeps the settings. Each side is located through its own directory, so the data may lie at
// different offsets.
int util_preserveIscsiCfgData(std::uint8_t* image, unsigned size) {
  std::array<std::uint8_t, kDirBytes> dir{};
  if (int rc = ReadBytes(kDirOffset, dir); rc != 0) {
    Print(kColorError, "Failed to read directory from NVRAM!\r\n");
    Trace("util_preserveIscsiCfgData: TaviReadFirmware() failed to read directory from NVRAM, uRet = 0x%x\r\n",
                static_cast<unsigned>(rc));
    return kNvramReadFailed;
  }
  // An image too short for its directory holds no entry to keep.
  if (image == nullptr || size < kDirOffset + kDirBytes) return kBadFileFormat;
  const common::Bytes imageDir(image + kDirOffset, kDirBytes);
  std::vector<unsigned> types = {ISCSI_CFG};
  if (util_isDualPorts()) types.push_back(ISCSI_CFG1);
  for (unsigned type : types) {
    const std::optional<DirEntry> ours = FirstOfType(dir, type);
    // The adapter has no such data, so there is nothing to keep. Data on the adapter without a
    // place in the image is an error instead.
    if (!ours) continue;
    const std::optional<DirEntry> theirs = FirstOfType(imageDir, type);
    if (!theirs) return kBadFileFormat;
    // Adding in 64 bits matters: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits
    // and pass. The lengths must match because the copy below uses the adapter's length.
    if (std::uint64_t{theirs->offset} + theirs->Bytes() > size || theirs->Bytes() != ours->Bytes()) {
      Print(kColorError, "Could not find ISCSI_BOOT_CFG_DATA in the image file\n");
      return kBadFileFormat;
    }
    char* buffer = AllocWrapper(ours->Bytes());
    if (buffer == nullptr) {
      Print(kColorError, "Failed to allocate buffer!\r\n");
      return kOutOfMemory;
    }
    const common::MutBytes data(reinterpret_cast<std::uint8_t*>(buffer), ours->Bytes());
    // Reading into a separate buffer keeps a failed read out of the image, though the first port's
    // data may already have been copied. The buffer must be freed on this path as well.
    if (int rc = ReadBytes(ours->offset, data); rc != 0) {
      FreeWrapper(buffer);
      Print(kColorError, "Failed to read directory from NVRAM!\r\n");
      Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
      return kNvramReadFailed;
    }
    std::memcpy(image + theirs->offset, data.data(), data.size());
    FreeWrapper(buffer);
  }
  return kOk;
}

// ---- Keeping the MAC address.

namespace {

// Byte i of a record of host-order words counts from the least significant
// byte of word 0, as the self-boot layouts number them.
std::uint8_t RecordByte(const std::uint32_t* w, unsigned i) {
  // Byte 5, for example, is bits 8 to 15 of word 1, whatever the byte order of the host.
  return static_cast<std::uint8_t>(w[i / 4] >> (8 * (i % 4)));
}
void SetRecordByte(std::uint32_t* w, unsigned i, std::uint8_t v) {
  const unsigned shift = 8 * (i % 4);
  w[i / 4] = (w[i / 4] & ~(0xFFu << shift)) | (std::uint32_t{v} << shift);
}
// The lower-numbered byte is the low half of the value.
std::uint16_t Record16(const std::uint32_t* w, unsigned i) {
  return static_cast<std::uint16_t>(RecordByte(w, i) | RecordByte(w, i + 1) << 8);
}
void SetRecord16(std::uint32_t* w, unsigned i, std::uint16_t v) {
  SetRecordByte(w, i, static_cast<std::uint8_t>(v));
  SetRecordByte(w, i + 1, static_cast<std::uint8_t>(v >> 8));
}

// Takes the address from `source`, or from the adapter's NVRAM when that is null. The image is
// changed only after the load has succeeded.
int RestoreHw(hwselfboot_t& image, const hwselfboot_t* source) {
  hwselfboot_t current{};
  if (source != nullptr) current = *source;
  else if (int rc = hw_sb_loadNvram(current.hw_sb_base.data(), kHwSbWords); rc != 0) return rc;
  // The upper 16 bits of the address are bytes 16 and 17, the low half of word 4; the other 32
  // bits are word 5.
  const std::uint16_t high = Record16(current.hw_sb_base.data(), 16);
  const std::uint32_t low = current.hw_sb_base[5];
  SetRecord16(image.hw_sb_base.data(), 16, high);
  image.hw_sb_base[5] = low;
  if (source == nullptr) Print(kColorNormal, "\nRestoring original MAC address %04X%08X\n", high, low);
  return kOk;
}

// Header words covered with the revision word by the header checksum, by
// format revision (24, 28, 32, 36 or 80 checksummed bytes; 20 otherwise).
unsigned SbChecksumHeaderWords(unsigned revision) {
  switch (revision) {
    // Five header words and the revision word make the 24 bytes of revision 2.
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 8;
    case 6: return 19;
    default: return 4;
  }
}

// The checksum byte is the top byte of the revision word: lowering it by the
// sum makes the sum zero again.
void RebalanceSbChecksum(selfboot_r6_t& image) {
  const unsigned revision = SbRevision(image.w[0]);
  std::uint32_t& word = image.w[kSbRevisionAt];
  const std::uint8_t sum = SbHeaderSum(image.w.data(), SbChecksumHeaderWords(revision), revision, word);
  // The mask drops the borrow: a check byte of 0x30 with a sum of 0x45 becomes 0xEB.
  const std::uint32_t check = ((word >> 24) - sum) & 0xFF;
  word = (word & 0x00FFFFFF) | check << 24;
}

// `at16` and `at32` are byte offsets into the record; `at32` must be a multiple of 4, because a
// whole word is copied.
void CopySbMac(selfboot_r6_t& image, const selfboot_r6_t& current, unsigned at16, unsigned at32,
               const char* lead, bool print) {
  const std::uint16_t high = Record16(current.w.data(), at16);
  const std::uint32_t low = current.w[at32 / 4];
  SetRecord16(image.w.data(), at16, high);
  image.w[at32 / 4] = low;
  if (print) Print(kColorNormal, "%sRestoring original MAC address %04X%08X\n", lead, high, low);
}

int RestoreSb(selfboot_r6_t& image, const selfboot_r6_t* source) {
  std::unique_ptr<selfboot_r6_t> loaded;
  const selfboot_r6_t* current = source;
  if (current == nullptr) {
    loaded.reset(new (std::nothrow) selfboot_r6_t);
    if (!loaded) return kOutOfMemory;
    if (int rc = sb_loadImage(*loaded, 3); rc != 0) return rc;
    current = loaded.get();
  }
  // The address is taken only from a record that passes verification; until then the image is
  // unchanged.
  if (int rc = sb_verifyContent_buff(*current, source == nullptr, false); rc != 0) return rc;
  const bool print = source == nullptr;
  CopySbMac(image, *current, 0, 4, "\n", print);
  // The second port's address is split between bytes 34 and 35 and the word at byte 56, which is
  // word 14.
  if (util_isLindel()) CopySbMac(image, *current, 34, 56, "", print);
  // Comes last because the copied address bytes alter the sum. Format 0 is left without this step.
  if (SbFormat(image.w[0]) != 0) RebalanceSbChecksum(image);
  return kOk;
}

// Copies one port's address into a legacy image: 0 or 4 (image unchanged).
int RestoreLegacyPort(std::uint8_t* image, const std::uint8_t* source, int port, const char* lead) {
  std::array<std::uint8_t, 8> block{};
  const unsigned at = MacBlockOffset(port);
  if (source != nullptr) std::memcpy(block.data(), source + at, block.size());
  else if (GetMacAddr(port, block.data()) != 0) return kNvramReadFailed;
  // The first two bytes of the block stay as the image has them.
  std::memcpy(image + at + 2, block.data() + 2, 6);
  if (source == nullptr)
    Print(kColorNormal, "%sRestoring original MAC address %02X%02X%02X%02X%02X%02X\n", lead, block[2], block[3],
          block[4], block[5], block[6], block[7]);
  return kOk;
}

int RestoreLegacy(std::uint8_t* image, const std::uint8_t* source) {
  // Without legacy boot code on the adapter the image is left alone and the call still succeeds.
  if (util_isLegacyBootCode() == 0) return kOk;
  // An address that could not be read is never written: that port keeps the
  // image's own address.
  int rc = RestoreLegacyPort(image, source, 0, "\n");
  if (util_isLindel()) {
    const int second =
        RestoreLegacyPort(image, source, 1, "");
    // The second port is tried even if the first failed, and the first error is the one returned.
    if (rc == 0) rc = second;
  }
  // Needed even after a failure, since the other port's address may have been replaced inside the
  // region this CRC covers.
  RenewManufCrc(common::MutBytes(image + kManufRegionOffset, kManufRegionBytes));
  return rc;
}

}  // namespace

// `kind` decides how both untyped pointers are read, so `image` and `source` must share that
// layout; any kind other than the two self-boot ones is handled as legacy. A null `source` means
// the address now on the adapter, and in that case the restored address is printed.
int util_RestoreMacAddr(void* image, unsigned kind, const void* source) {
  if (image == nullptr) return kBadFileFormat;
  switch (kind) {
    case kRestoreHwSelfBoot:
      return RestoreHw(*static_cast<hwselfboot_t*>(image), static_cast<const hwselfboot_t*>(source));
    case kRestoreSelfBoot:
      return RestoreSb(*static_cast<selfboot_r6_t*>(image), static_cast<const selfboot_r6_t*>(source));
    default:
      return RestoreLegacy(static_cast<std::uint8_t*>(image), static_cast<const std::uint8_t*>(source));
  }
}

}  // namespace od1
