// Adapter selection and the per-adapter state that commands leave for the
// quit step (written, failed, no restart, NVRAM cache valid), the interface
// and driver gates, and the library version gate.
#pragma once

#include <cstdint>

#include "odflash/module/access.h"

namespace od1 {

// Host flag: the -noreset option (read by UtilUpdateNoReset).
extern bool g_bNoResetFlag;
// Module flags set by the command-line path: -F given with -all, and idmatch.
extern bool g_bForceFlag;
extern bool g_bIdMatchFlag;

// Makes row `index` the selected adapter with diagnostic access open.
// Returns 0, 8 when the open failed (the index stays changed), or the code of
// the adapter check.
int SetSelectedNIC(unsigned index);

// Clears the NVRAM-cache-valid word of the selected adapter and its twin.
void UtilResetFWVersion();
// Copies g_bNoResetFlag into the no-reset flag of the selected adapter and its twin.
void UtilUpdateNoReset();

// Driver gate: 1 when the driver is "vq9" at 3.58.0 or later, else prints
// the requirement and returns 0.
int CanUpgradeFW(const _TV_ADAPTER_INFO_EX* record);
// 41 when the interface is down, 40 when the driver gate fails, else 0.
int IsValidDriverUp(const _TV_ADAPTER_INFO_EX* record);
// 0 when the library is at least major.minor.build, else prints and gives 15.
int IsQualifiedTAVI(unsigned major, unsigned minor, unsigned build);
// 1 when `skip` is nonzero or the selected adapter's driver is at least
// major.minor.build; else prints and returns 0.
int IsQualifiedDriver(int skip, unsigned major, unsigned minor, unsigned build);

std::uint32_t SwapByteU32(std::uint32_t value);
std::uint16_t SwapByteU16(std::uint16_t value);

// Compares two version triples: <0, 0 or >0.
int CompareVersion(unsigned aMajor, unsigned aMinor, unsigned aBuild, unsigned bMajor,
                   unsigned bMinor, unsigned bBuild);

}  // namespace od1
