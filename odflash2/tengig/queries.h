// Read-only queries of the facade about a 10-gigabit adapter or a
// whole-NVRAM image meant for it: per-port NVRAM words and whether the
// adapter and an image agree on the boot-agent and NC-SI images.
#pragma once

#include <cstdint>

#include "odflash2/tengig/io.h"

namespace od2::tengig {

// Bytes of the fixed NVRAM map (everything before the image area of a G2
// chip): a whole-NVRAM image shorter than this is refused before a query.
inline constexpr std::uint32_t kTenGigFixedMap = 0xC28;

// Items (path 0, port 0 offsets; +400 per port, +0x6E8 on path 1): 1 the
// PCI ids word (0x12C), 2 the word after it, 3 the external PHY word
// (0x2AC), 4 the port block's word +52 (0x160), 5 the shared feature word
// (0x450). From `image` (a whole-NVRAM image of `imageBytes` bytes in host
// form) when given, else from the NVRAM. 0, or -1.
int get_Q57_NVM_data(const Rec& record, unsigned item, const std::uint8_t* image, std::uint32_t imageBytes,
                     unsigned* out);
int get_Q57_NVM_offset(const Rec& record, unsigned item, unsigned* out);
// 1 when the adapter's directory and the image's agree on whether the
// image type is present.
int dg_doNBXMatch(const Rec& record, const std::uint8_t* image, std::uint32_t imageBytes);
int dg_doNCSIMatch(const Rec& record, const std::uint8_t* image, std::uint32_t imageBytes);

}  // namespace od2::tengig
