/*
 * Keeps the list of planned controller faults as a text file and tells, request by request,
 * whether one is due. The shared plan functions in sim do the parsing, formatting and counting;
 * the table kForm gives them this plan's kinds, checks and wording. Counting changes the plan
 * itself, so a caller loads it, counts the request and saves it back.
 */
#include "platform/bmc/faults.h"

#include <algorithm>
#include <array>

#include "platform/bmc/layout.h"
#include "platform/bmc/requests.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace {

// The comment lines a plan file starts with.
constexpr std::string_view kHeader =
    "# Controller fault plan: one fault per line. Requests of op are counted from\n"
    "# when the fault was set (seen); it fires on request n and on the times-1\n"
    "# after it (times=0: every request from the nth on).\n";

// Used in both directions, so renaming a kind here makes plan files already saved with the old
// name unreadable.
constexpr std::array<std::pair<FaultKind, std::string_view>, 4> kKindNames = {{
    {FaultKind::kRefuse, "refuse"},
    {FaultKind::kDelivery, "delivery"},
    {FaultKind::kNoReturn, "noreturn"},
    {FaultKind::kNeverDone, "neverdone"},
}};

bool CarriesCode(FaultKind kind) { return kind == FaultKind::kRefuse || kind == FaultKind::kDelivery; }

// The view returned is the caller's own text and lives no longer than that.
std::optional<std::string_view> CanonicalRequest(std::string_view op) {
  if (KnownRequestName(op)) return op;
  return std::nullopt;
}

std::string UnknownRequest(std::string_view op) { return "unknown request " + std::string(op); }

// An empty result means the fault is good. A refusal's code is held to 0 to 255 because the
// controller casts it to one byte, where 256 would turn into 0. Delivery codes have no such limit,
// since they fill a 32-bit field.
std::string CheckFault(Fault& f) {
  if (f.op.empty() || f.nth == 0) return "a fault needs a request and n >= 1";
  if (f.kind == FaultKind::kRefuse && (f.code < 0 || f.code > 0xFF)) return "a completion code is one byte";
  return {};
}

std::string CodeText(const Fault& f) {
  if (f.kind == FaultKind::kRefuse) return " with completion code " + std::to_string(f.code);
  if (f.kind == FaultKind::kDelivery) return " with delivery status " + std::to_string(f.code);
  return {};
}

// Signed numbers let a delivery status be negative; the controller stores -1 as 0xFFFFFFFF. The
// largest number allowed is the top of a signed 32-bit integer.
const sim::PlanForm<Fault> kForm = {
    .header = kHeader, .kinds = kKindNames, .carriesCode = CarriesCode, .canonicalOp = CanonicalRequest,
    .unknownOp = UnknownRequest, .signedNumbers = true, .maxNumber = 0x7FFFFFFFu, .check = CheckFault,
    .unit = "request", .everyLater = "every later one", .codeText = CodeText};

}  // namespace

std::string_view FaultKindName(FaultKind kind) { return sim::PlanKindName<FaultKind>(kKindNames, kind); }

std::optional<FaultKind> ParseFaultKind(std::string_view name) {
  return sim::PlanKindByName<FaultKind>(kKindNames, name);
}

// The match is exact, upper and lower case included.
bool KnownRequestName(std::string_view op) {
  const auto names = RequestNames();
  return std::find(names.begin(), names.end(), op) != names.end();
}

// The caller lists the kinds it can act on at that point, and the list becomes a filter for the
// shared counter. With n=3 and times=2, a fault fires on the third and fourth request of its op.
std::optional<Fault> CountRequest(std::vector<Fault>& plan, std::string_view op,
                                  std::initializer_list<FaultKind> kinds) {
  return sim::CountPlannedCall(plan, op, [kinds](FaultKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  });
}

std::string FormatFaults(const std::vector<Fault>& plan) { return sim::FormatPlan(plan, kForm); }

std::vector<Fault> ParseFaults(std::string_view text, std::string_view source) {
  return sim::ParsePlan(text, source, kForm);
}

std::string DescribeFault(const Fault& f) { return sim::DescribePlanned(f, kForm); }

std::filesystem::path FaultFile(const std::filesystem::path& server) { return BmcDir(server) / "faults"; }

std::vector<Fault> LoadFaults(const std::filesystem::path& server) {
  const auto file = FaultFile(server);
  return ParseFaults(sim::ReadTextFileIfAny(file), file.string());
}

// Replaces the whole plan with its counts, so load, count and save belong under one server lock,
// as in Controller::Exchange.
void SaveFaults(const std::filesystem::path& server, const std::vector<Fault>& plan) {
  sim::WriteTextFileAtomic(FaultFile(server), FormatFaults(plan));
}

}  // namespace bmc
