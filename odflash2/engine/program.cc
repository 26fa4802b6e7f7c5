#include "odflash2/engine/program.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/pci_rom.h"
#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/base/diff_runs.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/vpd.h"

namespace od2::gbe {

using namespace common::result;

namespace {

constexpr std::uint32_t kChunkBytes = 1024;

// The image being written, as bytes in its form, with every change made
// only to words that lie inside it.
struct Image {
  std::vector<std::uint8_t>& bytes;
  bool raw;
  bool Has(std::uint32_t at) const { return at + 4 <= bytes.size(); }
  std::uint32_t Get(std::uint32_t at) const { return u32_from_array(raw, bytes, at); }
  void Put(std::uint32_t at, std::uint32_t v) {
    if (Has(at)) u32_to_array(raw, bytes, at, v);
  }
  // Host-form CRC word of [from, to) of the image.
  std::uint32_t Crc(std::uint32_t from, std::uint32_t to) const {
    std::vector<std::uint32_t> w;
    for (std::uint32_t a = from; a < to; a += 4) w.push_back(Get(a));
    return HostCrcWord(w);
  }
};

bool ReadRange(const Rec& r, unsigned dev, std::uint32_t from, std::uint32_t bytes, std::vector<std::uint32_t>& out) {
  out.assign(bytes / 4, 0);
  return ReadBlock(r, dev, from, out);
}

std::uint32_t SubsysWordOffset(const Rec& r) { return IdWordOffset(r) + 4; }

int CheckIds(const Rec& r, const Image& img) {
  const std::uint32_t id = IdWordOffset(r), sub = SubsysWordOffset(r);
  const std::uint32_t vd = ToeInt(r, "VID") << 16 | (ToeInt(r, "DID") & 0xFFFF);
  const std::uint32_t ss = ToeInt(r, "SSID") << 16 | (ToeInt(r, "SVID") & 0xFFFF);
  if (!img.Has(id)) return Fail(r, kNoDeviceIds, "No device ID/Vendor ID in NVRAM image file\n"), -1;
  if (img.Get(id) != vd) return Fail(r, kImageMismatch, "Device ID/Vendor ID not matched\n"), -1;
  if (!img.Has(sub)) return Fail(r, kNoDeviceIds, "No Subsystem ID/Subsystem Vendor ID in NVRAM image file\n"), -1;
  if (img.Get(sub) != ss) return Fail(r, kImageMismatch, "Subsystem ID/Subsystem Vendor ID not matched\n"), -1;
  return 0;
}

// What a whole image written at 0 takes from the adapter: the bits of
// `mask` of the word pair (or one word) at `offset`, unless the mode has
// `forcedBy`; `dualOnly` rows only on dual-port boards. A kept pair is
// taken whole once its second word lies inside the image; a backup MAC
// pair that reads erased (both words all ones) becomes zeros.
struct KeptWords {
  std::uint32_t offset;
  unsigned words;
  std::uint32_t mask;
  std::uint32_t forcedBy;
  bool dualOnly;
  bool erasedAsZero;
};
constexpr KeptWords kKeptWords[] = {
    {HwPort(0) + kPortMac, 2, 0xFFFFFFFF, kPrgForceMac, false, false},
    {HwPort(0) + kPortIscsiMac, 2, 0xFFFFFFFF, kPrgForceMac, false, false},
    {HwPort(0) + kPortBackupMac, 2, 0xFFFFFFFF, kPrgForceMac, false, true},
    {HwPort(1) + kPortMac, 2, 0xFFFFFFFF, kPrgForceMac, true, false},
    {HwPort(1) + kPortIscsiMac, 2, 0xFFFFFFFF, kPrgForceMac, true, false},
    {HwPort(1) + kPortBackupMac, 2, 0xFFFFFFFF, kPrgForceMac, true, true},
    {FeatPort(0) + kFeatSmbus, 1, 0xFF, kPrgForceSmbus, false, false},
    {FeatPort(1) + kFeatSmbus, 1, 0xFF, kPrgForceSmbus, true, false},
};

// The words of HW_INFO that the MAC and NVRAM-size step owns (on either
// board: the configuration keep passes them over).
bool MacStepWord(std::uint32_t at) {
  if (at == kHwNvmSize) return true;
  return std::any_of(std::begin(kKeptWords), std::end(kKeptWords), [at](const KeptWords& k) {
    return k.forcedBy == kPrgForceMac && at >= k.offset && at < k.offset + 4 * k.words;
  });
}

void PreserveBootCfg(const Rec& r, unsigned dev, Image& img, unsigned firstRow, const char* name);

// The adapter's VPD serial number and engineering change carried into the
// image's VPD area (which must lie whole inside the image). Only two areas
// that both decode whole are re-encoded; when either does not, defaults
// would stand in for what the adapter holds, so the adapter's VPD bytes are
// kept as they are (an adapter without a VPD header has nothing to keep).
int KeepVpdFields(const Rec& r, unsigned dev, Image& img, std::uint32_t mode) {
  std::uint8_t own[kVpdBytes], theirs[kVpdBytes];
  if (!ReadVpdStream(r, dev, own)) return SetResult(r, "NVM VPD read failed."), 1;
  if (!img.Has(kVpdOffset + kVpdBytes - 4)) return 0;
  for (std::uint32_t i = 0; i < kVpdBytes; i += 4) common::StoreLe32(theirs, i, img.Get(kVpdOffset + i));
  VPD_INFO adapter, image;
  const common::VpdStatus ownState = get_vpd_info(&adapter, own, 1);
  if (ownState == common::VpdStatus::kNoHeader) return 0;
  if (ownState != common::VpdStatus::kOk || get_vpd_info(&image, theirs, 1) != common::VpdStatus::kOk) {
    for (std::uint32_t i = 0; i < kVpdBytes; i += 4) img.Put(kVpdOffset + i, VpdStreamWord(own, i));
    return 0;
  }
  if ((mode & kPrgSkipSn) && adapter.sn[0] != '\0') std::memcpy(image.sn, adapter.sn, sizeof image.sn);
  if ((mode & kPrgSkipEc) && adapter.ec[0] != '\0') std::memcpy(image.ec, adapter.ec, sizeof image.ec);
  if (set_vpd_info(&image, theirs) != 0) return Fail(r, kBadFileFormat, "VPD of the image does not fit."), -1;
  for (std::uint32_t i = 0; i < kVpdBytes; i += 4) img.Put(kVpdOffset + i, VpdStreamWord(theirs, i));
  return 0;
}

// True when the image's boot agent (its NBX directory entry and bytes) is
// not the one installed on the adapter.
bool BootAgentDiffers(const Rec& r, unsigned dev, const Image& img) {
  constexpr std::uint32_t kNbx = 0x10000000;
  const std::uint32_t L = static_cast<std::uint32_t>(img.bytes.size());
  std::uint32_t imgOffset = 0, imgLength = 0;
  bool inImage = false;
  for (unsigned i = 0; i < kDirEntries && !inImage; ++i) {
    const std::uint32_t entry = kDirOffset + 12 * i;
    if (!img.Has(entry + 8)) break;
    const std::uint32_t typeWord = img.Get(entry + 4);
    if ((typeWord & kTypeMask) != kNbx || (typeWord & kLengthMask) == 0) continue;
    inImage = true;
    imgOffset = img.Get(entry + 8);
    imgLength = typeWord & kLengthMask;
  }
  int index = -1;
  std::uint32_t offset = 0, length = 0;
  const bool installed = nvm_find_dir_entry_internal(r, kNbx, &index) == 0 &&
                         nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &offset, &length, nullptr, nullptr,
                                                   nullptr) == 0 &&
                         length != 0;
  if (!inImage || !installed) return inImage != installed;
  if (imgLength != length || imgOffset > L || length > L - imgOffset) return true;
  std::vector<std::uint32_t> words;
  if (!ReadRange(r, dev, offset, length & ~3u, words)) return true;
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    if (words[i] != img.Get(imgOffset + 4 * i)) return true;
  }
  return false;
}

