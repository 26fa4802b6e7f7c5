// Request records for the controller's tests, built byte by byte from the
// record layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/bmc/request_log.h"

namespace bmc::testing {

// A record carrying `message` (its request length) and expecting an answer
// of `answerLength` bytes.
inline Record MakeRecord(std::initializer_list<std::uint8_t> message, std::uint32_t answerLength) {
  Record r{};
  r[16] = 11;    // request type
  r[20] = 0x20;  // controller address
  r[24] = static_cast<std::uint8_t>(message.size());
  r[28] = static_cast<std::uint8_t>(answerLength);
  std::size_t i = 32;
  for (std::uint8_t b : message) r[i++] = b;
  return r;
}

// The answer message of a record: its first `n` message bytes.
inline std::vector<std::uint8_t> Answer(const Record& r, std::size_t n) {
  return std::vector<std::uint8_t>(r.begin() + 32, r.begin() + 32 + static_cast<std::ptrdiff_t>(n));
}

inline std::int32_t DeliveryStatus(const Record& r) {
  return static_cast<std::int32_t>(std::uint32_t{r[12]} | std::uint32_t{r[13]} << 8 | std::uint32_t{r[14]} << 16 |
                                   std::uint32_t{r[15]} << 24);
}

inline std::uint32_t AnswerLengthField(const Record& r) { return r[28] | r[29] << 8; }

}  // namespace bmc::testing
