// The selected adapter's NVRAM part: the strap decoders of its size, the
// flash kind and the 264-byte-page address translation, the lockout, and the
// wait of the EEPROM size probe. What the NVRAM holds is
// odflash/store/nvram_info.h.
#pragma once

#include <cstdint>

#include "odflash/module/service.h"

namespace od1 {

// The manufacturing region: NVRAM 0x74 to 0xFF (35 words), its CRC-32 at 0xFC.
inline constexpr unsigned kManufRegionOffset = 0x74;
inline constexpr unsigned kManufRegionBytes = 140;

// False only for a Zenta or Tirza part whose strap selects OTP.
bool NicUseNVRAM(_NIC_INFO* nic);

// Per-line strap decoding of register value `reg`: a size or -1.
int GetRawNvmSeepromSize(unsigned reg);
int nvram_size_quorra(unsigned reg);
int nvram_size_ormund(unsigned reg);
int nvram_size_lindel(unsigned reg);
int nvram_size_vosk(unsigned reg);
int nvram_size_tirza(unsigned reg);
int nvram_size_pellis(unsigned reg);
int nvram_size_kiro(unsigned reg);
int nvram_size_marvo(unsigned reg);
// Strap codes of register 0x7014: 6 bits, and 4 bits for the Q26 line.
unsigned quorraNvEnc(unsigned reg);
unsigned pellisNvEnc(unsigned reg);

// Reads register 0x7014: 1 and the value, or 0.
int GetFlashCFG1(unsigned& value);
bool FlashIsSupported();
// Old serial-EEPROM access: 1 with the answer in `old`, 0 when unreadable.
int FlashOldMethod(int& old);
// Flash kind: 1 with the answer, 0 when the register cannot be read.
int IsBufferedFlash(int& answer);
int IsATBufferedFlash(int& answer);
int IsNonBufferedFlash(int& answer);
// 256, 512, 1024, 2048, 4096 or 264.
int nvram_BufferedFlashPageSize();
// Translation between logical offsets and the physical addresses of a flash
// with 264-byte pages; identity at every other page size.
unsigned FlashLogicalToPhysicalAddress(unsigned address);
unsigned FlashPhysicalToLogicalAddress(unsigned address);
// The pure forms of the translation.
constexpr unsigned LogicalToPhysical264(unsigned offset) { return offset / 264 * 512 + offset % 264; }
constexpr unsigned PhysicalToLogical264(unsigned address) { return (address >> 9) * 264 + (address & 0x1FF); }

// Lockout state: 0 with `locked` set, 16 (Q40 A0, no lockout) or 33.
int util_nvLockout(int& locked);
// Usable NVRAM size under lockout for strap code `code`.
unsigned util_nvBoundary(unsigned code);

// The wait of the EEPROM read probe; tests replace it. Returns the old one.
using ProbeSleepFn = void (*)(unsigned milliseconds);
ProbeSleepFn SetNvramProbeSleep(ProbeSleepFn fn);
// Waits as the probe does.
void NvramProbeSleep(unsigned milliseconds);

}  // namespace od1
