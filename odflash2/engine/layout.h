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

// The fixed regions the CRC commands walk.
struct BlockRow {
  const char* name;
  std::uint32_t offset, length;
  bool blankFix;  // an all-zero region gets its CRC written when checked
};
inline constexpr BlockRow block_table[] = {
    {"BOOTSTRAP", 0x000, 0x014, false}, {"DIRECTORY", 0x014, 0x0EC, false}, {"HW_INFO", 0x100, 0x100, false},
    {"FEAT_INFO", 0x200, 0x100, false}, {"MKEY_INFO", 0x528, 0x0D8, true},  {"UKEY_INFO", 0x420, 0x0E0, true},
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
