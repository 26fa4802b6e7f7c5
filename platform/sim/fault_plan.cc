/*
 * Splits plan lines into words, reads their bounded numbers and phrases the repeat count for the
 * header's templates, with no knowledge of any fault type.
 */
#include "platform/sim/fault_plan.h"

#include <cctype>

namespace sim {

std::vector<std::string_view> PlanWords(std::string_view line) {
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

std::optional<std::int64_t> PlanNumber(std::string_view text, bool signedNumber, std::uint64_t max) {
  const bool negative = signedNumber && text.starts_with('-');
  const auto n = ParseNumber(negative ? text.substr(1) : text);
  // The negative side reaches one further, as in two's complement: with max 2147483647,
  // "-2147483648" passes and "2147483648" is refused.
  if (!n || *n > max + std::uint64_t{negative}) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
}

std::string PlanRepeatText(std::uint32_t times, std::string_view everyLater) {
  if (times == 1) return {};
  return times == 0 ? " and " + std::string(everyLater) : " and the " + std::to_string(times - 1) + " after";
}

}  // namespace sim
