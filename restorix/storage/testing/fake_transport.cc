/*
 * Records each request and writes back a scripted answer. Install points pfnCommand at
 * FakeCommand, which works on the one object Get returns, so requests and unused script entries
 * last from test to test until Reset. Reset leaves pfnCommand as it is.
 */
#include "restorix/storage/testing/fake_transport.h"

namespace rstx::testing {
namespace {

unsigned short FakeCommand(void* req, void* rsp) {
  FakeTransport& t = FakeTransport::Get();
  auto* in = static_cast<std::uint8_t*>(req);
  auto* out = static_cast<std::uint8_t*>(rsp);
  // Copied before any answer byte is written, so a caller that uses one buffer for both directions
  // still gets its request recorded intact.
  IpmiRecord copy{};
  for (std::size_t i = 0; i < kRecordSize; ++i) copy[i] = in[i];
  t.requests.push_back(copy);
  FakeAnswer a = t.fallback;
  if (!t.script.empty()) {
    a = t.script.front();
    t.script.pop_front();
  }
  // The script entry is already used up here, and the answer buffer stays untouched.
  if (a.returned == 0) return 0;
  // Low byte first: a delivery of 0x0102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out[kDeliveryStatusAt + i] = static_cast<std::uint8_t>(std::uint32_t(a.delivery) >> (8 * i));
  if (a.completion >= 0) out[kMessageAt + 2] = static_cast<std::uint8_t>(a.completion);
  for (std::size_t i = 0; i < a.data.size() && 3 + i < kMessageSize; ++i) out[kMessageAt + 3 + i] = a.data[i];
  if (a.answerLength >= 0)
    for (int i = 0; i < 4; ++i) out[kAnswerLengthAt + i] = static_cast<std::uint8_t>(std::uint32_t(a.answerLength) >> (8 * i));
  return a.returned;
}

}  // namespace

FakeTransport& FakeTransport::Get() {
  static FakeTransport t;
  return t;
}

void FakeTransport::Install() { pfnCommand = &FakeCommand; }

void FakeTransport::Reset() {
  requests.clear();
  script.clear();
  fallback = FakeAnswer{};
}

std::vector<std::uint8_t> FakeTransport::Message(std::size_t i, std::size_t n) const {
  const IpmiRecord& r = requests.at(i);
  return std::vector<std::uint8_t>(r.begin() + kMessageAt, r.begin() + kMessageAt + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::uint8_t> FakeTransport::Subs() const {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < requests.size(); ++i) out.push_back(Sub(i));
  return out;
}

// Literal offsets make a wrong layout constant show up as a mismatch. Each length must be below
// 256, since only its low byte is stored.
IpmiRecord ExpectedRecord(std::vector<std::uint8_t> message, std::uint32_t requestLength, std::uint32_t answerLength) {
  IpmiRecord r{};
  r[16] = 11;
  r[20] = 0x20;
  r[24] = static_cast<std::uint8_t>(requestLength);
  r[28] = static_cast<std::uint8_t>(answerLength);
  for (std::size_t i = 0; i < message.size(); ++i) r[32 + i] = message[i];
  return r;
}

}  // namespace rstx::testing
