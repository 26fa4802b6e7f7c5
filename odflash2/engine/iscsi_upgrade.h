// The iSCSI part of nvm upgrade: which boot-image record a variant takes,
// and the adapter's boot configuration blocks brought in line with the
// block version and address family of the image being installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odflash2/base/engine_io.h"
#include "odflash2/engine/upgrade.h"

namespace od2::gbe {

// The boot-image tag of an iSCSI variant (1 -ib, 2 -ib_ipv6, 3 -ib_ipv4n6).
Tag IscsiVariantTag(int variant);
// The variant of an upgrade option ("-ib" 1, "-ib_ipv6" 2, "-ib_ipv4n6" 3,
// any other 0).
int IscsiVariantOf(const std::string& option);

// True when a boot-image record marks a version-2 configuration: the low
// half of the word at record byte 32 is one of the version-2 protocol words.
bool IscsiRecordIsV2(std::span<const std::uint8_t> file, std::size_t recordAt, const AppendHdr& h);

// Brings this adapter's ISB_CFG (and, on dual-function chips, ISB_CFG2)
// blocks in line for a configuration record of `tag` meant for `row`:
// version 1 to 2 (IPv6 for variant 2), version 2 between IPv4 and IPv6,
// version 2 to 1; an absent block of `row` gets the record's payload.
// `forced` is the -c request. 0, with `programRecord` telling whether the
// record's own payload is still to be programmed into `row`; 1 after a
// failure (raised through error_handler where the record has one).
int iscsi_bring_cfg_in_line(const Rec& r, unsigned dev, const Tag& tag, unsigned row,
                            std::vector<std::uint8_t>& payload, int variant, bool v2, bool forced,
                            bool* programRecord);

}  // namespace od2::gbe
