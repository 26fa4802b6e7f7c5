// NVRAM dump files in Atmel page layout: every full 256-byte page of NVRAM
// is followed by two pad words, both the Q57 or both the Q21 marker.
#pragma once

#include <cstdint>
#include <span>

namespace od2 {

inline constexpr std::uint32_t kAtmelMarkerQ57 = 0x6C2E6C2E;
inline constexpr std::uint32_t kAtmelMarkerQ21 = 0x6B1D6B1D;

// True when the two words at `offset` (least significant byte first) are a
// marker pair; false when they do not lie inside `bytes`.
bool IsAtmelPad(std::span<const std::uint8_t> bytes, std::size_t offset);

// Removes the pad words in place; 1, or 0 (nothing changed) when the
// working copy cannot be had. A plain-layout buffer comes out unchanged.
int atmel_8B_strip(std::uint8_t* buffer, unsigned length, unsigned* new_length);

}  // namespace od2
