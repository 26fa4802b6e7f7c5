// The ASF configuration table (directory entry type 4) in its three
// versions, with its defaults and the conversions between versions.
//
// Layout (numbers big-endian; the checksum is the complemented CRC-32 of
// every byte before it, stored least significant byte first in the last
// word):
//   version 4: 436 bytes; SMBus initialisation sequence (200 bytes) at 232,
//              checksum at 432
//   version 5: 468 bytes; SNMP community name (32 bytes) at 232, SMBus
//              initialisation sequence at 264, checksum at 464
//   version 6: the size in bytes 2-3 (552); bytes 0-463 as version 5, then
//              the ASF 2.0 keys, rights and timeout; checksum at 548
// Bytes 0-231 are common to all versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace od1 {

inline constexpr unsigned kAsfV4Bytes = 436;
inline constexpr unsigned kAsfV5Bytes = 468;
inline constexpr unsigned kAsfV6Bytes = 552;
inline constexpr unsigned kAsfCommonBytes = 232;
inline constexpr unsigned kAsfCommunityAt = 232;
inline constexpr unsigned kAsfCommunityBytes = 32;
inline constexpr unsigned kAsfSmbInitBytes = 200;
inline constexpr unsigned kAsfV4SmbInitAt = 232;
inline constexpr unsigned kAsfV5SmbInitAt = 264;
// The smallest stored size a table can have: version byte, SMBus address,
// size field and the checksum word.
inline constexpr unsigned kAsfMinBytes = 8;

// Size of a table of `version`: 436, 468, 552; 0 for any other version.
unsigned AsfBytesOfVersion(unsigned version);

// Stores the checksum of table[0, size - 4) at size - 4 and returns it.
std::uint32_t AsfSealTable(common::MutBytes table);
// The size that a stored table gives itself (by version, or bytes 2-3 for
// versions other than 4 and 5): 0 when that size is below 8 or larger than
// the bytes held.
unsigned AsfStoredSize(common::Bytes table);
// True when the table's size is possible and its checksum right.
bool AsfTableValid(common::Bytes table);

// The default tables: print "Creating default ASF configuration table
// (version N)", clear `table` (at least the version's size), set the
// defaults and the checksum. The v5 and v6 forms return the checksum.
void asf_default_data_struct_v4(common::MutBytes table);
std::uint32_t asf_default_data_struct_v5(common::MutBytes table);
std::uint32_t asf_default_data_struct_v6(common::MutBytes table);
// The default table of version 4, 5 or 6 (empty for other versions).
std::vector<std::uint8_t> AsfDefaultTable(unsigned version);

// What asf_UpdateCfgVersion makes of a stored table (the whole entry,
// `stored`) for firmware that needs table version `target`. Stored versions
// 4 and below are the caller's (re-initialisation); this covers the others.
struct AsfTableUpdate {
  std::vector<std::uint8_t> table;  // empty: nothing to write
  std::string message;              // printed before the write, may be empty
};
AsfTableUpdate AsfUpdateTable(common::Bytes stored, unsigned target);

// The table that asfprg writes when firmware needing version `to` is
// installed over a table of version `from` (4, 5 or 6), as the library
// returned it (`old`, at least 552 bytes; shorter tables are zero-extended).
// Empty when the stored table stays.
std::vector<std::uint8_t> AsfConvertTable(common::Bytes old, unsigned from, unsigned to);

}  // namespace od1
