// The partition catalogue veskerPartInfo: row 0 the drop box, rows 1-256 the
// static partitions VES001-VES256.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rstx {

struct spartInfo {
  std::uint16_t partNumber = 0;
  std::string partName;
  std::uint32_t attribute = 1;
  std::uint16_t sizeMiB = 0;
  std::string label;
  std::uint32_t kind = 0;
  std::uint8_t imageGroup = 0;
  std::string generation;
  std::string mountPoint;     // "/tmp/<label>/" while a static partition is attached
  std::uint16_t selector = 0;  // as sent: byte 5 (or 9) first, then the partition's bit
  std::uint8_t present = 0;
  std::uint32_t sizeBytes = 0;
  std::uint32_t usedBytes = 0;
  std::uint32_t freeBytes = 0;
  std::uint16_t reserved = 0;
};

inline constexpr std::size_t maxPartitions = 257;
inline constexpr std::size_t MaxPartInfoEntry = 257;
inline constexpr std::uint16_t dynPartSlot = 0;
inline constexpr std::uint16_t kLastPartition = 256;
inline constexpr std::uint16_t kRepositoryPartition = 22;

extern std::array<spartInfo, maxPartitions> veskerPartInfo;

// Puts the catalogue in its start state; each storage object starts from it.
void InitPartCatalogue();

// The selector of the partition with bitmap index n (0-7): byte 0 first,
// then 1 << n, in the order requests send them.
std::uint16_t SelectorOf(unsigned index);

}  // namespace rstx
