// The CRC-32 that protects every first- and second-family NVRAM region and
// image: reflected polynomial 0xEDB88320, start value all ones, result
// complemented.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace common {

// Continues a CRC over `data`; start with kCrc32Init and finish with ~crc.
std::uint32_t Crc32Update(std::uint32_t crc, Bytes data);
inline constexpr std::uint32_t kCrc32Init = 0xFFFFFFFFu;

// The finished CRC-32 of `data`.
inline std::uint32_t Crc32(Bytes data) { return ~Crc32Update(kCrc32Init, data); }

}  // namespace common
