// Attach, detach, drop-box create and delete.
#include <algorithm>
#include <bit>

#include "platform/bmc/digest.h"
#include "platform/bmc/handlers.h"
#include "platform/records/qortx_record.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

// Selectors are bitmaps sent high byte first, as the index query gives them.
std::uint16_t Selector(const Request& r, std::size_t offset) {
  return static_cast<std::uint16_t>((r.At(offset) << 8) | r.At(offset + 1));
}

std::uint16_t Bit(unsigned index) { return static_cast<std::uint16_t>(1u << index); }

fs::path FolderOf(const Context& c, const Attachment& a) {
  return a.kind == PartitionKind::kStatic ? PartitionDir(c.server, a.label) : DropBoxDir(c.server);
}

// The first of sdb, sdc, ... that no attachment holds.
std::string FreeDisk(const State& s) {
  for (char letter = 'b'; letter <= 'z'; ++letter) {
    const std::string disk = std::string("sd") + letter;
    if (std::none_of(s.attached.begin(), s.attached.end(), [&](const Attachment& a) { return a.disk == disk; }))
      return disk;
  }
  return "";
}

void PublishAttached(const Context& c) {
  std::vector<AttachedDisk> disks;
  for (const Attachment& a : c.state.attached) disks.push_back(AttachedDisk{a.disk, a.label, a.kind, FolderOf(c, a)});
  WriteAttached(c.server, disks);
}

bool LabelByte(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_'; }

void MakeEmptyDir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) throw sim::StoreError("cannot create " + dir.string() + ": " + ec.message());
}

// A static partition is read-only to the host: a change found at detach is
// reported, not undone.
void CheckUnchanged(Context& c, const Attachment& a) {
  if (a.kind != PartitionKind::kStatic || a.digest.empty()) return;
  if (TreeDigest(PartitionDir(c.server, a.label)) == a.digest) return;
  c.notes.push_back("read-only partition " + a.label + " was changed while attached");
  c.state.changedPartitions.push_back(a.label);
}

}  // namespace

// An attach names exactly one partition. Attaching one that is attached
// already succeeds and changes nothing.
Reply Attach(Context& c, const Request& r) {
  const std::uint16_t st = Selector(r, 5), dyn = Selector(r, 9);
  if (std::popcount(st) + std::popcount(dyn) != 1) return StorageReply(r, qortx::kCcInvalid);
  Attachment a;
  if (st != 0) {
    const StaticSlot* slot = c.state.StaticByIndex(static_cast<unsigned>(std::countr_zero(st)));
    if (!slot) return StorageReply(r, qortx::kCcInvalid);
    a = Attachment{"", slot->label, PartitionKind::kStatic, ""};
  } else {
    if (!c.state.dropBox || Bit(c.state.dropBox->index) != dyn) return StorageReply(r, qortx::kCcInvalid);
    a = Attachment{"", c.state.dropBox->label, PartitionKind::kDropBox, ""};
  }
  if (c.state.AttachmentOf(a.label)) {
    PublishAttached(c);
    return StorageReply(r, qortx::kCcSuccess);
  }
  a.disk = FreeDisk(c.state);
  if (a.disk.empty()) return StorageReply(r, qortx::kCcOverflow);
  if (a.kind == PartitionKind::kStatic) a.digest = TreeDigest(PartitionDir(c.server, a.label));
  c.state.attached.push_back(a);
  PublishAttached(c);
  return StorageReply(r, qortx::kCcSuccess);
}

// A detach withdraws every attached partition its selectors name; named
// partitions that are not attached are passed over.
Reply Detach(Context& c, const Request& r) {
  const std::uint16_t st = Selector(r, 5), dyn = Selector(r, 9);
  if (st == 0 && dyn == 0) return StorageReply(r, qortx::kCcInvalid);
  std::vector<Attachment> kept;
  for (const Attachment& a : c.state.attached) {
    bool named = false;
    if (a.kind == PartitionKind::kStatic) {
      const StaticSlot* slot = c.state.StaticByLabel(a.label);
      named = slot && (st & Bit(slot->index));
    } else {
      named = c.state.dropBox && (dyn & Bit(c.state.dropBox->index));
    }
    if (named) {
      CheckUnchanged(c, a);
    } else {
      kept.push_back(a);
    }
  }
  c.state.attached = std::move(kept);
  PublishAttached(c);
  return StorageReply(r, qortx::kCcSuccess);
}

Reply CreateDropBox(Context& c, const Request& r) {
  const std::uint16_t blocks = static_cast<std::uint16_t>(r.At(5) | (r.At(6) << 8));
  std::string label;
  for (std::size_t i = 7; i < 13; ++i) {
    if (!LabelByte(r.At(i))) return StorageReply(r, kCcInvalidField);
    label += static_cast<char>(r.At(i));
  }
  if (c.state.dropBox) return StorageReply(r, qortx::kCcFailure);
  if (blocks == 0) return StorageReply(r, qortx::kCcInvalid);
  if (blocks > c.state.dropBoxLimitBlocks) return StorageReply(r, qortx::kCcOverflow);
  c.state.dropBox = DropBox{c.state.dropBoxSlot, blocks, label, r.At(13)};
  c.state.hashHeader = false;
  MakeEmptyDir(DropBoxDir(c.server));
  c.notes.push_back("drop box " + label + " created: " + std::to_string(blocks) + " blocks");
  return StartWork(c, r, qortx::kCcSuccess, c.state.createMs);
}

// The delete names the drop box by its selector; one that names none, or a
// drop box still attached, is refused.
Reply DeleteDropBox(Context& c, const Request& r) {
  if (!c.state.dropBox || Selector(r, 5) != Bit(c.state.dropBox->index)) return StorageReply(r, qortx::kCcInvalid);
  if (c.state.AttachmentOf(c.state.dropBox->label)) return StorageReply(r, qortx::kCcPartitionsAttached);
  std::error_code ec;
  fs::remove_all(DropBoxDir(c.server), ec);
  c.notes.push_back("drop box " + c.state.dropBox->label + " deleted");
  c.state.dropBox.reset();
  c.state.hashHeader = false;
  return StorageReply(r, qortx::kCcSuccess);
}

}  // namespace bmc
