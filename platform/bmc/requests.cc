/*
 * Looks up each request in one constant table by its first three bytes, applies the checks common
 * to requests, and passes it to the handler named there. The same table supplies request names and
 * answer lengths, so a new request starts with a new row. The handlers for sessions, storage
 * identity and partition queries are here too; they work on the State in the Context and only
 * change it in memory. HandleRequest has to run first, because handlers rely on its length and
 * session checks.
 */
#include "platform/bmc/requests.h"

#include <array>

#include "platform/bmc/handlers.h"
#include "platform/records/qortx_record.h"

namespace bmc {
namespace {

// Negative so that it cannot equal a real subcommand byte; this is why Kind keeps `sub` as an int.
constexpr int kNoSub = -1;  // a request that is not a storage subcommand

using Handler = Reply (*)(Context&, const Request&);

// Every request the controller knows: how it is addressed, what it is
// called, the least request length it needs, the length of its answer
// message, and whether it needs the session's handle.
struct Kind {
  std::uint8_t netFn, command;
  int sub;
  std::string_view name;
  // Both lengths count from byte 0 of the message. The answer length is a fixed figure, not taken
  // from the handler: PartIndex supplies 3 + 2 + 6 = 11 bytes, while its row says 13.
  std::size_t minRequest, answer;
  bool needsSession;
  Handler handler;
};

constexpr std::array kKinds = {
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubBeginSession, "BEGINVESKERSESS", 6, 9, false, BeginSession},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubEndSession, "ENDVESKERSESS", 5, 5, true, EndSession},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubPartIndex, "GETPARTINDEX", 5, 13, true, PartIndex},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubPartInfo, "GETPARTINFO", 7, 14, true, PartInfo},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubAttach, "ATTACHPART", 11, 7, true, Attach},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubDetach, "DETACHPART", 11, 7, true, Detach},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubCreateDropBox, "CREATEDYNPART", 14, 9, true, CreateDropBox},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubDeleteDropBox, "DELETEDYNPART", 7, 11, true, DeleteDropBox},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubHash, "UPDATEHASHHDR", 8, 7, true, UpdateHash},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubStatus, "GETVESKERSTATUS", 6, 7, true, Status},
    Kind{qortx::kNetFnOem, qortx::kCmdStorage, qortx::kSubStateFlag, "SETSTATEFLAG", 7, 7, false, StateFlag},
    Kind{qortx::kNetFnOem, qortx::kCmdStorageType, kNoSub, "GETVESKERTYPE", 4, 6, false, StorageType},
    Kind{qortx::kNetFnOem, qortx::kCmdAccessState, kNoSub, "GETVESKERACCESSSTATE", 4, 6, false, AccessState},
    Kind{qortx::kNetFnOem, qortx::kCmdMonolithic, kNoSub, "ISMONOLITHIC", 2, 30, false, Monolithic},
    Kind{qortx::kNetFnOem, qortx::kCmdDepCheck, kNoSub, "DEPCHECKSUPPORT", 3, 30, false, DepCheckSupport},
    Kind{qortx::kNetFnApp, qortx::kCmdSystemInfo, kNoSub, "GETPSCOUNT", 6, 30, false, PowerSupplyCount},
    Kind{qortx::kNetFnOem, qortx::kCmdPsuVersion, kNoSub, "GETPSUVERSION", 4, 30, false, PowerSupplyVersion},
};

// The first matching row wins, and a row with kNoSub matches whatever byte 2 holds. The pointer
// refers to the constant table and stays valid; it is null for an unknown request.
const Kind* FindKind(std::uint8_t netFn, std::uint8_t command, std::uint8_t sub) {
  for (const Kind& k : kKinds)
    if (k.netFn == netFn && k.command == command && (k.sub == kNoSub || k.sub == sub)) return &k;
  return nullptr;
}

// A session ends on its own after its timeout passes without a request.
void ExpireSession(Context& c) {
  // Checked only when a request arrives, so an idle session stays marked active until then. The
  // limit itself is still in time: with the last request at 10,000 ms and a timeout of 5 s, the
  // session lives at 15,000 and ends at 15,001.
  Session& s = c.state.session;
  if (s.active && c.nowMs > s.lastMs + std::uint64_t{s.timeoutS} * 1000) {
    s.active = false;
    c.notes.push_back("session " + std::to_string(s.handle) + " timed out");
  }
}

}  // namespace

// Bytes 0x34 0x12 give 0x1234.
std::uint16_t Request::Handle() const { return static_cast<std::uint16_t>(At(3) | (At(4) << 8)); }

// The hash hand-over's header and its four data requests share subcommand
// 9; byte 5 tells them apart.
constexpr std::string_view kHashDataName = "SECVESKERUP_HASHDATA";

// Works on a message of any length, since missing bytes read as 0.
std::string_view RequestName(const Request& r) {
  const Kind* k = FindKind(r.NetFn(), r.Command(), r.Sub());
  if (!k) return "UNKNOWN";
  if (k->sub == qortx::kSubHash && r.At(5) == 1) return kHashDataName;
  return k->name;
}

std::string_view RequestName(std::span<const std::uint8_t> message) { return RequestName(Request{message, 0}); }

