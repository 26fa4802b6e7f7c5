// APE management firmware of the Marvo and Lindel lines: directory entry 13
// (APE_CODE) or 14 (APE_UPDATE), installed from a signed APE file.
//
// Stored form: the image and its signature with the bytes of every 32-bit
// word reversed, zero-padded to the old entry's size less 4 when the old
// entry was larger, then the complemented CRC-32 of those stored bytes,
// least significant byte first.
#pragma once

#include <array>
#include <cstdint>

namespace od1 {

// programming flags of program_ape_code
inline constexpr unsigned kApeForce = 0x01;
inline constexpr unsigned kApeMayBeAbsent = 0x10;

using apebinHeader = std::array<std::uint8_t, 28>;

// True on Marvo and Lindel parts; otherwise prints "Cannot support APE on
// this chip".
bool ape_supported();
// The header of the installed APE firmware (entry 13) in file order: 0; 30
// no entry; 4 read failure.
int get_ape_info(apebinHeader& header);

// Installs an APE file as entry 13 (`update` 0) or 14. `targetKB` 0 keeps
// the size of the existing entry. Every check comes before the first write.
int program_ape_code(const char* path, int update, unsigned targetKB, int skipMagic, unsigned flags);
// The refusals of program_ape_code that come before its version question
// and its write, with its codes and messages, writing nothing. 0 when it may
// go on.
int CheckApeCode(const char* path, int update, unsigned targetKB, int skipMagic, unsigned flags);

}  // namespace od1
