// The 72-byte record QORTXCommand takes: where its fields lie, and the
// values its requests and answers carry. Multi-byte fields are little-endian
// and are read and written byte by byte, never through a struct. This header
// depends on nothing, so the library, the controller and the programs that
// call the library can all use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qortx {

inline constexpr std::size_t kRecordSize = 72;

// Record fields: offset of each; widths in the comments.
inline constexpr std::size_t kDeliveryStatusOffset = 12;  // 4, signed; written by the library
inline constexpr std::size_t kRequestTypeOffset = 16;     // 4
inline constexpr std::size_t kAddressOffset = 20;         // 1, the controller's address
inline constexpr std::size_t kRequestLengthOffset = 24;   // 4, message bytes of the request
// 4: the answer length the caller expects; on return, the number of message
// bytes the controller wrote (never more than were expected).
inline constexpr std::size_t kAnswerLengthOffset = 28;
inline constexpr std::size_t kMessageOffset = 32;
inline constexpr std::size_t kMessageSize = 40;

inline constexpr std::uint32_t kRequestType = 11;
inline constexpr std::uint8_t kControllerAddress = 0x20;

// Message bytes (offsets within the message).
inline constexpr std::size_t kMsgNetFn = 0;       // NetFn << 2 | LUN
inline constexpr std::size_t kMsgCommand = 1;
inline constexpr std::size_t kMsgSub = 2;         // request: subcommand
inline constexpr std::size_t kMsgCompletion = 2;  // answer: completion code
inline constexpr std::size_t kMsgHandle = 3;      // 2: session handle, as the controller gave it
inline constexpr std::size_t kMsgData = 5;        // first byte after the handle

inline constexpr std::uint8_t kNetFnOem = 0xC0;  // NetFn 0x30, LUN 0
inline constexpr std::uint8_t kNetFnApp = 0x18;  // NetFn 0x06, LUN 0

// Commands.
inline constexpr std::uint8_t kCmdStorage = 0xA2;      // the storage requests, by subcommand
inline constexpr std::uint8_t kCmdStorageType = 0xAD;
inline constexpr std::uint8_t kCmdAccessState = 0xAE;
inline constexpr std::uint8_t kCmdPsuVersion = 0xB0;
inline constexpr std::uint8_t kCmdMonolithic = 0xBD;
inline constexpr std::uint8_t kCmdDepCheck = 0xBF;
inline constexpr std::uint8_t kCmdSystemInfo = 0x59;  // Application NetFn: Get System Info Parameters

// Subcommands of kCmdStorage.
inline constexpr std::uint8_t kSubBeginSession = 0x00;
inline constexpr std::uint8_t kSubEndSession = 0x01;
inline constexpr std::uint8_t kSubPartIndex = 0x03;
inline constexpr std::uint8_t kSubPartInfo = 0x04;
inline constexpr std::uint8_t kSubAttach = 0x05;
inline constexpr std::uint8_t kSubDetach = 0x06;
inline constexpr std::uint8_t kSubCreateDropBox = 0x07;
inline constexpr std::uint8_t kSubDeleteDropBox = 0x08;
inline constexpr std::uint8_t kSubHash = 0x09;
inline constexpr std::uint8_t kSubStatus = 0x0A;
inline constexpr std::uint8_t kSubStateFlag = 0x11;

// Completion codes of the storage requests.
inline constexpr std::uint8_t kCcSuccess = 0;
inline constexpr std::uint8_t kCcFailure = 1;
inline constexpr std::uint8_t kCcPending = 2;
inline constexpr std::uint8_t kCcInvalid = 3;
inline constexpr std::uint8_t kCcOverflow = 4;
inline constexpr std::uint8_t kCcDisabled = 5;
inline constexpr std::uint8_t kCcBitmapImageInvalid = 6;
inline constexpr std::uint8_t kCcSessionInProgress = 7;
inline constexpr std::uint8_t kCcPartitionsAttached = 8;
inline constexpr std::uint8_t kCcInProcess = 0xFF;

// The drop box: its size unit, label and attribute byte.
inline constexpr std::uint32_t kDropBoxBlockSize = 32768;
inline constexpr char kDropBoxLabel[] = "SECUPD";
inline constexpr std::uint8_t kDropBoxAttribute = 0x40;

// GETPARTINFO's partition type byte.
inline constexpr std::uint8_t kPartTypeStatic = 0x00;
inline constexpr std::uint8_t kPartTypeDynamic = 0x80;

}  // namespace qortx
