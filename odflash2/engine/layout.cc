/*
 * Reads and writes the fixed structures at the start of NVRAM: the five-word bootstrap that
 * locates boot code 1, and the directory of three-word entries for the other images. Both are
 * protected by a CRC in the form HostCrcWord produces, so a change to either must also renew its
 * CRC word. The bootstrap holds a flash address that goes through the xlate functions, whereas
 * directory offsets are stored and returned unchanged. The remaining helpers apply the same
 * layouts to image buffers in memory.
 */
#include "odflash2/engine/layout.h"

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/result_codes.h"

namespace od2::gbe {

using namespace common::result;

const char* exec_env_name(std::uint32_t exec) {
  static const char* const kNames[] = {"NONE", "HOST", "TXP", "TPAT", "COM", "RXP", "CP", "MCP", "RV2P1", "RV2P2"};
  const std::uint32_t v = (exec & kExecMask) >> 24;
  return v < std::size(kNames) ? kNames[v] : "";
}

// Continues a running CRC; the caller supplies the seed and does the final inversion. `count` is
// in bytes and rounds up to whole words, so 5 covers two. Each word is fed most significant byte
// first: 0x11223344 as 11 22 33 44.
int compute_crc(const std::uint32_t* buffer, std::uint32_t count, bool swap, std::uint32_t* crc) {
  std::uint8_t bytes[4];
  for (std::uint32_t i = 0; i < (count + 3) / 4; ++i) {
    const std::uint32_t w = swap ? common::Swap32(buffer[i]) : buffer[i];
    common::StoreBe32(bytes, 0, w);
    *crc = common::Crc32Update(*crc, bytes);
  }
  return 0;
}

std::uint32_t HostCrcWord(std::span<const std::uint32_t> words) {
  std::uint32_t crc = common::kCrc32Init;
  compute_crc(words.data(), static_cast<std::uint32_t>(words.size() * 4), false, &crc);
  // The swap puts the finished CRC in the host form of a word read from NVRAM, so the two can be
  // compared directly.
  return common::Swap32(~crc);
}

int compute_image_crc(const Rec& r, std::uint32_t offset, std::uint32_t size, std::uint32_t* computed,
                      std::uint32_t* stored) {
  unsigned dev = 0;
  if (!GetDev(r, &dev) || size % 4 != 0 || size < 4) return -1;
  std::vector<std::uint32_t> words(size / 4);
  if (!ReadBlock(r, dev, offset, words)) return -1;
  bool allZero = true;
  for (std::uint32_t w : words) allZero = allZero && w == 0;
  const std::uint32_t c = HostCrcWord(std::span(words).first(words.size() - 1));
  std::uint32_t s = words.back();
  // This check can also write: a block at one of these two offsets that is zero throughout, CRC
  // word included, gets its computed CRC stored and then reports as matching.
  if ((offset == 0x420 || offset == 0x528) && allZero) {
    printfWrapper("need_fix: 0x%x\n", c);
    if (!WriteWord(r, dev, offset + size - 4, c)) return -1;
    s = c;
  }
  if (computed != nullptr) *computed = c;
  if (stored != nullptr) *stored = s;
  return 0;
}

int update_bootstrap(const Rec& r, std::uint32_t sram, std::uint32_t byteCount, std::uint32_t start) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return 1;
  // The size is kept in words, so 0x1204 bytes are stored as 0x481. A byte count of 0 clears the
  // magic and the word count, which ReplacedRange reads as no image; the CRC still covers the four
  // words.
  std::vector<std::uint32_t> w = {byteCount == 0 ? 0 : kBootstrapMagic, sram, byteCount / 4,
                                  xlate_flash_phy_addr(r, start, false), 0};
  w[4] = HostCrcWord(std::span(w).first(4));
  if (!WriteBlock(r, dev, 0, w)) return 1;
  printfWrapper("update bootstrap: start=%x; byte_cnt=%d; crc=0x%x\n", start, static_cast<int>(byteCount), w[4]);
  return 0;
}

namespace {

// The type word of entry `index`; false when it can not be read.
bool TypeWord(const Rec& r, unsigned dev, unsigned index, std::uint32_t* word) {
  // Entries are 12 bytes with the type and length word second, so entry 2 has it at kDirOffset +
  // 28.
  return ReadWord(r, dev, kDirOffset + 4 + 12 * index, word);
}

}  // namespace

int nvm_find_dir_entry_internal(const Rec& r, std::uint32_t type, int* index) {
  *index = 0;
  unsigned dev = 0;
  if (!GetDev(r, &dev) || type >= kTypeBc1) {
    *index = -1;
    return -1;
  }
  for (unsigned i = 0; i < kDirEntries; ++i) {
    std::uint32_t w = 0;
    if (!TypeWord(r, dev, i, &w)) break;
    // A zero length marks a free entry. Without that test a blank entry would pass for type 0,
    // which is BC2.
    if ((w & kLengthMask) != 0 && (w & kTypeMask) == type) {
      *index = static_cast<int>(i);
      return 0;
    }
  }
  *index = -1;
  return -1;
}

int find_empty_entry(const Rec& r, int* index) {
  unsigned dev = 0;
  *index = -1;
  if (!GetDev(r, &dev)) return -1;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    std::uint32_t w = 0;
    if (!TypeWord(r, dev, i, &w)) return -1;
    if ((w & kLengthMask) == 0) {
      *index = static_cast<int>(i);
      return 0;
    }
  }
  return -1;
}

