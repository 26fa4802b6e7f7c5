// Field offsets of the management library's records and helpers to read and
// write them. All words are 32-bit little-endian; texts are NUL-terminated
// within their field. The helpers take any record with a `bytes` block, so
// this header depends on no platform part: the simulated server, the library
// stand-in and the programs all use it (the programs through
// platform/tavi/tavi_records.h, which adds the library's record types).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tavi {

struct TextField {
  std::size_t offset;
  std::size_t size;  // bytes including the terminator
};

// _TV_ADAPTER_INFO_EX (record version 7).
namespace adapter {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kFlags = 4;       // bit 0: the adapter is to be ignored
inline constexpr std::size_t kFamily = 8;      // 2 first family, 4 gigabit, 5 10-gigabit
inline constexpr std::size_t kHandle = 12;
inline constexpr TextField kName = {16, 308};
inline constexpr std::size_t kIfUp = 324;
inline constexpr TextField kMacText = {348, 20};
inline constexpr TextField kDriverVersion = {368, 92};
inline constexpr std::size_t kVendorId = 460;
inline constexpr std::size_t kDeviceId = 464;
inline constexpr std::size_t kSubVendorId = 468;
inline constexpr std::size_t kSubDeviceId = 472;
inline constexpr std::size_t kBusNumber = 560;
inline constexpr std::size_t kDeviceNumber = 564;
inline constexpr std::size_t kFunction = 568;
inline constexpr std::size_t kIdWord = 588;
inline constexpr std::size_t kChipId = 596;
inline constexpr std::size_t kMediaWord = 600;
inline constexpr std::size_t kChipRevId = 616;
inline constexpr TextField kDriverName = {620, 104};
}  // namespace adapter

// _TV_CRVN_NIC_INFO_EX (record version 7).
namespace crvn {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kVendorId = 16;
inline constexpr std::size_t kDeviceId = 20;
inline constexpr std::size_t kSubVendorId = 24;
inline constexpr std::size_t kSubDeviceId = 28;
inline constexpr std::size_t kBusType = 40;      // 3 = PCI Express
inline constexpr std::size_t kChipRev = 64;
inline constexpr std::size_t kMac = 68;          // 6 bytes
inline constexpr std::size_t kMediaType = 80;    // 4 = fibre
inline constexpr std::size_t kConnection = 116;  // bit 3: iSCSI boot connection
inline constexpr std::size_t kVariantId = 152;   // library bond id
inline constexpr std::size_t kNvramSize = 156;
inline constexpr std::size_t kPortNumber = 160;
inline constexpr std::size_t kWordAfterPort = 164;  // 0: the only function of its port
}  // namespace crvn

// Second-family controller registers (space 3) that the stand-in serves.
namespace reg2 {
inline constexpr std::uint32_t kVauxPreset = 0x40C;     // bit 30: auxiliary power preset (gigabit)
inline constexpr std::uint32_t kChipId = 0x808;         // chip id: high 16 bits chip number, bit 0 SERDES
inline constexpr std::uint32_t kDualMedia = 0x8EC;      // dual-media control: bits 0-3 bond id, straps
inline constexpr std::uint32_t kNvmConfig = 0x6414;     // & 0x3000003 == 0x2000003: buffered flash
inline constexpr std::uint32_t kNvmConfigBufferedMask = 0x3000003;
inline constexpr std::uint32_t kNvmConfigBuffered = 0x2000003;
inline constexpr std::uint32_t kShmemBase = 0xA2B4;     // 10-gigabit: base of the firmware's shared memory
// 10-gigabit shared memory: the external PHY type words of a port (bits
// 8-15 hold the type), at base + kShmemPortStride * port + the offset.
inline constexpr std::uint32_t kShmemPortStride = 400;
inline constexpr std::uint32_t kShmemExtPhy1 = 436;
inline constexpr std::uint32_t kShmemExtPhy2 = 412;
}  // namespace reg2

// _TV_FW_INFO (record version 5), first family.
namespace fwinfo {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kBootCodeVersion = 154;  // u16: low byte major, high byte minor
inline constexpr TextField kBootAgent = {532, 24};
inline constexpr TextField kIscsi = {556, 24};
}  // namespace fwinfo

// _TV_Q19_FW_INFO (record version 3), second-family gigabit.
namespace q19 {
inline constexpr std::size_t kVersion = 0;
inline constexpr TextField kBootCode = {20, 16};
inline constexpr TextField kBootAgent = {36, 16};
inline constexpr TextField kUmp = {68, 16};
inline constexpr TextField kIpmi = {116, 16};
inline constexpr TextField kIscsi = {132, 16};
inline constexpr TextField kNcsi = {164, 16};
}  // namespace q19

// _TV_Q57_FW_INFO (record version 2), 10-gigabit.
namespace q57 {
inline constexpr std::size_t kVersion = 0;
inline constexpr TextField kBootCode = {20, 16};
inline constexpr TextField kBootAgent = {36, 16};
inline constexpr TextField kIscsi = {84, 16};
inline constexpr TextField kL2 = {164, 16};
inline constexpr TextField kExtPhy = {484, 16};
inline constexpr TextField kNcsi = {500, 16};
}  // namespace q57

// _TV_ASF_TABLE (record version 8 in byte 0 on input).
namespace asf {
inline constexpr std::size_t kRecordVersion = 0;
inline constexpr std::size_t kTableVersionV6Size = 2;  // u16 big-endian, v6 tables
inline constexpr TextField kIpmiVersion = {1576, 16};
inline constexpr std::size_t kTableVersion = 1592;
inline constexpr std::size_t kFlags = 1600;  // bit 2: the management firmware is not ASF
}  // namespace asf

template <typename Record>
std::span<std::uint8_t> Span(Record& r) { return std::span<std::uint8_t>(r.bytes); }
template <typename Record>
std::span<const std::uint8_t> Span(const Record& r) { return std::span<const std::uint8_t>(r.bytes); }

template <typename Record>
std::uint32_t Get32(const Record& r, std::size_t off) { return common::LoadLe32(Span(r), off); }
template <typename Record>
void Set32(Record& r, std::size_t off, std::uint32_t v) { common::StoreLe32(Span(r), off, v); }

// The text of a field, up to its terminator or the end of the field.
template <typename Record>
std::string GetText(const Record& r, TextField f) {
  const char* p = reinterpret_cast<const char*>(r.bytes + f.offset);
  return std::string(p, strnlen(p, f.size));
}
// Stores `text` cut to the field, always terminated.
template <typename Record>
void SetText(Record& r, TextField f, std::string_view text) {
  std::size_t n = text.size() < f.size ? text.size() : f.size - 1;
  std::memset(r.bytes + f.offset, 0, f.size);
  std::memcpy(r.bytes + f.offset, text.data(), n);
}

}  // namespace tavi
