// The 72-byte record handed to the IPMI library's entry point QORTXCommand,
// the same record as request and answer, and the sender OEMIPMIRequest.
// Fields are read and written byte by byte (little-endian), never through a
// struct laid over the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rstx {

inline constexpr std::size_t kRecordSize = 72;
using IpmiRecord = std::array<std::uint8_t, kRecordSize>;

// Record fields.
inline constexpr std::size_t kDeliveryStatusAt = 12;  // signed 32-bit, written by the library
inline constexpr std::size_t kRequestTypeAt = 16;
inline constexpr std::size_t kAddressAt = 20;
inline constexpr std::size_t kRequestLengthAt = 24;
// The answer length expected; the library may lower it to the number of
// message bytes that came back, and no answer byte at or beyond it is read.
inline constexpr std::size_t kAnswerLengthAt = 28;
inline constexpr std::size_t kMessageAt = 32;
inline constexpr std::size_t kMessageSize = 40;

inline constexpr std::uint32_t kRequestType = 11;
inline constexpr std::uint8_t VESKER_BMC_ADD = 0x20;
inline constexpr std::uint8_t VESKER_NETFUN_LUN = 0xC0;
inline constexpr std::uint8_t kNetFnAppLun = 0x18;

// Message bytes.
inline constexpr std::size_t kMsgNetFn = 0;
inline constexpr std::size_t kMsgCommand = 1;
inline constexpr std::size_t kMsgSub = 2;
inline constexpr std::size_t kMsgCompletion = 2;
inline constexpr std::size_t kMsgHandle = 3;

enum eOEMIPMIRequestType : std::uint8_t {
  VESKER_IPMI_OEM_CMD = 0xA2,
  GETVESKERTYPE_CMD = 0xAD,
  GETVESKERACCESSSTATE_CMD = 0xAE,
};
inline constexpr std::uint8_t kCmdPsuVersion = 0xB0;
inline constexpr std::uint8_t kCmdSystemInfo = 0x59;

// Subcommands of the storage command.
inline constexpr std::uint8_t BEGINVESKERSESS = 0x00;
inline constexpr std::uint8_t ENDVESKERSESS = 0x01;
inline constexpr std::uint8_t GETPARTINDEX = 0x03;
inline constexpr std::uint8_t GETPARTINFO = 0x04;
inline constexpr std::uint8_t ATTACHPART = 0x05;
inline constexpr std::uint8_t DETACHPART = 0x06;
inline constexpr std::uint8_t CREATEDYNPART = 0x07;
inline constexpr std::uint8_t DELETEDYNPART = 0x08;
inline constexpr std::uint8_t UPDATEHASH = 0x09;
inline constexpr std::uint8_t GETVESKERSTATUS = 0x0A;
inline constexpr std::uint8_t SETFLAGSTATUS = 0x11;

// Request and answer lengths (message bytes).
inline constexpr std::uint16_t BEGINVESKERSESS_REQLEN = 8, BEGINVESKERSESS_RSPLEN = 9;
inline constexpr std::uint16_t ENDVESKERSESS_REQLEN = 7, ENDVESKERSESS_RSPLEN = 5;
inline constexpr std::uint16_t GETPARTINDEX_REQLEN = 7, GETPARTINDEX_RSPLEN = 13;
inline constexpr std::uint16_t GETPARTINFO_REQLEN = 9, GETPARTINFO_RSPLEN = 14;
inline constexpr std::uint16_t ATTACHPART_REQLEN = 13, ATTACHPART_RSPLEN = 7;
inline constexpr std::uint16_t DETACHPART_REQLEN = 13, DETACHPART_RSPLEN = 7;
inline constexpr std::uint16_t CREATEDYNPART_REQLEN = 14, CREATEDYNPART_RSPLEN = 9;
// The delete request is sent with answer length 11.
inline constexpr std::uint16_t DELETEDYNPART_REQLEN = 11, DELETEDYNPART_RSPLEN = 11;
// The hand-over: one header request, then four data requests of the hash.
inline constexpr std::uint16_t UPDATEHASHHDR_REQLEN = 13, UPDATEHASHDATA_REQLEN = 17, UPDATEHASH_RSPLEN = 7;
inline constexpr std::uint16_t GETVESKERSTATUS_REQLEN = 8, GETVESKERSTATUS_RSPLEN = 7;
inline constexpr std::uint16_t GETVESKERTYPE_REQLEN = 4, GETVESKERTYPE_RSPLEN = 6;
inline constexpr std::uint16_t GETVESKERACCESSSTATE_REQLEN = 4, GETVESKERACCESSSTATE_RSPLEN = 6;
inline constexpr std::uint16_t SETFLAGSTATUS_REQLEN = 7, SETFLAGSTATUS_RSPLEN = 7;
inline constexpr std::uint16_t kRawAnswerLength = 30;

// Completion codes.
inline constexpr std::uint8_t VESKER_SUCCESS = 0;
inline constexpr std::uint8_t VESKER_FAILURE = 1;
inline constexpr std::uint8_t VESKER_PENDING = 2;
inline constexpr std::uint8_t VESKER_INVALID = 3;
inline constexpr std::uint8_t VESKER_OVERFLOW = 4;
inline constexpr std::uint8_t VESKER_DISABLED = 5;
inline constexpr std::uint8_t VESKER_BMAP_IMAGE_INVALID = 6;
inline constexpr std::uint8_t VESKER_SESSION_IN_PROGRESS = 7;
inline constexpr std::uint8_t VESKER_PARTITIONS_ATTACHED = 8;
inline constexpr std::uint8_t VESKER_INPROCESS = 0xFF;

// The entry point of the IPMI library: (request, response), the same
// record twice; 0 when the request was not carried out.
using QortxCommandFn = unsigned short (*)(void*, void*);
extern QortxCommandFn pfnCommand;

// The record every storage request uses, and the one status polls use.
extern IpmiRecord IPMIReqBuf;
extern IpmiRecord PollReqBuf;

inline std::span<std::uint8_t, kMessageSize> Message(IpmiRecord& record) {
  return std::span<std::uint8_t, kMessageSize>(record.data() + kMessageAt, kMessageSize);
}
inline void ClearRecord(IpmiRecord& record) { record.fill(0); }

// Whether the answer in `record` holds message byte `count - 1`, that is at
// least `count` message bytes.
bool AnswerHas(const IpmiRecord& record, std::size_t count);

// Fills the header and message bytes 0-2, calls the library and judges the
// delivery status and completion code: 0 success, 1 failure, 2 pending (or
// in process), or the controller's code 3 to 8.
std::uint8_t OEMIPMIRequest(std::uint8_t command, std::uint8_t subcommand, IpmiRecord& record,
                            std::uint16_t requestLength, std::uint16_t answerLength);

// Hands a record to the library as it stands: its return value (0: not
// carried out; also when no library is bound).
unsigned short SendRecord(IpmiRecord& record);

}  // namespace rstx