int nvm_get_dir_info_internal(const Rec& r, unsigned index, std::uint32_t* offset, std::uint32_t* length,
                              std::uint32_t* sram, std::uint32_t* type, std::uint32_t* exec) {
  if (index >= kDirEntries) {
    Fail(r, kDirEntryNotFound, "Invalid NVM directory index.");
    return -1;
  }
  unsigned dev = 0;
  if (!GetDev(r, &dev)) {
    Fail(r, kAdapterNotFound, "Failed to locate device.");
    return -1;
  }
  std::vector<std::uint32_t> e(3);
  if (!ReadBlock(r, dev, kDirOffset + 12 * index, e)) {
    Fail(r, kNvramReadFailed, "NVM read failed.");
    return -1;
  }
  if (sram != nullptr) *sram = e[0];
  if (length != nullptr) *length = e[1] & kLengthMask;
  if (type != nullptr) *type = e[1] & kTypeMask;
  if (exec != nullptr) *exec = e[1] & kExecMask;
  if (offset != nullptr) *offset = e[2];
  return 0;
}

int update_dir_entry(const Rec& r, unsigned index, std::uint32_t offset, std::uint32_t length, std::uint32_t sram,
                     std::uint32_t type, std::uint32_t exec) {
  if (index >= kDirEntries) {
    Fail(r, kDirEntryNotFound, "Invalid NVM directory index.");
    return -1;
  }
  unsigned dev = 0;
  if (!GetDev(r, &dev)) {
    Fail(r, kAdapterNotFound, "Failed to locate device.");
    return -1;
  }
  const std::vector<std::uint32_t> e = {sram, (length & kLengthMask) | (type & kTypeMask) | (exec & kExecMask),
                                        offset};
  if (!WriteBlock(r, dev, kDirOffset + 12 * index, e)) {
    Fail(r, kNvramUpdateFailed, "NVM write failed.");
    return -1;
  }
  // The CRC is computed from what NVRAM now holds, so the entry must be written first. Passing
  // zero for all fields frees the entry, as its length becomes 0.
  std::uint32_t computed = 0, stored = 0;
  if (compute_image_crc(r, kDirOffset, kDirBytes, &computed, &stored) != 0 ||
      (computed != stored && !WriteWord(r, dev, kDirCrcOffset, computed))) {
    Fail(r, kNvramChecksum, "Update directory CRC failed.");
    return -1;
  }
  return 0;
}

std::uint32_t xlate_flash_phy_addr(const Rec& r, std::uint32_t linear, bool force) {
  return force || IsBuffered(r) ? LinearToPhysical(linear) : linear;
}

std::uint32_t xlate_flash_virt_addr(const Rec& r, std::uint32_t physical, bool force) {
  return force || IsBuffered(r) ? PhysicalToLinear(physical) : physical;
}

std::uint32_t u32_from_array(bool raw, std::span<const std::uint8_t> buffer, std::size_t offset) {
  return raw ? common::LoadBe32(buffer, offset) : common::LoadLe32(buffer, offset);
}

void u32_to_array(bool raw, std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value) {
  if (raw) {
    common::StoreBe32(buffer, offset, value);
  } else {
    common::StoreLe32(buffer, offset, value);
  }
}

std::uint32_t nvm_size(const Rec& r) { return ToeInt(r, "NVM_SIZE"); }

// Patches the bootstrap inside an image buffer: the offset is its fourth word, and the CRC in the
// fifth is renewed over the first four after the change. The offset is stored as given, without
// address translation.
void SetImageBootstrapOffset(bool raw, std::span<std::uint8_t> buffer, std::uint32_t offset) {
  u32_to_array(raw, buffer, 12, offset);
  std::uint32_t head[4];
  for (std::size_t i = 0; i < 4; ++i) head[i] = u32_from_array(raw, buffer, 4 * i);
  u32_to_array(raw, buffer, 16, HostCrcWord(head));
}

// Drops one or two filler words after each full 256-byte chunk: 256 data bytes, 8 of filler and
// 100 more give 356. Where no filler follows, nothing is removed, and a chunk shorter than 256
// ends the scan.
std::size_t Strip8bytes(std::vector<std::uint8_t>& buffer) {
  std::vector<std::uint8_t> out;
  out.reserve(buffer.size());
  std::size_t in = 0;
  const auto filler = [&](std::size_t at) {
    return at + 4 <= buffer.size() && common::LoadLe32(buffer, at) == kFillerWord;
  };
  while (in < buffer.size()) {
    const std::size_t n = std::min<std::size_t>(256, buffer.size() - in);
    out.insert(out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(in),
               buffer.begin() + static_cast<std::ptrdiff_t>(in + n));
    in += n;
    if (n < 256) break;
    if (filler(in)) {
      in += 4;
      if (filler(in)) in += 4;
    }
  }
  buffer = std::move(out);
  return buffer.size();
}

// Returns the words as stored, checking neither magic nor CRC; the offset is still a flash address
// that callers translate.
bool ReadBootstrap(const Rec& r, unsigned dev, Bootstrap* b) {
  std::vector<std::uint32_t> w(5);
  if (!ReadBlock(r, dev, 0, w)) return false;
  *b = {w[0], w[1], w[2], w[3], w[4]};
  return true;
}

}  // namespace od2::gbe
