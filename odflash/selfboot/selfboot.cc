/*
 * Moves a self-boot image between NVRAM, a file buffer and the record selfboot_r6_t, and checks
 * its checksums and chip stepping. Word 0 gives the header length and format; in format 1 the
 * revision word follows, and its option bits decide which blocks come next in the packed form.
 * Loaders, the saver and the size functions walk the same sequence (header, revision word, option
 * blocks, variable block, patch blocks) and advance a byte offset, while in the record each area
 * has a fixed place. A change to the sequence has to be made in each of these walks.
 */
#include "odflash/selfboot/selfboot.h"

#include <algorithm>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/print.h"
#include "odflash/module/service.h"

namespace od1 {
namespace {


constexpr unsigned kPatchAreaWords = kSbPatchAreaBytes / 4;
constexpr unsigned kUnsupported = 78;

struct OptionBlock {
  std::uint32_t flag;
  unsigned at;     // word index in selfboot_r6_t
  unsigned words;
};
// The table order is the packed order in NVRAM and files, because the walks advance their offset
// in this order; moving an entry would shift the blocks behind it.
constexpr OptionBlock kOptionBlocks[] = {
    {kSbOptBlock1, kSbOpt1At, 1},
    {kSbOptBlock2, kSbOpt2At, 4},
    {kSbOptBlock3, kSbOpt3At, 13},
    {kSbOptBlock4, kSbOpt4At, 19},
};

// The variable block is n+1 words, n in bits 2-7 of its first word.
unsigned VarBlockWords(std::uint32_t first) { return ((first & 0xFC) + 4) / 4; }

// Bytes are summed, so their order does not matter: a host-order word gives the same sum as its
// NVRAM bytes.
unsigned WordByteSum(std::uint32_t w) { return (w & 0xFF) + ((w >> 8) & 0xFF) + ((w >> 16) & 0xFF) + (w >> 24); }

// Header words counted by the loaders: unsupported revisions as revision 0.
unsigned HeaderWordsOrDefault(unsigned revision) {
  unsigned words = SbHeaderWords(revision);
  return words == 0 ? 4 : words;
}

// 8-bit sum of a patch block that starts at word `at` of the patch area;
// a block that does not fit the area can never verify.
bool PatchBlockSumsToZero(const selfboot_r6_t& image, unsigned at, unsigned* bytes) {
  // The bound comes before the header is read: a first block that fills the area exactly puts the
  // second at word 2048, one past the end.
  if (at >= kPatchAreaWords) return false;
  *bytes = SbPatchBlockBytes(image.w[kSbPatchAt + at]);
  // A header can claim up to 4 + 60 + 8188 = 8252 bytes, more than the 8192 of the area.
  if (at * 4 + *bytes > kSbPatchAreaBytes) return false;
  unsigned sum = 0;
  for (unsigned i = 0; i < *bytes / 4; ++i) sum += WordByteSum(image.w[kSbPatchAt + at + i]);
  return (sum & 0xFF) == 0;
}

// Size of the image in NVRAM: 0 with the size, 4 when a read fails, 52 when
// the image is invalid.
int NvramDataSize(unsigned* size) {
  *size = 0;
  std::uint32_t w = 0;
  if (nvm::ReadWords(0, {&w, 1}) != 0) return kNvramReadFailed;
  if (!sb_isSelfbootImage(w)) {
    Print(kColorError, "Error : Invalid selfboot image in NVRAM.\n");
    return kBadMagic;
  }
  const unsigned headerWords = SbHeaderWords(SbRevision(w));
  if (headerWords == 0) {
    Print(kColorError, "Error : Invalid revision in NVRAM.\n");
    return kBadMagic;
  }
  // total is both the size so far and the offset of the next read. Revision 0 in format 1 with
  // option block 2 gives 16 + 4 + 16 = 36, where the variable block or the first patch header is
  // read.
  unsigned total = headerWords * 4;
  if (SbFormat(w) == 1) {
    std::uint32_t rev = 0;
    if (nvm::ReadWords(total, {&rev, 1}) != 0) return kNvramReadFailed;
    total += 4;
    const unsigned options = SbOptions(rev);
    for (const OptionBlock& b : kOptionBlocks) {
      if (options & b.flag) total += 4 * b.words;
    }
    if (options & kSbOptVar) {
      std::uint32_t first = 0;
      if (nvm::ReadWords(total, {&first, 1}) != 0) return kNvramReadFailed;
      total += 4 * VarBlockWords(first);
    }
    const bool icp = options & kSbOptIcp, scp = options & kSbOptScp;
    for (int block = 0; block < (icp && scp ? 2 : (icp || scp ? 1 : 0)); ++block) {
      std::uint32_t header = 0;
      if (nvm::ReadWords(total, {&header, 1}) != 0) return kNvramReadFailed;
      total += SbPatchBlockBytes(header);
    }
  }
  if (total > kSbMaxNvramBytes) {
    Print(kColorError, "Error : Image in NVRAM corrupted dueto over size(%d).\n", total);
    return kBadMagic;
  }
  *size = total;
  return 0;
}

// Copies `words` little-endian words of a file at byte `at` into the record.
bool CopyFileWords(const std::uint8_t* file, unsigned fileBytes, unsigned at, unsigned words,
                   selfboot_r6_t& image, unsigned to) {
  // Testing at first keeps the unsigned fileBytes - at from wrapping.
  if (at > fileBytes || words * 4 > fileBytes - at) return false;
  common::Bytes bytes(file, fileBytes);
  for (unsigned i = 0; i < words; ++i) image.w[to + i] = common::LoadLe32(bytes, at + 4 * i);
  return true;
}

}  // namespace

unsigned SbSupportedHeaderWords(std::uint32_t word0) {
  const unsigned words = SbHeaderWords(SbRevision(word0));
  if (words == 0) Print(kColorError, "Error : Rev %d is not supported.\n", SbRevision(word0));
  return words;
}

std::uint8_t SbHeaderSum(const std::uint32_t* header, unsigned headerWords, unsigned revision,
                         std::uint32_t revisionWord) {
  // Revision 2 of A-step QV_C2_23 parts leaves word 4 out of the sum.
  const bool skipWord4 = revision == 2 && util_isAx() != 0 && util_isQV_C2_23_Only() != 0;
  unsigned sum = WordByteSum(revisionWord);
  for (unsigned i = 0; i < headerWords; ++i) {
    if (i == 4 && skipWord4) continue;
    sum += WordByteSum(header[i]);
  }
  return static_cast<std::uint8_t>(sum);
}

unsigned SbHeaderWords(unsigned revision) {
  switch (revision) {
    case 0:
      return 4;
    case 2:
      return 5;
    case 3:
      return 6;
    case 4:
      return 7;
    case 5:
      return 8;
    case 6:
      return 19;
    default:
      return 0;
  }
}

// The size is one header word, the table words and the code bytes. For header 0x6100 the code is
// 0x100 = 256 bytes and 3 entries take (3 + 1) / 2 = 2 table words, so the block has 4 + 8 + 256 =
// 268 bytes.
unsigned SbPatchBlockBytes(std::uint32_t header) {
  const unsigned code = header & 0x1FFC;
  const unsigned entries = (header >> 13) & 0x1F;
  const unsigned tableWords = ((entries + 1) / 2) % 16;
  return 4 + 4 * tableWords + code;
}

bool sb_isSelfbootCapable() { return util_isVosk() || util_isTirza() || util_isLindel(); }

bool sb_isSelfbootImage(std::uint32_t word0) {
  const std::uint32_t magic = word0 >> 24;
  return magic == kSbMagic || magic == kSb2FileMagic;
}

bool sb_nvramIsSelfboot() {
  if (!sb_isSelfbootCapable()) return false;
  std::uint32_t w = 0;
  return nvm::ReadWords(0, {&w, 1}) == 0 && sb_isSelfbootImage(w);
}

int sb_loadNvram(std::uint32_t* words, unsigned count, const std::uint32_t* memoryImage) {
  // A memory image is copied without asking for the chip, so this path needs no capable adapter;
  // the caller must supply at least count words.
  if (memoryImage != nullptr) {
    std::copy(memoryImage, memoryImage + count, words);
    return 0;
  }
  if (!sb_isSelfbootCapable()) return kNicNotSupported;
  if (int rc = nvm::ReadWords(0, {words, count})) {
    Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  return 0;
}

// The offset is in bytes and the memory image in words, hence the division; offsets must be
// multiples of 4. On failure the offset stays where it was.
int sb_load(std::uint32_t* offset, std::uint32_t* words, unsigned count, const std::uint32_t* memoryImage) {
  if (memoryImage != nullptr) {
    std::copy(memoryImage + *offset / 4, memoryImage + *offset / 4 + count, words);
  } else if (int rc = nvm::ReadWords(*offset, {words, count})) {
    Trace("sb_load() TaviReadFirmware() failed %lu, offset %lu, len %lu\r\n", static_cast<unsigned long>(rc),
          static_cast<unsigned long>(*offset), static_cast<unsigned long>(count));
    return kNvramUpdateFailed;
  }
  *offset += 4 * count;
  return 0;
}

// Each piece marks the adapter as passed or failed, so the last piece tried decides. A sequence
// must stop at the first failure, as sb_saveImage does, or a later success would mark the adapter
// passed again.
int sb_save(std::uint32_t* offset, std::uint32_t* words, unsigned count) {
  if (int rc = nvm::WriteWords(*offset, {words, count})) {
    Trace("sb_save() TaviWriteFirmwareWrapper() failed %lu, offset %lu, len %lu\r\n",
          static_cast<unsigned long>(rc), static_cast<unsigned long>(*offset),
          static_cast<unsigned long>(count));
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  *offset += 4 * count;
  return 0;
}

// Revision word 0x1A05 holds minor 5, major 2 and build 3, giving 0x20503.
std::uint32_t sb_getVersion(std::uint32_t revisionWord) {
  const std::uint32_t minor = revisionWord & 0xFF;
  const std::uint32_t major = (revisionWord >> 8) & 0x7;
  const std::uint32_t build = (revisionWord >> 11) & 0x1F;
  return major << 16 | minor << 8 | build;
}

std::uint8_t sb_chksum(const std::uint8_t* bytes, unsigned length) {
  unsigned sum = 0;
  for (unsigned i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

std::uint8_t sb_chksum_all_rev(const selfboot_r6_t& image) {
  const unsigned revision = SbRevision(image.w[0]);
  const std::uint8_t sum =
      SbHeaderSum(&image.w[kSbHeaderAt], HeaderWordsOrDefault(revision), revision, image.w[kSbRevisionAt]);
  Trace("\nsb_chksum_all_rev, rev=%d, chksum=%x.", revision, sum);
  return sum;
}

// The extra 4 bytes are the revision word. Revision 0 with option blocks 1 and 2 gives 16 + 4 + 4
// + 16 = 40.
unsigned sb_patchOffset(const selfboot_r6_t& image) {
  unsigned offset = HeaderWordsOrDefault(SbRevision(image.w[0])) * 4 + 4;
  const unsigned options = SbOptions(image.w[kSbRevisionAt]);
  for (const OptionBlock& b : kOptionBlocks) {
    if (options & b.flag) offset += 4 * b.words;
  }
  if (options & kSbOptVar) offset += 4 * VarBlockWords(image.w[kSbVarAt]);
  return offset;
}

unsigned sb_patchSize(const selfboot_r6_t& image) {
  const unsigned options = SbOptions(image.w[kSbRevisionAt]);
  const bool icp = options & kSbOptIcp, scp = options & kSbOptScp;
  if (!icp && !scp) return 0;
  unsigned total = SbPatchBlockBytes(image.w[kSbPatchAt]);
  // The second header is read only if it lies inside the area; an oversized first block skips it
  // and the result is cut to 8192.
  if (icp && scp && total / 4 < kPatchAreaWords) total += SbPatchBlockBytes(image.w[kSbPatchAt + total / 4]);
  return std::min(total, kSbPatchAreaBytes);
}

unsigned sb_NVRAM_data_size() {
  unsigned size = 0;
  NvramDataSize(&size);
  return size;
}

int sb_loadImage(selfboot_r6_t& image, int depth) {
  image = selfboot_r6_t{};
  std::uint32_t& w0 = image.w[0];
  // Word 0 is read alone first, since it gives the header length; the header is then read again
  // from offset 0. Result 16 is passed on, so the caller can tell an unsupported adapter from a
  // failed read.
  if (int rc = sb_loadNvram(&w0, 1, nullptr)) return rc == 16 ? rc : kNvramReadFailed;
  if (!sb_isSelfbootImage(w0)) return kBadMagic;
  const unsigned headerWords = SbSupportedHeaderWords(w0);
  if (headerWords == 0) return kUnsupported;
  std::uint32_t offset = 0;
  if (sb_load(&offset, &image.w[kSbHeaderAt], headerWords, nullptr)) return kNvramReadFailed;
  if (SbFormat(image.w[0]) != 1 || depth <= 1) {
    // With a zero revision word the other functions see no options. Saving a format-1 image loaded
    // this way would write the header only and set format 0, so load at depth 3 before saving.
    image.w[kSbRevisionAt] = 0;
    return 0;
  }
  if (sb_load(&offset, &image.w[kSbRevisionAt], 1, nullptr)) return kNvramReadFailed;
  const unsigned options = SbOptions(image.w[kSbRevisionAt]);
  for (const OptionBlock& b : kOptionBlocks) {
    if ((options & b.flag) && sb_load(&offset, &image.w[b.at], b.words, nullptr)) return kNvramReadFailed;
  }
  if (options & kSbOptVar) {
    if (sb_load(&offset, &image.w[kSbVarAt], 1, nullptr)) return kNvramReadFailed;
    // The first word gave only the block's length; stepping back reads it again together with the
    // rest of the block.
    offset -= 4;
    if (sb_load(&offset, &image.w[kSbVarAt], VarBlockWords(image.w[kSbVarAt]), nullptr)) return kNvramReadFailed;
  }
  if (depth >= 3) {
    // Without a trustworthy size the patches cannot be loaded, and an image
    // saved back without them would lose the installed ones.
    unsigned size = 0;
    if (int rc = NvramDataSize(&size)) return rc;
    // The offset is now where the patches start and size is where they end; without patch blocks
    // the two are equal.
    if (offset < size) {
      const unsigned words = std::min((size - offset) / 4, kPatchAreaWords);
      if (sb_load(&offset, &image.w[kSbPatchAt], words, nullptr)) return kNvramReadFailed;
    }
  }
  return 0;
}

int sb_saveImage(selfboot_r6_t& image, unsigned* written) {
  if (written != nullptr) *written = 0;
  std::uint32_t options = SbOptions(image.w[kSbRevisionAt]);
  // The format in bits 21-23 is derived from the options: 0xA5200000 without options becomes
  // 0xA5000000. This changes the caller's record, and the checksum byte is not adjusted here.
  image.w[0] = (image.w[0] & ~(0x7u << 21)) | ((options != 0 ? 1u : 0u) << 21);
  const unsigned headerWords = SbSupportedHeaderWords(image.w[0]);
  if (headerWords == 0) return kUnsupported;
  std::uint32_t offset = 0;
  // Pieces go out in packed order and the first failure ends the save, leaving the earlier pieces
  // in NVRAM and *written at 0.
  if (sb_save(&offset, &image.w[kSbHeaderAt], headerWords)) return kNvramUpdateFailed;
  if (options != 0) {
    if (sb_save(&offset, &image.w[kSbRevisionAt], 1)) return kNvramUpdateFailed;
    for (const OptionBlock& b : kOptionBlocks) {
      if ((options & b.flag) && sb_save(&offset, &image.w[b.at], b.words)) return kNvramUpdateFailed;
    }
    if ((options & kSbOptVar) && sb_save(&offset, &image.w[kSbVarAt], VarBlockWords(image.w[kSbVarAt])))
      return kNvramUpdateFailed;
    const unsigned patchWords = sb_patchSize(image) / 4;
    if (patchWords != 0 && sb_save(&offset, &image.w[kSbPatchAt], patchWords)) return kNvramUpdateFailed;
  }
  if (written != nullptr) *written = offset;
  return 0;
}

// *packedLength is set only when a format-1 image loads in full, so the caller must give it a
// value first. The record is cleared at the start and may be partly filled after a failure.
int sb_loadimage2structure(const std::uint8_t* fileImage, unsigned fileBytes, selfboot_r6_t& image,
                           unsigned* packedLength) {
  image = selfboot_r6_t{};
  if (fileImage == nullptr || fileBytes < 4) return 1;
  const std::uint32_t w0 = common::LoadLe32(common::Bytes(fileImage, fileBytes), 0);
  const unsigned headerWords = SbSupportedHeaderWords(w0);
  if (headerWords == 0) return 1;
  if (!CopyFileWords(fileImage, fileBytes, 0, headerWords, image, kSbHeaderAt)) return 1;
  if (SbFormat(w0) != 1) return 0;
  unsigned at = headerWords * 4;
  if (!CopyFileWords(fileImage, fileBytes, at, 1, image, kSbRevisionAt)) return 1;
  at += 4;
  const unsigned options = SbOptions(image.w[kSbRevisionAt]);
  for (const OptionBlock& b : kOptionBlocks) {
    if (!(options & b.flag)) continue;
    if (!CopyFileWords(fileImage, fileBytes, at, b.words, image, b.at)) return 1;
    at += 4 * b.words;
  }
  if (options & kSbOptVar) {
    if (!CopyFileWords(fileImage, fileBytes, at, 1, image, kSbVarAt)) return 1;
    const unsigned words = VarBlockWords(image.w[kSbVarAt]);
    if (!CopyFileWords(fileImage, fileBytes, at, words, image, kSbVarAt)) return 1;
    at += 4 * words;
  }
  if (!(options & (kSbOptIcp | kSbOptScp))) {
    Print(kColorError, "Error : Missing patch in Format1 image\n");
    return 1;
  }
  common::Bytes bytes(fileImage, fileBytes);
  if (at + 4 > fileBytes) return 1;
  unsigned total = SbPatchBlockBytes(common::LoadLe32(bytes, at));
  if ((options & kSbOptIcp) && (options & kSbOptScp)) {
    // The sum is done in 64 bits so that it cannot wrap before the second header is read behind
    // the first block.
    if (std::uint64_t{at} + total + 4 > fileBytes) return 1;
    total += SbPatchBlockBytes(common::LoadLe32(bytes, at + total));
  }
  total = std::min(total, kSbPatchAreaBytes);
  if (!CopyFileWords(fileImage, fileBytes, at, total / 4, image, kSbPatchAt)) return 1;
  if (packedLength != nullptr) *packedLength = at + total;
  return 0;
}

int sb_verifyContent_buff(const selfboot_r6_t& image, bool reportInvalid, bool) {
  const bool verbose = Verbose();
  int rc = 0;
  const std::uint32_t w0 = image.w[0];
  if (!sb_isSelfbootImage(w0)) {
    rc = kBadMagic;
  } else if (SbFormat(w0) == 0) {
    // Format 0 passes on its magic alone; the checksum is not looked at.
    if (verbose) Print(kColorPlain, "passed\r\n");
    return 0;
  } else if (std::uint8_t sum = sb_chksum_all_rev(image); sum != 0) {
    Print(kColorError, "CRC error in config block (chksum=%x)\n", sum);
    rc = kImageChecksum;
  } else {
    const unsigned options = SbOptions(image.w[kSbRevisionAt]);
    const bool icp = options & kSbOptIcp, scp = options & kSbOptScp;
    // The check of the first block stores its length in first, and || makes it run before first is
    // used to locate the second block.
    unsigned first = 0, second = 0;
    // Both blocks are checked: a corrupt SCP block behind a good ICP block
    // must not be installed.
    if ((icp || scp) && (!PatchBlockSumsToZero(image, 0, &first) ||
                         (icp && scp && !PatchBlockSumsToZero(image, first / 4, &second)))) {
      Print(kColorError, "CRC error in patch block\n");
      rc = kImageChecksum;
    }
  }
  if (rc != 0) {
    Trace("ErrCode=%d\n", rc);
    if (reportInvalid && verbose) Print(kColorError, "Invalid\r\n");
  } else if (verbose) {
    Print(kColorPlain, "passed\r\n");
  }
  return rc;
}

int sb_verifyContent_ChRev(const selfboot_r6_t& image, bool) {
  if (SbFormat(image.w[0]) == 0) return 0;
  const unsigned options = SbOptions(image.w[kSbRevisionAt]);
  if (!(options & (kSbOptIcp | kSbOptScp))) return kBadChipRevision;
  const std::uint32_t chip = nvm::ChipRevId();
  // Only chips whose low id byte is at most 2 and whose bits 8-11 are zero are checked. Chip
  // 0x17001 is one, so a first patch header of 0x000C0000, with 3 in bits 18-23, is refused; chip
  // 0x17100 takes any value.
  if ((chip & 0xFF) <= 2 && ((chip >> 8) & 0xF) == 0) {
    const std::uint32_t built = (image.w[kSbPatchAt] >> 18) & 0x3F;
    if (built > 2) return kBadChipRevision;
  }
  return 0;
}

}  // namespace od1
