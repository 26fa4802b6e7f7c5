// Size and checksum offset of a stored ASF configuration table.
#pragma once

#include <cstdint>

namespace od1 {

// Size in bytes by the table version (byte 0): 436 for version 4, 468 for
// version 5, else the big-endian 16-bit value in bytes 2-3.
unsigned asf_table_size(const std::uint8_t* table);
// Offset of the checksum word: the size less 4.
unsigned asf_chksum_offset(const std::uint8_t* table);

}  // namespace od1
