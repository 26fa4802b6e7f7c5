// The request layer: OEMIPMIRequest, IPMIRequest with session-handle capture
// and polling, and the status polling.
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "IPMIRequest";
constexpr char kPollSource[] = "PollVeskerCmdComplete";

// Indexed directly by completion code, so the order must follow the codes 0 to 8. OEMIPMIRequest
// looks in here only after checking the code against VESKER_PARTITIONS_ATTACHED; a code added
// above that needs both a text here and a higher bound there.
constexpr const char* kCompletionTexts[] = {
    "MONIQ returned SUCCESS\n",
    "MONIQ returned FAILURE\n",
    "MONIQ returned PENDING\n",
    "MONIQ returned INVALID\n",
    "MONIQ returned OVERFLOW\n",
    "MONIQ returned VESKER_DISABLED\n",
    "MONIQ returned VESKER_BMAP_IMAGE_INVALID\n",
    "MONIQ returned VESKER_SESSION_IN_PROGRESS\n",
    "MONIQ returned VESKER_PARTITIONS_ATTACHED\n",
};

// The delivery status groups: failures the caller may see as pending (2)
// and plain failures (1); every other value goes on to the completion code.
std::uint8_t JudgeDeliveryStatus(std::int32_t status) {
  // The values left to the default include 0, 16, 20, everything below -1 and everything above 22.
  // Status 20 therefore gives 0 here and the completion code decides.
  switch (status) {
    case 3: case 6: case 8: case 10: case 14: case 17: case 21: case 22:
      return 2;
    case -1: case 1: case 2: case 4: case 5: case 7: case 9: case 11: case 12: case 13: case 15: case 18:
    case 19:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

QortxCommandFn pfnCommand = nullptr;
IpmiRecord IPMIReqBuf{};
IpmiRecord PollReqBuf{};

// A count above 40 is refused whatever the record claims. The length word is the one the library
// may have lowered, so this is meaningful only after a send: with 4 in it, a count of 5 is false
// and message byte 4 must not be read.
bool AnswerHas(const IpmiRecord& record, std::size_t count) {
  return count <= kMessageSize && common::LoadLe32(record, kAnswerLengthAt) >= count;
}

unsigned short SendRecord(IpmiRecord& record) {
  // An unbound library looks like a request not carried out, which OEMIPMIRequest turns into
  // result 1.
  if (pfnCommand == nullptr) return 0;
  return pfnCommand(record.data(), record.data());
}

std::uint8_t OEMIPMIRequest(std::uint8_t command, std::uint8_t subcommand, IpmiRecord& record,
                            std::uint16_t requestLength, std::uint16_t answerLength) {
  // A view into the record, not a copy: after the send the same msg shows the answer. Byte 2
  // carries the subcommand on the way out and the completion code on the way back.
  auto msg = Message(record);
  msg[kMsgNetFn] = VESKER_NETFUN_LUN;
  msg[kMsgCommand] = command;
  msg[kMsgSub] = subcommand;
  common::StoreLe32(record, kRequestTypeAt, kRequestType);
  record[kAddressAt] = VESKER_BMC_ADD;
  record[kAddressAt + 1] = 0;
  common::StoreLe32(record, kRequestLengthAt, requestLength);
  // Set again for every send, because the library may have lowered it in an earlier answer held by
  // the same record.
  common::StoreLe32(record, kAnswerLengthAt, answerLength);

  if (SendRecord(record) == 0) {
    QLOG("QORTXCommand ERROR\n");
    return 1;
  }
  const std::uint8_t delivery =
      JudgeDeliveryStatus(static_cast<std::int32_t>(common::LoadLe32(record, kDeliveryStatusAt)));
  // Delivery is judged first, so status 3 gives 2 even when the completion code is 0.
  if (delivery != 0) return delivery;
  // An answer too short to hold its completion code carries nothing.
  if (!AnswerHas(record, kMsgCompletion + 1)) return 1;

  const std::uint8_t code = msg[kMsgCompletion];
  if (code <= VESKER_PARTITIONS_ATTACHED) {
    QLOG(kCompletionTexts[code]);
    return code;
  }
  if (code == VESKER_INPROCESS) {
    QLOG("MONIQ is processing\n");
    // The byte is rewritten as well as the result, since IPMIRequest decides on polling from the
    // byte.
    msg[kMsgCompletion] = VESKER_PENDING;
    cm_sleep(2);
    return VESKER_PENDING;
  }
  // An unknown code on these two subcommands counts as pending: 0x42 on a create gives 2 and leads
  // to polling, while on an attach it gives 1.
  if (subcommand == CREATEDYNPART || subcommand == UPDATEHASH) {
    msg[kMsgCompletion] = VESKER_PENDING;
    return VESKER_PENDING;
  }
  return 1;
}

u8 secureVesker::IPMIRequest(u8 subcommand, IpmiRecord& record, u16 requestLength, u16 answerLength) {
  u8 r = OEMIPMIRequest(VESKER_IPMI_OEM_CMD, subcommand, record, requestLength, answerLength);
  auto msg = Message(record);
  // Only a successful answer that holds bytes 3-4 may carry a new handle.
  if (r == 0 && AnswerHas(record, kMsgHandle + 2) && (msg[kMsgHandle] != 0 || msg[kMsgHandle + 1] != 0)) {
    session.handle = common::LoadLe16(msg, kMsgHandle);
    QLOG("New Vesker Handle = " + std::to_string(session.handle));
  }
  // The byte is tested too, so a result of 2 that came only from the delivery status does not
  // start polling. When polling fails, r keeps its value: a final status of 5 leaves 5 in the
  // record, yet 2 is returned.
  if (r != 0 && msg[kMsgCompletion] == VESKER_PENDING) {
    if (PollVeskerCmdComplete(QLAY_MAXPOLLCNT, subcommand, record) == 1) r = msg[kMsgCompletion];
  }
  if (qlayDebugEnabled == 1) {
    char byte[8];
    std::snprintf(byte, sizeof byte, " 0x%02x", subcommand);
    std::string dump = std::string(byte) + " IPMIReq[";
    for (std::size_t i = 0; i < answerLength && i < kMessageSize; ++i) {
      std::snprintf(byte, sizeof byte, " 0x%02x", msg[i]);
      dump += byte;
    }
    QLOG(dump + "]");
  }
  return r;
}

// Returns 1 only once the controller reports status 0 for the subcommand; a missing session, a
// failed poll and running out of attempts all give 0.
u8 secureVesker::PollVeskerCmdComplete(int count, u8 subcommand, IpmiRecord& target) {
  if (IsSessionActive() != 1) return 0;
  for (int attempt = 0; attempt < count; ++attempt) {
    cm_sleep(1);
    // Polls use their own record so that the caller's answer in target survives, and it is cleared
    // on each attempt because the previous answer was written into it.
    ClearRecord(PollReqBuf);
    auto poll = Message(PollReqBuf);
    common::StoreLe16(poll, kMsgHandle, session.handle);
    poll[5] = subcommand;
    const u8 r =
        OEMIPMIRequest(VESKER_IPMI_OEM_CMD, GETVESKERSTATUS, PollReqBuf, GETVESKERSTATUS_REQLEN, GETVESKERSTATUS_RSPLEN);
    if (r == 1) {
      logVeskerMsg(kPollSource, __LINE__, "GetVESKERStatus Command returned: FAILURE.  Breaking out of Poll Loop");
      return 0;
    }
    if (r == 0) {
      // Byte 5 held the subcommand in the request, so a short answer must not be read as a status.
      // Leaving here keeps the target's completion byte as it was.
      if (!AnswerHas(PollReqBuf, 6)) return 0;
      const u8 status = poll[5];
      logVeskerMsg(kPollSource, __LINE__, "SubCmdStatus: " + std::to_string(status));
      // Stored before it is judged, so the caller sees a failing status as well as a good one.
      Message(target)[kMsgCompletion] = status;
      // Still pending, or still in process: ask again.
      if (status == VESKER_PENDING || status == VESKER_INPROCESS) continue;
      return status == VESKER_SUCCESS ? 1 : 0;
    }
    // The controller answered the poll itself with a code of its own:
    // polling on for up to 50 minutes would not change that.
    if (r >= VESKER_INVALID) {
      logVeskerMsg(kPollSource, __LINE__, "GetVESKERStatus Command returned: FAILURE.  Breaking out of Poll Loop");
      return 0;
    }
  }
  return 0;
}

}  // namespace rstx
