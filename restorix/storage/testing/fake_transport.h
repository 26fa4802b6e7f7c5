// A fake IPMI entry point for unit tests: it records every record handed to
// it and answers from a script, so tests see the exact request bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "restorix/storage/ipmi_record.h"

namespace rstx::testing {

struct FakeAnswer {
  FakeAnswer(unsigned short r = 1, std::int32_t d = 0, int c = 0, std::vector<std::uint8_t> bytes = {}, int length = -1)
      : returned(r), delivery(d), completion(c), data(std::move(bytes)), answerLength(length) {}

  unsigned short returned = 1;    // 0: not carried out
  std::int32_t delivery = 0;      // delivery status
  int completion = 0;             // message byte 2; -1 leaves it as sent
  std::vector<std::uint8_t> data;  // message bytes 3 onward, written when given
  int answerLength = -1;          // written at offset 28 when not -1
};

// The scripted transport; Install() binds it as pfnCommand.
struct FakeTransport {
  static FakeTransport& Get();
  void Install();
  void Reset();

  // Requests as they arrived, whole records.
  std::vector<IpmiRecord> requests;
  // Answers in order; when empty, every request succeeds with completion 0
  // and bytes 3 onward left as sent.
  std::deque<FakeAnswer> script;
  FakeAnswer fallback;

  // Message bytes of request i (the first `n`).
  std::vector<std::uint8_t> Message(std::size_t i, std::size_t n) const;
  std::uint8_t Sub(std::size_t i) const { return requests.at(i)[kMessageAt + 2]; }
  std::vector<std::uint8_t> Subs() const;
};

// A whole request record built byte by byte from the record layout:
// header (type 11, address 0x20, the two lengths) and the message.
IpmiRecord ExpectedRecord(std::vector<std::uint8_t> message, std::uint32_t requestLength, std::uint32_t answerLength);

}  // namespace rstx::testing
