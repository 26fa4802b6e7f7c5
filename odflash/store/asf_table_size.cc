/*
 * Derives a table's size from its version byte, and from that the place of its closing checksum
 * word.
 */
#include "odflash/store/asf_table_size.h"

namespace od1 {

unsigned asf_table_size(const std::uint8_t* table) {
  switch (table[0]) {
    case 4: return 436;
    case 5: return 468;
    default: return static_cast<unsigned>(table[2]) << 8 | table[3];
  }
}

unsigned asf_chksum_offset(const std::uint8_t* table) { return asf_table_size(table) - 4; }

}  // namespace od1
