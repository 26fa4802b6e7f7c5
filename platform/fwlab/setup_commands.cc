// fwlab commands that change a server: create, add, set, fault.
#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/bmc/controller.h"
#include "platform/fwlab/commands.h"
#include "platform/fwlab/json.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/faults.h"
#include "platform/sim/populate.h"
#include "platform/sim/server.h"

namespace fwlab {
namespace fs = std::filesystem;

// Changes simulated servers on disk and defines the argument helpers that other commands share.
// The handlers check the word count first, then names and values, so wrong words throw UsageError
// and things the server lacks throw StoreError. CmdSet and CmdFault take the server's lock before
// they load and hold it past the save, so that load, change and save stay together. Option()
// returns the first option of that name, or null; the pointer leads into the Command and is good
// as long as that lives unchanged.
const std::string* Command::Option(std::string_view name) const {
  for (const auto& [n, v] : options)
    if (n == name) return &v;
  return nullptr;
}

std::uint32_t ParseU32(const std::string& text, std::string_view what) {
  auto n = sim::ParseNumber(text);
  // The range is tested before the cast, which would otherwise turn 0x100000000 into 0.
  if (!n || *n > 0xFFFFFFFFu) throw UsageError(std::string(what) + " must be a number: " + text);
  return static_cast<std::uint32_t>(*n);
}

// Both limits are inclusive and count plain words after the command, the directory among them.
// Options do not count.
void RequireWords(const Command& c, std::size_t min, std::size_t max) {
  if (c.words.size() < min) throw UsageError("missing arguments");
  if (c.words.size() > max) throw UsageError("too many arguments");
}

namespace {

// A Server object can be built for a directory that holds none, so the check is made here, before
// a command reads or writes through it.
sim::Server OpenServer(const std::string& dir) {
  sim::Server s{fs::path(dir)};
  if (!s.Exists()) throw sim::StoreError(dir + " is not a simulated server (fwlab create makes one)");
  return s;
}

void RequireAdapter(const sim::Server& s, const std::string& name) {
  if (!s.HasAdapter(name)) throw sim::StoreError("no adapter " + name + " in " + s.dir().string());
}

// "A.B" or "A.B.C" with byte-sized parts.
std::vector<std::uint8_t> ParseDotted(const std::string& text, std::size_t parts, std::string_view what) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  // For "7.2.10" the dots at 1 and 3 give the pieces 7, 2 and 10; the last has no dot after it and
  // runs to the end of the text.
  while (true) {
    const std::size_t dot = text.find('.', at);
    auto n = sim::ParseNumber(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (!n || *n > 255) break;
    out.push_back(static_cast<std::uint8_t>(*n));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // "3" where two parts are wanted yields one number and is refused.
  if (out.size() != parts) throw UsageError(std::string(what) + " must have " + std::to_string(parts) + " parts: " + text);
  return out;
}

// Loads the identities from the server again, so the output shows what was stored, including an
// address that the caller did not give.
void PrintAdded(const sim::Server& s, const std::vector<std::string>& names, std::ostream& out) {
  for (const std::string& n : names) {
    const sim::Identity id = s.LoadIdentity(n);
    out << n << ": " << id.profile << ", " << id.model << ", mac " << sim::MacText(id.mac) << "\n";
  }
}

}  // namespace

void CmdCreate(const Command& c, std::ostream& out) {
  RequireWords(c, 1, 1);
  // Comes first because it refuses a directory that already holds a server. The throw leaves
  // before the controller and the host of that server are made anew.
  const sim::Server s = sim::CreateDefaultServer(c.words[0]);
  bmc::CreateController(s.dir());
  InitSimHost(s.dir());
  out << "Simulated server in " << s.dir().string() << "\n";
  PrintAdded(s, s.AdapterNames(), out);
}

void CmdAdd(const Command& c, std::ostream& out) {
  RequireWords(c, 2, 2);
  const sim::Server s = OpenServer(c.words[0]);
  const profiles::ChipProfile* p = profiles::FindProfile(c.words[1]);
  if (p == nullptr) throw UsageError("unknown profile " + c.words[1] + " (fwlab profiles lists them)");
  sim::AddOptions o;
  // Without --mac the field stays empty, which leaves the choice of address to AddAdapter.
  if (const std::string* mac = c.Option("mac")) {
    o.mac = sim::ParseMac(*mac);
    if (!o.mac) throw UsageError("--mac takes 12 hex digits: " + *mac);
  }
  if (const std::string* file = c.Option("nvram")) o.nvram = sim::ReadBinaryFile(*file);
  if (const std::string* names = c.Option("if")) {
    // "lab0,lab1" gives two names and "lab0" one. Whether the number suits the ports of the part
    // is not decided here but in AddAdapter.
    std::size_t at = 0;
    while (true) {
      const std::size_t comma = names->find(',', at);
      o.interfaces.push_back(names->substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (const std::string* bc = c.Option("bootcode")) {
    // Second-family boot code also has a build number.
    const bool second = p->family == 4 || p->family == 5;
    // "1.9.6" suits a part of family 4 or 5, "3.38" one of the others. ParseDotted returns exactly
    // the wanted number of parts, so v[2] exists whenever second is true.
    const auto v = ParseDotted(*bc, second ? 3 : 2, "--bootcode");
    o.bootCodeMajor = v[0];
    o.bootCodeMinor = v[1];
    if (second) o.bootCodeBuild = v[2];
  }
  if (const std::string* ba = c.Option("bootagent")) {
    const auto v = ParseDotted(*ba, 3, "--bootagent");
    o.bootAgent = std::array<std::uint8_t, 3>{v[0], v[1], v[2]};
  }
  // The new names come back from AddAdapter, one for each port of the part.
  PrintAdded(s, sim::AddAdapter(s, *p, o), out);
}

namespace {

bool ParseBool(const std::string& v, const std::string& key) {
  if (v == "0") return false;
  if (v == "1") return true;
  throw UsageError(key + " takes 0 or 1");
}

// Identity keys that name the part's memories: changing them would no
// longer match the files.
bool FixedIdentityKey(std::string_view key) {
  return key == "part" || key == "nvram_kind" || key == "nvram_size" || key == "otp_size";
}

void SetIdentityKey(const sim::Server& s, const std::string& adapter, const std::string& key,
                    const std::string& value) {
  if (FixedIdentityKey(key)) throw UsageError(key + " is fixed when the part is made");
  // The new value is written first and then checked by loading the file, so the rules for values
  // stay in LoadIdentity. The old text is kept in memory to undo a bad edit. CmdSet holds the lock
  // around all this.
  const fs::path file = s.dir() / "adapters" / adapter / "identity";
  const std::string before = sim::ReadTextFile(file);
  sim::KeyValues kv = sim::KeyValues::Parse(before, file.string());
  // Just keys already in the file can be set, so a misspelled key is refused and does not add a
  // line.
  if (!kv.Get(key)) throw UsageError("unknown key " + adapter + "." + key);
  kv.Set(key, value);
  sim::WriteTextFileAtomic(file, kv.Format("Identity of adapter " + adapter + " (edited by fwlab set)."));
  try {
    // Called for its exception; the loaded identity is not needed.
    s.LoadIdentity(adapter);
  } catch (const sim::StoreError&) {
    // Puts back the exact old text, then reports a usage error, since the value came from the
    // command line.
    sim::WriteTextFileAtomic(file, before);
    throw UsageError("bad value for " + adapter + "." + key + ": " + value);
  }
}

// The reported PHY version follows the PHY image: this writes one that
// carries `version` (an empty version removes the firmware).
void SetPhyVersion(const sim::Server& s, const std::string& adapter, const std::string& version) {
  if (s.LoadIdentity(adapter).extPhyType == 0) throw UsageError(adapter + " has no external PHY");
  if (version.empty()) {
    std::error_code ec;
    // Removing a file that is not there is no error for fs::remove, so an empty version may be set
    // twice.
    fs::remove(s.PhyPath(adapter), ec);
    if (ec) throw sim::StoreError("cannot remove " + s.PhyPath(adapter).string() + ": " + ec.message());
    return;
  }
  // For version 2.4.0 the image is the text "PHYFW rev 2.4.0" and a newline.
  const std::string image = "PHYFW rev " + version + "\n";
  sim::WriteFileAtomic(s.PhyPath(adapter), std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
}

void SetAdapterKey(const sim::Server& s, const std::string& adapter, const std::string& key,
                   const std::string& value) {
  // Comes before the key is looked at, so that no path is built from the name of an unknown
  // adapter.
  RequireAdapter(s, adapter);
  // The four characters of "reg." are cut off, so "reg.0x7014" leaves the offset 0x7014. Offset
  // and value must both fit in 32 bits.
  if (key.starts_with("reg.")) {
    sim::Registers r = s.LoadRegisters(adapter);
    r[ParseU32(key.substr(4), "register offset")] = ParseU32(value, "register value");
    s.SaveRegisters(adapter, r);
    return;
  }
  if (key == "phy_version") return SetPhyVersion(s, adapter, value);
  // A key that is neither of the two flags goes on to the identity file. That branch returns
  // before SaveState, so the state is not rewritten for it.
  sim::State st = s.LoadState(adapter);
  if (key == "if_up") st.ifUp = ParseBool(value, key);
  else if (key == "driver_suspended") st.driverSuspended = ParseBool(value, key);
  else return SetIdentityKey(s, adapter, key, value);
  s.SaveState(adapter, st);
}

}  // namespace

void CmdSet(const Command& c, std::ostream& out) {
  RequireWords(c, 3, 3);
  const sim::Server s = OpenServer(c.words[0]);
  const std::string& key = c.words[1];
  const std::string& value = c.words[2];
  const sim::Server::Lock lock = s.Acquire();
  // Splits at the first dot, so "eth0.reg.0x7014" gives adapter eth0 and key "reg.0x7014". A key
  // without a dot is a setting of the whole server.
  const std::size_t dot = key.find('.');
  if (dot == std::string::npos) {
    sim::Settings settings = s.LoadSettings();
    if (key == "library_version") {
      auto v = sim::ParseVersion(value);
      if (!v) throw UsageError("library_version takes MAJOR.MINOR.BUILD");
      settings.library = *v;
    } else if (key == "handles_change_on_refresh") {
      settings.handlesChangeOnRefresh = ParseBool(value, key);
    } else {
      throw UsageError("unknown key " + key);
    }
    // Reached just for a known key with a good value, as the other cases have thrown and left the
    // settings file alone.
    s.SaveSettings(settings);
  } else {
    SetAdapterKey(s, key.substr(0, dot), key.substr(dot + 1), value);
  }
  out << key << " = " << value << "\n";
}

namespace {

// Returns the library's own name for the operation after three checks: it exists, this kind of
// fault can hit it, and it fits the scope. InitializeEx on eth0 and ReadFirmware on "server" both
// fail the last one.
std::string_view Operation(const std::string& name, sim::FaultKind kind, bool serverScope) {
  auto op = sim::CanonicalOperation(name);
  if (!op) throw UsageError("unknown operation " + name);
  if (!sim::FaultAppliesTo(kind, *op))
    throw UsageError(std::string(sim::FaultKindName(kind)) + " does not apply to " + std::string(*op));
  if (sim::ServerLevelOperation(*op) != serverScope)
    throw UsageError(std::string(*op) + (serverScope ? " names an adapter" : " names no adapter: use \"server\""));
  return *op;
}

void ShowFaults(const std::vector<sim::Fault>& plan, bool json, std::ostream& out) {
  if (json) {
    Json j;
    j.BeginArray();
    for (const sim::Fault& f : plan) {
      j.BeginObject().Field("kind", sim::FaultKindName(f.kind)).Field("op", f.op).Field("n", f.nth);
      // The other kinds do not use a code, so the field is left out for them.
      if (f.kind == sim::FaultKind::kFail) j.Field("code", f.code);
      j.Field("times", f.times).Field("seen", f.seen).Flag("fired", f.Exhausted()).EndObject();
    }
    out << j.EndArray().Text();
    return;
  }
  if (plan.empty()) out << "no faults\n";
  for (const sim::Fault& f : plan) out << sim::DescribeFault(f) << "\n";
}

}  // namespace

void CmdFault(const Command& c, std::ostream& out) {
  // The longest form is DIR ADAPTER set OP N CODE TIMES, which makes seven words.
  RequireWords(c, 3, 7);
  const sim::Server s = OpenServer(c.words[0]);
  const std::string& adapter = c.words[1];
  const bool serverScope = adapter == kServerScope;
  // Calls that name no adapter have their plan under the empty name; the word "server" exists on
  // the command line alone.
  const std::string scope = serverScope ? std::string() : adapter;
  if (!serverScope) RequireAdapter(s, adapter);
  const std::string& action = c.words[2];
  const auto args = std::vector<std::string>(c.words.begin() + 3, c.words.end());
  const sim::Server::Lock lock = s.Acquire();
  std::vector<sim::Fault> plan = s.LoadFaults(scope);
  sim::Fault f;
  // The callers have compared args.size() with their form before they use an index.
  const auto count = [&](std::size_t i) {
    const std::uint32_t n = ParseU32(args[i], "N");
    if (n == 0) throw UsageError("N counts from 1");
    return n;
  };
  // Returns before SaveFaults, so showing a plan does not write it.
  if (action == "show" && args.empty()) return ShowFaults(plan, c.json, out);
  if (action == "clear" && args.empty()) {
    plan.clear();
  } else if (action == "set" && (args.size() == 3 || args.size() == 4)) {
    f.kind = sim::FaultKind::kFail;
    f.op = Operation(args[0], f.kind, serverScope);
    f.nth = count(1);
    f.code = ParseU32(args[2], "CODE");
    if (f.code == 0) throw UsageError("CODE 0 is success");
    // Without TIMES the field keeps its default from sim::Fault.
    if (args.size() == 4) f.times = ParseU32(args[3], "TIMES");
    // Appended to the plan: a new fault joins those already there, and "clear" removes them all.
    plan.push_back(f);
  } else if (action == "powercut" && (args.size() == 1 || args.size() == 2) && !serverScope) {
    f.kind = sim::FaultKind::kPowerCut;
    // N comes first here and the operation second, unlike in the other forms. The scope is passed
    // as false because this branch has already ruled out "server".
    f.op = args.size() == 2 ? Operation(args[1], f.kind, false) : "WriteFirmware";
    f.nth = count(0);
    plan.push_back(f);
  } else if ((action == "silent" || action == "flip") && args.size() == 2) {
    f.kind = action == "silent" ? sim::FaultKind::kSilent : sim::FaultKind::kFlip;
    f.op = Operation(args[0], f.kind, serverScope);
    f.nth = count(1);
    plan.push_back(f);
  } else {
    throw UsageError("fault takes set OP N CODE [TIMES], powercut N [OP], silent OP N, flip OP N, clear or show");
  }
  s.SaveFaults(scope, plan);
  // After a clear the plan is empty and back() would be undefined. The other actions that get this
  // far have just appended a fault, so the last entry is the new one.
  if (action == "clear") out << adapter << ": faults cleared\n";
  else out << adapter << ": " << sim::DescribeFault(plan.back()) << "\n";
}

}  // namespace fwlab
