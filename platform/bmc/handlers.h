// The handlers behind HandleRequest, one per request kind, grouped by file.
// Private to the controller.
#pragma once

#include "platform/bmc/requests.h"

namespace bmc {

// IPMI completion codes the controller gives outside the storage codes.
inline constexpr std::uint8_t kCcInvalidCommand = 0xC1;
inline constexpr std::uint8_t kCcInvalidLength = 0xC7;
inline constexpr std::uint8_t kCcInvalidField = 0xCC;

// A storage answer: the completion code, then the handle bytes the request
// carried (the controller echoes them), then `rest`.
Reply StorageReply(const Request& r, std::uint8_t completion, std::vector<std::uint8_t> rest = {});

// requests.cc: sessions, storage identity, partition queries.
Reply BeginSession(Context& c, const Request& r);
Reply EndSession(Context& c, const Request& r);
Reply StorageType(Context& c, const Request& r);
Reply AccessState(Context& c, const Request& r);
Reply PartIndex(Context& c, const Request& r);
Reply PartInfo(Context& c, const Request& r);

// partitions.cc: attach, detach, the drop box.
Reply Attach(Context& c, const Request& r);
Reply Detach(Context& c, const Request& r);
Reply CreateDropBox(Context& c, const Request& r);
Reply DeleteDropBox(Context& c, const Request& r);

// handover.cc: the manifest hand-over and status polls.
Reply UpdateHash(Context& c, const Request& r);
Reply Status(Context& c, const Request& r);
// Answers a request whose work ends with `status` after `ms` of simulated
// time: at once when there is none, else "in process" and pending polls.
Reply StartWork(Context& c, const Request& r, std::uint8_t status, std::uint64_t ms);

// platform_info.cc: state flag, power supplies, firmware kind.
Reply StateFlag(Context& c, const Request& r);
Reply PowerSupplyCount(Context& c, const Request& r);
Reply PowerSupplyVersion(Context& c, const Request& r);
Reply Monolithic(Context& c, const Request& r);
Reply DepCheckSupport(Context& c, const Request& r);

}  // namespace bmc
