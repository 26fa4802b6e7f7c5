// Firmware image files with segment headers (FWIMG_HDR) and their writing
// into NVRAM as one directory image.
//
// The header is the first 76 bytes of the file, 19 words stored least
// significant byte first: magic 0x45901011, version major, minor, start (the
// SRAM address of the built image's first byte), then five segment records
// {file offset, SRAM address, length; length 0 = absent}: Text, Read-Only
// Data, Data, SBSS, BSS. The built image places each segment at its SRAM
// address minus start, fills gaps with the word 0x55AA55AA stored least
// significant byte first, and ends with the CRC-32 of everything before it.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace od1 {

inline constexpr std::uint32_t kFwImgMagic = 0x45901011;
inline constexpr unsigned kFwImgHdrBytes = 76;
inline constexpr std::uint32_t kFwImgFill = 0x55AA55AA;
inline constexpr std::uint32_t kCpuBSramAddress = 0xC0034000;

struct FwImgSegment {
  std::uint32_t fileOffset = 0, sram = 0, length = 0;
};

struct FWIMG_HDR {
  std::uint32_t magic = 0, major = 0, minor = 0, start = 0;
  std::array<FwImgSegment, 5> seg{};
};

// Decodes the header of a file of at least 76 bytes.
FWIMG_HDR DecodeFwImgHdr(common::Bytes file);
// True when every present segment lies inside the file, at or above start,
// in ascending order without overlap.
bool FwImgSegmentsValid(const FWIMG_HDR& hdr, common::Bytes file);

// Writes a file held in memory as the directory image of `type` (below 0x80).
// 0; 26 bad magic or malformed segments (nothing written); 18; 34; or a
// slot- or space-search result.
int FwOd1DirWriteBuffer(unsigned type, const std::uint8_t* file, std::uint32_t fileSize, int cpuB,
                        int execute, int updateChecksum);
// Reads the file (at most 0x8000 bytes on the Q18 chip, else 0x100000) and
// writes it: 13 when it cannot be read, else as FwOd1DirWriteBuffer.
int FwOd1DirWriteFile(unsigned type, const char* path, int cpuB, int execute, int updateChecksum);

// Places one segment behind the gap fill: with `dest` null only the cursor
// moves. 0.
int prgSegment(const char* name, std::uint32_t& cursor, std::uint32_t start, std::uint32_t nvramOffset,
               common::Bytes file, const FwImgSegment& seg, common::MutBytes dest);
void pr_img_hdr(const FWIMG_HDR& hdr);

}  // namespace od1
