#include "platform/sim/faults.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/sim/kv_file.h"

namespace sim {
namespace {

constexpr std::array<std::string_view, 31> kOperations = {
    "GetVersion",         "Initialize",        "InitializeEx",      "IsInitialized",
    "Uninitialize",       "RefreshData",       "GetNumPhyNic",      "GetNumPhyNicEx",
    "GetAllPhyNicHandles", "GetPhyNic",        "GetCRVNNicInfoEx",  "GetHandleByServiceName",
    "GetServiceName",     "EnableDevice",      "SuspendDriverEx",   "ResumeDriverEx",
    "InitDiag",           "UnInitDiag",        "ReadFirmware",      "WriteFirmware",
    "ReadFirmware2",      "WriteFirmware2",    "ReadNicMem",        "WriteNicMem",
    "GetFirmwareInfo",    "GetQ19FwInfo",      "GetQ57FwInfo",      "GetASFTable",
    "VersionCheck",       "SupportPhyCmd",     "WritePhyFirmware",
};

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

constexpr std::array<std::pair<FaultKind, std::string_view>, 4> kKindNames = {{
    {FaultKind::kFail, "fail"},
    {FaultKind::kPowerCut, "powercut"},
    {FaultKind::kSilent, "silent"},
    {FaultKind::kFlip, "flip"},
}};

}  // namespace

std::span<const std::string_view> OperationNames() { return kOperations; }

std::optional<std::string_view> CanonicalOperation(std::string_view name) {
  if (name.size() > 4 && SameText(name.substr(0, 4), "tavi")) name.remove_prefix(4);
  for (std::string_view op : OperationNames())
    if (SameText(op, name)) return op;
  return std::nullopt;
}

bool FaultAppliesTo(FaultKind kind, std::string_view op) {
  switch (kind) {
    case FaultKind::kFail:
      return op != "GetVersion" && op != "IsInitialized" && op != "Uninitialize";
    case FaultKind::kPowerCut:
      return op == "WriteFirmware" || op == "WritePhyFirmware";
    case FaultKind::kSilent:
      return op == "WriteFirmware" || op == "WriteFirmware2" || op == "WriteNicMem" || op == "WritePhyFirmware";
    case FaultKind::kFlip:
      return op == "ReadFirmware" || op == "ReadFirmware2" || op == "ReadNicMem";
  }
  return false;
}

bool ServerLevelOperation(std::string_view op) {
  return op == "GetVersion" || op == "Initialize" || op == "InitializeEx" || op == "IsInitialized" ||
         op == "Uninitialize" || op == "RefreshData" || op == "GetNumPhyNic" || op == "GetNumPhyNicEx" ||
         op == "GetAllPhyNicHandles" || op == "GetHandleByServiceName";
}

std::optional<Fault> CountCall(std::vector<Fault>& plan, std::string_view op, bool dataFaults) {
  std::optional<Fault> fired;
  for (Fault& f : plan) {
    if (f.op != op || f.Exhausted() || (f.kind != FaultKind::kFail) != dataFaults) continue;
    ++f.seen;
    if (!fired && f.seen >= f.nth) fired = f;
  }
  return fired;
}

std::string_view FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "?";
}

std::string FormatFaults(const std::vector<Fault>& plan) {
  std::string out =
      "# Fault plan: one fault per line. Calls of op are counted from when the fault\n"
      "# was set (seen); it fires on call n, and on the times-1 calls after it\n"
      "# (times=0: every call from the nth on).\n";
  for (const Fault& f : plan) {
    out += std::string(FaultKindName(f.kind)) + " op=" + f.op + " n=" + std::to_string(f.nth);
    if (f.kind == FaultKind::kFail) out += " code=" + std::to_string(f.code);
    out += " times=" + std::to_string(f.times) + " seen=" + std::to_string(f.seen) + "\n";
  }
  return out;
}

std::vector<Fault> ParseFaults(std::string_view text, std::string_view source) {
  std::vector<Fault> plan;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    const auto bad = [&](std::string_view why) {
      return StoreError(std::string(source) + ":" + std::to_string(line_no) + ": " + std::string(why));
    };
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      std::size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      if (j > i) words.push_back(line.substr(i, j - i));
      i = j;
    }
    if (words.empty() || words[0].front() == '#') continue;
    Fault f;
    bool known = false;
    for (const auto& [k, name] : kKindNames)
      if (words[0] == name) {
        f.kind = k;
        known = true;
      }
    if (!known) throw bad("unknown fault kind");
    for (std::size_t w = 1; w < words.size(); ++w) {
      const std::size_t eq = words[w].find('=');
      if (eq == std::string_view::npos) throw bad("expected key=value");
      const std::string_view key = words[w].substr(0, eq), value = words[w].substr(eq + 1);
      if (key == "op") {
        auto op = CanonicalOperation(value);
        if (!op) throw bad("unknown operation");
        f.op = *op;
        continue;
      }
      auto n = ParseNumber(value);
      if (!n || *n > 0xFFFFFFFFu) throw bad("malformed number");
      const auto v = static_cast<std::uint32_t>(*n);
      if (key == "n") f.nth = v;
      else if (key == "code") f.code = v;
      else if (key == "times") f.times = v;
      else if (key == "seen") f.seen = v;
      else throw bad("unknown key");
    }
    if (f.kind == FaultKind::kPowerCut && f.op.empty()) f.op = "WriteFirmware";
    if (f.op.empty() || f.nth == 0 || !FaultAppliesTo(f.kind, f.op)) throw bad("a fault needs an operation it applies to and n >= 1");
    plan.push_back(f);
  }
  return plan;
}

std::string DescribeFault(const Fault& f) {
  std::string s = std::string(FaultKindName(f.kind)) + " " + f.op + " call " + std::to_string(f.nth);
  if (f.times != 1) s += f.times == 0 ? " and every later call" : " and the " + std::to_string(f.times - 1) + " after";
  if (f.kind == FaultKind::kFail) s += " with " + std::to_string(f.code);
  s += f.Exhausted() ? " (fired)" : " (" + std::to_string(f.seen) + " counted)";
  return s;
}

}  // namespace sim
