/*
 * Puts firmware into an adapter's NVRAM in two ways that share the same read, write and CRC
 * helpers. A single image is padded, checked against the installed version, given a place by the
 * free-space search, written, and then named in its record: the bootstrap, a directory slot, or
 * the extended directory that slot 15 points to. A whole image is turned into host form, overlaid
 * with the adapter data to keep, sealed with new CRC words and written where it differs. The NVRAM
 * records are the shared state: a space search may move images, so offsets loaded before it must
 * be loaded again after it.
 */
#include "odflash2/tengig/program.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/crc32.h"
#include "common/pci_rom.h"
#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/tengig/image_table.h"
#include "odflash2/tengig/peer_codecs.h"
#include "odflash2/tengig/version.h"

namespace od2::tengig {
namespace {

// Rounds up to a whole word: 5 gives 8, 8 stays 8.
constexpr std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3) & ~3u; }

// Subtracts instead of adding off + width, which could wrap. An offset of 0xFFFFFFFC, as from 0 -
// 4, already fails the first test.
bool Inside(std::uint32_t off, std::uint32_t width, std::uint32_t length) {
  return off <= length && width <= length - off;
}

// Copies adapter bytes [off, off + n) into the image, word by word, only
// where the words lie inside the image.
int CopyFromAdapter(std::vector<std::uint8_t>& image, std::uint32_t length, std::uint32_t off, std::uint32_t n) {
  // Keeps the unsigned length - off below from wrapping.
  if (off >= length) return 0;
  // Cuts the range to the whole words left in the image: with length 10, off 4 and n 8, six bytes
  // are left, so 4 are taken.
  const std::uint32_t take = std::min(n, (length - off) & ~3u);
  if (take == 0) return 0;
  std::vector<std::uint8_t> bytes;
  if (ReadBytes(off, take, Form::kHost, bytes) != 0) return -1;
  std::copy(bytes.begin(), bytes.end(), image.begin() + off);
  return 0;
}

// Stores the CRC word of [off, off + n) of the image in its last word when
// the whole range lies inside the image.
void SealInImage(std::vector<std::uint8_t>& image, std::uint32_t length, std::uint32_t off, std::uint32_t n) {
  // A region cut off by the end of the image gets no CRC here, because its last word is not in the
  // image.
  if (!Inside(off, n, length)) return;
  StoreWord(image, off + n - 4, RegionCrcWord(std::span(image).subspan(off, n), n, Form::kHost), Form::kHost);
}

// The (path, port) of each PCI function of the adapter.
struct Place {
  unsigned path, port;
};
// On a G2 adapter the low bit of the function picks the path, and with four ports the next bit
// picks the port: functions 0 to 3 give (0,0), (1,0), (0,1), (1,1). Otherwise the path is 0 and
// the low bit is the port. A place can occur twice, so callers must bear repeats.
std::vector<Place> FunctionPlaces() {
  std::vector<Place> out;
  // A function count of 0 still yields the place of function 0.
  const unsigned n = std::max(1u, dg_number_of_ishko_functions());
  for (unsigned f = 0; f < n && f < 4; ++f) {
    if (IsG2()) {
      out.push_back({f & 1, common_nvm_is_4port() ? (f >> 1) & 1 : 0});
    } else {
      out.push_back({0, f & 1});
    }
  }
  return out;
}

// The image bytes followed by their CRC word (host form).
std::vector<std::uint8_t> WithCrc(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(data.begin(), data.end());
  // Padding comes before the CRC, so the CRC covers the zero bytes and lands on a word boundary: 5
  // bytes become 8, and 12 with the CRC.
  out.resize(RoundUp4(static_cast<std::uint32_t>(out.size())), 0);
  const std::uint32_t crc = CrcWordOf(common_nvm_compute_crc(out, Form::kHost, common::kCrc32Init));
  out.resize(out.size() + 4);
  StoreWord(out, out.size() - 4, crc, Form::kHost);
  return out;
}

// Stores the extended directory with its CRC at `offset`, then points slot 15 at it. Every change
// to the extended directory goes through here, so its CRC and the slot entry stay in step with its
// contents.
int WriteExtDir(const ExtDir& ext, std::uint32_t offset) {
  const std::vector<std::uint8_t> stored = WithCrc(EncodeExtDir(ext));
  if (WriteBytes(offset, stored, Form::kHost) != 0) return -1;
  return common_nvm_update_dir_entry(kExtDirSlot, offset, kExtDirStored, 0, kTypeExtDir, kExecHost);
}

// ---- Free space -----------------------------------------------------------

struct Item {
  // Tells which record describes the item, and so which one MoveItem has to update.
  enum Kind { kBc1, kSlot, kExt } kind;
  // The slot number for kSlot, the entry's index in the extended directory for kExt, and 0 without
  // meaning for kBc1.
  unsigned index;
  std::uint32_t offset, length;
};

