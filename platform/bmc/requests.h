// The controller's requests: one handler per request kind, over the state.
// Private to the controller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bmc/faults.h"
#include "platform/bmc/state.h"

namespace bmc {

// One request as the message bytes give it.
struct Request {
  std::span<const std::uint8_t> message;  // the request's bytes (its request length)
  std::uint32_t answerLength = 0;         // what the caller expects

  std::uint8_t NetFn() const { return At(0); }
  std::uint8_t Command() const { return At(1); }
  std::uint8_t Sub() const { return At(2); }
  // Byte `i` of the message, 0 past the request's end.
  std::uint8_t At(std::size_t i) const { return i < message.size() ? message[i] : 0; }
  std::uint16_t Handle() const;  // bytes 3-4 as a little-endian number
};

// The answer: completion code and the message bytes from byte 3 on.
struct Reply {
  std::uint8_t completion = 0;
  std::vector<std::uint8_t> data;
};

// What a handler works on.
struct Context {
  const std::filesystem::path& server;
  State& state;
  std::uint64_t nowMs;
  std::vector<std::string>& notes;  // for the log
  std::vector<Fault>& faults;       // the plan: work a request starts may never finish
  std::string_view request;         // the request's name
};

// The name the fault plan and the log give a request, e.g. "GETPARTINFO";
// "UNKNOWN" for a request the controller does not know.
std::string_view RequestName(const Request& request);
std::string_view RequestName(std::span<const std::uint8_t> message);
// Every name RequestName gives.
std::vector<std::string_view> RequestNames();

// The length of the whole answer message (bytes 0, 1, 2 and the data) for a
// request.
std::size_t AnswerLength(const Request& request);

// Carries out a request.
Reply HandleRequest(Context& context, const Request& request);

}  // namespace bmc
