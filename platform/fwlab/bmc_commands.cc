// fwlab bmc: shows and sets the simulated management controller of a server.
#include <algorithm>
#include <filesystem>

#include "platform/bmc/controller.h"
#include "platform/bmc/faults.h"
#include "platform/bmc/journal.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/request_log.h"
#include "platform/bmc/requests.h"
#include "platform/fwlab/commands.h"
#include "platform/fwlab/json.h"
#include "platform/qortx/qortx_record.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace fwlab {
namespace fs = std::filesystem;
namespace {

// The words after "bmc DIR ACTION".
struct BmcCommand {
  fs::path server;
  std::string action;
  std::vector<std::string> args;
  const Command& command;
};

constexpr std::string_view kStorageTypeNames[] = {"full", "lite", "liter", "none"};

std::string StorageTypeName(std::uint8_t type) {
  return type < std::size(kStorageTypeNames) ? std::string(kStorageTypeNames[type]) : std::to_string(type);
}

std::uint8_t ParseStorageType(const std::string& v) {
  for (std::size_t i = 0; i < std::size(kStorageTypeNames); ++i)
    if (kStorageTypeNames[i] == v) return static_cast<std::uint8_t>(i);
  const std::uint32_t n = ParseU32(v, "storage_type");
  if (n > 0xFF) throw UsageError("storage_type is one byte");
  return static_cast<std::uint8_t>(n);
}

std::uint8_t ParseByte(const std::string& v, std::string_view what) {
  const std::uint32_t n = ParseU32(v, what);
  if (n > 0xFF) throw UsageError(std::string(what) + " is one byte");
  return static_cast<std::uint8_t>(n);
}

bool ParseFlag(const std::string& v, std::string_view what) {
  if (v == "0" || v == "1") return v == "1";
  throw UsageError(std::string(what) + " takes 0 or 1");
}

void RequireArgs(const BmcCommand& c, std::size_t min, std::size_t max) {
  if (c.args.size() < min) throw UsageError("missing arguments");
  if (c.args.size() > max) throw UsageError("too many arguments");
}

void RequireController(const fs::path& server) {
  if (!bmc::HasController(server))
    throw sim::StoreError(server.string() + " has no management controller (fwlab bmc DIR init gives it one)");
}

std::size_t CountFiles(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

std::string AttachedDiskOf(const bmc::State& s, const std::string& label) {
  const bmc::Attachment* a = s.AttachmentOf(label);
  return a ? a->disk : "";
}

void ShowJson(const BmcCommand& c, const bmc::State& s, std::ostream& out) {
  Json j;
  j.BeginObject().Field("storage_type", StorageTypeName(s.storageType)).Flag("enabled", s.accessState == 0);
  j.Key("session").BeginObject().Flag("active", s.session.active).Field("handle", s.session.handle);
  j.Field("timeout_s", s.session.timeoutS).EndObject();
  j.Key("partitions").BeginArray();
  for (const bmc::StaticSlot& slot : s.statics)
    j.BeginObject().Field("slot", slot.index).Field("label", slot.label).Field("disk", AttachedDiskOf(s, slot.label))
        .Field("files", CountFiles(bmc::PartitionDir(c.server, slot.label))).EndObject();
  j.EndArray();
  if (s.dropBox) {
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
  j.Flag("depcheck_supported", s.depCheckSupported).Field("depcheck_level",
      std::to_string(s.depCheckMajor) + "." + std::to_string(s.depCheckMinor));
  j.Key("power_supplies").BeginArray();
  for (const bmc::PowerSupply& p : s.powerSupplies)
    j.BeginObject().Field("flag", p.flag).Field("number", p.number).Field("version", p.version).EndObject();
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
  if (s.pending)
    out << "work of subcommand " << sim::Hex(s.pending->sub, 2) << ": "
        << (s.pending->neverDone ? std::string("never done")
                                 : "done at " + std::to_string(s.pending->doneAtMs) + " ms, status " +
                                       std::to_string(s.pending->status))
        << "\n";
  out << "state flag: " << int{s.stateFlag} << "\n";
  out << "firmware: " << (s.monolithic ? "monolithic" : "modular") << ", dependency check "
      << (s.depCheckSupported ? "level " + std::to_string(s.depCheckMajor) + "." + std::to_string(s.depCheckMinor)
                              : std::string("not supported"))
      << "\n";
  for (std::size_t i = 0; i < s.powerSupplies.size(); ++i)
    out << "power supply " << i + 1 << ": " << s.powerSupplies[i].version << "\n";
  out << "clock: " << bmc::ReadClockMs(c.server) << " ms\n";
}

void Show(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
  const bmc::State s = bmc::LoadState(c.server);
  if (c.command.json) ShowJson(c, s, out);
  else ShowText(c, s, out);
}

// One state key.
void SetKey(bmc::State& s, const std::string& key, const std::string& v) {
  if (key == "storage_type") s.storageType = ParseStorageType(v);
  else if (key == "access") s.accessState = v == "enabled" ? 0 : v == "disabled" ? 1 : ParseByte(v, key);
  else if (key == "session" && v == "none") s.session.active = false;
  else if (key == "next_handle") s.nextHandle = static_cast<std::uint16_t>(std::min<std::uint32_t>(ParseU32(v, key), 0xFFFF));
  else if (key == "manifest_ms") s.manifestMs = ParseU32(v, key);
  else if (key == "create_ms") s.createMs = ParseU32(v, key);
  else if (key == "dropbox_limit_blocks") s.dropBoxLimitBlocks = std::min<std::uint32_t>(ParseU32(v, key), 0xFFFF);
  else if (key == "dropbox_slot") s.dropBoxSlot = std::min<std::uint32_t>(ParseU32(v, key), bmc::kDynamicSlots - 1);
  else if (key == "state_flag") s.stateFlag = ParseByte(v, key);
  else if (key == "monolithic") s.monolithic = ParseFlag(v, key);
  else if (key == "depcheck_supported") s.depCheckSupported = ParseFlag(v, key);
  else if (key == "depcheck_level") {
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) throw UsageError("depcheck_level takes A.B");
    s.depCheckMajor = ParseByte(v.substr(0, dot), key);
    s.depCheckMinor = ParseByte(v.substr(dot + 1), key);
  } else if (key == "psu_count") {
    const std::uint32_t n = ParseU32(v, key);
    if (n > 255) throw UsageError("psu_count is at most 255");
    s.powerSupplies.resize(n, bmc::PowerSupply{1, 0x00010203, "PSU 1.02.03"});
  } else if (key.starts_with("psu.") && key.ends_with(".version")) {
    const std::uint32_t n = ParseU32(key.substr(4, key.size() - 12), "power supply number");
    if (n == 0 || n > s.powerSupplies.size()) throw UsageError("no power supply " + std::to_string(n));
    if (v.size() > 17) throw UsageError("a power-supply version has at most 17 characters");
    s.powerSupplies[n - 1].version = v;
  } else {
    throw UsageError("unknown key " + key);
  }
}

void Set(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 2, 2);
  const sim::Server::Lock lock(c.server / "lock");
  bmc::State s = bmc::LoadState(c.server);
  SetKey(s, c.args[0], c.args[1]);
  bmc::SaveState(c.server, s);
  out << c.args[0] << " = " << c.args[1] << "\n";
}

void Partition(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 2, 3);
  const std::string& label = c.args[1];
  if (!bmc::ValidStaticLabel(label)) throw UsageError("a static partition is VES001 to VES256: " + label);
  const sim::Server::Lock lock(c.server / "lock");
  bmc::State s = bmc::LoadState(c.server);
  if (c.args[0] == "add") {
    if (s.StaticByLabel(label)) throw sim::StoreError(label + " is there already");
    unsigned slot = 0;
    while (s.StaticByIndex(slot)) ++slot;
    if (c.args.size() == 3) slot = ParseU32(c.args[2], "SLOT");
    if (slot >= bmc::kStaticSlots || s.StaticByIndex(slot)) throw sim::StoreError("slot " + std::to_string(slot) + " is not free");
    s.statics.push_back(bmc::StaticSlot{slot, label});
    std::sort(s.statics.begin(), s.statics.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    fs::create_directories(bmc::PartitionDir(c.server, label));
    out << label << " in slot " << slot << "\n";
  } else if (c.args[0] == "remove" && c.args.size() == 2) {
    if (s.AttachmentOf(label)) throw sim::StoreError(label + " is attached");
    std::erase_if(s.statics, [&](const bmc::StaticSlot& slot) { return slot.label == label; });
    out << label << " removed from the controller (its folder is kept)\n";
  } else {
    throw UsageError("partition add LABEL [SLOT] | partition remove LABEL");
  }
  bmc::SaveState(c.server, s);
}

void Files(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 1);
  const std::string which = c.args.empty() ? "" : c.args[0];
  std::vector<std::pair<std::string, fs::path>> roots;
  if (which.empty() || which == "dropbox") roots.emplace_back("dropbox", bmc::DropBoxDir(c.server));
  if (which != "dropbox") {
    const bmc::State s = bmc::LoadState(c.server);
    for (const bmc::StaticSlot& slot : s.statics)
      if (which.empty() || which == slot.label) roots.emplace_back(slot.label, bmc::PartitionDir(c.server, slot.label));
    if (roots.empty()) throw sim::StoreError("no partition " + which);
  }
  Json j;
  j.BeginArray();
  for (const auto& [name, root] : roots) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) files.emplace_back(it->path().lexically_relative(root).generic_string(), it->file_size(ec));
    std::sort(files.begin(), files.end());
    for (const auto& [path, size] : files) {
      if (c.command.json) j.BeginObject().Field("partition", name).Field("path", path).Field("size", size).EndObject();
      else out << name << "/" << path << " " << size << "\n";
    }
  }
  if (c.command.json) out << j.EndArray().Text();
}

