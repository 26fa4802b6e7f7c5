// The NVRAM map items that the facade's queries read from a whole-NVRAM
// image (the entries are in entries.h).
#pragma once

#include <cstdint>

namespace od2::tengig {

// Bytes of the fixed NVRAM map (everything before the image area of a G2
// chip); the shell refuses a shorter whole-NVRAM image before a query.
inline constexpr std::uint32_t kTenGigFixedMap = 0xC28;

}  // namespace od2::tengig
