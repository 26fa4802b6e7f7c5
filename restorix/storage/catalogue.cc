/*
 * Builds the global partition table and translates between labels, rows, mount paths and request
 * selectors. InitPartCatalogue first resets every row to a reserved entry and then overlays the
 * rows in use, so it must run before the table is relied on, and running it again discards
 * selectors, presence and mount points. The attach and detach code uses getPartIndex to turn a
 * label into a row.
 */
#include "restorix/storage/catalogue.h"

#include <cstdio>

#include "common/bytes.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

// The rows in use; every other row is reserved.
struct UsedRow {
  std::uint16_t row;
  const char* name;
  std::uint16_t sizeMiB;
  std::uint32_t kind;
};
constexpr UsedRow kUsedRows[] = {
    {1, "UEFI", 25, 1},          {2, "Service_Diags", 15, 2}, {3, "KBE", 100, 3},
    {4, "Online_Diags", 35, 1},  {5, "WinPE", 200, 1},        {21, "DriverStore", 150, 1},
    {22, "FirmwareImages", 160, 1}, {23, "RunLedger", 2, 1},
};

}  // namespace

std::array<spartInfo, maxPartitions> veskerPartInfo;

void InitPartCatalogue() {
  for (std::size_t i = 0; i < maxPartitions; ++i) {
    spartInfo row;
    row.partNumber = static_cast<std::uint16_t>(i);
    row.partName = "Reserved";
    char label[8];
    // Six characters and the terminator fit the buffer of 8; the modulo keeps the number to three
    // digits.
    std::snprintf(label, sizeof label, "VES%03u", static_cast<unsigned>(i % 1000));
    row.label = i == dynPartSlot ? dynDriveName : label;
    row.imageGroup = i <= 20 ? 1 : 0;
    row.generation = "N/A";
    veskerPartInfo[i] = row;
  }
  for (const UsedRow& u : kUsedRows) {
    spartInfo& row = veskerPartInfo[u.row];
    row.partName = u.name;
    row.sizeMiB = u.sizeMiB;
    // Widened before multiplying: 25 MiB gives 26,214,400 bytes, and the largest row, 200 MiB,
    // still fits 32 bits.
    row.sizeBytes = std::uint32_t{u.sizeMiB} * 1048576u;
    row.kind = u.kind;
    row.generation = "V7G";
  }
}

std::uint16_t SelectorOf(unsigned index) {
  // Index 2 gives bytes 00 04, loaded as 0x0400, so StoreLe16 later sends them in the same order.
  // An index of 8 or more would lose its bit in the cast and give 0.
  std::uint8_t bytes[2] = {0, static_cast<std::uint8_t>(1u << index)};
  return common::LoadLe16(bytes, 0);
}

u16 secureVesker::getPartIndex(const std::string& label) {
  // Zero doubles as "no such label". "VES021" is read as 0, 2, 21; the result can reach 999, so
  // callers must still check it against kLastPartition.
  if (label.size() < 6) return 0;
  u16 row = 0;
  for (std::size_t i = 3; i < 6; ++i) {
    const char c = label[i];
    if (c < '0' || c > '9') return 0;
    row = static_cast<u16>(row * 10 + (c - '0'));
  }
  return row;
}

u8 secureVesker::getPartDrive(std::string label, std::string& out) {
  out = std::string(RHatPartDir) + label + "/";
  return 1;
}

u8 secureVesker::getDynPartDrive(const char* label, char* out, std::size_t size) {
  if (size > 0) std::snprintf(out, size, "/tmp/%s/", label);
  return 1;
}

}  // namespace rstx
