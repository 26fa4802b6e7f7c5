// The PCI VPD of 10-gigabit adapters: the fixed 256-byte area at NVRAM
// 0x540, decoded into and encoded from the shared record VPD_INFO, and the
// keyword display of a VPD image kept in the extended directory. The area is
// a byte stream (identifier string 0x82, read-only resource 0x90 ending at
// byte 126, end tag 0x78 at byte 127). Messages are appended to a text the
// caller prints, so the codec works on memory only.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/vpd.h"

namespace od2::tengig {

using common::VPD_INFO;

inline constexpr std::size_t kVpdAreaBytes = 256;
// The read-only resource ends at byte 126, the end tag stands at 127.
inline constexpr std::size_t kVpdRoEnd = 127;
inline constexpr std::size_t kVpdNameMax = 48;

// Default texts of the 10-gigabit line.
inline constexpr const char* kVpdDefaultName = "Corvane CVXQ57 Ondrix II 10 GigE";
inline constexpr const char* kVpdDefaultPn = "CVX9Q57A1";

// Fills every field whose bit (common::kVpdDef...) is set in `mask`.
void dg_vpd_set_defaults(VPD_INFO& record, unsigned mask);

// How an area decoded.
enum class VpdDecoded {
  kValid,      // fields as stored
  kNoHeader,   // no identifier string: the record is empty
  kNameOnly,   // no usable read-only resource: the name only
  kDefaulted,  // unknown keyword or wrong RV checksum: default PN, EC, SN, MN, V0
};

// Decodes a 256-byte area (host-form bytes, reading order). With `report`
// a missing header says so. A field longer than its maximum is cut and the
// walk goes on after the field's whole stored length. The area itself is
// never changed; the messages are appended to `messages`.
VpdDecoded DecodeVpdArea(VPD_INFO& record, common::Bytes area, bool report, std::string* messages);

// Encodes the record into `area` (256 bytes): 0, or -1 when the texts do not
// fit before byte 127 (the area is then left unchanged).
int dg_set_vpd_info(const VPD_INFO& record, common::MutBytes area);

// The lines "VPD (XY): data" of every non-empty keyword `keyword` of a VPD
// image: the read-only resource, and the writable one at byte 512 when the
// image is longer than 512 bytes. Walks stay inside `vpd`.
std::string dg_show_vpd_info(common::Bytes vpd, const char* keyword);

}  // namespace od2::tengig
