// The manufacturing region (NVRAM 0x74 to 0xFF, CRC-32 of its first 136
// bytes at 0xFC, least significant byte first): the one road for every
// change of it, and the questions of an erase with the feature bits it
// clears.
#pragma once

#include <cstdint>
#include <functional>

#include "common/bytes.h"

namespace od1 {

// Feature words of the two ports (big-endian) and the bits an erase clears.
inline constexpr unsigned kFeaturePort0Offset = 0xC4;
inline constexpr unsigned kFeaturePort1Offset = 0xD4;
inline constexpr std::uint32_t kFeatureBootAgent = 0x02;
inline constexpr std::uint32_t kFeatureAsf = 0x80;

// Renews the CRC in the last word of `region` (140 bytes).
void RenewManufCrc(common::MutBytes region);

// Where StoreManufRegion takes the region from: NVRAM, or the selected
// adapter's cached head as it stands (the caller's edits included).
enum class ManufSource { kNvram, kCache };

// Read, change, renew the CRC, write: `change` edits the 140 bytes, then the
// region is written whole. 0; 4 after "Failed to read NVRAM!"; 18 after the
// write-failure advice (the access layer marks the adapter either way). The
// cache holds the region written afterwards.
int StoreManufRegion(ManufSource source, const std::function<void(common::MutBytes)>& change);
// The write half for a region the caller holds: renews its CRC, writes it,
// copies it into the cache. 0 or 18.
int WriteManufRegion(common::MutBytes region);

// The feature bit that enables firmware of `type` (0 for a type without one).
std::uint32_t FeatureBitsOf(unsigned type);
// A question of an erase: 0 for yes (always in command-line mode), -1 for
// any other answer, or the prompt's code.
int ConfirmErase(const char* question);
// The questions asked before an entry of `type` is erased, given the feature
// words of the two ports: the boot agent or management firmware that is
// still enabled, or the TPM block (asked twice). In command-line mode every
// answer is yes. `clearBits` receives the feature bits the erase must clear.
// 0 to erase, -1 when declined, or the prompt's code.
int AskEraseQuestions(unsigned type, std::uint32_t port0, std::uint32_t port1, std::uint32_t& clearBits);
// Clears `bits` in the feature word of port 0 and, on a dual-port part, of
// port 1, in the region as NVRAM holds it: 0 with nothing to clear, else
// StoreManufRegion's result.
int ClearFeatureBits(std::uint32_t bits);

}  // namespace od1