void Journal(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
  out << bmc::JournalText(c.server);
}

std::span<const std::uint8_t> MessageOf(const bmc::Record& r, std::size_t lengthOffset) {
  const std::size_t n = std::min<std::size_t>(r[lengthOffset] | r[lengthOffset + 1] << 8, qortx::kMessageSize);
  return std::span<const std::uint8_t>(r).subspan(qortx::kMessageOffset, n);
}

std::int32_t DeliveryStatus(const bmc::Record& r) {
  return static_cast<std::int32_t>(r[12] | r[13] << 8 | r[14] << 16 | static_cast<std::uint32_t>(r[15]) << 24);
}

void LogEntryJson(Json& j, const bmc::LogEntry& e) {
  j.BeginObject().Field("ms", e.ms);
  if (e.note) {
    j.Field("note", e.text).EndObject();
    return;
  }
  const auto request = MessageOf(e.request, qortx::kRequestLengthOffset);
  j.Field("request_name", bmc::RequestName(request)).Field("returned", e.returned);
  j.Field("request_record", bmc::HexBytes(e.request)).Field("answer_record", bmc::HexBytes(e.answer));
  j.Field("request", bmc::HexBytes(request));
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
  if (e.returned == 0) out << " : not carried out\n";
  else if (const std::int32_t status = DeliveryStatus(e.answer); status != 0) out << " : delivery status " << status << "\n";
  else out << " < " << bmc::HexBytes(MessageOf(e.answer, qortx::kAnswerLengthOffset)) << "\n";
}