// Every placed item but those of `type` (unless `keepSame`); false when the
// records cannot be read or parsed.
bool CollectItems(std::uint32_t type, bool keepSame, std::vector<Item>* items) {
  items->clear();
  Bootstrap b;
  if (ReadBootstrap(&b) != 0) return false;
  if ((type != kTypeBc1 || keepSame) && b.magic == kBootstrapMagic && b.words != 0) {
    // A valid bootstrap with an offset of all ones gives no usable position, so the whole
    // collection fails rather than leaving boot code out of the obstacles.
    if (b.offset == 0xFFFFFFFF) return false;
    items->push_back({Item::kBc1, 0, b.offset, b.bytes()});
  }
  for (unsigned s = 0; s < kDirSlots; ++s) {
    DirEntry e;
    if (ReadDirEntry(s, &e) != 0) return false;
    // Slot 15 stays an obstacle whatever its type, since it may hold the directory that other
    // entries hang on.
    if (e.empty() || (e.type() == type && !keepSame && s != kExtDirSlot)) continue;
    items->push_back({Item::kSlot, s, e.offset, e.length()});
  }
  // The extended directory's entries are obstacles from the start: an
  // image placed below slot 15's own image must not land on them.
  ExtDir ext;
  bool present = false;
  if (LoadExtDir(&ext, &present) != 0) return false;
  for (unsigned i = 0; present && i < ext.count; ++i) {
    const DirEntry& e = ext.entries[i];
    if (e.empty() || (e.type() == type && !keepSame)) continue;
    items->push_back({Item::kExt, i, e.offset, e.length()});
  }
  return true;
}

// Moves an item down to `to` and records the move.
int MoveItem(const Item& item, std::uint32_t to) {
  // The whole item is read before anything is written, so source and target may overlap, as when
  // 0x800 bytes move from 0x1000 to 0xE00.
  std::vector<std::uint8_t> bytes;
  if (ReadBytes(item.offset, item.length, Form::kHost, bytes) != 0) return -1;
  if (WriteBytes(to, bytes, Form::kHost) != 0) return -1;
  // The record is changed after the data is written, so it does not point to the new place before
  // the bytes are there. Each case reads its record afresh and changes the offset alone.
  switch (item.kind) {
    case Item::kBc1: {
      Bootstrap b;
      if (ReadBootstrap(&b) != 0) return -1;
      return common_nvm_update_bootstrap(b.sram, b.bytes(), to);
    }
    case Item::kSlot: {
      DirEntry e;
      if (ReadDirEntry(item.index, &e) != 0) return -1;
      return common_nvm_update_dir_entry(item.index, to, e.length(), e.sram, e.type(), e.exec());
    }
    case Item::kExt: {
      ExtDir ext;
      bool present = false;
      DirEntry s15;
      // Slot 15 is read again as well, because the extended directory may itself have been moved
      // in an earlier round of the search.
      if (LoadExtDir(&ext, &present, &s15) != 0 || !present) return -1;
      ext.entries[item.index].offset = to;
      return WriteExtDir(ext, s15.offset);
    }
  }
  return -1;
}

// One search: `compact` moves items down; `keepSame` counts the images of
// the same type as obstacles.
int Search(std::uint32_t type, std::uint32_t need, bool compact, bool keepSame, std::uint32_t* offset) {
  // First-fit search with p as a cursor that moves upward: whatever lies below p has been passed
  // or packed. Each round returns, or carries p past one item.
  const std::uint32_t size = common_nvm_nvm_size();
  std::uint32_t p = ImageArea(IsG2());
  std::vector<Item> items;
  // The round limit ends the search even if the records describe a layout that would keep it
  // going.
  for (int round = 0; round < 200; ++round) {
    if (p >= size) return -1;
    // Collected anew in each round, since a move in the round before has changed the offsets.
    if (!CollectItems(type, keepSame, &items)) return -1;
    const Item* next = nullptr;
    bool straddle = false;
    for (const Item& it : items) {
      if (it.length == 0) continue;
      // An item that starts below p and ends above it pushes p to its end: with p 0x1000, an item
      // at 0xF00 of length 0x203 ends at 0x1103, so p becomes 0x1104. The round then starts over,
      // because a `next` chosen earlier may now lie below p.
      if (it.offset < p && it.offset + it.length > p) {
        p = RoundUp4(it.offset + it.length);
        straddle = true;
        break;
      }
      if (it.offset >= p && (next == nullptr || it.offset < next->offset)) next = &it;
    }
    if (straddle) continue;
    // The gap runs to the nearest item at or above p, or to the end of the NVRAM when there is
    // none.
    const std::uint32_t end = next != nullptr ? next->offset : size;
    if (end - p >= need) {
      *offset = p;
      return 0;
    }
    if (next == nullptr) return -1;
    // Moving the item down carries the gap above it: with p 0x1000 and an item of 0x400 bytes at
    // 0x1800, the item goes to 0x1000, p becomes 0x1400, and the 0x800 free bytes join whatever is
    // free after 0x1C00.
    if (compact && next->offset > p) {
      if (MoveItem(*next, p) != 0) return -1;
      p = RoundUp4(p + next->length);
    } else {
      p = RoundUp4(next->offset + next->length);
    }
  }
  return -1;
}

// ---- Image helpers ----------------------------------------------------------

std::uint32_t LoadAddressOf(int row) {
  // These two rows have load address 0. For the others, bits 24 to 27 of the exec word choose the
  // address, so 0x03000000 gives 0x1C0000, and values outside 3 to 6 give the default.
  if (row == kModulesPn || row == kNbx) return 0;
  switch ((image_table[row].exec >> 24) & 0xF) {
    case 3: return 0x1C0000;
    case 4: return 0x240000;
    case 5: return 0x2C0000;
    case 6: return 0x340000;
    default: return kSramDefault;
  }
}