// The adapter's word at `at` of its HW_INFO and FEAT_INFO words `cfg`.
std::uint32_t AdapterWord(const std::vector<std::uint32_t>& cfg, std::uint32_t at) { return cfg[(at - kHwInfo) / 4]; }

// The rows of kKeptWords forced by `flag`, applied to the image; true when
// one of them lay inside it.
bool KeepWords(Image& img, const std::vector<std::uint32_t>& cfg, std::uint32_t flag, bool dual) {
  bool kept = false;
  for (const KeptWords& k : kKeptWords) {
    const std::uint32_t last = k.offset + 4 * (k.words - 1);
    if (k.forcedBy != flag || (k.dualOnly && !dual) || !img.Has(last)) continue;
    bool erased = k.erasedAsZero;
    for (std::uint32_t at = k.offset; at <= last; at += 4) erased = erased && AdapterWord(cfg, at) == 0xFFFFFFFF;
    for (std::uint32_t at = k.offset; at <= last; at += 4) {
      const std::uint32_t own = erased ? 0 : AdapterWord(cfg, at);
      img.Put(at, (img.Get(at) & ~k.mask) | (own & k.mask));
    }
    kept = true;
  }
  return kept;
}

// Carries the adapter's own data into a whole image written at offset 0.
int KeepDeviceData(const Rec& r, unsigned dev, Image& img, std::uint32_t mode, bool* hwMark, bool* featMark) {
  const bool dual = IsDualPort(r);
  if ((mode & (kPrgSkipEc | kPrgSkipSn)) && img.Has(kVpdOffset)) {
    if (const int rc = KeepVpdFields(r, dev, img, mode); rc != 0) return rc;
  }
  if (!(mode & kPrgNoChipCheck) && img.Has(IdWordOffset(r))) {
    const std::uint32_t vd = ToeInt(r, "VID") << 16 | (ToeInt(r, "DID") & 0xFFFF);
    if (img.Get(IdWordOffset(r)) != vd) return Fail(r, kImageMismatch, "Device ID not matched\n"), -1;
  }
  std::vector<std::uint32_t> cfg;  // adapter's HW_INFO and FEAT_INFO
  if (!ReadRange(r, dev, kHwInfo, 2 * kInfoBytes, cfg)) return Fail(r, kNvramReadFailed, "NVM read failed."), -1;
  if (mode & kPrgSkipConfig) {
    if (img.Has(kFeatInfo)) {
      // The ROM size option belongs to the boot agent: an image that brings
      // another boot agent brings its own size with it.
      const bool newAgent = BootAgentDiffers(r, dev, img);
      const std::uint32_t bootAt[] = {FeatPort(0) + kFeatBoot, FeatPort(1) + kFeatBoot};
      const std::uint32_t boot[] = {img.Has(bootAt[0]) ? img.Get(bootAt[0]) : 0,
                                    img.Has(bootAt[1]) ? img.Get(bootAt[1]) : 0};
      for (std::uint32_t a = kFeatInfo; a < kFeatInfo + kInfoBytes; a += 4) img.Put(a, AdapterWord(cfg, a));
      if (newAgent) {
        for (unsigned i = 0; i < 2; ++i) {
          if (!img.Has(bootAt[i])) continue;
          img.Put(bootAt[i], (img.Get(bootAt[i]) & ~kBootRomSizeMask) | (boot[i] & kBootRomSizeMask));
        }
      }
      *featMark = true;
    }
    if (img.Has(kHwInfo)) {
      for (std::uint32_t a = kHwInfo; a < kHwInfo + kInfoBytes; a += 4) {
        if (!MacStepWord(a)) img.Put(a, AdapterWord(cfg, a));
      }
      *hwMark = true;
    }
  }
  if (!(mode & kPrgForceMac)) {
    if (KeepWords(img, cfg, kPrgForceMac, dual)) *hwMark = true;
    if (img.Has(kHwNvmSize)) {
      const std::uint32_t size = ToeInt(r, "NVM_SIZE");
      img.Put(kHwNvmSize, (img.Get(kHwNvmSize) & ~kNvmSizeMask) | (size & kNvmSizeMask));
    }
    if (img.Has(InfoCrc(kHwInfo))) {
      img.Put(InfoCrc(kHwInfo), img.Crc(kHwInfo, InfoCrc(kHwInfo)));
      *hwMark = false;
    }
  }
  if (!(mode & kPrgForceSmbus)) {
    KeepWords(img, cfg, kPrgForceSmbus, dual);
    if (img.Has(InfoCrc(kFeatInfo))) {
      img.Put(InfoCrc(kFeatInfo), img.Crc(kFeatInfo, InfoCrc(kFeatInfo)));
      *featMark = false;
    }
  }
  if (!(mode & kPrgForceIbCfg)) PreserveBootCfg(r, dev, img, 5, "ISCSI");
  if (!(mode & kPrgForceFebCfg)) PreserveBootCfg(r, dev, img, 17, "FCOE");
  if (!(mode & kPrgNoKeyAreas)) {
    struct Key {
      std::uint32_t words, region, crcAt;
    };
    for (const Key k : {Key{kUkeyKept, kUkeyInfo, kUkeyInfo + kUkeyBytes - 4},
                        Key{kMkeyKept, kMkeyInfo, kMkeyInfo + kMkeyBytes - 4}}) {
      std::vector<std::uint32_t> w;
      if (img.Has(k.words)) {
        if (!ReadRange(r, dev, k.words, kKeyKeptWords * 4, w)) return Fail(r, kNvramReadFailed, "NVM read failed."), -1;
        for (std::uint32_t i = 0; i < kKeyKeptWords; ++i) img.Put(k.words + 4 * i, w[i]);
      }
      if (img.Has(k.crcAt)) img.Put(k.crcAt, img.Crc(k.region, k.crcAt));
    }
  }
  return 0;
}

