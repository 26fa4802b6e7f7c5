// The NVRAM map of the 10-gigabit line (one path, or two on G2 chips) and
// the two forms in which the manager holds NVRAM words.
//
// Word forms. Host form is a word's value as the NVRAM read service hands
// it out and as an image file holds it on this little-endian host (each
// word least significant byte first in the file). Raw form is the form of
// whole-NVRAM dump files: every word with its bytes reversed against host
// form, so a dump file holds each word most significant byte first. The
// manager keeps buffers as bytes plus their form and reads or writes words
// with LoadWord/StoreWord; it never swaps a caller's buffer in place.
//
// CRC words. A region's CRC runs over its words in host form, each fed
// most significant byte first (so over the bytes of a dump file); the last
// word of the region holds the complement, byte-reversed, as a host-form
// value: the NVRAM stores it least significant byte first.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace od2::tengig {

// ---- Word forms -----------------------------------------------------------
enum class Form { kHost, kRaw };

// The host-form value of the word at byte `off` of a buffer in `form`.
inline std::uint32_t LoadWord(std::span<const std::uint8_t> b, std::size_t off, Form form) {
  return form == Form::kRaw ? common::LoadBe32(b, off) : common::LoadLe32(b, off);
}
// Stores a host-form value at byte `off` of a buffer in `form`.
inline void StoreWord(std::span<std::uint8_t> b, std::size_t off, std::uint32_t host, Form form) {
  if (form == Form::kRaw) {
    common::StoreBe32(b, off, host);
  } else {
    common::StoreLe32(b, off, host);
  }
}
// A CRC register -> the host-form CRC word of a region.
constexpr std::uint32_t CrcWordOf(std::uint32_t crcRegister) { return common::Swap32(~crcRegister); }

// ---- Fixed map (byte offsets) ---------------------------------------------
inline constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
inline constexpr std::uint32_t kBootstrap = 0x000, kBootstrapBytes = 20;
// Bootstrap words: magic, SRAM load address, BC1 length in words, BC1
// NVRAM offset, CRC over the first 16 bytes.
inline constexpr std::uint32_t kBootstrapSram = 4, kBootstrapWords = 8, kBootstrapStart = 12, kBootstrapCrc = 16;

inline constexpr std::uint32_t kDir = 0x014, kDirBytes = 236;  // region CRC at 0x0FC
inline constexpr unsigned kDirSlots = 16;
inline constexpr std::uint32_t kDirSlotBytes = 12;
inline constexpr std::uint32_t kDirCrc = 0x0FC;
inline constexpr std::uint32_t kDirReserved = 0x0D4, kDirReservedBytes = 20;  // left as found
inline constexpr std::uint32_t kDirText = 0x0E8, kDirTextBytes = 20;
constexpr std::uint32_t DirSlot(unsigned slot) { return kDir + kDirSlotBytes * slot; }
// Slot words: SRAM address, type word (type | exec | length), NVRAM offset.
inline constexpr std::uint32_t kSlotSram = 0, kSlotType = 4, kSlotOffset = 8;

inline constexpr std::uint32_t kHwInfoBytes = 848;    // CRC over 844 in the last word
inline constexpr std::uint32_t kFeatInfoBytes = 240;  // CRC over 236 in the last word
inline constexpr std::uint32_t kPath1Delta = 0x6E8;   // path-1 HW_INFO = path 0 + this
constexpr std::uint32_t HwInfo(unsigned path) { return path == 0 ? 0x100 : 0x7E8; }
constexpr std::uint32_t FeatInfo(unsigned path) { return path == 0 ? 0x450 : 0xB38; }
constexpr std::uint32_t HwInfoCrc(unsigned path) { return HwInfo(path) + kHwInfoBytes - 4; }
constexpr std::uint32_t FeatInfoCrc(unsigned path) { return FeatInfo(path) + kFeatInfoBytes - 4; }

inline constexpr std::uint32_t kVpd = 0x540, kVpdBytes = 256;

inline constexpr std::uint32_t kUkeyBytes = 100, kMkeyBytes = 112;
constexpr std::uint32_t Ukey(unsigned port) { return 0x640 + kUkeyBytes * port; }
constexpr std::uint32_t Mkey(unsigned port) { return 0x708 + kMkeyBytes * port; }

constexpr std::uint32_t ImageArea(bool g2) { return g2 ? 0xC28 : 0x7E8; }

// Inside HW_INFO (from the region start).
inline constexpr std::uint32_t kHwStoredMark = 0x41000000;  // word 0 once stored
inline constexpr std::uint32_t kHwShared = 4, kHwSharedBytes = 40;  // first 16 bytes: part number
inline constexpr std::uint32_t kHwPartNumberBytes = 16;
inline constexpr std::uint32_t kHwPortBytes = 400;
constexpr std::uint32_t HwPort(unsigned port) { return 44 + kHwPortBytes * port; }
// Port block: word 0 PCI vendor << 16 | device; MAC pairs (upper word
// first) at +16/+20, +24/+28 and +392/+396.
inline constexpr std::uint32_t kPortIds = 0;
inline constexpr std::uint32_t kMacUpper[3] = {16, 24, 392};
constexpr std::uint32_t PortBlock(unsigned path, unsigned port) { return HwInfo(path) + HwPort(port); }

// Inside FEAT_INFO: shared word at +0, per-port blocks of 116 bytes; the
// port block's word +8 holds the boot-agent ROM size code in bits 12-19.
inline constexpr std::uint32_t kFeatPortBytes = 116;
constexpr std::uint32_t FeatPort(unsigned port) { return 4 + kFeatPortBytes * port; }
inline constexpr std::uint32_t kFeatNbxWord = 8;
inline constexpr std::uint32_t kRomSizeShift = 12, kRomSizeMask = 0xFF << kRomSizeShift;