// Writes the size code k into the feature word of each function's port. The CRC of a path's
// feature block is renewed once, after all its words, and not at all if none changed. k is not
// masked here, so it must fit the field.
int SetRomSizeCode(std::uint32_t k) {
  for (unsigned path = 0; path < PathCount(); ++path) {
    bool changed = false;
    for (const Place& pl : FunctionPlaces()) {
      if (pl.path != path) continue;
      const std::uint32_t at = FeatInfo(path) + FeatPort(pl.port) + kFeatNbxWord;
      std::uint32_t w = 0;
      if (ReadWord(at, &w) != 0) return -1;
      const std::uint32_t nw = (w & ~kRomSizeMask) | (k << kRomSizeShift);
      // Also skips a place that FunctionPlaces lists twice, since the first pass has already
      // stored the code.
      if (nw == w) continue;
      if (WriteWord(at, nw) != 0) return -1;
      changed = true;
    }
    if (changed && RenewRegionCrc(FeatInfo(path), kFeatInfoBytes) != 0) return -1;
  }
  return 0;
}

// The word at this offset holds the vendor id in its upper half and the device id in its lower
// half, as common_nvm_prog_image_by_idx splits it.
std::uint32_t ServedIdsOffset() { return PortBlock(DG_PATH_NUM(), common_nvm_get_port_num()) + kPortIds; }

// Needed because one row can be programmed under two types; the fallback row names the image
// unless the lookup stores another row.
const char* RowNameOfType(std::uint32_t type, int fallbackRow) {
  int row = fallbackRow;
  common_nvm_find_entry_in_image_table(type, &row);
  return image_table[row].name;
}

// Version check and message of one image replacing `oldOffset` (when
// `replacing`). 0, or -1 when refused.
int CheckVersion(int row, const char* name, bool replacing, std::uint32_t oldOffset,
                 std::span<const std::uint8_t> data, bool checkVersion) {
  const std::string now = common_nvm_fw_ver_string(BufferImage(data), name);
  if (!replacing) {
    printfWrapper("Upgrading %s image: first time image, ver is %s\n", name, now.c_str());
    return 0;
  }
  const std::string old = common_nvm_fw_ver_string(NvramImage(oldOffset), name);
  if (checkVersion) {
    // The boot-agent ROM is compared from the image bytes and the old offset, the other images by
    // their version strings.
    const int rc = row == kNbx ? common_nvm_image_nbx_version_validation(oldOffset, data)
                               : common_nvm_image_version_validation(name, old, now);
    if (rc != 0) return -1;
    printfWrapper("Upgrading %s image: from ver %s to ver %s\n", name, old.c_str(), now.c_str());
  } else {
    printfWrapper("Forced upgrading %s image: from ver %s to ver %s\n", name, old.c_str(), now.c_str());
  }
  return 0;
}

}  // namespace

// Adds up bytes without looking at where they lie, so true means the image could fit once the gaps
// are closed, not that a gap exists. Images of the same type are left out because the new one
// replaces them.
bool enough_room(std::uint32_t type, std::uint32_t length) {
  // Summed in 64 bits, so large lengths read from the records cannot wrap the total to a small
  // value.
  std::uint64_t used = ImageArea(IsG2()) + std::uint64_t{length};
  Bootstrap b;
  if (ReadBootstrap(&b) != 0) return false;
  if (type != kTypeBc1 && b.magic == kBootstrapMagic) used += b.bytes();
  for (unsigned s = 0; s < kDirSlots; ++s) {
    DirEntry e;
    if (ReadDirEntry(s, &e) != 0) return false;
    if (e.empty() || (e.type() == type && s != kExtDirSlot)) continue;
    used += e.length();
  }
  ExtDir ext;
  bool present = false;
  if (LoadExtDir(&ext, &present) != 0) return false;
  for (unsigned i = 0; present && i < ext.count; ++i) {
    if (ext.entries[i].type() != type) used += ext.entries[i].length();
  }
  return used <= common_nvm_nvm_size();
}

int common_nvm_find_room(std::uint32_t type, std::uint32_t length, std::uint32_t* offset) {
  // Tested before any item can be moved, so a request too big even for a packed NVRAM fails
  // without changing it.
  if (!enough_room(type, length)) return -1;
  // A gap that leaves the image being replaced in place is taken first, so
  // that a cut write leaves the old image whole; else the spaces are
  // compacted.
  if (Search(type, length, false, true, offset) == 0) return 0;
  // Here the old image of this type is no longer an obstacle, so moved items or the new image may
  // overwrite it.
  return Search(type, length, true, false, offset);
}

// ---- Boot-agent ROM -------------------------------------------------------

