// The controller's fault plan, <server>/bmc/faults, in the form it shares
// with the adapters' plans (sim/fault_plan.h): one fault per line, "KIND
// op=REQUEST n=N code=C times=T seen=S". Requests of `op` (a request name
// such as "ATTACHPART") are counted from when the fault was set; it fires on
// the nth and, with times > 1, on the times-1 after it (times=0: on every
// one from the nth on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/fault_plan.h"

namespace bmc {

enum class FaultKind {
  kRefuse,     // answer with completion code `code`, do nothing
  kDelivery,   // the library reports delivery status `code` (signed), do nothing
  kNoReturn,   // QORTXCommand returns 0, do nothing
  kNeverDone,  // the work the request starts never finishes; counts only such requests
};

// A completion code or a (signed) delivery status in `code`.
using Fault = sim::PlannedFault<FaultKind, std::int64_t>;

std::string_view FaultKindName(FaultKind kind);  // "refuse", "delivery", "noreturn", "neverdone"
std::optional<FaultKind> ParseFaultKind(std::string_view name);

// Whether `op` names a request of the controller.
bool KnownRequestName(std::string_view op);

// Counts one request of `op` against the faults of `kinds` and gives the
// first that fires.
std::optional<Fault> CountRequest(std::vector<Fault>& plan, std::string_view op,
                                  std::initializer_list<FaultKind> kinds);

std::string FormatFaults(const std::vector<Fault>& plan);
// Throws sim::StoreError naming `source`.
std::vector<Fault> ParseFaults(std::string_view text, std::string_view source);
std::string DescribeFault(const Fault& f);

std::filesystem::path FaultFile(const std::filesystem::path& server);
std::vector<Fault> LoadFaults(const std::filesystem::path& server);
void SaveFaults(const std::filesystem::path& server, const std::vector<Fault>& plan);

}  // namespace bmc
