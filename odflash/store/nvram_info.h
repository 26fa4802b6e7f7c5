// What the selected adapter's NVRAM holds and how large it is: the content
// kind (hardware self-boot, software self-boot, self-boot II in OTP, legacy)
// with its version text and the cached first 512 bytes, the NVRAM size from
// the strap decoders, the size field or an EEPROM probe, the TPM area, the
// size fields at 0xF0/0xF2, unaligned reads, and the NVRAM lines of `show`.
#pragma once

#include <cstdint>

#include "odflash/chip/flash.h"

namespace od1 {

// Identifies and caches the selected adapter's NVRAM content and size.
// Nonzero when the content is usable.
int HasEEPROMInfo();
// HasEEPROMInfo for the commands that check, correct or restore the NVRAM
// (`crc`, `restorenvram`): a legacy head with wrong CRCs is reported but
// still sized and answered as usable, and is not cached as valid.
int HasEEPROMInfoForRepair();
// NVRAM size in bytes, 0 when unknown. `raw` nonzero decodes the strap alone.
unsigned GetSeepromSize(int raw);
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

// The NVRAM lines of `show`: 0 or 33.
int util_showNVRAMmode();
// Access mode and part description of a flash-interface NVRAM: 0 or 33.
int nvram_showMode();

}  // namespace od1
