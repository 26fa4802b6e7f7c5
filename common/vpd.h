// The PCI VPD area of both families' adapters (256 bytes: NVRAM 0x100-0x1FF
// of a legacy first-family image, the 128-byte block behind a hardware
// self-boot image, NVRAM 0x300-0x3FF of a second-family gigabit adapter) and
// the record VPD_INFO it decodes into. One codec serves both families; a
// VpdFamily says where their areas differ. Large resources carry a tag byte
// and a 16-bit length stored least significant byte first; keyword fields are
// two letters, a length byte and the data. The codec works on memory only;
// console lines and the pause go through a VpdConsole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/bytes.h"
#include "common/values.h"

namespace common {

// Eight NUL-terminated texts, each one byte longer than its maximum length.
struct VPD_INFO {
  char name[49];  // identifier string
  char pn[17];
  char ec[11];
  char sn[17];
  char mn[5];
  char ya[17];
  char v0[17];
  char v1[17];
};
static_assert(sizeof(VPD_INFO) == 150);

inline constexpr std::size_t kVpdAreaBytes = 256;
inline constexpr std::uint8_t kVpdTagId = 0x82;
inline constexpr std::uint8_t kVpdTagRo = 0x90;
inline constexpr std::uint8_t kVpdTagRw = 0x91;
inline constexpr std::uint8_t kVpdTagEnd = 0x78;

// Default bits of vpd_set_defaults, one per field in record order.
enum : unsigned {
  kVpdDefName = 0x01,
  kVpdDefPn = 0x02,
  kVpdDefEc = 0x04,
  kVpdDefSn = 0x08,
  kVpdDefMn = 0x10,
  kVpdDefYa = 0x20,
  kVpdDefV0 = 0x40,
  kVpdDefV1 = 0x80,
};

// Where the codec prints: `error` shows a message in the error colour,
// `wait` shows a message and waits for a line (0 when one was read).
// Either may be null (nothing is shown; `wait` then answers 0).
struct VpdConsole {
  void (*error)(void* context, const char* text) = nullptr;
  int (*wait)(void* context, const char* text) = nullptr;
  void* context = nullptr;
};

// Where the families' VPD areas and messages differ.
struct VpdFamily {
  // A read-write resource (YA, V1) follows the read-only one at 0x80; else
  // the read-only resource ends at 0x7E and the end tag stands at 0x7F.
  bool readWrite;
  std::size_t idLimit;       // largest identifier length (name and its NUL)
  unsigned noHeaderDefaults;  // fields given defaults when the header is missing
  bool askDefaults;          // "Using Default VPD value?(y/n)" after defaults
  bool lowerCutLength;       // a cut field's length byte is lowered in the area, with a pause
  bool reportReadOnlyHeader;  // a broken read-only header is reported (decoding stops)
  const char* lineEnd;       // of the messages
  const char* defaultName;
  const char* defaultPartNumber;
};
inline constexpr VpdFamily kVpdFirstFamily{true, 0x31, 0xFF, true, true, false, "\r\n",
                                           "Corvane Ondrix Gigabit Ethernet Controller",
                                           values::kVpdDefaultPartNumber.data()};
inline constexpr VpdFamily kVpdSecondFamily{false, 48, 0, false, false, true, "\n",
                                            "Corvane Ondrix II Ethernet Controller",
                                            values::kVpdDefaultPartNumber.data()};
// The 10-gigabit line's area at NVRAM 0x540: laid out as the gigabit one,
// with its own defaults; a broken read-only header stops in silence.
inline constexpr VpdFamily kVpdTenGig{false, 48, 0, false, false, false, "\n",
                                      "Corvane CVXQ57 Ondrix II 10 GigE", "CVX9Q57A1"};

// How much of an area decoded: whole; no identifier header (the record is
// empty or defaults); the identifier only; defaults stand in for the
// read-only fields (unknown keyword or bad checksum).
enum class VpdStatus { kOk, kNoHeader, kNoReadOnly, kDefaulted };
struct VpdDecoded {
  VpdStatus status = VpdStatus::kOk;
  int answer = 0;  // the defaults question's answer (first family)
};

// True when `resource` begins with `tag` and its 16-bit length is not above
// `limit`. Reads three bytes; false when fewer are there.
bool vpdCheckRegion(std::uint8_t tag, Bytes resource, std::size_t limit);
inline bool vpd_check_region(std::uint8_t tag, Bytes resource, std::size_t limit) {
  return vpdCheckRegion(tag, resource, limit);
}

// The 8-bit sum of `bytes`; the RV checksum makes the covered bytes sum to 0.
std::uint8_t VpdSum8(Bytes bytes);
// The RV checksum byte that follows `covered` (the bytes it balances).
std::uint8_t VpdRvChecksum(Bytes covered);

// Walks the keyword fields (two letters, length byte, data) from `from`:
// calls `visit(at)` with each field's offset, in order, while the field
// lies whole before `end` (bounded by the area), until `visit` answers
// false. True when `visit` stopped the walk, false when the fields ran out.
bool VpdWalkKeywords(Bytes area, std::size_t from, std::size_t end, const std::function<bool(std::size_t at)>& visit);

// Copies field `keyword` (two letters) at `cursor` of `area` into `field`
// (maximum `maximum` characters; the record must be cleared) and moves the
// cursor past the field: 0. A longer field is cut to the maximum with a
// message (first family: and a pause, its length byte in the area lowered);
// the cursor still moves past the whole stored value. 1 when the cursor
// does not stand on the keyword or the field runs past `end`.
int vpdCheckField(MutBytes area, std::size_t& cursor, std::size_t end, const char* keyword,
                  std::size_t maximum, char* field, const VpdConsole& console,
                  const VpdFamily& family = kVpdFirstFamily);

// Decodes a 256-byte area of `family`. Sets *checksumFlag (may be null) to
// 1 when the RV checksum covers only the read-only resource.
VpdDecoded DecodeVpd(VPD_INFO& record, MutBytes area, int* checksumFlag, const VpdConsole& console,
                     const VpdFamily& family);
// Encodes `record` into a 256-byte area of `family`: 0, or 1 (area
// unchanged) when the fields do not fit the read-only resource.
int EncodeVpd(const VPD_INFO& record, MutBytes area, const VpdFamily& family);
// Writes the default value of every field whose bit is set in `mask`.
void SetVpdDefaults(VPD_INFO& record, unsigned mask, const VpdFamily& family);

// First family: writes the default value of every field whose bit is set in
// `mask`, then shows "Using Default VPD value?(y/n)" and answers the wait's
// result.
int vpd_set_defaults(VPD_INFO& record, unsigned mask, const VpdConsole& console);

// First family: decodes a 256-byte area (length bytes of cut fields are
// lowered in place).
// Sets *checksumFlag to 1 when the RV checksum covers only the read-only
// resource. 0, or the nonzero answer of the defaults question.
int get_vpd_info(VPD_INFO& record, MutBytes area, int* checksumFlag, const VpdConsole& console);

// Decodes the VPD block at byte 32 of a hardware self-boot image (byte 40 of
// `second` when it is not empty) without defaults: 0 valid, 1 invalid (also
// when the image is too short to hold the block).
int get_sb_vpd_info(VPD_INFO& record, MutBytes second, MutBytes hwImage, const VpdConsole& console);

// First family: encodes `record` into a 256-byte area with the RV checksum:
// 0, or 1 (area unchanged) when the fields do not fit the 128-byte
// read-only part.
int set_vpd_info(const VPD_INFO& record, MutBytes area);

// The default texts fixed by the format (part number, engineering change and
// manufacturer id come from common/values.h).
inline constexpr const char* kVpdDefaultName = kVpdFirstFamily.defaultName;
inline constexpr const char* kVpdDefaultSn = "0123456789";
inline constexpr const char* kVpdDefaultYa = "XYZ01234567";

}  // namespace common
