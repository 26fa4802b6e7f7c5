// The gigabit NVRAM layout: fixed regions and their CRCs, the bootstrap
// record of boot code 1, the 16-entry image directory, linear and physical
// addresses on 264-byte-page flash, and the buffer forms (host, raw,
// little-endian) of NVRAM words.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "odflash2/base/engine_io.h"

namespace od2::gbe {

inline constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
inline constexpr std::uint32_t kDirOffset = 0x014;
inline constexpr std::uint32_t kDirBytes = 236;
inline constexpr unsigned kDirEntries = 16;
inline constexpr std::uint32_t kDirCrcOffset = 0x0FC;
inline constexpr std::uint32_t kImageArea = 0x600;
inline constexpr std::uint32_t kVpdOffset = 0x300;
inline constexpr std::uint32_t kFillerWord = 0x6B1D6B1D;
inline constexpr std::uint32_t kTypeBc1 = 0xF0000000;
inline constexpr std::uint32_t kTypeMask = 0xF0000001;
inline constexpr std::uint32_t kExecMask = 0x0F000000;
inline constexpr std::uint32_t kLengthMask = 0x00FFFFFC;

// ---- Configuration regions (byte offsets) --------------------------------
// HW_INFO and FEAT_INFO: 256 bytes each, the CRC in the last word; word 0
// holds the stored mark once the configuration was stored.
inline constexpr std::uint32_t kHwInfo = 0x100, kFeatInfo = 0x200, kInfoBytes = 0x100;
constexpr std::uint32_t InfoCrc(std::uint32_t region) { return region + kInfoBytes - 4; }
inline constexpr std::uint32_t kInfoStoredMark = 0x41000000;
// The spare-number text at the end of the directory region.
inline constexpr std::uint32_t kDirSpare = 0x0E8;

// HW_INFO shared words.
inline constexpr std::uint32_t kHwIds = 0x104, kHwSubsysIds = 0x108;  // single-port boards
inline constexpr std::uint32_t kHwPowerDissipated = 0x11C, kHwPowerConsumed = 0x120;
inline constexpr std::uint32_t kHwFeatureWord = 0x124;
inline constexpr std::uint32_t kHwNvmSize = 0x128, kNvmSizeMask = 0x00FFF000;
inline constexpr std::uint32_t kHwQ20Word = 0x12C;  // Q20: prevent L1 entry in bit 24
// Eight power words: EPB consumed, dissipated, marker and budgets 0-3 on
// Q20 boards, PCIe power budget data 0-7 elsewhere.
inline constexpr std::uint32_t kHwPowerData = 0x1DC;
inline constexpr std::uint32_t kEpbConsumed = kHwPowerData, kEpbDissipated = kHwPowerData + 4,
                               kEpbMarker = kHwPowerData + 8, kEpbBudget = kHwPowerData + 12;

// Per-port HW_INFO block P (port 1: the second port of a dual-port board).
constexpr std::uint32_t HwPort(unsigned port) { return port == 0 ? 0x134 : 0x188; }
// Inside P: MAC pairs (upper word first), the link word, the PCI ids of
// dual-port boards.
inline constexpr std::uint32_t kPortMac = 0x00, kPortLink = 0x08, kPortIds = 0x20, kPortSubsysIds = 0x24,
                               kPortIscsiMac = 0x28, kPortBackupMac = 0x30;

// Per-port FEAT_INFO block Q.
constexpr std::uint32_t FeatPort(unsigned port) { return port == 0 ? 0x214 : 0x288; }
// Inside Q: the flags word, the Wake-on-LAN word, the boot word, the
// management word, the VLAN word, the resource word, the SMBus word and
// the forced-L1 word.
inline constexpr std::uint32_t kFeatFlags = 0x00, kFeatWol = 0x04, kFeatBoot = 0x08, kFeatMgmt = 0x0C,
                               kFeatVlan = 0x10, kFeatResource = 0x28, kFeatSmbus = 0x30, kFeatForcedL1 = 0x38;
// Boot word: the boot-agent ROM size code.
inline constexpr std::uint32_t kBootRomSizeMask = 0xFF00;

// Key areas: each with a run of 13 words an image write keeps.
inline constexpr std::uint32_t kUkeyInfo = 0x420, kUkeyBytes = 0x0E0, kUkeyKept = 0x424;
inline constexpr std::uint32_t kMkeyInfo = 0x528, kMkeyBytes = 0x0D8, kMkeyKept = 0x540;
inline constexpr std::uint32_t kKeyKeptWords = 13;

// The fixed regions the CRC commands walk.
struct BlockRow {
  const char* name;
  std::uint32_t offset, length;
  bool blankFix;  // an all-zero region gets its CRC written when checked
};
inline constexpr BlockRow block_table[] = {
    {"BOOTSTRAP", 0x000, 0x014, false},           {"DIRECTORY", kDirOffset, kDirBytes, false},
    {"HW_INFO", kHwInfo, kInfoBytes, false},      {"FEAT_INFO", kFeatInfo, kInfoBytes, false},
    {"MKEY_INFO", kMkeyInfo, kMkeyBytes, true},   {"UKEY_INFO", kUkeyInfo, kUkeyBytes, true},
};

const char* exec_env_name(std::uint32_t exec);

// CRC register over `count` bytes of host-form words (raw form when `swap`);
// a count that is not a multiple of 4 consumes the whole last word.
int compute_crc(const std::uint32_t* buffer, std::uint32_t count, bool swap, std::uint32_t* crc);
// The host-form word a CRC slot must hold for `words` (complement of the
// byte-reversed register).
std::uint32_t HostCrcWord(std::span<const std::uint32_t> words);

int compute_image_crc(const Rec& r, std::uint32_t offset, std::uint32_t size, std::uint32_t* computed,
                      std::uint32_t* stored);
int update_bootstrap(const Rec& r, std::uint32_t sram, std::uint32_t byteCount, std::uint32_t start);
int nvm_find_dir_entry_internal(const Rec& r, std::uint32_t type, int* index);
int find_empty_entry(const Rec& r, int* index);
int nvm_get_dir_info_internal(const Rec& r, unsigned index, std::uint32_t* offset, std::uint32_t* length,
                              std::uint32_t* sram, std::uint32_t* type, std::uint32_t* exec);
int update_dir_entry(const Rec& r, unsigned index, std::uint32_t offset, std::uint32_t length, std::uint32_t sram,
                     std::uint32_t type, std::uint32_t exec);

std::uint32_t xlate_flash_phy_addr(const Rec& r, std::uint32_t linear, bool force);
std::uint32_t xlate_flash_virt_addr(const Rec& r, std::uint32_t physical, bool force);
constexpr std::uint32_t LinearToPhysical(std::uint32_t linear) { return (linear / 264) * 512 + linear % 264; }
constexpr std::uint32_t PhysicalToLinear(std::uint32_t physical) { return (physical >> 9) * 264 + (physical & 0x1FF); }

// Word at a byte offset of a buffer in raw form (`raw`) or little-endian form.
std::uint32_t u32_from_array(bool raw, std::span<const std::uint8_t> buffer, std::size_t offset);
void u32_to_array(bool raw, std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value);

std::uint32_t nvm_size(const Rec& r);

// Stores a new boot-code offset in the bootstrap of a whole image held in
// `buffer` (raw or little-endian form) and renews the bootstrap CRC.
void SetImageBootstrapOffset(bool raw, std::span<std::uint8_t> buffer, std::uint32_t offset);

// Removes the 264-byte-page fillers of a file in place; the new length.
std::size_t Strip8bytes(std::vector<std::uint8_t>& buffer);

// Bootstrap fields as the bootstrap holds them.
struct Bootstrap {
  std::uint32_t magic = 0, sram = 0, words = 0, offset = 0, crc = 0;
};
bool ReadBootstrap(const Rec& r, unsigned dev, Bootstrap* b);

}  // namespace od2::gbe
