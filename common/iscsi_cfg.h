// The iSCSI boot configuration blocks of both controller families: version 1
// (1024 bytes) and version 2 (2048 bytes), and the converters between them.
// Both start with the signature 'i' 'b' and a little-endian version word,
// carry a little-endian flags word at 4 (0x100: configured for IPv6) and end
// with the complemented CRC-32 of everything before it, least significant
// byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace common::iscsi {

inline constexpr std::size_t kV1Bytes = 1024;
inline constexpr std::size_t kV2Bytes = 2048;
inline constexpr std::uint16_t kSignature = 0x6269;  // 'i' 'b'
inline constexpr std::uint16_t kVersionV1 = 0x0100;
inline constexpr std::uint16_t kVersionV2 = 0x0200;
inline constexpr std::size_t kFlagsAt = 4;
inline constexpr std::uint32_t kFlagIpv6 = 0x100;
// V2 byte that an IPv6 block sets to 64 (the prefix length of address 2).
inline constexpr std::size_t kV2PrefixAt = 184;
inline constexpr std::uint8_t kIpv6Prefix = 64;

// Renews the CRC in the last word of a block (1024 or 2048 bytes).
void SealBlock(MutBytes block);
// True when the block's CRC matches its bytes.
bool BlockSealed(Bytes block);

// Fills `v1` (1024 bytes, cleared first) from `v2` (2048 bytes): signature,
// version 0x0100, flags without the IPv6 bit, the carried fields (addresses
// only from an IPv4 block; long texts cut to the V1 field), then the CRC.
// Returns 0.
int ib_migrate_cfgblk_v2_to_v1(Bytes v2, MutBytes v1);
// Fills `v2` (2048 bytes, cleared first) from `v1`: version 0x0200, the
// flags with the IPv6 bit when `ipv6`; for IPv6 the addresses stay zero
// except the prefix byte 184 (64); then the CRC. Returns 0.
int ib_migrate_cfgblk_v1_to_v2(Bytes v1, MutBytes v2, bool ipv6);
// Switches a V2 block between IPv4 and IPv6: the IPv6 bit, the seven
// address fields cleared, the prefix byte set for IPv6. The caller renews
// the CRC. Returns 0.
int ib_migrate_v2_cfgblk(MutBytes v2, bool toIpv4);

}  // namespace common::iscsi
