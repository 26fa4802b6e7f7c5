// The PCI VPD of 10-gigabit adapters: the fixed 256-byte area at NVRAM
// 0x540, decoded into and encoded from the shared record VPD_INFO by the
// codec of common/vpd.h, and the keyword display of a VPD image kept in the
// extended directory. The area is a byte stream (identifier string 0x82,
// read-only resource 0x90 ending at byte 126, end tag 0x78 at byte 127).
// Messages are appended to a text the caller prints, so the codec works on
// memory only.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/vpd.h"

namespace od2::tengig {

using common::VPD_INFO;

// Fills every field whose bit (common::kVpdDef...) is set in `mask` with
// the 10-gigabit defaults.
void dg_vpd_set_defaults(VPD_INFO& record, unsigned mask);

// Decodes a 256-byte area (host-form bytes, reading order) with the shared
// codec's 10-gigabit row. With `report` a missing header says so. A field
// longer than its maximum is cut and the walk goes on after the field's
// whole stored length. The area itself is never changed; the messages are
// appended to `messages`. kOk only when the area decoded whole.
common::VpdStatus DecodeVpdArea(VPD_INFO& record, common::Bytes area, bool report, std::string* messages);

// Encodes the record into `area` (256 bytes): 0, or -1 when the texts do not
// fit before byte 127 (the area is then left unchanged).
int dg_set_vpd_info(const VPD_INFO& record, common::MutBytes area);

// The lines "VPD (XY): data" of every non-empty keyword `keyword` of a VPD
// image: the read-only resource, and the writable one at byte 512 when the
// image is longer than 512 bytes. Walks stay inside `vpd`.
std::string dg_show_vpd_info(common::Bytes vpd, const char* keyword);

}  // namespace od2::tengig
