// Programming the NVRAM of a 10-gigabit adapter: a whole image or a region
// at an offset (keeping the adapter's own data when the image is a whole
// NVRAM image at 0), one image into the directory or the extended
// directory with free-space search and compaction, and the boot-agent ROM
// header patch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "odflash2/tengig/access.h"

namespace od2::tengig {

// Writes `length` bytes of `buffer` (raw form with prog::kRaw, else host
// form) at `offset` under the prog:: flags; only words that differ from
// the NVRAM are written. 0 or -1; *written gets the bytes programmed (CRC
// word included). The caller's buffer is never changed.
int common_nvm_program_nvm(std::span<const std::uint8_t> buffer, std::uint32_t length, std::uint32_t offset,
                           unsigned flags, std::uint32_t* written = nullptr);

// Keep steps over a host-form image of `length` bytes, each touching only
// words inside the image. 0 or -1 (a failed read).
int common_nvm_keep_mac(std::uint32_t lowerWordOffset, std::vector<std::uint8_t>& image, std::uint32_t length);
int common_nvm_keep_license(unsigned port, std::vector<std::uint8_t>& image, std::uint32_t length);
int common_nvm_keep_nvm_config(std::vector<std::uint8_t>& image, std::uint32_t length);
int common_nvm_keep_iscsi_boot_config(std::vector<std::uint8_t>& image, std::uint32_t length);

// NIC partitioning image of the adapter (508 bytes, host form).
int common_nvm_nvm_fill_mac_partition_info(std::vector<std::uint8_t>& image, bool* found);
int common_nvm_handle_mac_partition_data(bool found, const std::vector<std::uint8_t>& old);
int common_nvm_write_mac_partition_data(bool found, const std::vector<std::uint8_t>& old);

// Free space for an image of `type` and `length` bytes (CRC word included):
// 0 and the offset, or -1 (items moved while compacting stay moved, their
// records updated with each move).
int common_nvm_find_room(std::uint32_t type, std::uint32_t length, std::uint32_t* offset);
bool enough_room(std::uint32_t type, std::uint32_t length);

// Results of the two image programmers.
inline constexpr int kProgFailed = -1;
inline constexpr int kProgVersionRefused = -35;  // the new version is not newer
inline constexpr int kProgNoSlot = -25;          // no free directory slot
inline constexpr int kProgNoRoom = -27;          // no room in NVRAM
inline constexpr int kProgBadImage = -26;        // the image is malformed

// One image (host-form bytes) of image-table row `row` into the directory
// (BC1: the bootstrap); a boot-agent ROM gets the served port's PCI ids
// unless `patchNbxIds` is false. A version refusal raises 35 through the
// error handler (then kProgVersionRefused without a handler).
int common_nvm_prog_image_by_idx(std::span<const std::uint8_t> image, int row, bool checkVersion,
                                 bool patchNbxIds = true);
// One image into the extended directory; a version refusal gives
// kProgVersionRefused.
int common_nvm_prog_image_in_extended_dir(std::span<const std::uint8_t> image, int row, bool checkVersion);
int common_nvm_nvm_delete_extended_dir_entry(ExtDir& ext, int index, std::uint32_t offset);

// Patches the PCI ids of a boot-agent ROM chain (bytes in file order): 0, or
// -1 when the chain is malformed (an image outside the ROM included, with
// its message) or not the maker's.
int common_nvm_update_nbx_hdr(std::vector<std::uint8_t>& rom, std::uint16_t vendor, std::uint16_t device);
// The chain of a ROM installed with its own ids: 0, or -1 when it is
// malformed (with its message).
int NbxRomWhole(std::span<const std::uint8_t> rom);

// A combined CPU firmware image rebuilt as its load image: true with the
// load address, false when the sections do not fit the file or the NVRAM.
inline constexpr std::uint32_t kCombinedCpuMagic = 0x45901011;
bool RebuildCombinedCpuImage(std::span<const std::uint8_t> file, std::uint32_t limit, std::vector<std::uint8_t>* out,
                             std::uint32_t* loadAddress);

}  // namespace od2::tengig
