#include "platform/bmc/faults.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/bmc/layout.h"
#include "platform/bmc/requests.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace {

constexpr std::array<std::pair<FaultKind, std::string_view>, 4> kKindNames = {{
    {FaultKind::kRefuse, "refuse"},
    {FaultKind::kDelivery, "delivery"},
    {FaultKind::kNoReturn, "noreturn"},
    {FaultKind::kNeverDone, "neverdone"},
}};

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::optional<std::int64_t> ParseSigned(std::string_view v) {
  const bool negative = v.starts_with('-');
  const auto n = sim::ParseNumber(negative ? v.substr(1) : v);
  if (!n || *n > 0x7FFFFFFFu + std::uint64_t{negative}) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
}

}  // namespace

std::string_view FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "?";
}

std::optional<FaultKind> ParseFaultKind(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

bool KnownRequestName(std::string_view op) {
  const auto names = RequestNames();
  return std::find(names.begin(), names.end(), op) != names.end();
}

std::optional<Fault> CountRequest(std::vector<Fault>& plan, std::string_view op,
                                  std::initializer_list<FaultKind> kinds) {
  std::optional<Fault> fired;
  for (Fault& f : plan) {
    if (f.op != op || f.Exhausted() || std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end()) continue;
    ++f.seen;
    if (!fired && f.seen >= f.nth) fired = f;
  }
  return fired;
}

std::string FormatFaults(const std::vector<Fault>& plan) {
  std::string out =
      "# Controller fault plan: one fault per line. Requests of op are counted from\n"
      "# when the fault was set (seen); it fires on request n and on the times-1\n"
      "# after it (times=0: every request from the nth on).\n";
  for (const Fault& f : plan) {
    out += std::string(FaultKindName(f.kind)) + " op=" + f.op + " n=" + std::to_string(f.nth);
    if (f.kind == FaultKind::kRefuse || f.kind == FaultKind::kDelivery) out += " code=" + std::to_string(f.code);
    out += " times=" + std::to_string(f.times) + " seen=" + std::to_string(f.seen) + "\n";
  }
  return out;
}

std::vector<Fault> ParseFaults(std::string_view text, std::string_view source) {
  std::vector<Fault> plan;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    const auto bad = [&](std::string_view why) {
      return sim::StoreError(std::string(source) + ":" + std::to_string(line_no) + ": " + std::string(why));
    };
    const auto words = Words(line);
    if (words.empty() || words[0].front() == '#') continue;
    const auto kind = ParseFaultKind(words[0]);
    if (!kind) throw bad("unknown fault kind");
    Fault f;
    f.kind = *kind;
    for (std::size_t w = 1; w < words.size(); ++w) {
      const std::size_t eq = words[w].find('=');
      if (eq == std::string_view::npos) throw bad("expected key=value");
      const std::string_view key = words[w].substr(0, eq), value = words[w].substr(eq + 1);
      if (key == "op") {
        if (!KnownRequestName(value)) throw bad("unknown request " + std::string(value));
        f.op = std::string(value);
        continue;
      }
      const auto n = ParseSigned(value);
      if (!n || (key != "code" && *n < 0)) throw bad("malformed number");
      if (key == "code") f.code = *n;
      else if (key == "n") f.nth = static_cast<std::uint32_t>(*n);
      else if (key == "times") f.times = static_cast<std::uint32_t>(*n);
      else if (key == "seen") f.seen = static_cast<std::uint32_t>(*n);
      else throw bad("unknown key");
    }
    if (f.op.empty() || f.nth == 0) throw bad("a fault needs a request and n >= 1");
    if (f.kind == FaultKind::kRefuse && (f.code < 0 || f.code > 0xFF)) throw bad("a completion code is one byte");
    plan.push_back(f);
  }
  return plan;
}

std::string DescribeFault(const Fault& f) {
  std::string s = std::string(FaultKindName(f.kind)) + " " + f.op + " request " + std::to_string(f.nth);
  if (f.times != 1) s += f.times == 0 ? " and every later one" : " and the " + std::to_string(f.times - 1) + " after";
  if (f.kind == FaultKind::kRefuse) s += " with completion code " + std::to_string(f.code);
  if (f.kind == FaultKind::kDelivery) s += " with delivery status " + std::to_string(f.code);
  s += f.Exhausted() ? " (fired)" : " (" + std::to_string(f.seen) + " counted)";
  return s;
}

std::filesystem::path FaultFile(const std::filesystem::path& server) { return BmcDir(server) / "faults"; }

std::vector<Fault> LoadFaults(const std::filesystem::path& server) {
  const auto file = FaultFile(server);
  return ParseFaults(sim::ReadTextFileIfAny(file), file.string());
}

void SaveFaults(const std::filesystem::path& server, const std::vector<Fault>& plan) {
  sim::WriteTextFileAtomic(FaultFile(server), FormatFaults(plan));
}

}  // namespace bmc
