// Management firmware files: the 52-byte header of combined ASF/IPMI and UMP
// files (asfbinHeader, words least significant byte first) and the version
// text of a code image.
//
//   0  signature: 'A' 'S' 'F' 0x1A (UMP files: 'U' 'M' 'P' 0x1A)
//   4  header revision
//   8  configuration table version the firmware needs
//   9  code type: 0, 1 ASF; 2, 3 IPMI
//  10  device-type byte
//  11  media: 0 copper only, 1 fibre only, else both
//  12  version text, 16 bytes
//  28  INIT image offset, length; 36 CPUA; 44 CPUB (each a complete firmware
//      image file with its FWIMG_HDR)
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace od1 {

inline constexpr unsigned kAsfBinHeaderBytes = 52;
inline constexpr std::array<std::uint8_t, 4> kAsfFileSignature = {'A', 'S', 'F', 0x1A};
inline constexpr std::array<std::uint8_t, 4> kUmpFileSignature = {'U', 'M', 'P', 0x1A};
// ASF, IPMI and UMP files are at most this long.
inline constexpr std::uint32_t kMgmtFileLimit = 0x40000;

struct asfbinHeader {
  std::array<std::uint8_t, 4> sig{};
  std::uint32_t rev = 0;
  std::uint8_t cfgVersion = 0, codeType = 0, device = 0, media = 0;
  char version[17] = {};  // NUL-terminated copy of the 16 bytes
  std::uint32_t init_offset = 0, init_length = 0;
  std::uint32_t cpua_offset = 0, cpua_length = 0;
  std::uint32_t cpub_offset = 0, cpub_length = 0;
};

// Decodes the header: false when the file is shorter than it.
bool DecodeAsfBinHeader(common::Bytes file, asfbinHeader& header);

// The sub-image at `offset`: the rest of the file from there; empty when the
// offset leaves no room for a firmware image header.
common::Bytes AsfSubImage(common::Bytes file, std::uint32_t offset);

// Every sub-image offset leaves a whole image header inside the file, and
// each is a well-formed firmware image file.
bool MgmtSubImagesValid(common::Bytes file, const asfbinHeader& header);

// A management firmware file read into memory for one install (freed with
// FreeWrapper).
struct MgmtFileBuffer {
  char* data = nullptr;
  std::uint32_t size = 0;
  MgmtFileBuffer() = default;
  MgmtFileBuffer(const MgmtFileBuffer&) = delete;
  MgmtFileBuffer& operator=(const MgmtFileBuffer&) = delete;
  ~MgmtFileBuffer();
  common::Bytes Bytes() const { return {reinterpret_cast<const std::uint8_t*>(data), size}; }
};

// True when a text marks IPMI firmware ("ASFIPMI" or "IPMILITE" prefix).
bool MgmtTextIsIpmi(const char* text);
// The rule of every management-firmware version gate: the new version is the
// same as or older than the installed one.
bool MgmtIsDowngrade(int installedMajor, int installedMinor, int newMajor, int newMinor);

// The version text of a firmware image file (FWIMG_HDR): at most 15
// characters into `text` (16 bytes). `q18` selects the rule of the Q18 line.
// False when the file is no image file or the text lies outside it.
bool FwImgVersionText(common::Bytes file, bool q18, char (&text)[16]);

// Reads an image file and copies its version text (`type` 1 INIT, 2 CPUA,
// 3 CPUB is not used): 0; 13 unreadable ("Failed to read file"); 26 not an
// image file ("invalid file format").
int AsfValidateImage(int type, const char* path, char* version);

}  // namespace od1