namespace {

namespace pci_rom = common::pci_rom;

// The device ids a boot-agent ROM of this line may name: the maker's
// reference builds and every second-family and G2 part.
std::span<const std::uint16_t> MakerRomDeviceIds() {
  namespace v = common::values;
  // Built on the first call and kept for the life of the program, so the returned span stays valid
  // in the rules that hold it.
  static const std::vector<std::uint16_t> ids = [] {
    std::vector<std::uint16_t> out = {v::nbx::kPciExpressRefDeviceId, v::nbx::kPciRefDeviceId};
    for (const auto& m : v::second::kChipModels) out.push_back(static_cast<std::uint16_t>(m.deviceId));
    for (std::uint32_t d : v::second::kG2Devices) out.push_back(static_cast<std::uint16_t>(d));
    return out;
  }();
  return ids;
}

// Walks a boot-agent ROM: the maker's ids only unless `anyIds`; a malformed
// chain prints its message. 0 or -1.
int WalkNbxRom(std::span<const std::uint8_t> rom, bool anyIds, const pci_rom::RomVisitor& visit) {
  pci_rom::RomRules rules;
  rules.vendorId = static_cast<std::uint16_t>(common::values::kMakerVendorId);
  if (!anyIds) rules.deviceIds = MakerRomDeviceIds();
  rules.maxImages = 16;
  const pci_rom::RomWalk w = pci_rom::WalkRom(rom, rules, visit);
  if (!w.text.empty()) printfWrapper("%s", w.text.c_str());
  return w.status == pci_rom::RomStatus::kOk ? 0 : -1;
}

}  // namespace

int common_nvm_update_nbx_hdr(std::vector<std::uint8_t>& rom, std::uint16_t vendor, std::uint16_t device) {
  // The visitor patches the same bytes the walk is reading, so patching must not resize `rom`.
  // Images that already carry both ids are left as they are. common_nvm_prog_image_by_idx passes
  // its own copy, so a failed walk does not touch the caller's image.
  return WalkNbxRom(rom, false, [&](const pci_rom::RomImage& image) {
    if (image.vendorId != vendor || image.deviceId != device) {
      printfWrapper("Updating PCI ROM header with Vendor ID = 0x%04x Device ID = 0x%04x\n", vendor, device);
      pci_rom::PatchIds(rom, image, vendor, device);
    }
    return true;
  });
}

int NbxRomWhole(std::span<const std::uint8_t> rom) { return WalkNbxRom(rom, true, {}); }

bool RebuildCombinedCpuImage(std::span<const std::uint8_t> file, std::uint32_t limit, std::vector<std::uint8_t>* out,
                             std::uint32_t* loadAddress) {
  // 100 is 16 header bytes plus seven records of 12, so each word read below lies inside the file.
  if (file.size() < 100) return false;
  // Word 20 is the load address of the first record (16 + 4), and it becomes the load address of
  // the rebuilt image.
  const std::uint32_t base = common::LoadLe32(file, 20);
  const unsigned records = common::LoadLe32(file, 4) != 0 ? 7 : 6;
  std::uint64_t end = base;
  for (unsigned i = 0; i < records; ++i) {
    const std::uint32_t at = 16 + 12 * i;
    const std::uint32_t off = common::LoadLe32(file, at), load = common::LoadLe32(file, at + 4),
                        len = common::LoadLe32(file, at + 8);
    // A record with file offset 0 has no bytes in the file and skips the bounds test, but its load
    // range still counts towards the end and stays zero in the result.
    if (off != 0 && (off > file.size() || len > file.size() - off)) return false;
    end = std::max<std::uint64_t>(end, std::uint64_t{load} + len);
  }
  // Example: records of 0x200 bytes at 0x1000 and 0x100 bytes at 0x1400 give base 0x1000 and end
  // 0x1500, so 0x500 bytes, with 0x200 to 0x3FF left zero.
  if (end - base > limit || end == base) return false;
  out->assign(static_cast<std::size_t>(end - base), 0);
  for (unsigned i = 0; i < records; ++i) {
    const std::uint32_t at = 16 + 12 * i;
    const std::uint32_t off = common::LoadLe32(file, at), load = common::LoadLe32(file, at + 4),
                        len = common::LoadLe32(file, at + 8);
    // A section loaded below the base has no place in the result. For the others load - base + len
    // is at most the size of `out`, because `end` is the largest load + len.
    if (off == 0 || load < base) continue;
    std::copy_n(file.begin() + off, len, out->begin() + (load - base));
  }
  *loadAddress = base;
  return true;
}

// ---- Directory programming ------------------------------------------------

