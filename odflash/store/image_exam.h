// Does an image suit the selected adapter? Every image kind carries a 16-bit
// device id; the id is reduced to a board id and variant flags, the adapter
// is reduced to the same pair from its chip identification, and the two must
// agree. Also the version word of the installed PXE option ROM and the
// signature check of management firmware files.
#pragma once

#include <cstdint>

#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"

namespace od1 {

inline constexpr std::uint16_t kNoBoardId = 0xFFFF;

// A board id and the variant flags that tell apart the parts sharing it.
struct ExamBoard {
  std::uint16_t board = kNoBoardId;
  int m = 0, f = 0, e = 0, s = 0, xd = 0;
  bool SameFlags(const ExamBoard& o) const { return m == o.m && f == o.f && e == o.e && s == o.s; }
};

// The board of an image device id; an unknown id gives kNoBoardId and no
// flags. The table never sets xd.
ExamBoard util_examimage(std::uint16_t imageId);
// The board of the selected adapter from its chip identification.
ExamBoard util_examdevice();

// 0 when the image fits the selected adapter, 1 otherwise (after a message
// for most refusals). The caller gives one image: `hw` (host-order header)
// is looked at first, then `sb`, then `legacy`, a legacy NVRAM or boot-code
// image of `legacyLength` bytes in NVRAM byte order. Never writes NVRAM.
int util_validateFileDeviceId(const hwselfboot_t* hw, const selfboot_r6_t* sb,
                              const std::uint8_t* legacy, std::uint32_t legacyLength);

// The version word of the PXE option ROM in the selected adapter's NVRAM:
// 0 with `version` set; 4 (NVRAM unreadable or unidentified), 9 (no PXE
// image) or 12 (closing), leaving `version` unchanged.
int GetPXEVer(std::uint32_t& version);

// Signature of a management firmware file for the selected adapter: "CVX"
// 0x1A on parts with the management processor, else "ASF" 0x1A. 0 or 60.
int util_checkFileType(const std::uint8_t* data, std::uint32_t length);

}  // namespace od1
