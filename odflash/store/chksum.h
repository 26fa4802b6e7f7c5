// Region checksums of a first-family NVRAM (the `crc` report) and of an NVRAM
// image in memory, for the three content kinds: legacy (CRC-32 regions and
// the directory checksum byte), software self-boot (8-bit-sum header and
// patches) and hardware self-boot (parity groups and VPD). Also the free
// space of the image area.
//
// The report functions answer 1 when every region is right and 0 otherwise.
#pragma once

#include <cstdint>

#include "odflash/store/directory.h"

namespace od1 {

// The report for the selected adapter; with `correct` set, wrong legacy CRCs
// and the directory byte are offered for correction (never in command-line
// mode) and wrong self-boot checksums are corrected.
int EpromChksum(int correct);
// One CRC row over NVRAM [start, start + length): 1 correct, corrected or
// not applicable; 0 failed.
int SeChkSum(const char* label, std::uint32_t start, std::uint32_t length, int offer, int notApplicable);
// The report for an NVRAM image in memory; nothing is written.
int EpromChksumInMem(const std::uint8_t* image, std::uint32_t length);
int SeChkSumInMem(const std::uint8_t* image, std::uint32_t imageLength, const char* label, std::uint32_t start,
                  std::uint32_t length, int notApplicable);

// Self-boot checksum rows: 0 correct or not corrected, 21 corrected, 4 when
// the word read back cannot be read (or a patch cannot be measured).
int sb_showchksum(const char* label, std::uint32_t start, std::uint32_t length, std::uint8_t stored,
                  std::uint8_t sum, int fix, std::uint32_t corrected, std::uint32_t wordOffset);

// The block that starts at `position`: -2 the boot code, the entry's type,
// or -1 when none starts there; `next` is where the next block or gap
// starts (at most the NVRAM size).
int getBlock(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t position, std::uint32_t& next,
             std::uint32_t bootStart, std::uint32_t bootLength);
// Free bytes of the image area, counting the images of types a, b and c as
// free; -1 when the NVRAM cannot be read.
long eprom_free_space(int a, int b, int c);
// NVRAM size less the directory images: 0, or 1 with free 0 when the
// directory is unusable or not supported.
int util_nvm_size_left(std::uint32_t& free);

}  // namespace od1
