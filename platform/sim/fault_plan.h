// The form both fault plans of a simulated server share: the adapters' plans
// of library calls (sim/faults.h) and the controller's plan of requests
// (bmc/faults.h). One fault per line, "KIND op=OP n=N [code=C] times=T
// seen=S"; calls of op are counted from when the fault was set (seen), and
// the fault fires on call n and, with times > 1, on the times-1 after it
// (times=0: on every call from the nth on). Each plan names its own kinds
// and operations and gives its own checks through a PlanForm.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/kv_file.h"

namespace sim {

template <class Kind, class Code>
struct PlannedFault {
  Kind kind{};
  std::string op;  // the plan's canonical name of the operation
  std::uint32_t nth = 1;
  Code code = 1;
  std::uint32_t times = 1;
  std::uint32_t seen = 0;

  bool Exhausted() const { return times != 0 && seen >= nth + times - 1; }
};

// What sets one plan apart from the other.
template <class Fault>
struct PlanForm {
  using Kind = decltype(Fault::kind);

  std::string_view header;  // the comment lines a plan file starts with
  std::span<const std::pair<Kind, std::string_view>> kinds;
  bool (*carriesCode)(Kind);  // whether a line of the kind has code=
  // The canonical name of an operation, none for an unknown one, and what a
  // line refusing it says.
  std::optional<std::string_view> (*canonicalOp)(std::string_view);
  std::string (*unknownOp)(std::string_view);
  bool signedNumbers;       // numbers may carry a minus sign (kept only for code)
  std::uint64_t maxNumber;  // the largest magnitude of a number
  // Completes a fault read from a line; the reason it is refused, or empty.
  std::string (*check)(Fault&);
  // For people: "call" or "request", the words for times=0, and the code.
  std::string_view unit;
  std::string_view everyLater;
  std::string (*codeText)(const Fault&);
};

template <class Kind>
std::string_view PlanKindName(std::span<const std::pair<Kind, std::string_view>> kinds, Kind kind) {
  for (const auto& [k, name] : kinds)
    if (k == kind) return name;
  return "?";
}

template <class Kind>
std::optional<Kind> PlanKindByName(std::span<const std::pair<Kind, std::string_view>> kinds, std::string_view name) {
  for (const auto& [k, n] : kinds)
    if (n == name) return k;
  return std::nullopt;
}

// Counts one call of `op` against the faults of the plan that `counts` (a
// predicate on the kind) takes, and gives the first that fires on it.
template <class Fault, class Counts>
std::optional<Fault> CountPlannedCall(std::vector<Fault>& plan, std::string_view op, Counts counts) {
  std::optional<Fault> fired;
  for (Fault& f : plan) {
    if (f.op != op || f.Exhausted() || !counts(f.kind)) continue;
    ++f.seen;
    if (!fired && f.seen >= f.nth) fired = f;
  }
  return fired;
}

// The words of a line, split at white space.
std::vector<std::string_view> PlanWords(std::string_view line);
// A decimal or 0x-prefixed number, with a minus sign only when `signedNumber`;
// none when malformed or beyond `max` (a negative one may reach max + 1).
std::optional<std::int64_t> PlanNumber(std::string_view text, bool signedNumber, std::uint64_t max);
// " and every later call", " and the 2 after", or nothing for times=1.
std::string PlanRepeatText(std::uint32_t times, std::string_view everyLater);

template <class Fault>
std::string FormatPlan(const std::vector<Fault>& plan, const PlanForm<Fault>& form) {
  std::string out(form.header);
  for (const Fault& f : plan) {
    out += std::string(PlanKindName(form.kinds, f.kind)) + " op=" + f.op + " n=" + std::to_string(f.nth);
    if (form.carriesCode(f.kind)) out += " code=" + std::to_string(f.code);
    out += " times=" + std::to_string(f.times) + " seen=" + std::to_string(f.seen) + "\n";
  }
  return out;
}

// Reads one line of a plan into `f`; the reason it is refused, or empty.
template <class Fault>
std::string ParsePlanLine(const std::vector<std::string_view>& words, const PlanForm<Fault>& form, Fault& f) {
  const auto kind = PlanKindByName(form.kinds, words[0]);
  if (!kind) return "unknown fault kind";
  f.kind = *kind;
  for (std::size_t w = 1; w < words.size(); ++w) {
    const std::size_t eq = words[w].find('=');
    if (eq == std::string_view::npos) return "expected key=value";
    const std::string_view key = words[w].substr(0, eq), value = words[w].substr(eq + 1);
    if (key == "op") {
      const auto op = form.canonicalOp(value);
      if (!op) return form.unknownOp(value);
      f.op = std::string(*op);
      continue;
    }
    const auto n = PlanNumber(value, form.signedNumbers, form.maxNumber);
    if (!n || (key != "code" && *n < 0)) return "malformed number";
    if (key == "code") f.code = static_cast<decltype(f.code)>(*n);
    else if (key == "n") f.nth = static_cast<std::uint32_t>(*n);
    else if (key == "times") f.times = static_cast<std::uint32_t>(*n);
    else if (key == "seen") f.seen = static_cast<std::uint32_t>(*n);
    else return "unknown key";
  }
  return form.check(f);
}

// Blank lines and '#' comments are skipped. Throws StoreError naming
// `source` and the line.
template <class Fault>
std::vector<Fault> ParsePlan(std::string_view text, std::string_view source, const PlanForm<Fault>& form) {
  std::vector<Fault> plan;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    const auto words = PlanWords(line);
    if (words.empty() || words[0].front() == '#') continue;
    Fault f;
    if (const std::string why = ParsePlanLine(words, form, f); !why.empty())
      throw StoreError(std::string(source) + ":" + std::to_string(lineNo) + ": " + why);
    plan.push_back(f);
  }
  return plan;
}

// One line for people, e.g. "fail ReadFirmware call 3 with 4 (fired)".
template <class Fault>
std::string DescribePlanned(const Fault& f, const PlanForm<Fault>& form) {
  return std::string(PlanKindName(form.kinds, f.kind)) + " " + f.op + " " + std::string(form.unit) + " " +
         std::to_string(f.nth) + PlanRepeatText(f.times, form.everyLater) + form.codeText(f) +
         (f.Exhausted() ? " (fired)" : " (" + std::to_string(f.seen) + " counted)");
}

}  // namespace sim
