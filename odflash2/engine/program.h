// Writing into the gigabit NVRAM: a buffer at an offset with the adapter's
// own data carried over when a whole image is written at 0 (program_nvm),
// free-space search with compaction (find_room) and the user block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "odflash2/base/engine_io.h"

namespace od2::gbe {

// Program mode bits of program_nvm.
enum ProgramMode : std::uint32_t {
  kPrgRaw = 0x001,
  kPrgAppendCrc = 0x002,
  kPrgForceMac = 0x004,
  kPrgNoKeyAreas = 0x008,
  kPrgSkipConfig = 0x010,
  kPrgNoChipCheck = 0x020,
  kPrgForceSmbus = 0x040,
  kPrgIdMatch = 0x080,
  kPrgForceIbCfg = 0x100,
  kPrgForceFebCfg = 0x200,
  kPrgSkipEc = 0x400,
  kPrgSkipSn = 0x800,
};

// Writes `buffer` (raw form with kPrgRaw, else little-endian form) at
// `offset`. 0; -1 for a refused check or a failed write; 1 when the
// adapter's VPD can not be read. `written` gets the bytes written, CRC
// word included. The buffer is left as it came.
int program_nvm(const Rec& r, const std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::uint32_t mode,
                std::uint32_t* written = nullptr);

// The NVRAM offset of this adapter's vendor/device id word and subsystem
// word.
std::uint32_t IdWordOffset(const Rec& r);

bool enough_room(const Rec& r, std::uint32_t type, std::uint32_t bytes);
// 0 and the offset where length + 4 bytes fit, moving images down when
// needed; 1 when there is no room (offset -1 when the total does not fit).
// `beforeMove`, when given, is called with the NVRAM range each move is
// about to write; a non-zero answer ends the search with 1.
struct NvramRange {
  std::uint32_t offset = 0, length = 0;
  bool Overlaps(const NvramRange& o) const {
    return length != 0 && o.length != 0 && offset < o.offset + o.length && o.offset < offset + length;
  }
};
int find_room(const Rec& r, std::uint32_t type, std::uint32_t length, std::int64_t* offset,
              const std::function<int(const NvramRange&)>& beforeMove = nullptr);
int create_user_block(const Rec& r, const std::vector<std::uint8_t>& buffer);
// Patches the PCI ids of every image of a boot-agent option ROM (ROM byte
// order); 0, or -1 for a ROM that is not one of this chip line's.
int update_nbx_hdr(std::vector<std::uint8_t>& rom, std::uint32_t vendorId, std::uint32_t deviceId);
// Sets the checksum byte (byte 7) of the ROM image at `start` so that the
// image's bytes sum to 0, when it is a legacy image (code type 0) lying
// whole in the buffer; any other image is left as it is.
void seal_legacy_rom_checksum(std::vector<std::uint8_t>& rom, std::size_t start);

}  // namespace od2::gbe
