// Where the simulated management controller keeps its part of a simulated
// server, and the files it shares with the simulated host:
//
//   <server>/bmc/state                 key=value: storage, session, slots, pending work
//   <server>/bmc/faults                the controller's fault plan
//   <server>/bmc/log                   every request and answer, as bytes
//   <server>/bmc/journal.xml           the journal log the manifests record into
//   <server>/bmc/partitions/<LABEL>/   contents of a static partition
//   <server>/bmc/dropbox/              contents of the drop box while it exists
//   <server>/bmc/attached              what the controller has attached (read by the host)
//   <server>/clock                     simulated time in milliseconds (both halves)
//
// The attached file holds one line per attached partition,
// "<disk> <label> <kind> <dir>": the disk name the host sees (sdb, sdc, ...),
// the six-character volume label, "static" or "dropbox", and the absolute
// path of the partition's folder. The controller replaces it as a whole under
// the server lock; readers need no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bmc {

std::filesystem::path BmcDir(const std::filesystem::path& server);
std::filesystem::path PartitionsDir(const std::filesystem::path& server);
std::filesystem::path PartitionDir(const std::filesystem::path& server, std::string_view label);
std::filesystem::path DropBoxDir(const std::filesystem::path& server);
std::filesystem::path AttachedFile(const std::filesystem::path& server);
std::filesystem::path ClockFile(const std::filesystem::path& server);

// Whether the server has a management controller.
bool HasController(const std::filesystem::path& server);

enum class PartitionKind { kStatic, kDropBox };
std::string_view PartitionKindName(PartitionKind kind);  // "static", "dropbox"

struct AttachedDisk {
  std::string disk;   // "sdb"
  std::string label;  // "VES022", "SECUPD"
  PartitionKind kind = PartitionKind::kStatic;
  std::filesystem::path dir;  // the partition's folder

  bool operator==(const AttachedDisk&) const = default;
};

std::string FormatAttached(const std::vector<AttachedDisk>& disks);
// Throws sim::StoreError naming `source` on a malformed line.
std::vector<AttachedDisk> ParseAttached(std::string_view text, std::string_view source);
// The attached partitions of `server`, in attach order; none when the file
// is absent.
std::vector<AttachedDisk> ReadAttached(const std::filesystem::path& server);
// Replaces the attached file. The caller holds the server lock.
void WriteAttached(const std::filesystem::path& server, const std::vector<AttachedDisk>& disks);

// Simulated time in milliseconds (0 while the clock file is absent). The
// caller of the writers holds the server lock.
std::uint64_t ReadClockMs(const std::filesystem::path& server);
void WriteClockMs(const std::filesystem::path& server, std::uint64_t ms);
void AdvanceClockMs(const std::filesystem::path& server, std::uint64_t ms);
// A simulated wait: takes the server lock and advances the clock. The lock
// is not re-entrant: never hold it around a QORTXCommand call, which takes
// it too.
void SleepMs(const std::filesystem::path& server, std::uint64_t ms);

}  // namespace bmc
