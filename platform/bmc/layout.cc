/*
 * Builds the paths of a simulated server's files and turns the attached list and the clock into
 * text and back. The path functions only join names and never touch the disk. Both readers take an
 * absent file as empty text, which gives an empty list or time 0, and throw sim::StoreError on
 * text they can't parse. Both writers hand the complete new text to WriteTextFileAtomic and take
 * no lock themselves; only SleepMs does.
 */
#include "platform/bmc/layout.h"

#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"

namespace bmc {
namespace fs = std::filesystem;

fs::path BmcDir(const fs::path& server) { return server / "bmc"; }
fs::path PartitionsDir(const fs::path& server) { return BmcDir(server) / "partitions"; }
fs::path PartitionDir(const fs::path& server, std::string_view label) {
  return PartitionsDir(server) / std::string(label);
}
fs::path DropBoxDir(const fs::path& server) { return BmcDir(server) / "dropbox"; }
fs::path AttachedFile(const fs::path& server) { return BmcDir(server) / "attached"; }
fs::path ClockFile(const fs::path& server) { return server / "clock"; }

// The error_code overload makes a missing or unreadable path count as no controller instead of
// throwing.
bool HasController(const fs::path& server) {
  std::error_code ec;
  return fs::is_regular_file(BmcDir(server) / "state", ec);
}

std::string_view PartitionKindName(PartitionKind kind) {
  switch (kind) {
    case PartitionKind::kStatic: return "static";
    case PartitionKind::kDropBox: return "dropbox";
  }
  return "?";
}

// ParseAttached gives back an equal list only if disk and label are non-empty and hold no blank,
// the folder is absolute, and no field holds a newline.
std::string FormatAttached(const std::vector<AttachedDisk>& disks) {
  std::string out;
  for (const AttachedDisk& d : disks)
    out += d.disk + " " + d.label + " " + std::string(PartitionKindName(d.kind)) + " " + d.dir.string() + "\n";
  return out;
}

std::vector<AttachedDisk> ParseAttached(std::string_view text, std::string_view source) {
  std::vector<AttachedDisk> disks;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline. The test for npos is needed because npos + 1 wraps to 0,
    // which would leave the text unchanged and the loop endless.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (line.empty()) continue;
    const auto bad = [&] {
      return sim::StoreError(std::string(source) + ":" + std::to_string(line_no) + ": malformed line");
    };
    // The folder is the rest of the line, so it may hold blanks.
    std::string_view fields[3];
    std::string_view rest = line;
    // Cuts at the first three blanks: "sdb VES022 static /srv/a b" gives sdb, VES022 and static,
    // and leaves "/srv/a b" in rest. A blank at position 0 means an empty field, so doubled blanks
    // are refused.
    for (std::string_view& f : fields) {
      const std::size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || blank == 0) throw bad();
      f = rest.substr(0, blank);
      rest = rest.substr(blank + 1);
    }
    AttachedDisk d;
    d.disk = std::string(fields[0]);
    d.label = std::string(fields[1]);
    if (fields[2] == "static") {
      d.kind = PartitionKind::kStatic;
    } else if (fields[2] == "dropbox") {
      d.kind = PartitionKind::kDropBox;
    } else {
      throw bad();
    }
    if (rest.empty() || rest.front() != '/') throw bad();
    d.dir = fs::path(rest);
    disks.push_back(std::move(d));
  }
  return disks;
}

std::vector<AttachedDisk> ReadAttached(const fs::path& server) {
  const fs::path file = AttachedFile(server);
  return ParseAttached(sim::ReadTextFileIfAny(file), file.string());
}

void WriteAttached(const fs::path& server, const std::vector<AttachedDisk>& disks) {
  sim::WriteTextFileAtomic(AttachedFile(server), FormatAttached(disks));
}

std::uint64_t ReadClockMs(const fs::path& server) {
  const fs::path file = ClockFile(server);
  std::string text = sim::ReadTextFileIfAny(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return 0;
  const auto ms = sim::ParseNumber(text);
  // The clock is decimal only, so a 0x prefix is refused even where ParseNumber would take it.
  if (!ms || text.starts_with("0x")) throw sim::StoreError(file.string() + ": malformed clock");
  return *ms;
}

void WriteClockMs(const fs::path& server, std::uint64_t ms) {
  sim::WriteTextFileAtomic(ClockFile(server), std::to_string(ms) + "\n");
}

// A read followed by a write, hence the need for the lock: two unlocked advances of 500 from 1500
// could both write 2000, losing one.
void AdvanceClockMs(const fs::path& server, std::uint64_t ms) { WriteClockMs(server, ReadClockMs(server) + ms); }

void SleepMs(const fs::path& server, std::uint64_t ms) {
  const sim::Server::Lock lock(server / "lock");
  AdvanceClockMs(server, ms);
}

}  // namespace bmc