// One pass of the boot configuration keep: the adapter's block of `row`
// copied over the image's block when both have the same type and length.
void PreserveBootCfgRow(const Rec& r, unsigned rowDev, unsigned dev, Image& img, unsigned row, const char* name) {
  const std::uint32_t L = static_cast<std::uint32_t>(img.bytes.size());
  int index = -1;
  if (nvm_find_dir_entry_internal(r, image_table[row].type, &index) != 0) return;
  std::uint32_t offset = 0, length = 0;
  if (nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &offset, &length, nullptr, nullptr, nullptr) != 0) {
    return;
  }
  const std::uint32_t entry = kDirOffset + 12 * static_cast<std::uint32_t>(index);
  bool same = false;
  std::uint32_t imgOffset = 0;
  if (entry + 12 < L) {
    const std::uint32_t typeWord = img.Get(entry + 4);
    imgOffset = img.Get(entry + 8);
    same = (typeWord & kTypeMask) == image_table[row].type && (typeWord & kLengthMask) == length &&
           imgOffset < L && length < L - imgOffset;
  }
  char text[96];
  if (!same) {
    std::snprintf(text, sizeof text, "%s for dev%u does not exist in the file\n", name, rowDev);
    AppendResult(r, text);
    return;
  }
  // Both functions share one NVRAM: the block is read through this
  // adapter, so a neighbour in the list that is another part is never read.
  const std::uint32_t words = (length + 3) / 4;
  for (std::uint32_t i = 0; i < words; ++i) {
    std::uint32_t v = 0;
    if (!ReadWord(r, dev, offset + 4 * i, &v)) return;
    img.Put(imgOffset + 4 * i, v);
  }
  std::snprintf(text, sizeof text, "%s preserve 0x%x cfg words on dev %u.\n", name, words, rowDev);
  AppendResult(r, text);
}