void Log(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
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

void Clock(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 2);
  const sim::Server::Lock lock(c.server / "lock");
  if (c.args.size() == 1) bmc::WriteClockMs(c.server, ParseU32(c.args[0], "MS"));
  else if (c.args.size() == 2 && c.args[0] == "advance") bmc::AdvanceClockMs(c.server, ParseU32(c.args[1], "MS"));
  else if (!c.args.empty()) throw UsageError("clock [MS | advance MS]");
  out << bmc::ReadClockMs(c.server) << " ms\n";
}

void ShowPlan(const std::vector<bmc::Fault>& plan, bool json, std::ostream& out) {
  if (!json) {
    if (plan.empty()) out << "no faults\n";
    for (const bmc::Fault& f : plan) out << bmc::DescribeFault(f) << "\n";
    return;
  }
  Json j;
  j.BeginArray();
  for (const bmc::Fault& f : plan) {
    j.BeginObject().Field("kind", bmc::FaultKindName(f.kind)).Field("op", f.op).Field("n", f.nth);
    if (f.kind == bmc::FaultKind::kRefuse || f.kind == bmc::FaultKind::kDelivery) j.Key("code").Int(f.code);
    j.Field("times", f.times).Field("seen", f.seen).Flag("fired", f.Exhausted()).EndObject();
  }
  out << j.EndArray().Text();
}

