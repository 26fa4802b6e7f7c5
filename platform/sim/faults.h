// The fault plan of a simulated adapter (or of the server as a whole, for the
// calls that name no adapter): which call of which library operation fails,
// and how.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/fault_plan.h"

namespace sim {

enum class FaultKind {
  kFail,      // the call returns `code` and does nothing
  kPowerCut,  // an NVRAM write lands in part, then the process dies
  kSilent,    // the call reports success and does nothing
  kFlip,      // a read returns its data with bit 0 of the first byte flipped
};

// One planned fault of a library operation (`op`, its canonical name, e.g.
// "ReadFirmware"); counted and fired as sim/fault_plan.h describes.
using Fault = PlannedFault<FaultKind, std::uint32_t>;

// The operations of the library as the fault plan and the call counters name
// them: the library's names without their "Tavi" prefix.
std::span<const std::string_view> OperationNames();
// The canonical name of an operation given with or without the prefix, in
// any case; none for an unknown name.
std::optional<std::string_view> CanonicalOperation(std::string_view name);
// The operations a fault kind applies to: power cuts to NVRAM writes, silent
// faults to writes, flips to reads.
bool FaultAppliesTo(FaultKind kind, std::string_view op);

// The operations that name no adapter: their calls are counted, and their
// faults planned, for the server as a whole.
bool ServerLevelOperation(std::string_view op);

// Counts one call of `op` against the faults of the plan of one class and
// returns the one that fires on it, if any (the first in plan order).
// Failures count every call; the data faults (power cuts, silent writes,
// flipped reads) count only the calls that were accepted, so that a refused
// call does not use them up.
std::optional<Fault> CountCall(std::vector<Fault>& plan, std::string_view op, bool dataFaults = false);

// The plan as text, one fault per line, and back. Parse throws StoreError.
std::string FormatFaults(const std::vector<Fault>& plan);
std::vector<Fault> ParseFaults(std::string_view text, std::string_view source);
// One line for people, e.g. "fail ReadFirmware call 3 with 4 (fired)".
std::string DescribeFault(const Fault& fault);
std::string_view FaultKindName(FaultKind kind);

}  // namespace sim
