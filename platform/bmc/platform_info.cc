// The requests beside the storage commands: the state flag, the power
// supplies, and what the firmware supports.
#include "platform/bmc/handlers.h"
#include "platform/records/qortx_record.h"

namespace bmc {
namespace {

constexpr std::uint8_t kPsCountParameter = 0xEA;
constexpr std::uint8_t kParameterRevision = 0x11;
constexpr std::uint8_t kCcParameterNotSupported = 0x80;
constexpr std::uint8_t kPsuVersionSub = 0x0A;
constexpr std::size_t kPsuTextMax = 17;  // bytes 13-29 of a 30-byte answer

}  // namespace

// Taken with or without a session: the handle is 0 without one.
Reply StateFlag(Context& c, const Request& r) {
  c.state.stateFlag = r.At(6);
  c.notes.push_back("state flag set to " + std::to_string(c.state.stateFlag));
  return StorageReply(r, qortx::kCcSuccess);
}

// Get System Info Parameters, parameter 0xEA: the count in answer byte 11.
Reply PowerSupplyCount(Context& c, const Request& r) {
  if (r.At(2) != 0 || r.At(3) != kPsCountParameter) return Reply{kCcParameterNotSupported, {}};
  std::vector<std::uint8_t> data(9, 0);
  data[0] = kParameterRevision;
  data[8] = static_cast<std::uint8_t>(c.state.powerSupplies.size());
  return Reply{qortx::kCcSuccess, data};
}

// Power supplies are numbered from 1. Answer bytes 4-5 the flag, 9-12 the
// number (least significant byte first), 13 on the text with its NUL.
Reply PowerSupplyVersion(Context& c, const Request& r) {
  const unsigned n = r.At(3);
  if (r.At(2) != kPsuVersionSub || n == 0 || n > c.state.powerSupplies.size()) return Reply{kCcInvalidField, {}};
  const PowerSupply& p = c.state.powerSupplies[n - 1];
  std::vector<std::uint8_t> data(27, 0);  // message bytes 3-29
  data[1] = static_cast<std::uint8_t>(p.flag);
  data[2] = static_cast<std::uint8_t>(p.flag >> 8);
  for (int i = 0; i < 4; ++i) data[6 + i] = static_cast<std::uint8_t>(p.number >> (8 * i));
  for (std::size_t i = 0; i < p.version.size() && i < kPsuTextMax; ++i)
    data[10 + i] = static_cast<std::uint8_t>(p.version[i]);
  return Reply{qortx::kCcSuccess, data};
}

// Monolithic firmware does not know the request: its completion code is not 0.
Reply Monolithic(Context& c, const Request&) {
  return Reply{c.state.monolithic ? kCcInvalidCommand : qortx::kCcSuccess, {}};
}

// The firmware's dependency-check level in answer bytes 3 and 4.
Reply DepCheckSupport(Context& c, const Request& r) {
  if (!c.state.depCheckSupported) return Reply{kCcInvalidCommand, {}};
  if (r.At(2) != 0x01) return Reply{kCcInvalidField, {}};
  return Reply{qortx::kCcSuccess, {c.state.depCheckMajor, c.state.depCheckMinor}};
}

}  // namespace bmc
