// Request records for the controller's tests, built byte by byte from the
// record layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bmc/controller.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/request_log.h"
#include "platform/testing/testing.h"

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

using Bytes = std::vector<std::uint8_t>;

// A controller in a fresh server, and requests to it.
class Bench {
 public:
  explicit Bench(const State& initial = DefaultState()) { CreateController(dir_.path(), initial); }

  const std::filesystem::path& server() const { return dir_.path(); }

  // Sends `message`; gives the whole record after the exchange.
  Record Exchange(std::initializer_list<std::uint8_t> message, std::uint32_t answerLength,
                  std::uint16_t expectReturn = 1) {
    Record r = MakeRecord(message, answerLength);
    EXPECT_EQ(controller_.Exchange(r), expectReturn);
    return r;
  }
  // Sends `message`; gives the answer's first `answerLength` bytes.
  Bytes Send(std::initializer_list<std::uint8_t> message, std::uint32_t answerLength) {
    return Answer(Exchange(message, answerLength), answerLength);
  }
  std::uint8_t Code(std::initializer_list<std::uint8_t> message, std::uint32_t answerLength) {
    return Send(message, answerLength)[2];
  }

  // The program's requests, with the first session's handle 34 12.
  void Begin() { ASSERT_EQ(Code({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00}, 9), 0); }
  std::uint8_t AttachStatic(unsigned index) {
    return Code({0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, static_cast<std::uint8_t>(1u << index), 0, 0, 0, 0, 0, 0}, 7);
  }
  std::uint8_t DetachStatic(unsigned index) {
    return Code({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, static_cast<std::uint8_t>(1u << index), 0, 0, 0, 0, 0, 0}, 7);
  }
  std::uint8_t AttachDropBox() { return Code({0xC0, 0xA2, 0x05, 0x34, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, 7); }
  std::uint8_t DetachDropBox() { return Code({0xC0, 0xA2, 0x06, 0x34, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, 7); }
  std::uint8_t DetachAll() { return Code({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF, 0, 0}, 7); }
  std::uint8_t Create(std::uint16_t blocks) {
    return Code({0xC0, 0xA2, 0x07, 0x34, 0x12, static_cast<std::uint8_t>(blocks), static_cast<std::uint8_t>(blocks >> 8),
                 'S', 'E', 'C', 'U', 'P', 'D', 0x40},
                9);
  }
  std::uint8_t Delete() { return Code({0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x01, 0, 0, 0, 0}, 11); }
  // The hand-over of `hash`: header, then four data requests; gives the
  // completion code of the last.
  std::uint8_t HandOver(const std::string& hash) {
    EXPECT_EQ(Code({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0}, 7), 0);
    std::uint8_t last = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      Record r = MakeRecord({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x01}, 7);
      r[24] = 17;
      for (std::size_t i = 0; i < 10 && part * 10 + i < hash.size(); ++i)
        r[32 + 6 + i] = static_cast<std::uint8_t>(hash[part * 10 + i]);
      EXPECT_EQ(controller_.Exchange(r), 1);
      last = r[34];
    }
    return last;
  }
  // A status poll for work of `sub`: the completion code and the status.
  std::pair<std::uint8_t, std::uint8_t> Poll(std::uint8_t sub) {
    const Bytes a = Send({0xC0, 0xA2, 0x0A, 0x34, 0x12, sub, 0, 0}, 7);
    return {a[2], a[5]};
  }
  void SetClock(std::uint64_t ms) { WriteClockMs(server(), ms); }
  void Edit(void (*change)(State&)) {
    State s = LoadState(server());
    change(s);
    SaveState(server(), s);
  }

 private:
  odtest::TempDir dir_;
  Controller controller_{dir_.path()};
};

}  // namespace bmc::testing