void PreserveBootCfg(const Rec& r, unsigned dev, Image& img, unsigned firstRow, const char* name) {
  if (!IsDualPort(r)) {
    PreserveBootCfgRow(r, dev, dev, img, firstRow, name);
    return;
  }
  const bool port0 = IsPort0(r);
  PreserveBootCfgRow(r, dev, dev, img, port0 ? firstRow : firstRow + 1, name);
  if (!port0 && dev == 0) return;  // no other function below index 0
  PreserveBootCfgRow(r, port0 ? dev + 1 : dev - 1, dev, img, port0 ? firstRow + 1 : firstRow, name);
}

// The pieces of a write: for a whole image at offset 0 only the runs
// where the adapter's NVRAM differs (a restore or a re-programmed dump
// changes few words); anywhere else, or when the NVRAM cannot be read
// first, every piece.
std::vector<WordRun> RunsToWrite(const Rec& r, unsigned dev, std::uint32_t offset,
                                 const std::vector<std::uint32_t>& words) {
  constexpr std::uint32_t kPieceWords = kChunkBytes / 4;
  std::vector<std::uint32_t> now(words.size());
  bool read = offset == 0;
  for (std::size_t i = 0; read && i < words.size(); i += kPieceWords) {
    std::vector<std::uint32_t> piece(std::min<std::size_t>(kPieceWords, words.size() - i));
    read = ReadBlock(r, dev, static_cast<std::uint32_t>(i * 4), piece);
    std::copy(piece.begin(), piece.end(), now.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (read) return DiffRuns(now, words, kPieceWords);
  std::vector<WordRun> all;
  for (std::uint32_t i = 0; i < words.size(); i += kPieceWords) {
    all.push_back({i, std::min<std::uint32_t>(kPieceWords, static_cast<std::uint32_t>(words.size()) - i)});
  }
  return all;
}

}  // namespace

std::uint32_t IdWordOffset(const Rec& r) {
  if (!IsDualPort(r)) return kHwIds;
  return HwPort(IsPort0(r) ? 0 : 1) + kPortIds;
}

int program_nvm(const Rec& r, const std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::uint32_t mode,
                std::uint32_t* written) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Bad device"), -1;
  std::vector<std::uint8_t> bytes(buffer);
  bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
  Image img{bytes, (mode & kPrgRaw) != 0};
  const std::uint64_t total = std::uint64_t{offset} + bytes.size() + ((mode & kPrgAppendCrc) ? 4 : 0);
  if (total > nvm_size(r)) return Fail(r, kNoNvramSpace, "Image does not fit in NVM."), -1;
  if ((mode & kPrgIdMatch) && CheckIds(r, img) != 0) return -1;
  bool hwMark = false, featMark = false;
  if (offset == 0 && KeepDeviceData(r, dev, img, mode, &hwMark, &featMark) != 0) return -1;

  std::vector<std::uint32_t> words;
  for (std::uint32_t a = 0; a < bytes.size(); a += 4) words.push_back(img.Get(a));
  if (mode & kPrgAppendCrc) words.push_back(HostCrcWord(words));
  const std::uint32_t L = static_cast<std::uint32_t>(words.size() * 4);
  // The range of the data; an appended CRC word is not counted.
  printfWrapper("Programming from: 0x%08x to 0x%08x\n", offset, offset + static_cast<std::uint32_t>(bytes.size()));
  r.toe_flush();
  for (const WordRun& run : RunsToWrite(r, dev, offset, words)) {
    const std::vector<std::uint32_t> chunk(words.begin() + run.first, words.begin() + run.first + run.count);
    if (!WriteBlock(r, dev, offset + run.first * 4, chunk)) {
      SetResult(r, "NVM write failed.");
      return -1;
    }
    r.toe_flush();
  }
  for (const auto& [marked, region] : {std::pair{hwMark, kHwInfo}, std::pair{featMark, kFeatInfo}}) {
    std::uint32_t computed = 0;
    if (!marked) continue;
    if (compute_image_crc(r, region, kInfoBytes, &computed, nullptr) != 0 ||
        !WriteWord(r, dev, InfoCrc(region), computed)) {
      SetResult(r, "NVM write failed.");
      return -1;
    }
  }
  if (written != nullptr) *written = L;
  return 0;
}