// A request by its name, or a storage subcommand by its number ("0x05").
std::string RequestByName(const std::string& word) {
  if (bmc::KnownRequestName(word)) return word;
  if (word.starts_with("0x")) {
    const std::uint8_t message[] = {qortx::kNetFnOem, qortx::kCmdStorage, ParseByte(word, "subcommand"), 0, 0, 0};
    const std::string_view name = bmc::RequestName(message);
    if (name != "UNKNOWN") return std::string(name);
  }
  throw UsageError("unknown request " + word);
}

// fault KIND REQUEST N [CODE] [TIMES]; refuse and delivery take a code.
bmc::Fault ParseFault(const std::vector<std::string>& a) {
  const auto kind = bmc::ParseFaultKind(a[0]);
  if (!kind) throw UsageError("unknown fault kind " + a[0]);
  bmc::Fault f;
  f.kind = *kind;
  f.op = RequestByName(a[1]);
  f.nth = ParseU32(a[2], "N");
  if (f.nth == 0) throw UsageError("N counts from 1");
  const bool coded = f.kind == bmc::FaultKind::kRefuse || f.kind == bmc::FaultKind::kDelivery;
  if (a.size() != (coded ? 4u : 3u) && a.size() != (coded ? 5u : 4u)) throw UsageError("wrong number of arguments");
  if (coded) {
    const bool negative = a[3].starts_with('-');
    const std::uint32_t v = ParseU32(negative ? a[3].substr(1) : a[3], "CODE");
    f.code = negative ? -std::int64_t{v} : std::int64_t{v};
    if (f.kind == bmc::FaultKind::kRefuse && (f.code <= 0 || f.code > 0xFF))
      throw UsageError("a completion code is 1 to 255");
  }
  if (a.size() == (coded ? 5u : 4u)) f.times = ParseU32(a.back(), "TIMES");
  return f;
}

void FaultCmd(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 1, 5);
  const sim::Server::Lock lock(c.server / "lock");
  std::vector<bmc::Fault> plan = bmc::LoadFaults(c.server);
  if (c.args[0] == "show" && c.args.size() == 1) return ShowPlan(plan, c.command.json, out);
  if (c.args[0] == "clear" && c.args.size() == 1) {
    plan.clear();
  } else {
    if (c.args.size() < 3) throw UsageError("fault KIND REQUEST N [CODE] [TIMES]");
    plan.push_back(ParseFault(c.args));
  }
  bmc::SaveFaults(c.server, plan);
  ShowPlan(plan, false, out);
}

void Init(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 0, 0);
  const sim::Server::Lock lock(c.server / "lock");
  bmc::CreateController(c.server);
  out << "management controller in " << bmc::BmcDir(c.server).string() << "\n";
}

}  // namespace

void CmdBmc(const Command& c, std::ostream& out) {
  RequireWords(c, 2, 7);
  BmcCommand b{fs::path(c.words[0]), c.words[1], std::vector<std::string>(c.words.begin() + 2, c.words.end()), c};
  if (!sim::Server(b.server).Exists()) throw sim::StoreError(c.words[0] + " is not a simulated server");
  using Handler = void (*)(const BmcCommand&, std::ostream&);
  static constexpr std::pair<std::string_view, Handler> kActions[] = {
      {"show", Show}, {"set", Set},     {"partition", Partition}, {"files", Files}, {"journal", Journal},
      {"log", Log},   {"clock", Clock}, {"fault", FaultCmd},      {"init", Init},
  };
  for (const auto& [name, handler] : kActions)
    if (name == b.action) {
      if (name != "init") RequireController(b.server);
      return handler(b, out);
    }
  throw UsageError("unknown bmc action " + b.action);
}

}  // namespace fwlab
