// fwlab bmc: shows and sets the simulated management controller of a server.
#include <algorithm>
#include <filesystem>

#include "platform/bmc/controller.h"
#include "platform/bmc/faults.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/requests.h"
#include "platform/fwlab/bmc_commands.h"
#include "platform/fwlab/json.h"
#include "platform/records/qortx_record.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace fwlab {
namespace bmccmd {
namespace fs = std::filesystem;

// Changes the stored state of a simulated management controller and hands every bmc action to its
// handler. CmdBmc checks the server and the controller, then looks the action up in a table and
// passes the remaining words on. The set and partition handlers take the server's lock, load the
// state, change the copy in memory and save it whole, and fault does the same with the fault plan.
// A word that is refused throws before the save, so the stored text stays as it was.
constexpr std::string_view kStorageTypeNames[] = {"full", "lite", "liter", "none"};

// The type code is the index into the name table, so the table's order has to follow kStorageFull
// to kStorageNone. A code beyond the table is printed as its number: 7 gives "7".
std::string StorageTypeName(std::uint8_t type) {
  return type < std::size(kStorageTypeNames) ? std::string(kStorageTypeNames[type]) : std::to_string(type);
}

namespace {

// Names are tried before numbers, so "liter" gives 2 and "7" gives 7, a type that has no name.
std::uint8_t ParseStorageType(const std::string& v) {
  for (std::size_t i = 0; i < std::size(kStorageTypeNames); ++i)
    if (kStorageTypeNames[i] == v) return static_cast<std::uint8_t>(i);
  const std::uint32_t n = ParseU32(v, "storage_type");
  // Checked before the cast, which would turn 256 into 0.
  if (n > 0xFF) throw UsageError("storage_type is one byte");
  return static_cast<std::uint8_t>(n);
}

std::uint8_t ParseByte(const std::string& v, std::string_view what) {
  const std::uint32_t n = ParseU32(v, what);
  if (n > 0xFF) throw UsageError(std::string(what) + " is one byte");
  return static_cast<std::uint8_t>(n);
}

// Only the exact texts 0 and 1 pass; "true" or "01" is a usage error.
bool ParseFlag(const std::string& v, std::string_view what) {
  if (v == "0" || v == "1") return v == "1";
  throw UsageError(std::string(what) + " takes 0 or 1");
}

void RequireController(const fs::path& server) {
  if (!bmc::HasController(server))
    throw sim::StoreError(server.string() + " has no management controller (fwlab bmc DIR init gives it one)");
}

// One state key.
void SetKey(bmc::State& s, const std::string& key, const std::string& v) {
  // A session can only be ended from here: the value is part of the condition, so any value but
  // "none" runs on to the unknown-key error. The numbers for next_handle, dropbox_limit_blocks and
  // dropbox_slot are capped instead of refused: a next_handle of 70000 is stored as 65535, a
  // dropbox_slot of 20 as 15.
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
  else if (key == "system_id") s.systemId = v;
  else if (key == "depcheck_level") {
    // The two halves are separate numbers, not a decimal fraction: "2.20" is major 2, minor 20,
    // and "2.2" is minor 2.
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) throw UsageError("depcheck_level takes A.B");
    s.depCheckMajor = ParseByte(v.substr(0, dot), key);
    s.depCheckMinor = ParseByte(v.substr(dot + 1), key);
  } else if (key == "psu_count") {
    const std::uint32_t n = ParseU32(v, key);
    if (n > 255) throw UsageError("psu_count is at most 255");
    // Existing supplies keep their versions when the count grows, and a smaller count drops them
    // from the end. Only the added entries get the filler value.
    s.powerSupplies.resize(n, bmc::PowerSupply{1, 0x00010203, "PSU 1.02.03"});
  } else if (key.starts_with("psu.") && key.ends_with(".version")) {
    // The 12 is the length of "psu." (4) plus ".version" (8): "psu.3.version" has 13 characters,
    // which leaves the one character "3".
    const std::uint32_t n = ParseU32(key.substr(4, key.size() - 12), "power supply number");
    // Supplies count from 1, so 0 has to be refused before n - 1 is used as an index.
    if (n == 0 || n > s.powerSupplies.size()) throw UsageError("no power supply " + std::to_string(n));
    if (v.size() > 17) throw UsageError("a power-supply version has at most 17 characters");
    s.powerSupplies[n - 1].version = v;
  } else {
    throw UsageError("unknown key " + key);
  }
}

void Set(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 2, 2);
  // Held from the load to the save, so that another command taking the lock cannot save in between
  // and have its change overwritten.
  const sim::Server::Lock lock(c.server / "lock");
  bmc::State s = bmc::LoadState(c.server);
  SetKey(s, c.args[0], c.args[1]);
  bmc::SaveState(c.server, s);
  out << c.args[0] << " = " << c.args[1] << "\n";
}

