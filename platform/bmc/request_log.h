// The controller's log, <server>/bmc/log: every request record as it
// arrived and as it went back, with the simulated time, and notes on what
// the controller saw (a static partition changed while attached, a
// manifest carried out). One entry per line:
//
//   <ms> exchange <return value> <request: 144 hex digits> <answer: 144 hex digits>
//   <ms> note <text>
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/qortx_record.h"

namespace bmc {

using Record = std::array<std::uint8_t, qortx::kRecordSize>;

struct LogEntry {
  std::uint64_t ms = 0;
  bool note = false;
  std::uint16_t returned = 0;  // exchange: QORTXCommand's value
  Record request{}, answer{};  // exchange: the whole record before and after
  std::string text;            // note

  bool operator==(const LogEntry&) const = default;
};

std::filesystem::path LogFile(const std::filesystem::path& server);

// Appends one entry. The caller holds the server lock.
void AppendLog(const std::filesystem::path& server, const LogEntry& entry);
// The log's entries in order (none while it is absent); throws
// sim::StoreError on a malformed line.
std::vector<LogEntry> ReadLog(const std::filesystem::path& server);
void ClearLog(const std::filesystem::path& server);

std::string FormatLogEntry(const LogEntry& entry);
LogEntry ParseLogEntry(std::string_view line, std::string_view source);
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace bmc