// The hash data requests have no row of their own, so their name is added by hand.
std::vector<std::string_view> RequestNames() {
  std::vector<std::string_view> names;
  for (const Kind& k : kKinds) names.push_back(k.name);
  names.push_back(kHashDataName);
  return names;
}

// An unknown request gets 3: two leading bytes and the completion code.
std::size_t AnswerLength(const Request& r) {
  const Kind* k = FindKind(r.NetFn(), r.Command(), r.Sub());
  return k ? k->answer : 3;
}

// Puts the request's own handle bytes into answer bytes 3-4, so `rest` begins at answer byte 5.
// Refusals sent this way carry the handle too.
Reply StorageReply(const Request& r, std::uint8_t completion, std::vector<std::uint8_t> rest) {
  Reply reply{completion, std::vector<std::uint8_t>(rest.size() + 2)};
  reply.data[0] = r.At(3);
  reply.data[1] = r.At(4);
  for (std::size_t i = 0; i < rest.size(); ++i) reply.data[i + 2] = rest[i];
  return reply;
}

// The order of the checks matters. The length comes first so that a handler finds the bytes it
// needs, and expiry comes before BeginSession so that a timed-out session does not block a new
// one. Unknown and short requests return before the session is touched.
Reply HandleRequest(Context& c, const Request& r) {
  const Kind* k = FindKind(r.NetFn(), r.Command(), r.Sub());
  if (!k) return Reply{kCcInvalidCommand, {}};
  if (r.message.size() < k->minRequest) return Reply{kCcInvalidLength, {}};
  ExpireSession(c);
  // Without enabled storage only the identity queries answer.
  const bool storage = k->command == qortx::kCmdStorage;
  if (storage && (c.state.accessState != 0 || c.state.storageType > kStorageLiter))
    return StorageReply(r, qortx::kCcDisabled);
  if (k->needsSession) {
    Session& s = c.state.session;
    // A wrong handle and a missing session get the same answer. Only a request that passes this
    // test restarts the timeout.
    if (!s.active || s.handle != r.Handle()) return StorageReply(r, qortx::kCcInvalid);
    s.lastMs = c.nowMs;
  }
  return k->handler(c, r);
}

// Sessions and storage identity.

Reply BeginSession(Context& c, const Request& r) {
  Session& s = c.state.session;
  if (s.active) return Reply{qortx::kCcSessionInProgress, {0, 0}};
  // The timeout is in seconds, low byte first in request bytes 4-5: 0x2C 0x01 is 300 s.
  s = Session{true, c.state.nextHandle, static_cast<std::uint16_t>(r.At(4) | (r.At(5) << 8)), c.nowMs};
  c.state.nextHandle = static_cast<std::uint16_t>(s.handle + 1 == 0 ? 1 : s.handle + 1);
  return Reply{qortx::kCcSuccess, {static_cast<std::uint8_t>(s.handle), static_cast<std::uint8_t>(s.handle >> 8)}};
}

// Clearing the flag is enough: the old handle stays in the state, but HandleRequest refuses it
// while no session is active.
Reply EndSession(Context& c, const Request& r) {
  c.state.session.active = false;
  return StorageReply(r, qortx::kCcSuccess);
}

Reply StorageType(Context& c, const Request&) { return Reply{qortx::kCcSuccess, {c.state.storageType}}; }

Reply AccessState(Context& c, const Request&) { return Reply{qortx::kCcSuccess, {c.state.accessState}}; }

// Partition queries. Bitmaps go big-endian.

Reply PartIndex(Context& c, const Request& r) {
  // The static bitmap lands in answer bytes 5-6 and the drop box's in 9-10, with two zero bytes
  // between them. Static slot 8 alone is 0x0100, sent as 01 00.
  const std::uint16_t st = c.state.StaticBitmap(), dyn = c.state.DynamicBitmap();
  return StorageReply(r, qortx::kCcSuccess,
                      {static_cast<std::uint8_t>(st >> 8), static_cast<std::uint8_t>(st), 0, 0,
                       static_cast<std::uint8_t>(dyn >> 8), static_cast<std::uint8_t>(dyn)});
}

// Byte 5 picks the kind of partition and byte 6 is a slot index, not a bitmap as in the attach
// requests. An empty slot and an unknown kind get different codes.
Reply PartInfo(Context& c, const Request& r) {
  const std::uint8_t type = r.At(5), index = r.At(6);
  std::string label;
  if (type == qortx::kPartTypeStatic) {
    const StaticSlot* slot = c.state.StaticByIndex(index);
    if (!slot) return StorageReply(r, qortx::kCcInvalid);
    label = slot->label;
  } else if (type == qortx::kPartTypeDynamic) {
    if (!c.state.dropBox || c.state.dropBox->index != index) return StorageReply(r, qortx::kCcInvalid);
    label = c.state.dropBox->label;
  } else {
    return StorageReply(r, kCcInvalidField);
  }
  std::vector<std::uint8_t> rest = {type, index};
  // Pads a short label with blanks and cuts a long one, so the label always fills answer bytes
  // 7-12.
  label.resize(6, ' ');
  rest.insert(rest.end(), label.begin(), label.end());
  return StorageReply(r, qortx::kCcSuccess, std::move(rest));
}

}  // namespace bmc