int common_nvm_prog_image_by_idx(std::span<const std::uint8_t> image, int row, bool checkVersion, bool patchNbxIds) {
  const IMAGE_TABLE_ENTRY& e = image_table[row];
  std::uint32_t type = e.type;
  // The same row is stored under a type of its own when port 0 is not the one served.
  if (row == kIbCfg && !Port0()) type = kTypeIbCfg2;
  std::vector<std::uint8_t> data(image.begin(), image.end());
  data.resize(RoundUp4(static_cast<std::uint32_t>(data.size())), 0);
  std::uint32_t sram = LoadAddressOf(row);
  // A combined file is replaced by its load image, and its own load address takes the place of the
  // row's. The rebuild reads the caller's unpadded bytes, so its bounds tests use the true file
  // size.
  if (data.size() >= 4 && common::LoadLe32(data, 0) == kCombinedCpuMagic) {
    std::vector<std::uint8_t> rebuilt;
    if (!RebuildCombinedCpuImage(image, common_nvm_nvm_size(), &rebuilt, &sram)) return kProgBadImage;
    data = std::move(rebuilt);
    data.resize(RoundUp4(static_cast<std::uint32_t>(data.size())), 0);
  }
  if (data.empty()) return kProgBadImage;
  // The ids are patched before the CRC is computed below, so that the stored CRC covers the
  // patched header.
  if (row == kNbx && patchNbxIds) {
    std::uint32_t ids = 0;
    if (ReadWord(ServedIdsOffset(), &ids) != 0) return kProgFailed;
    if (common_nvm_update_nbx_hdr(data, static_cast<std::uint16_t>(ids >> 16), static_cast<std::uint16_t>(ids)) != 0) {
      return kProgBadImage;
    }
  }
  int slot = -1;
  std::uint32_t oldOffset = 0;
  bool replacing = common_nvm_nvm_find_dir_entry(type, &slot, &oldOffset) == 0;
  // An image without a slot of its type needs a free one; boot code 1 never
  // has a slot (the bootstrap describes it), so it needs a free one too,
  // though it does not take it.
  if (!replacing && common_nvm_find_empty_entry(&slot) != 0) return kProgNoSlot;
  if (type == kTypeBc1) {
    Bootstrap b;
    if (ReadBootstrap(&b) != 0) return kProgFailed;
    replacing = b.magic == kBootstrapMagic && b.words != 0 && b.offset != 0;
  }
  // Checked before the space search, so a refused image causes no move and no write.
  if (CheckVersion(row, e.name, replacing, oldOffset, data, checkVersion) != 0) {
    Fail(Cur(), common::result::kWrongFirmwareVersion, "Image programming failed, Incorrect version.");
    return kProgVersionRefused;
  }
  const std::vector<std::uint8_t> stored = WithCrc(data);
  const auto written = static_cast<std::uint32_t>(stored.size());
  std::uint32_t at = 0;
  // The search may compact, yet `slot` stays valid: MoveItem rewrites an entry in the slot it
  // already has.
  if (common_nvm_find_room(type, written, &at) != 0) return kProgNoRoom;
  if (WriteBytes(at, stored, Form::kHost) != 0) return kProgFailed;
  // `written` counts the CRC word, so the lengths in the bootstrap and the directory include it.
  if (type == kTypeBc1) return common_nvm_update_bootstrap(sram, written, at) == 0 ? 0 : kProgFailed;
  if (common_nvm_update_dir_entry(static_cast<unsigned>(slot), at, written, sram, type, e.exec) != 0) {
    return kProgFailed;
  }
  // The boot-agent ROM size code: the smallest k with 2^(k+10) bytes holding
  // the image.
  if (row == kNbx && SetRomSizeCode(common::pci_rom::RomSizeCode(data.size(), 10, 13)) != 0) return kProgFailed;
  return 0;
}

// ---- Extended directory programming ---------------------------------------

namespace {

// Makes sure slot 15 holds an extended directory; 0 or a kProg code.
int EnsureExtDir() {
  if (ExtDirSlot(nullptr)) return 0;
  DirEntry s15;
  if (ReadDirEntry(kExtDirSlot, &s15) != 0) return kProgFailed;
  if (!s15.empty()) return kProgNoSlot;  // slot 15 holds an image of its own
  std::uint32_t at = 0;
  if (common_nvm_find_room(kTypeExtDir, kExtDirStored, &at) != 0) return kProgNoRoom;
  // Stores an empty directory and claims slot 15 for it, so that ProgOneExtType finds one to load.
  return WriteExtDir(ExtDir{}, at) == 0 ? 0 : kProgFailed;
}

// Stores one image under one type. Unlike common_nvm_prog_image_by_idx, a version refusal is just
// returned and does not go through the error handler. The extended directory must exist already.
int ProgOneExtType(std::span<const std::uint8_t> data, int row, std::uint32_t type, bool checkVersion) {
  ExtDir ext;
  bool present = false;
  if (LoadExtDir(&ext, &present) != 0 || !present) return kProgFailed;
  const int idx = FindExtDirEntry(ext, type);
  const char* name = RowNameOfType(type, row);
  if (CheckVersion(row, name, idx >= 0, idx >= 0 ? ext.entries[idx].offset : 0, data, checkVersion) != 0) {
    return kProgVersionRefused;
  }
  // A full directory matters only for a new type; an existing entry is reused.
  if (idx < 0 && ext.count >= kExtDirEntries) return kProgNoSlot;
  const std::vector<std::uint8_t> stored = WithCrc(data);
  const auto written = static_cast<std::uint32_t>(stored.size());
  std::uint32_t at = 0;
  if (common_nvm_find_room(type, written, &at) != 0) return kProgNoRoom;
  if (WriteBytes(at, stored, Form::kHost) != 0) return kProgFailed;
  // Compaction may have moved entries and the extended directory itself.
  DirEntry s15;
  if (LoadExtDir(&ext, &present, &s15) != 0 || !present) return kProgFailed;
  int i = FindExtDirEntry(ext, type);
  const std::uint32_t oldLength = i >= 0 ? ext.entries[i].length() : 0;
  if (i < 0) i = static_cast<int>(ext.count++);
  // The total counts stored bytes, CRC words included: with a total of 1000, replacing 508 bytes
  // by 512 gives 1004. The old length comes from the reloaded entry, and is 0 for a new one.
  ext.total = ext.total + written - oldLength;
  ext.entries[i] = {kSramDefault, TypeWord(type, image_table[row].exec, written), at};
  return WriteExtDir(ext, s15.offset) == 0 ? 0 : kProgFailed;
}

}  // namespace

