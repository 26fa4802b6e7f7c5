// The controller's state flag and the power-supply queries.
#include <initializer_list>

#include "common/bytes.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "SecureVesker";

// Fills a raw request's header and message and hands it to the library as
// it stands; true when an answer came back.
bool SendRaw(IpmiRecord& record, std::initializer_list<u8> message, u16 answerLength) {
  common::StoreLe32(record, kRequestTypeAt, kRequestType);
  record[kAddressAt] = VESKER_BMC_ADD;
  common::StoreLe32(record, kRequestLengthAt, static_cast<u32>(message.size()));
  common::StoreLe32(record, kAnswerLengthAt, answerLength);
  std::size_t i = 0;
  for (u8 b : message) Message(record)[i++] = b;
  if (SendRecord(record) == 0) {
    QLOG("OLVO Command ERROR");
    return false;
  }
  return true;
}

// Answer byte `at`, or 0 when the answer does not reach it.
u8 AnswerByte(IpmiRecord& record, std::size_t at) { return AnswerHas(record, at + 1) ? Message(record)[at] : 0; }

}  // namespace

bool secureVesker::setStateFlag(u8 flag) {
  try {
    ClearRecord(IPMIReqBuf);
    auto msg = Message(IPMIReqBuf);
    common::StoreLe16(msg, kMsgHandle, session.handle);
    msg[5] = 0;
    msg[6] = flag;
    if (IPMIRequest(SETFLAGSTATUS, IPMIReqBuf, SETFLAGSTATUS_REQLEN, SETFLAGSTATUS_RSPLEN) == 0) {
      storeErr(QLAY_OK_CODE);
      return false;
    }
    QLOG("IPMI call for setStateFlag failed.");
    storeErr(QLAY_SETSTATEERROR);
  } catch (...) {
    QLOG("QLAY internal error");
    storeErr(QLAY_INTERROR);
  }
  return true;
}

int secureVesker::getPSCount(int& count) {
  IpmiRecord record{};
  if (!SendRaw(record, {kNetFnAppLun, kCmdSystemInfo, 0x00, 0xEA, 0x00, 0x00}, kRawAnswerLength)) return -1;
  count = AnswerByte(record, 11);
  return 0;
}

int secureVesker::getPSUVersion(u8 number, u32& value, std::string& text, u32& flag) {
  IpmiRecord record{};
  if (!SendRaw(record, {VESKER_NETFUN_LUN, kCmdPsuVersion, 0x0A, number}, kRawAnswerLength)) return -1;
  flag = (AnswerByte(record, 4) != 0 || AnswerByte(record, 5) != 0) ? 1 : 0;
  value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | AnswerByte(record, 9 + static_cast<std::size_t>(i));
  // The text ends at the first zero byte or at the end of the answer.
  text.clear();
  for (std::size_t at = 13; at < kRawAnswerLength && AnswerByte(record, at) != 0; ++at)
    text += static_cast<char>(Message(record)[at]);
  return 0;
}

}  // namespace rstx
