// UMP management firmware of the Q26 line: the configuration record ump_t
// in directory entry type 4 and the install of a UMP file (the asfbinHeader
// layout with the signature "UMP" 0x1A and three code images).
//
// ump_t, 16 bytes: "UCFG"; the configuration version, 32-bit little-endian;
// zero; the complemented CRC-32 of bytes 0-11, least significant byte first.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace od1 {

inline constexpr unsigned kUmpRecordBytes = 16;
using ump_t = std::array<std::uint8_t, kUmpRecordBytes>;

// Fills a cleared record: "UCFG", version `version`, checksum.
void ump_default_data_struct(ump_t& record, std::uint32_t version);
// True when the record begins "UCFG".
bool UmpRecordIsUmp(const ump_t& record);
std::uint32_t UmpRecordVersion(const ump_t& record);

// Reads the record: 0; 30 no entry 4; 4 read failure; 65 no "UCFG".
int get_ump_info(ump_t& record);
// The stored configuration version (printing "UMP Configuration Version"):
// 0 with `isUmp` set and `version`, or the result of get_ump_info with
// `isUmp` clear. Errors travel apart from the version.
int ump_GetCfgVersion(int& isUmp, std::uint32_t& version);
// Rewrites the record with `version`: 0 or a result code. With
// `updateChecksum` 0 the directory checksum is left to a later write.
int ump_UpdateCfgVersion(std::uint32_t version, int updateChecksum = 1);
// The installed code version, from the CPUB image's text: 0 (with
// `notInstalled` set when an image entry is missing), or 4.
int ump_GetNvramVersion(int& major, int& minor, int& notInstalled);

// Installs a UMP file. 0 or a result code; nothing is written before every
// check passed.
int program_ump_code(const char* path, int force);
// The refusals of program_ump_code that come before its first write or
// question, with its codes and messages, writing nothing. 0 when it may go on.
int CheckUmpCode(const char* path);

}  // namespace od1