int common_nvm_prog_image_in_extended_dir(std::span<const std::uint8_t> image, int row, bool checkVersion) {
  std::vector<std::uint8_t> data(image.begin(), image.end());
  data.resize(RoundUp4(static_cast<std::uint32_t>(data.size())), 0);
  if (data.empty()) return kProgBadImage;
  std::vector<std::uint32_t> types = {image_table[row].type};
  // This configuration is stored twice, once for each type, starting with the type of the port
  // served. If the second fails, the first stays written.
  if (row == kFebCfg) types = Port0() ? std::vector{kTypeFebCfg, kTypeFebCfg2} : std::vector{kTypeFebCfg2, kTypeFebCfg};
  if (const int rc = EnsureExtDir(); rc != 0) return rc;
  for (std::uint32_t type : types) {
    if (const int rc = ProgOneExtType(data, row, type, checkVersion); rc != 0) return rc;
  }
  return 0;
}

int common_nvm_nvm_delete_extended_dir_entry(ExtDir& ext, int index, std::uint32_t offset) {
  if (index < 0 || static_cast<std::uint32_t>(index) >= ext.count) return -1;
  // Limited to the total, so an inconsistent length cannot wrap it below zero.
  ext.total -= std::min(ext.total, ext.entries[index].length());
  // The last entry fills the hole, so entries stay packed but not in order: deleting A from A, B,
  // C leaves C, B. An index held from before the call may then name another entry.
  ext.entries[index] = ext.entries[ext.count - 1];
  ext.entries[ext.count - 1] = DirEntry{};
  --ext.count;
  // With no entry left, slot 15 is cleared and becomes free for use, instead of pointing to an
  // empty directory.
  if (ext.count == 0) return common_nvm_update_dir_entry(kExtDirSlot, 0, 0, 0, 0, 0);
  return WriteExtDir(ext, offset);
}

// ---- NIC partitioning -----------------------------------------------------

int common_nvm_nvm_fill_mac_partition_info(std::vector<std::uint8_t>& image, bool* found) {
  bool has = false;
  std::uint32_t offset = 0, length = 0;
  *found = false;
  image.assign(kMacPartitionBytes, 0);
  if (common_nvm_nvm_find_image_in_extended_dir(&has, &offset, &length, nullptr) != 0) return -1;
  // Having no partitioning image is not an error: the result is then a blank image with 1 in its
  // first word, and `found` stays false.
  if (!has) {
    StoreWord(image, 0, 1, Form::kHost);
    return 0;
  }
  if (ReadBytes(offset, kMacPartitionBytes, Form::kHost, image) != 0) return -1;
  *found = true;
  return 0;
}

// Runs after the whole image is written. The new partitioning image stays in force except for the
// kept bytes of each function's block, which come from `old`, or become zero when the adapter had
// none. `old` is read only when `found` is true, and must then span the full image.
int common_nvm_handle_mac_partition_data(bool found, const std::vector<std::uint8_t>& old) {
  bool has = false;
  std::uint32_t offset = 0, length = 0;
  if (common_nvm_nvm_find_image_in_extended_dir(&has, &offset, &length, nullptr) != 0) return -1;
  if (!has) return 0;
  std::vector<std::uint8_t> now;
  if (ReadBytes(offset, kMacPartitionBytes, Form::kHost, now) != 0) return -1;
  std::vector<std::uint8_t> merged = now;
  for (unsigned f = 0; f < kMaxFunctions; ++f) {
    const std::uint32_t at = MacPartitionFunctionBlock(f) + kMacPartitionKeptAt;
    for (std::uint32_t i = 0; i < kMacPartitionKeptBytes; ++i) merged[at + i] = found ? old[at + i] : 0;
  }
  // Nothing to do when the new image already carries the adapter's data.
  if (merged == now) return 0;
  return common_nvm_prog_image_in_extended_dir(merged, kNicPrtion, false) == 0 ? 0 : -1;
}

// Puts the adapter's whole old partitioning image back, where common_nvm_handle_mac_partition_data
// merges just the kept bytes of each function.
int common_nvm_write_mac_partition_data(bool found, const std::vector<std::uint8_t>& old) {
  // An adapter without partitioning data gets none from a kept configuration:
  // a blank image would add an extended directory the adapter (or the dump a
  // restore writes back) never had, and it could only fail, after the whole
  // image was written, where slot 15 holds an image of its own.
  if (!found) return 0;
  bool has = false;
  std::uint32_t offset = 0, length = 0;
  if (common_nvm_nvm_find_image_in_extended_dir(&has, &offset, &length, nullptr) != 0) return -1;
  if (has) {
    std::vector<std::uint8_t> now;
    if (ReadBytes(offset, kMacPartitionBytes, Form::kHost, now) != 0) return -1;
    if (now == old) return 0;
  }
  return common_nvm_prog_image_in_extended_dir(old, kNicPrtion, false) == 0 ? 0 : -1;
}

// ---- Keep steps -----------------------------------------------------------

