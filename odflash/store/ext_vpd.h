// The extended VPD: a directory image of type 0x14 holding PCI VPD resources
// (identifier 0x82, read-only part 0x90 ending with RV, read-write part 0x91
// ending with RW; 16-bit lengths least significant byte first), of which
// `cfg -show` prints one keyword.
#pragma once

#include <cstdint>

namespace od1 {

inline constexpr unsigned kExtVpdBufferBytes = 1024;

// Length of the identifier and read-only parts (the offset of the
// read-write part), and the rest of the entry; set by
// EXTVPD_calculate_VPD_R_length.
extern std::uint16_t ExtVPD_Max_VPD_R_LENGTH;
extern std::uint16_t ExtVPD_Max_VPD_W_LENGTH;

// Reads the entry into `buffer` (1024 bytes; a longer entry is cut to that)
// and measures it: 0 with `found` set, 1 when there is none or it is not
// valid.
int EXTVPD_if_extended_vpd(std::uint8_t* buffer, int& found, int unused);
// 0 after setting both lengths; 1 when the entry does not begin with the
// identifier or its parts do not fit `length` bytes.
int EXTVPD_calculate_VPD_R_length(const std::uint8_t* buffer, std::uint32_t length);
// Prints the data of `keyword` (two characters) when present and not empty.
void EXTVPD_show_vpd_info(const std::uint8_t* buffer, const char* keyword);

}  // namespace od1
