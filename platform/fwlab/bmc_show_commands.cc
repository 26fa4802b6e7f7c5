// fwlab bmc: the reports on the simulated management controller.
#include <algorithm>

#include "platform/bmc/journal.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/request_log.h"
#include "platform/bmc/requests.h"
#include "platform/bmc/state.h"
#include "platform/fwlab/bmc_commands.h"
#include "platform/fwlab/json.h"
#include "platform/records/qortx_record.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace fwlab::bmccmd {
namespace fs = std::filesystem;
namespace {

// Prints what is stored about a simulated management controller: its state, the files in its
// partitions and drop box, its journal and its request log. Show and Log load their data under the
// server's lock and pass it to a JSON or a plain-text writer; the two writers share the helpers
// that count files, find attached disks and cut messages out of records. Nothing is changed here
// except by the reset option of Log, which empties the log.
std::size_t CountFiles(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  // The error-code overloads keep a missing folder from throwing: the loop does not start and the
  // count is 0. An error while stepping ends the walk with the files counted so far. An error on a
  // single entry only leaves that entry out, because increment sets ec anew.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

// Returns empty text for a partition that is not attached. The JSON report prints that as an empty
// disk, the text report leaves the phrase out.
std::string AttachedDiskOf(const bmc::State& s, const std::string& label) {
  const bmc::Attachment* a = s.AttachmentOf(label);
  return a ? a->disk : "";
}

void ShowJson(const BmcCommand& c, const bmc::State& s, std::ostream& out) {
  Json j;
  // Only access state 0 counts as enabled; any other byte set through "access" reads as disabled.
  j.BeginObject().Field("storage_type", StorageTypeName(s.storageType)).Flag("enabled", s.accessState == 0);
  j.Key("session").BeginObject().Flag("active", s.session.active).Field("handle", s.session.handle);
  j.Field("timeout_s", s.session.timeoutS).EndObject();
  j.Key("partitions").BeginArray();
  for (const bmc::StaticSlot& slot : s.statics)
    j.BeginObject().Field("slot", slot.index).Field("label", slot.label).Field("disk", AttachedDiskOf(s, slot.label))
        .Field("files", CountFiles(bmc::PartitionDir(c.server, slot.label))).EndObject();
  j.EndArray();
  // The dropbox key is left out when there is no drop box, as is pending below when no work is
  // waiting, so a reader has to test for both keys. The arrays are present even when empty.
  if (s.dropBox) {
    // The size in bytes is worked out from the block count: 2048 blocks of 32 KiB are 67108864
    // bytes.
    j.Key("dropbox").BeginObject().Field("slot", s.dropBox->index).Field("blocks", s.dropBox->blocks)
        .Field("bytes", std::uint64_t{s.dropBox->blocks} * qortx::kDropBoxBlockSize).Field("label", s.dropBox->label)
        .Field("disk", AttachedDiskOf(s, s.dropBox->label)).Field("files", CountFiles(bmc::DropBoxDir(c.server)))
        .EndObject();
  }
  j.Key("changed_partitions").BeginArray();
  for (const std::string& label : s.changedPartitions) j.Str(label);
  j.EndArray();
  if (s.pending)
    j.Key("pending").BeginObject().Field("sub", s.pending->sub).Field("done_at_ms", s.pending->doneAtMs)
        .Field("status", s.pending->status).Flag("never_done", s.pending->neverDone).EndObject();
  j.Field("state_flag", s.stateFlag).Flag("monolithic", s.monolithic);
  // The level is written as text, since the number 1.30 would read back as 1.3 and lose the
  // difference between minor 30 and minor 3.
  j.Flag("depcheck_supported", s.depCheckSupported).Field("depcheck_level",
      std::to_string(s.depCheckMajor) + "." + std::to_string(s.depCheckMinor));
  j.Key("power_supplies").BeginArray();
  for (const bmc::PowerSupply& p : s.powerSupplies)
    j.BeginObject().Field("flag", p.flag).Field("number", p.number).Field("version", p.version).EndObject();
  // The clock is kept apart from the state and read here so that done_at_ms can be compared with
  // it.
  j.EndArray().Field("clock_ms", bmc::ReadClockMs(c.server)).EndObject();
  out << j.Text();
}

void ShowText(const BmcCommand& c, const bmc::State& s, std::ostream& out) {
  out << "storage: " << StorageTypeName(s.storageType) << ", " << (s.accessState == 0 ? "enabled" : "disabled") << "\n";
  out << "session: ";
  if (s.session.active) out << "handle " << sim::Hex(s.session.handle, 4) << ", timeout " << s.session.timeoutS << " s\n";
  else out << "none\n";
  for (const bmc::StaticSlot& slot : s.statics) {
    out << "slot " << slot.index << ": " << slot.label << ", "
        << CountFiles(bmc::PartitionDir(c.server, slot.label)) << " files";
    // The disk name lives only for this if statement, and an empty one adds nothing to the line.
    if (const std::string disk = AttachedDiskOf(s, slot.label); !disk.empty()) out << ", attached as " << disk;
    out << "\n";
  }
  if (s.dropBox) {
    out << "drop box: " << s.dropBox->label << ", " << s.dropBox->blocks << " blocks ("
        << std::uint64_t{s.dropBox->blocks} * qortx::kDropBoxBlockSize << " bytes), "
        << CountFiles(bmc::DropBoxDir(c.server)) << " files";
    if (const std::string disk = AttachedDiskOf(s, s.dropBox->label); !disk.empty()) out << ", attached as " << disk;
    out << "\n";
  } else {
    out << "drop box: none\n";
  }
  for (const std::string& label : s.changedPartitions) out << "changed while attached: " << label << "\n";
  // neverDone overrides the other two fields: such work has no finishing time or status worth
  // printing.
  if (s.pending)
    out << "work of subcommand " << sim::Hex(s.pending->sub, 2) << ": "
        << (s.pending->neverDone ? std::string("never done")
                                 : "done at " + std::to_string(s.pending->doneAtMs) + " ms, status " +
                                       std::to_string(s.pending->status))
        << "\n";
  // Widened to int because a stream prints a std::uint8_t as a character.
  out << "state flag: " << int{s.stateFlag} << "\n";
  out << "firmware: " << (s.monolithic ? "monolithic" : "modular") << ", dependency check "
      << (s.depCheckSupported ? "level " + std::to_string(s.depCheckMajor) + "." + std::to_string(s.depCheckMinor)
                              : std::string("not supported"))
      << "\n";
  // Counted from 1, so that the number shown is the one "set psu.N.version" takes.
  for (std::size_t i = 0; i < s.powerSupplies.size(); ++i)
    out << "power supply " << i + 1 << ": " << s.powerSupplies[i].version << "\n";
  out << "clock: " << bmc::ReadClockMs(c.server) << " ms\n";
}

}  // namespace

void Show(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  // Held until the report is written, so the state, the file counts and the clock are not changed
  // midway by a command that takes the same lock.
  const sim::Server::Lock lock(c.server / "lock");
  const bmc::State s = bmc::LoadState(c.server);
  if (c.command.json) ShowJson(c, s, out);
  else ShowText(c, s, out);
}

// The files of the partitions and the drop box, by path.
void Files(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 1);
  const std::string which = c.args.empty() ? "" : c.args[0];
  std::vector<std::pair<std::string, fs::path>> roots;
  // The drop box folder is listed without asking the state whether a drop box exists; a folder
  // that is missing just yields no files.
  if (which.empty() || which == "dropbox") roots.emplace_back("dropbox", bmc::DropBoxDir(c.server));
  if (which != "dropbox") {
    const bmc::State s = bmc::LoadState(c.server);
    for (const bmc::StaticSlot& slot : s.statics)
      if (which.empty() || which == slot.label) roots.emplace_back(slot.label, bmc::PartitionDir(c.server, slot.label));
    // Reached with no roots only when a label was given that no slot has, since without an
    // argument the drop box is already in the list.
    if (roots.empty()) throw sim::StoreError("no partition " + which);
  }
  Json j;
  j.BeginArray();
  for (const auto& [name, root] : roots) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    // Walks as CountFiles does, so an unreadable or missing root is passed over without an error.
    // Paths are made relative to the root and written with forward slashes.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) files.emplace_back(it->path().lexically_relative(root).generic_string(), it->file_size(ec));
    // Directory order is unspecified; sorting by path makes the output repeatable. The roots
    // themselves stay in the order they were added, the drop box first and then the slots.
    std::sort(files.begin(), files.end());
    for (const auto& [path, size] : files) {
      if (c.command.json) j.BeginObject().Field("partition", name).Field("path", path).Field("size", size).EndObject();
      else out << name << "/" << path << " " << size << "\n";
    }
  }
  // Text lines went out during the loop, while the JSON array can be written only once it is
  // closed.
  if (c.command.json) out << j.EndArray().Text();
}