int common_nvm_keep_mac(std::uint32_t lower, std::vector<std::uint8_t>& image, std::uint32_t length) {
  // `lower` is the offset of the second word of the address, so the pair starts 4 bytes before it.
  // Both words must fit, or neither is touched.
  if (!Inside(lower - 4, 8, length)) return 0;
  std::uint32_t w[2];
  if (common_nvm_read_nvram(lower - 4, w, 8) != 0) return -1;
  // A pair of all ones is stored as zero, so an unset address does not reach the image as all
  // ones.
  const bool blank = w[0] == 0xFFFFFFFF && w[1] == 0xFFFFFFFF;
  StoreWord(image, lower - 4, blank ? 0 : w[0], Form::kHost);
  StoreWord(image, lower, blank ? 0 : w[1], Form::kHost);
  return 0;
}

int common_nvm_keep_license(unsigned port, std::vector<std::uint8_t>& image, std::uint32_t length) {
  // Copies 52 bytes at 4 to 55 of a 100-byte block; the rest stays as the image has it. The CRC
  // word at 96 no longer matches after that, hence the sealing. The second block works alike, with
  // bytes 24 to 75 of 112 and its CRC at 108.
  if (CopyFromAdapter(image, length, Ukey(port) + 4, 52) != 0) return -1;
  SealInImage(image, length, Ukey(port), 100);
  if (CopyFromAdapter(image, length, Mkey(port) + 24, 52) != 0) return -1;
  SealInImage(image, length, Mkey(port), 112);
  return 0;
}

int common_nvm_keep_nvm_config(std::vector<std::uint8_t>& image, std::uint32_t length) {
  for (unsigned path = 0; path < PathCount(); ++path) {
    if (CopyFromAdapter(image, length, FeatInfo(path), kFeatInfoBytes) != 0) return -1;
    if (CopyFromAdapter(image, length, HwInfo(path) + kHwShared, kHwSharedBytes) != 0) return -1;
    for (unsigned port = 0; port < 2; ++port) {
      const std::uint32_t block = PortBlock(path, port);
      // Taken before the port block is overwritten, so that the image's own MAC words can be put
      // back below.
      std::vector<std::uint8_t> keep(image.begin(), image.end());
      if (CopyFromAdapter(image, length, block, kHwPortBytes) != 0) return -1;
      // The MAC words stay as the image has them: the MAC step decides.
      for (std::uint32_t upper : kMacUpper) {
        for (std::uint32_t i = 0; i < 8 && block + upper + i < length; ++i) {
          image[block + upper + i] = keep[block + upper + i];
        }
      }
    }
  }
  return 0;
}

int common_nvm_keep_iscsi_boot_config(std::vector<std::uint8_t>& image, std::uint32_t length) {
  std::vector<std::uint32_t> types = {kTypeIbCfg};
  if (dg_number_of_ishko_functions() > 1) types.push_back(kTypeIbCfg2);
  for (std::uint32_t type : types) {
    int slot = -1;
    std::uint32_t offset = 0;
    if (common_nvm_nvm_find_dir_entry(type, &slot, &offset) != 0) continue;
    DirEntry mine;
    if (ReadDirEntry(static_cast<unsigned>(slot), &mine) != 0) return -1;
    // Looks at the same slot number in the image's directory, not for the type anywhere in it.
    const std::uint32_t at = DirSlot(static_cast<unsigned>(slot));
    if (!Inside(at, 12, length)) continue;
    const DirEntry theirs = {LoadWord(image, at, Form::kHost), LoadWord(image, at + 4, Form::kHost),
                             LoadWord(image, at + 8, Form::kHost)};
    // The adapter's data goes in only where the image has an entry of the same type and length, so
    // its directory needs no change. As the length counts the CRC word, the data brings its own
    // CRC along.
    if (theirs.empty() || theirs.type() != type || theirs.length() != mine.length()) continue;
    const std::uint32_t n = RoundUp4(mine.length());
    if (!Inside(theirs.offset, n, length)) continue;
    std::vector<std::uint8_t> bytes;
    if (ReadBytes(mine.offset, n, Form::kHost, bytes) != 0) return -1;
    std::copy(bytes.begin(), bytes.end(), image.begin() + theirs.offset);
  }
  return 0;
}

// ---- Whole image and region writes ------------------------------------------