// ---- Directory type words --------------------------------------------------
inline constexpr std::uint32_t kTypeMask = 0xF0000001;
inline constexpr std::uint32_t kExecMask = 0x0F000000;
inline constexpr std::uint32_t kLengthMask = 0x00FFFFFC;
inline constexpr std::uint32_t kTypeBc1 = 0xF0000000;
inline constexpr std::uint32_t kTypeExtDir = 0xE0000000;
inline constexpr std::uint32_t kExecHost = 0x01000000;
inline constexpr unsigned kExtDirSlot = 15;

// Image types (the directory type of their image-table row).
inline constexpr std::uint32_t kTypeBc2 = 0x00000000, kTypeNbx = 0x10000000, kTypeNcsiCmn = 0x20000000,
                               kTypeModulesPn = 0x30000000, kTypeIpmi = 0x40000000, kTypeIbCfg2 = 0x50000000,
                               kTypeNcsiElib = 0x60000000, kTypeIscsiB = 0xD0000000, kTypeIbCfg = 0xC0000000,
                               kTypeIbCprg = 0xB0000000;
inline constexpr std::uint32_t kTypeFcoeB = 0x20000001, kTypeFebCfg = 0x10000001, kTypeFebCfg2 = 0x30000001,
                               kTypeFebCprg = 0x40000001, kTypeNicPartition = 0x50000001, kTypeVpdImage = 0xA0000001,
                               kTypeG3Zr = 0xB0000001, kTypeG3Pcie = 0xC0000001;
// Types with bit 0 set live in the extended directory.
constexpr bool InExtendedDir(std::uint32_t type) { return (type & 1) != 0; }

// Load addresses by execution environment.
inline constexpr std::uint32_t kSramDefault = 0x08000010;

// ---- Extended directory (slot 15's image) ---------------------------------
// count (0-32), total length of the described images, 32 entries in the
// layout of a directory slot; stored followed by its CRC word.
inline constexpr std::uint32_t kExtDirBytes = 392;
inline constexpr std::uint32_t kExtDirStored = kExtDirBytes + 4;
inline constexpr unsigned kExtDirEntries = 32;
inline constexpr std::uint32_t kExtDirCount = 0, kExtDirTotal = 4;
constexpr std::uint32_t ExtDirEntry(unsigned i) { return 8 + kDirSlotBytes * i; }

// ---- NIC partitioning image (NIC_PRTION) ----------------------------------
inline constexpr std::uint32_t kMacPartitionBytes = 508;
constexpr std::uint32_t MacPartitionIndexBlock(unsigned index) { return 4 + 24 * index; }
constexpr std::uint32_t MacPartitionFunctionBlock(unsigned function) { return 52 + 48 * function; }
inline constexpr std::uint32_t kMacPartitionKeptAt = 4, kMacPartitionKeptBytes = 24;  // in a function block
inline constexpr unsigned kMaxFunctions = 8;

// ---- Program flags of a whole-image or region write -----------------------
namespace prog {
inline constexpr unsigned kRaw = 0x001;         // buffer in raw form
inline constexpr unsigned kAppendCrc = 0x002;   // CRC word after the data
inline constexpr unsigned kForceMac = 0x004;    // do not keep the MACs
inline constexpr unsigned kForceKeys = 0x008;   // do not keep the key areas
inline constexpr unsigned kKeepConfig = 0x010;  // keep the configuration
inline constexpr unsigned kForceIbCfg = 0x020;  // do not keep the iSCSI configuration
inline constexpr unsigned kKeepEc = 0x040;
inline constexpr unsigned kKeepSn = 0x080;
inline constexpr unsigned kKeepNicPartition = 0x100;
}  // namespace prog

// ---- Region tables of the CRC reports -------------------------------------
struct Region {
  const char* name;
  std::uint32_t offset, length;
  bool fixBlank;
};
inline constexpr Region kRestoreRegions[8] = {
    {"BOOTSTRAP", 0x0, 0x14, false},     {"DIRECTORY", 0x14, 0xEC, false},   {"HW_INFO", 0x100, 0x350, false},
    {"FEAT_INFO", 0x450, 0xF0, false},   {"MKEY_INFO_P0", 0x708, 0x70, true}, {"MKEY_INFO_P1", 0x778, 0x70, true},
    {"UKEY_INFO_P0", 0x640, 0x64, true}, {"UKEY_INFO_P1", 0x6A4, 0x64, true},
};
inline constexpr Region kCrcRegions[9] = {
    {"BOOTSTRAP", 0x0, 0x14, false},      {"DIRECTORY", 0x14, 0xEC, false},     {"HW_INFO", 0x100, 0x350, false},
    {"FEAT_INFO", 0x450, 0xF0, false},    {"FEAT_INFO_2", 0xB38, 0xF0, false},  {"MKEY_INFO_P0", 0x708, 0x70, false},
    {"MKEY_INFO_P1", 0x778, 0x70, false}, {"UKEY_INFO_P0", 0x640, 0x64, false}, {"UKEY_INFO_P1", 0x6A4, 0x64, false},
};

// ---- Atmel dump layout ----------------------------------------------------
inline constexpr std::uint32_t kAtmelPad = 0x6C2E6C2E;
inline constexpr std::uint32_t kAtmelBlock = 256;

// ---- Append records of image files ----------------------------------------
inline constexpr std::uint32_t kAppendHeaderBytes = 20;
// Chip-class bits of an append record's mask word.
inline constexpr std::uint32_t kClassMask = 0x00FF0000;
inline constexpr std::uint32_t kClass1 = 0x00080000, kClass2 = 0x00100000, kClassG2 = 0x00200000;

}  // namespace od2::tengig
