/*
 * Holds the vocabulary and rules of the adapters' plan and binds them into one form, through which
 * the shared templates parse, print and describe faults. While a line is read, its operation name
 * is made canonical first, and the finished fault is then checked as a whole. Counting compares
 * names exactly, so callers of CountCall must pass the canonical spelling.
 */
#include "platform/sim/faults.h"

#include <algorithm>
#include <array>
#include <cctype>


namespace sim {
namespace {

// These spellings end up in Fault::op and are compared with the literals in FaultAppliesTo and
// ServerLevelOperation, so a rename has to be made there too.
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

// The size test comes first because this form of std::equal would read past the end of a shorter
// b.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The comment lines a plan file starts with.
constexpr std::string_view kHeader =
    "# Fault plan: one fault per line. Calls of op are counted from when the fault\n"
    "# was set (seen); it fires on call n, and on the times-1 calls after it\n"
    "# (times=0: every call from the nth on).\n";

constexpr std::array<std::pair<FaultKind, std::string_view>, 4> kKindNames = {{
    {FaultKind::kFail, "fail"},
    {FaultKind::kPowerCut, "powercut"},
    {FaultKind::kSilent, "silent"},
    {FaultKind::kFlip, "flip"},
}};

bool CarriesCode(FaultKind kind) { return kind == FaultKind::kFail; }

std::string UnknownOperation(std::string_view) { return "unknown operation"; }

// Runs after the last word of a line, so keys may come in any order; "powercut n=2" gets
// WriteFirmware as its operation. n=0 is refused because with times=1 such a fault would count as
// exhausted before its first call.
std::string CheckFault(Fault& f) {
  if (f.kind == FaultKind::kPowerCut && f.op.empty()) f.op = "WriteFirmware";
  if (f.op.empty() || f.nth == 0 || !FaultAppliesTo(f.kind, f.op))
    return "a fault needs an operation it applies to and n >= 1";
  return {};
}

std::string CodeText(const Fault& f) { return f.kind == FaultKind::kFail ? " with " + std::to_string(f.code) : ""; }

// The 32-bit maximum lets ParsePlanLine narrow numbers to the fault's fields without loss.
const PlanForm<Fault> kForm = {
    .header = kHeader, .kinds = kKindNames, .carriesCode = CarriesCode, .canonicalOp = CanonicalOperation,
    .unknownOp = UnknownOperation, .signedNumbers = false, .maxNumber = 0xFFFFFFFFu, .check = CheckFault,
    .unit = "call", .everyLater = "every later call", .codeText = CodeText};

}  // namespace

std::span<const std::string_view> OperationNames() { return kOperations; }

std::optional<std::string_view> CanonicalOperation(std::string_view name) {
  // A bare "tavi" is left alone, so the name never becomes empty here; "taviReadNicMem" is looked
  // up as "ReadNicMem".
  if (name.size() > 4 && SameText(name.substr(0, 4), "tavi")) name.remove_prefix(4);
  for (std::string_view op : OperationNames())
    if (SameText(op, name)) return op;
  return std::nullopt;
}

// Failures are ruled out by exception, so an unknown name passes for kFail; names must be
// canonical before they get here.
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
  // False selects kFail alone and true the other three kinds, so a call passed once with each
  // value advances every matching fault at most once.
  return CountPlannedCall(plan, op, [dataFaults](FaultKind kind) { return (kind != FaultKind::kFail) == dataFaults; });
}

std::string_view FaultKindName(FaultKind kind) { return PlanKindName<FaultKind>(kKindNames, kind); }

std::string FormatFaults(const std::vector<Fault>& plan) { return FormatPlan(plan, kForm); }

std::vector<Fault> ParseFaults(std::string_view text, std::string_view source) {
  return ParsePlan(text, source, kForm);
}

std::string DescribeFault(const Fault& f) { return DescribePlanned(f, kForm); }

}  // namespace sim