bool enough_room(const Rec& r, std::uint32_t type, std::uint32_t bytes) {
  unsigned dev = 0;
  Bootstrap b;
  if (!GetDev(r, &dev) || !ReadBootstrap(r, dev, &b)) return false;
  std::uint64_t used = std::uint64_t{kImageArea} + bytes;
  if (type != kTypeBc1) used += std::uint64_t{b.words} * 4;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    std::uint32_t length = 0, t = 0;
    if (nvm_get_dir_info_internal(r, i, nullptr, &length, nullptr, &t, nullptr) != 0) return false;
    if (t != type) used += length;
  }
  return used <= nvm_size(r);
}

namespace {

struct Item {
  std::uint32_t offset = 0, length = 0;
  int index = -2;  // -1 boot code 1, 0-15 a directory entry, -2 none
  std::uint32_t sram = 0, type = 0, exec = 0;
};

// The lowest item at or above `p`, not of `type`.
bool LowestItem(const Rec& r, unsigned dev, std::uint32_t type, std::uint32_t p, Item* best) {
  *best = Item{nvm_size(r), 0, -2};
  std::vector<Item> items;
  Bootstrap b;
  if (!ReadBootstrap(r, dev, &b)) return false;
  if (type != kTypeBc1) items.push_back({xlate_flash_virt_addr(r, b.offset, false), b.words * 4, -1, b.sram});
  for (unsigned i = 0; i < kDirEntries; ++i) {
    Item it;
    it.index = static_cast<int>(i);
    if (nvm_get_dir_info_internal(r, i, &it.offset, &it.length, &it.sram, &it.type, &it.exec) != 0) return false;
    if (it.type != type) items.push_back(it);
  }
  for (const Item& it : items) {
    if (it.length == 0 || it.offset < p) continue;
    if (it.offset <= best->offset) *best = it;
    if (it.offset == p) break;
  }
  return true;
}

}  // namespace

