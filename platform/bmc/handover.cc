// The manifest hand-over (the drop box's header, then the MD5 of its
// "update.xml" in four parts) and the status polls of work that takes time.
#include <algorithm>
#include <string>

#include "platform/bmc/digest.h"
#include "platform/bmc/handlers.h"
#include "platform/bmc/manifest.h"
#include "platform/records/qortx_record.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

constexpr std::uint8_t kHashParts = 4;
constexpr std::size_t kHashLength = 32;

std::uintmax_t FolderBytes(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

Reply HashHeader(Context& c, const Request& r) {
  const std::uint16_t selector = static_cast<std::uint16_t>((r.At(6) << 8) | r.At(7));
  if (!c.state.dropBox || selector != (1u << c.state.dropBox->index)) return StorageReply(r, qortx::kCcInvalid);
  if (c.state.AttachmentOf(c.state.dropBox->label)) return StorageReply(r, qortx::kCcPartitionsAttached);
  c.state.hashHeader = true;
  c.state.hashText.clear();
  c.state.hashParts = 0;
  return StorageReply(r, qortx::kCcSuccess);
}

// Checks the drop box against the hash handed over and carries out its
// manifest; gives the completion code of the whole.
std::uint8_t ProcessDropBox(Context& c, const std::string& hash) {
  const fs::path manifest = DropBoxDir(c.server) / "update.xml";
  const auto actual = FileMd5Hex(manifest);
  if (!actual) {
    c.notes.push_back("hand-over refused: no update.xml in the drop box");
    return qortx::kCcBitmapImageInvalid;
  }
  if (*actual != hash) {
    c.notes.push_back("hand-over refused: update.xml has MD5 " + *actual + ", handed over " + hash);
    return qortx::kCcBitmapImageInvalid;
  }
  // Noted at every hand-over, so a test can see what each batch held.
  const std::uintmax_t held = FolderBytes(DropBoxDir(c.server));
  const std::uintmax_t size = std::uintmax_t{c.state.dropBox->blocks} * qortx::kDropBoxBlockSize;
  c.notes.push_back("hand-over: the drop box holds " + std::to_string(held) + " of " + std::to_string(size) +
                    " bytes");
  if (held > size) {
    c.notes.push_back("hand-over refused: the drop box holds more than its size");
    return qortx::kCcOverflow;
  }
  return RunManifest(c, manifest);
}

Reply HashData(Context& c, const Request& r) {
  if (r.message.size() < 16) return Reply{kCcInvalidLength, {}};
  if (!c.state.hashHeader || !c.state.dropBox) return StorageReply(r, qortx::kCcInvalid);
  const std::size_t take = std::min<std::size_t>(10, kHashLength - c.state.hashText.size());
  for (std::size_t i = 0; i < take; ++i) c.state.hashText += static_cast<char>(r.At(6 + i));
  if (++c.state.hashParts < kHashParts) return StorageReply(r, qortx::kCcSuccess);
  c.state.hashHeader = false;
  const std::uint8_t status = ProcessDropBox(c, c.state.hashText);
  return StartWork(c, r, status, c.state.manifestMs);
}

}  // namespace

Reply StartWork(Context& c, const Request& r, std::uint8_t status, std::uint64_t ms) {
  const bool never = CountRequest(c.faults, c.request, {FaultKind::kNeverDone}).has_value();
  if (never) c.notes.push_back("fault: this work never finishes");
  if (ms == 0 && !never) return StorageReply(r, status);
  c.state.pending = Pending{r.Sub(), c.nowMs + ms, status, never};
  return StorageReply(r, qortx::kCcInProcess);
}

Reply UpdateHash(Context& c, const Request& r) {
  switch (r.At(5)) {
    case 0: return HashHeader(c, r);
    case 1: return HashData(c, r);
    default: return StorageReply(r, kCcInvalidField);
  }
}

// The status of the last work of a subcommand: pending until it is done,
// then its completion code, for as long as no newer work replaces it.
Reply Status(Context& c, const Request& r) {
  const std::optional<Pending>& p = c.state.pending;
  if (!p || p->sub != r.At(5)) return StorageReply(r, qortx::kCcInvalid);
  const bool done = !p->neverDone && c.nowMs >= p->doneAtMs;
  return StorageReply(r, qortx::kCcSuccess, {done ? p->status : qortx::kCcPending, 0});
}

}  // namespace bmc
