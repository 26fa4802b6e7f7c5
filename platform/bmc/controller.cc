/*
 * Carries one request record at a time through a controller whose state lives in files under the
 * server folder. Each exchange takes the server lock, checks the record's header, then lets a
 * planned fault or the request handler decide the answer. State, fault plan and log go back to the
 * files before it returns, so nothing but the folder's path is kept in memory between calls. The
 * lock must span the whole load, change and save, or two exchanges could overwrite each other's
 * work.
 */
#include "platform/bmc/controller.h"

#include <algorithm>

#include "common/bytes.h"
#include "platform/bmc/faults.h"
#include "platform/bmc/handlers.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/requests.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

// A folder that already exists is no error here; any other failure becomes a StoreError that names
// the folder.
void MakeDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw sim::StoreError("cannot create " + dir.string() + ": " + ec.message());
}

// The record's header must be what the library takes: request type,
// controller address, and lengths that fit the message.
bool HeaderValid(common::Bytes record) {
  // Two bytes are the least a request can have, its NetFn and its command. The upper limits keep
  // the later subspan and copy inside the message area.
  const std::uint32_t reqLen = common::LoadLe32(record, qortx::kRequestLengthOffset);
  const std::uint32_t ansLen = common::LoadLe32(record, qortx::kAnswerLengthOffset);
  return common::LoadLe32(record, qortx::kRequestTypeOffset) == qortx::kRequestType &&
         record[qortx::kAddressOffset] == qortx::kControllerAddress && reqLen >= 2 &&
         reqLen <= qortx::kMessageSize && ansLen <= qortx::kMessageSize;
}

// Writes the answer into the message: response NetFn, command, completion
// code, data; then the number of bytes written, at most what was expected.
void WriteAnswer(Record& record, const Request& r, const Reply& reply) {
  // The response NetFn is the request's plus one, and it sits above two low bits, hence the 4:
  // 0xC0 is answered with 0xC4.
  std::vector<std::uint8_t> msg = {static_cast<std::uint8_t>(r.NetFn() + 4), r.Command(), reply.completion};
  msg.insert(msg.end(), reply.data.begin(), reply.data.end());
  // Short replies, such as refusals, are padded with zeros to the command's full answer length
  // before the cut to what the caller expects. A 13-byte answer with 7 expected writes 7 bytes and
  // leaves the rest of the message as it was.
  const std::size_t full = std::max(AnswerLength(r), msg.size());
  msg.resize(full, 0);
  const std::size_t n = std::min<std::size_t>(full, r.answerLength);
  std::copy_n(msg.begin(), n, record.begin() + qortx::kMessageOffset);
  common::StoreLe32(record, qortx::kAnswerLengthOffset, static_cast<std::uint32_t>(n));
  common::StoreLe32(record, qortx::kDeliveryStatusOffset, 0);
}

}  // namespace

void CreateController(const fs::path& server, const State& initial) {
  MakeDir(BmcDir(server));
  for (const StaticSlot& slot : initial.statics) MakeDir(PartitionDir(server, slot.label));
  State s = initial;
  // Attachments and drop box are dropped whatever the given state says, to agree with the removed
  // folder and the empty attachment list written below.
  s.attached.clear();
  s.dropBox.reset();
  std::error_code ec;
  fs::remove_all(DropBoxDir(server), ec);
  SaveState(server, s);
  SaveFaults(server, {});
  WriteAttached(server, {});
  ClearLog(server);
}

std::uint16_t Controller::Exchange(Record& record) {
  // Checked before the lock too, so that no lock file is left in a folder
  // that is not a server.
  if (!HasController(server_)) throw sim::StoreError(server_.string() + " has no management controller");
  sim::Server::Lock lock(server_ / "lock");
  // Checked again because the controller may have gone between the first look and getting the
  // lock.
  if (!HasController(server_)) throw sim::StoreError(server_.string() + " has no management controller");
  const Record before = record;
  const std::uint64_t now = ReadClockMs(server_);
  // The entry starts as "not carried out": returned 0 and an answer equal to the request. The
  // early return logs it just so, and such a record does not count against the fault plan.
  LogEntry entry{now, false, 0, before, before, ""};
  if (!HeaderValid(record)) {
    AppendLog(server_, entry);
    return 0;
  }
  // The request is a view into the copy, not into the record, since the answer is written over the
  // same message bytes.
  const Request request{
      common::Bytes(before).subspan(qortx::kMessageOffset, common::LoadLe32(before, qortx::kRequestLengthOffset)),
      common::LoadLe32(before, qortx::kAnswerLengthOffset)};
  const std::string_view name = RequestName(request);
  std::vector<Fault> faults = LoadFaults(server_);
  std::vector<std::string> notes;
  // Only these three kinds are decided here. The plan also goes to the handler through the
  // context, so it is saved only after the handler has run.
  const auto fault = CountRequest(faults, name, {FaultKind::kRefuse, FaultKind::kDelivery, FaultKind::kNoReturn});
  if (fault) notes.push_back("fault: " + DescribeFault(*fault));
  if (fault && fault->kind == FaultKind::kNoReturn) {
    entry.returned = 0;
  } else if (fault && fault->kind == FaultKind::kDelivery) {
    // Only the delivery status changes; the message bytes stay as sent and the state is not
    // touched.
    common::StoreLe32(record, qortx::kDeliveryStatusOffset, static_cast<std::uint32_t>(fault->code));
    entry.returned = 1;
  } else {
    State state = LoadState(server_);
    Context context{server_, state, now, notes, faults, name};
    const auto code = fault ? static_cast<std::uint8_t>(fault->code) : std::uint8_t{0};
    // A refusal skips the handler, so the state is saved back as it was loaded.
    const Reply reply = fault ? StorageReply(request, code) : HandleRequest(context, request);
    WriteAnswer(record, request, reply);
    SaveState(server_, state);
    entry.returned = 1;
  }
  SaveFaults(server_, faults);
  entry.answer = record;
  AppendLog(server_, entry);
  for (const std::string& note : notes) AppendLog(server_, LogEntry{now, true, 0, {}, {}, note});
  return entry.returned;
}

}  // namespace bmc