namespace {

// Keeps the adapter's serial number and EC field in the image's VPD.
int KeepVpdFields(std::vector<std::uint8_t>& image, unsigned flags) {
  std::vector<std::uint8_t> mine;
  if (ReadBytes(kVpd, kVpdBytes, Form::kHost, mine) != 0) return -1;
  common::VPD_INFO adapter{}, theirs{};
  if (dg_get_vpd_info(adapter, mine, false) != 0) return 0;  // nothing valid to keep
  // No bound is checked here: KeepAdapterData calls this only when the image reaches Ukey(0).
  const std::span<std::uint8_t> area(image.data() + kVpd, kVpdBytes);
  if (dg_get_vpd_info(theirs, area, false) != 0) return 0;
  // An empty field on the adapter does not erase the one in the image.
  if ((flags & prog::kKeepSn) != 0 && adapter.sn[0] != '\0') std::memcpy(theirs.sn, adapter.sn, sizeof theirs.sn);
  if ((flags & prog::kKeepEc) != 0 && adapter.ec[0] != '\0') std::memcpy(theirs.ec, adapter.ec, sizeof theirs.ec);
  // Encoded into a separate buffer, so a failed encoding leaves the image's VPD untouched.
  std::vector<std::uint8_t> encoded(kVpdBytes, 0);
  if (dg_set_vpd_info(theirs, encoded) != 0) return -1;
  std::copy(encoded.begin(), encoded.end(), area.begin());
  return 0;
}

// Per path, whether the CRC of the HW_INFO or feature block must be renewed in NVRAM after the
// write, because it was not settled in the image.
struct Marks {
  bool hw[2] = {false, false}, feat[2] = {false, false};
};

// Overlays the adapter's data on the image. The order counts: the configuration step leaves the
// image's MAC words in place for the MAC step after it, and HW_INFO is sealed last because both
// steps change its bytes.
int KeepAdapterData(std::vector<std::uint8_t>& image, std::uint32_t length, unsigned flags, Marks* marks) {
  if ((flags & (prog::kKeepSn | prog::kKeepEc)) != 0 && length >= Ukey(0)) {
    if (KeepVpdFields(image, flags) != 0) return -1;
  }
  if ((flags & prog::kKeepConfig) != 0) {
    if (common_nvm_keep_nvm_config(image, length) != 0) return -1;
    for (unsigned p = 0; p < 2; ++p) marks->hw[p] = marks->feat[p] = true;
  }
  if ((flags & prog::kForceMac) == 0) {
    for (unsigned path = 0; path < PathCount(); ++path) {
      for (unsigned port = 0; port < 2; ++port) {
        // common_nvm_keep_mac takes the offset of the lower word, hence upper + 4.
        for (std::uint32_t upper : kMacUpper) {
          if (common_nvm_keep_mac(PortBlock(path, port) + upper + 4, image, length) != 0) return -1;
        }
      }
      marks->hw[path] = true;
    }
  }
  if ((flags & prog::kForceKeys) == 0) {
    for (unsigned port = 0; port < 2; ++port) {
      if (common_nvm_keep_license(port, image, length) != 0) return -1;
    }
  }
  if ((flags & prog::kForceIbCfg) == 0 && common_nvm_keep_iscsi_boot_config(image, length) != 0) return -1;
  // Every HW_INFO whose CRC word lies in the image is sealed there, whatever
  // was kept (with -force_mac and -raw too); the others are renewed in NVRAM
  // after the write when marked.
  for (unsigned path = 0; path < PathCount(); ++path) {
    if (Inside(HwInfo(path), kHwInfoBytes, length)) {
      SealInImage(image, length, HwInfo(path), kHwInfoBytes);
      marks->hw[path] = false;
    }
  }
  return 0;
}

}  // namespace

// The keep flags work only for an offset of 0; a region written elsewhere goes in as given, apart
// from the padding and an appended CRC.
int common_nvm_program_nvm(std::span<const std::uint8_t> buffer, std::uint32_t length, std::uint32_t offset,
                           unsigned flags, std::uint32_t* written) {
  const Form form = (flags & prog::kRaw) != 0 ? Form::kRaw : Form::kHost;
  std::uint32_t l = RoundUp4(length);
  // The working copy in host form; the caller's buffer stays as it is.
  std::vector<std::uint8_t> image(l, 0);
  // Bytes missing from a buffer shorter than `length`, and the padding to a whole word, stay zero.
  std::copy_n(buffer.begin(), std::min<std::size_t>(buffer.size(), length), image.begin());
  for (std::uint32_t i = 0; i < l; i += 4) StoreWord(image, i, LoadWord(image, i, form), Form::kHost);

  Marks marks;
  std::vector<std::uint8_t> oldPartition;
  bool partitionFound = false;
  const bool whole = offset == 0;
  const bool keepPartition = whole && (flags & prog::kKeepNicPartition) != 0 && (flags & prog::kForceMac) == 0;
  if (whole) {
    if (KeepAdapterData(image, l, flags, &marks) != 0) return -1;
    // Must be read before the write below, which can overwrite the adapter's extended directory
    // and the partitioning image in it.
    if (keepPartition || (flags & prog::kKeepConfig) != 0) {
      if (common_nvm_nvm_fill_mac_partition_info(oldPartition, &partitionFound) != 0) return -1;
    }
  }
  // Appended after the keep steps, so it covers the adapter's data too. A length of 10 becomes 12
  // by padding and 16 with the CRC, which is why `l` is taken again.
  if ((flags & prog::kAppendCrc) != 0) image = WithCrc(image);
  l = static_cast<std::uint32_t>(image.size());
  if (WriteDiffering(offset, image, Form::kHost) != 0) return -1;
  // Follows the write, because these CRCs must cover the blocks as they now stand in NVRAM.
  for (unsigned path = 0; path < PathCount(); ++path) {
    if (marks.hw[path] && RenewRegionCrc(HwInfo(path), kHwInfoBytes) != 0) return -1;
    if (marks.feat[path] && RenewRegionCrc(FeatInfo(path), kFeatInfoBytes) != 0) return -1;
  }
  // Set before the partitioning step, so it holds the image's size even if that step fails, and
  // leaves out what that step writes.
  if (written != nullptr) *written = l;
  // Keeping the configuration wins over keeping the partitioning data alone: the whole old image
  // goes back and no merge is done.
  if (whole && (flags & prog::kKeepConfig) != 0) {
    return common_nvm_write_mac_partition_data(partitionFound, oldPartition) == 0 ? 0 : -1;
  }
  if (keepPartition) return common_nvm_handle_mac_partition_data(partitionFound, oldPartition) == 0 ? 0 : -1;
  return 0;
}

}  // namespace od2::tengig
