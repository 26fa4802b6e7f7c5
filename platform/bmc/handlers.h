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

}  // namespace bmc