void Partition(const BmcCommand& c, std::ostream& out) {
  RequireArgs(c, 2, 3);
  const std::string& label = c.args[1];
  // Refused before the label is used to create a folder.
  if (!bmc::ValidStaticLabel(label)) throw UsageError("a static partition is VES001 to VES256: " + label);
  const sim::Server::Lock lock(c.server / "lock");
  bmc::State s = bmc::LoadState(c.server);
  if (c.args[0] == "add") {
    if (s.StaticByLabel(label)) throw sim::StoreError(label + " is there already");
    // Finds the lowest free slot. A new controller fills 0 to 7, so the first addition gets 8.
    // With all 16 taken the search stops at 16, which the range check below refuses. A SLOT
    // argument replaces the result and passes through the same check.
    unsigned slot = 0;
    while (s.StaticByIndex(slot)) ++slot;
    if (c.args.size() == 3) slot = ParseU32(c.args[2], "SLOT");
    if (slot >= bmc::kStaticSlots || s.StaticByIndex(slot)) throw sim::StoreError("slot " + std::to_string(slot) + " is not free");
    s.statics.push_back(bmc::StaticSlot{slot, label});
    // The list is kept in index order, and push_back put the new slot last.
    std::sort(s.statics.begin(), s.statics.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    // An existing folder is no error and keeps its contents, so a partition that was removed and
    // is added again has its old files.
    fs::create_directories(bmc::PartitionDir(c.server, label));
    out << label << " in slot " << slot << "\n";
  } else if (c.args[0] == "remove" && c.args.size() == 2) {
    // An attachment refers to its partition by label, so removing the slot now would leave an
    // attached disk without a partition.
    if (s.AttachmentOf(label)) throw sim::StoreError(label + " is attached");
    std::erase_if(s.statics, [&](const bmc::StaticSlot& slot) { return slot.label == label; });
    out << label << " removed from the controller (its folder is kept)\n";
  } else {
    throw UsageError("partition add LABEL [SLOT] | partition remove LABEL");
  }
  bmc::SaveState(c.server, s);
}

// No argument only reads the clock, one sets it, and "advance" moves it on from its present value.
// Pending work is due at a time on this clock, so moving it is how a caller gets past a wait
// without waiting.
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
    // The same two kinds for which ParseFault reads a code; the other kinds have no such key. Int
    // is used because a delivery code can be negative.
    if (f.kind == bmc::FaultKind::kRefuse || f.kind == bmc::FaultKind::kDelivery) j.Key("code").Int(f.code);
    j.Field("times", f.times).Field("seen", f.seen).Flag("fired", f.Exhausted()).EndObject();
  }
  out << j.EndArray().Text();
}

// A request by its name, or a storage subcommand by its number ("0x05").
std::string RequestByName(const std::string& word) {
  if (bmc::KnownRequestName(word)) return word;
  if (word.starts_with("0x")) {
    // Puts the number into an otherwise empty storage request and lets RequestName name it, so the
    // plan holds names only: "0x05" is stored as ATTACHPART.
    const std::uint8_t message[] = {qortx::kNetFnOem, qortx::kCmdStorage, ParseByte(word, "subcommand"), 0, 0, 0};
    const std::string_view name = bmc::RequestName(message);
    if (name != "UNKNOWN") return std::string(name);
  }
  throw UsageError("unknown request " + word);
}

// fault KIND REQUEST N [CODE] [TIMES]; refuse and delivery take a code.
bmc::Fault ParseFault(const std::vector<std::string>& a) {
  // The caller has made sure of three words. A fourth is read only after the count check below.
  const auto kind = bmc::ParseFaultKind(a[0]);
  if (!kind) throw UsageError("unknown fault kind " + a[0]);
  bmc::Fault f;
  f.kind = *kind;
  f.op = RequestByName(a[1]);
  f.nth = ParseU32(a[2], "N");
  if (f.nth == 0) throw UsageError("N counts from 1");
  const bool coded = f.kind == bmc::FaultKind::kRefuse || f.kind == bmc::FaultKind::kDelivery;
  // With a code the count is 4, or 5 with TIMES; without one it is 3, or 4 with TIMES. The
  // optional word is therefore the last one in both cases.
  if (a.size() != (coded ? 4u : 3u) && a.size() != (coded ? 5u : 4u)) throw UsageError("wrong number of arguments");
  if (coded) {
    // ParseU32 yields an unsigned number, so the sign is taken off first and put back in 64 bits,
    // where every negated 32-bit value fits: "-1" becomes 1 and then -1.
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
  // Returns before the save, so showing the plan does not rewrite it.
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

// Both bounds are inclusive. It stands outside the unnamed namespace because the report commands
// call it too.
void RequireArgs(const BmcCommand& c, std::size_t min, std::size_t max) {
  if (c.args.size() < min) throw UsageError("missing arguments");
  if (c.args.size() > max) throw UsageError("too many arguments");
}

}  // namespace bmccmd

void CmdBmc(const Command& c, std::ostream& out) {
  using namespace bmccmd;
  // Two words for the server and the action, and up to five arguments, the most that any action
  // takes (a coded fault with TIMES).
  RequireWords(c, 2, 7);
  // The BmcCommand keeps a reference to c, so it must not outlive this call.
  BmcCommand b{fs::path(c.words[0]), c.words[1], std::vector<std::string>(c.words.begin() + 2, c.words.end()), c};
  if (!sim::Server(b.server).Exists()) throw sim::StoreError(c.words[0] + " is not a simulated server");
  using Handler = void (*)(const BmcCommand&, std::ostream&);
  static constexpr std::pair<std::string_view, Handler> kActions[] = {
      {"show", Show}, {"set", Set},     {"partition", Partition}, {"files", Files}, {"journal", Journal},
      {"log", Log},   {"clock", Clock}, {"fault", FaultCmd},      {"init", Init},
  };
  for (const auto& [name, handler] : kActions)
    if (name == b.action) {
      // init is exempt because it is the action that creates the controller. The check sits inside
      // the match, so an unknown action is a usage error even on a server without a controller.
      if (name != "init") RequireController(b.server);
      return handler(b, out);
    }
  throw UsageError("unknown bmc action " + b.action);
}

}  // namespace fwlab