int find_room(const Rec& r, std::uint32_t type, std::uint32_t length, std::int64_t* offset,
              const std::function<int(const NvramRange&)>& beforeMove) {
  unsigned dev = 0;
  *offset = -1;
  if (!GetDev(r, &dev) || !enough_room(r, type, length + 4)) return 1;
  const std::uint32_t size = nvm_size(r);
  std::uint32_t p = kImageArea;
  while (p < size) {
    Item it;
    if (!LowestItem(r, dev, type, p, &it)) return 1;
    if (it.offset - p >= std::uint64_t{length} + 4) {
      *offset = p;
      return 0;
    }
    if (it.index == -2) break;
    if (it.offset > p) {
      // Reject items that reach past the end of NVRAM before moving them.
      if (it.length > size - it.offset) return 1;
      printfWrapper("Moving image size %08X from offset %08X to %08X\n", it.length, it.offset, p);
      printfWrapper("Reading data from %08X...\n", it.offset);
      std::vector<std::uint32_t> data((it.length + 3) / 4);
      if (!ReadBlock(r, dev, it.offset, data)) return 1;
      printfWrapper("Writing data to %08X...\n", p);
      if (beforeMove && beforeMove(NvramRange{p, it.length}) != 0) return 1;
      if (!WriteBlock(r, dev, p, data)) return 1;
      printfWrapper("Updating directory...\n");
      const int rc = it.index == -1
                         ? update_bootstrap(r, it.sram, it.length, p)
                         : update_dir_entry(r, static_cast<unsigned>(it.index), p, it.length, it.sram, it.type, it.exec);
      if (rc != 0) return 1;
      it.offset = p;
    }
    p = it.offset + it.length;
  }
  return 1;
}

int create_user_block(const Rec& r, const std::vector<std::uint8_t>& buffer) {
  int index = -1;
  if (find_empty_entry(r, &index) != 0) return Fail(r, kNoDirSpace, "No directory entry left."), 1;
  std::int64_t offset = -1;
  const std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
  if (find_room(r, image_table[kRowUsrBlk].type, length, &offset) != 0) {
    return Fail(r, kNoNvramSpace, "Not enough space in NVM."), 1;
  }
  std::uint32_t written = 0;
  if (program_nvm(r, buffer, static_cast<std::uint32_t>(offset), kPrgAppendCrc, &written) != 0) return 1;
  if (update_dir_entry(r, static_cast<unsigned>(index), static_cast<std::uint32_t>(offset), written, 0xFFFFFFFF,
                       image_table[kRowUsrBlk].type, image_table[kRowUsrBlk].exec) != 0) {
    return 1;
  }
  return 0;
}

namespace {

namespace pci_rom = common::pci_rom;

// Walks a boot-agent ROM of at most 8 images: the maker's gigabit ids only
// unless `anyIds`; a malformed chain or an unknown id prints its message.
// 0 or -1.
int WalkNbxRom(std::span<const std::uint8_t> rom, bool anyIds, const pci_rom::RomVisitor& visit) {
  namespace device = common::values::second::device;
  static constexpr std::uint16_t kGigabitIds[] = {device::kQ19, device::kQ19S, device::kQ20, device::kQ20S,
                                                  device::kQ21, device::kQ21S, device::kQ28, device::kQ28S,
                                                  device::kQ60, device::kQ60S};
  pci_rom::RomRules rules;
  rules.vendorId = static_cast<std::uint16_t>(common::values::kMakerVendorId);
  if (!anyIds) rules.deviceIds = kGigabitIds;
  rules.maxImages = 8;
  const pci_rom::RomWalk w = pci_rom::WalkRom(rom, rules, visit);
  if (!w.text.empty()) printfWrapper("%s", w.text.c_str());
  if (w.status == pci_rom::RomStatus::kUnknownIds) {
    printfWrapper("Error: Unknown image with DID 0x%04x & VID 0x%04x\n", w.image.deviceId, w.image.vendorId);
  }
  return w.status == pci_rom::RomStatus::kOk ? 0 : -1;
}

}  // namespace

int update_nbx_hdr(std::vector<std::uint8_t>& rom, std::uint32_t vendorId, std::uint32_t deviceId) {
  const auto vid = static_cast<std::uint16_t>(vendorId), did = static_cast<std::uint16_t>(deviceId);
  return WalkNbxRom(rom, false, [&](const pci_rom::RomImage& image) {
    if (image.vendorId != vid || image.deviceId != did) {
      printfWrapper("Updating PCI ROM (type %d) header with Vendor ID = 0x%04x Device ID = 0x%04x\n",
                    image.codeType, vid, did);
      pci_rom::PatchIds(rom, image, vid, did);
    }
    return true;
  });
}

int NbxRomWhole(std::span<const std::uint8_t> rom) { return WalkNbxRom(rom, true, {}); }

}  // namespace od2::gbe