void Journal(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
  out << bmc::JournalText(c.server);
}

namespace {

// The length is two bytes, low byte first: 06 00 is 6. It is capped at the message area, so a
// record with too large a length cannot make the span run past it. The span points into the record
// and is valid only as long as the record is.
std::span<const std::uint8_t> MessageOf(const bmc::Record& r, std::size_t lengthOffset) {
  const std::size_t n = std::min<std::size_t>(r[lengthOffset] | r[lengthOffset + 1] << 8, qortx::kMessageSize);
  return std::span<const std::uint8_t>(r).subspan(qortx::kMessageOffset, n);
}

// Four bytes, low byte first, read as a signed number: FF FF FF FF is -1. The top byte is made
// unsigned before the shift so that its high bit does not land in the sign bit of an int.
std::int32_t DeliveryStatus(const bmc::Record& r) {
  return static_cast<std::int32_t>(r[12] | r[13] << 8 | r[14] << 16 | static_cast<std::uint32_t>(r[15]) << 24);
}

void LogEntryJson(Json& j, const bmc::LogEntry& e) {
  j.BeginObject().Field("ms", e.ms);
  // A note carries a time and a text but no exchange, so the record fields are left alone.
  if (e.note) {
    j.Field("note", e.text).EndObject();
    return;
  }
  const auto request = MessageOf(e.request, qortx::kRequestLengthOffset);
  j.Field("request_name", bmc::RequestName(request)).Field("returned", e.returned);
  j.Field("request_record", bmc::HexBytes(e.request)).Field("answer_record", bmc::HexBytes(e.answer));
  j.Field("request", bmc::HexBytes(request));
  // A request that was not carried out has no answer to decode, so these three keys are missing
  // then. The raw answer record above is printed in both cases.
  if (e.returned != 0) {
    j.Field("answer", bmc::HexBytes(MessageOf(e.answer, qortx::kAnswerLengthOffset)));
    j.Key("delivery_status").Int(DeliveryStatus(e.answer));
    j.Field("completion", e.answer[qortx::kMessageOffset + qortx::kMsgCompletion]);
  }
  j.EndObject();
}

void LogEntryText(std::ostream& out, const bmc::LogEntry& e) {
  out << e.ms << " ms ";
  if (e.note) {
    out << "  " << e.text << "\n";
    return;
  }
  const auto request = MessageOf(e.request, qortx::kRequestLengthOffset);
  out << bmc::RequestName(request) << " > " << bmc::HexBytes(request);
  // The order of the tests matters: the delivery status means something only if the request was
  // carried out, and the answer bytes are shown only if that status is 0. The JSON form gives the
  // bytes together with a failed status.
  if (e.returned == 0) out << " : not carried out\n";
  else if (const std::int32_t status = DeliveryStatus(e.answer); status != 0) out << " : delivery status " << status << "\n";
  else out << " < " << bmc::HexBytes(MessageOf(e.answer, qortx::kAnswerLengthOffset)) << "\n";
}

}  // namespace

void Log(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
  // Clearing returns before the log is read, so the removed entries are not printed.
  if (c.command.Option("reset")) {
    bmc::ClearLog(c.server);
    out << "log cleared\n";
    return;
  }
  const auto entries = bmc::ReadLog(c.server);
  if (!c.command.json) {
    for (const bmc::LogEntry& e : entries) LogEntryText(out, e);
    return;
  }
  Json j;
  j.BeginArray();
  for (const bmc::LogEntry& e : entries) LogEntryJson(j, e);
  out << j.EndArray().Text();
}

}  // namespace fwlab::bmccmd
