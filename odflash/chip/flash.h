// What the selected adapter's NVRAM holds and how large it is: the content
// kind (hardware self-boot, software self-boot, self-boot II in OTP, legacy)
// with its version text and the cached first 512 bytes, the NVRAM size from
// the strap decoders, the size field or an EEPROM probe, the flash kind and
// the 264-byte-page address translation, the lockout, the TPM area, the size
// fields at 0xF0/0xF2, unaligned reads, and the NVRAM lines of `show`.
#pragma once

#include <cstdint>

#include "odflash/module/service.h"

namespace od1 {

// The manufacturing region: NVRAM 0x74 to 0xFF (35 words), its CRC-32 at 0xFC.
inline constexpr unsigned kManufRegionOffset = 0x74;
inline constexpr unsigned kManufRegionBytes = 140;

// Identifies and caches the selected adapter's NVRAM content and size.
// Nonzero when the content is usable.
int HasEEPROMInfo();
// HasEEPROMInfo for the commands that check, correct or restore the NVRAM
// (`crc`, `restorenvram`): a legacy head with wrong CRCs is reported but
// still sized and answered as usable, and is not cached as valid.
int HasEEPROMInfoForRepair();
// False only for a Zenta or Tirza part whose strap selects OTP.
bool NicUseNVRAM(_NIC_INFO* nic);

// NVRAM size in bytes, 0 when unknown. `raw` nonzero decodes the strap alone.
unsigned GetSeepromSize(int raw);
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
// TPM area size: reads the first 512 NVRAM bytes into `buffer` (512 bytes);
// `size` other than -1 is answered unchanged, else the length of the first
// type-8 directory entry. -1 when the read fails.
int nvTpmSz(std::uint8_t* buffer, int size);
// Writes the size fields (patch nonzero) or the caller's `region` (140 bytes,
// NVRAM order) with a fresh CRC. nvramSize -1 means the record's size.
// 0 or -1.
int nvSizeBurn(std::uint8_t* region, int nvramSize, int tpmSize, int patch);
// Reads `words` words from any byte offset: 0, 4 or 34.
int ReadFirmwareUnAligned(std::uint32_t* dst, unsigned offset, unsigned words);

// The wait of the EEPROM read probe; tests replace it. Returns the old one.
using ProbeSleepFn = void (*)(unsigned milliseconds);
ProbeSleepFn SetNvramProbeSleep(ProbeSleepFn fn);

// The NVRAM lines of `show`: 0 or 33.
int util_showNVRAMmode();
// Access mode and part description of a flash-interface NVRAM: 0 or 33.
int nvram_showMode();

}  // namespace od1
