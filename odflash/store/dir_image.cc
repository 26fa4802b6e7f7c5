/*
 * Turns a segmented firmware file into one contiguous image with a trailing CRC, stores it in free
 * NVRAM and points a directory entry at it. FwOd1DirWriteFile only loads the file;
 * FwOd1DirWriteBuffer does the rest and checks the header before it uses any offset from it.
 * prgSegment runs over the five segments twice, first to measure and then to fill a buffer. The
 * writes go in the order image, entry, directory checksum, so a failed image write leaves no entry
 * pointing at it.
 */
#include "odflash/store/dir_image.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/dir_place.h"
#include "odflash/store/directory.h"
#include "odflash/store/utility.h"

namespace od1 {


namespace {

constexpr const char* kSegmentNames[5] = {"Text", "Read-Only Data", "Data", "SBSS", "BSS"};

unsigned long Ul(std::uint64_t v) { return static_cast<unsigned long>(v); }

// The version text of the code segment, bounded by the file and 16 bytes.
std::string VersionText(const FWIMG_HDR& hdr, common::Bytes file) {
  std::uint64_t code = hdr.seg[0].fileOffset;
  // Twelve bytes cover the three words examined below. The sum is 64-bit, so a huge file offset
  // cannot wrap past the check.
  if (code + 12 > file.size()) return {};
  std::uint32_t word2 = common::LoadBe32(file, code + 8);
  std::uint64_t at = code;
  // Here the third word is taken as an SRAM address and made relative to the segment's own
  // address.
  if (util_isQ18()) {
    at = code + ((word2 - hdr.seg[0].sram) & ~3u);
  } else if ((file[code] >> 2) == 3 && common::LoadBe32(file, code + 4) == 0) {
    // A first byte of 0x0C, a zero second word and a third word of 0x0800000C give 0x0C, so the
    // text starts 12 bytes into the segment. When neither form matches, reading starts at the
    // segment itself.
    at = code + ((word2 & 0xFFFF) & ~3u);
  }
  std::string text;
  for (std::uint64_t i = at; i < file.size() && i < at + 16 && file[i] != 0; ++i)
    text.push_back(static_cast<char>(file[i]));
  return text;
}

}  // namespace

// The caller must have checked the size: record 4 starts at byte 64 and its length word ends at
// byte 76.
FWIMG_HDR DecodeFwImgHdr(common::Bytes file) {
  FWIMG_HDR h;
  h.magic = common::LoadLe32(file, 0);
  h.major = common::LoadLe32(file, 4);
  h.minor = common::LoadLe32(file, 8);
  h.start = common::LoadLe32(file, 12);
  for (unsigned i = 0; i < 5; ++i)
    h.seg[i] = {common::LoadLe32(file, 16 + 12 * i), common::LoadLe32(file, 20 + 12 * i),
                common::LoadLe32(file, 24 + 12 * i)};
  return h;
}

bool FwImgSegmentsValid(const FWIMG_HDR& hdr, common::Bytes file) {
  // `end` is the lowest SRAM address the next present segment may use. With start 0x08000000 and
  // 16 bytes of Text it becomes 0x08000010, so a segment at 0x0800000C is refused. Absent segments
  // are skipped whatever their addresses hold. The 8 spare bytes in the final test cover up to 3
  // bytes of padding and the 4-byte CRC.
  std::uint64_t end = hdr.start;
  for (const FwImgSegment& s : hdr.seg) {
    if (s.length == 0) continue;
    if (std::uint64_t{s.fileOffset} + s.length > file.size()) return false;
    if (s.sram < end) return false;
    end = std::uint64_t{s.sram} + s.length;
  }
  // The built image and its CRC must have a 32-bit length.
  return end - hdr.start + 8 <= 0xFFFFFFFFull;
}

void pr_img_hdr(const FWIMG_HDR& hdr) {
  Trace("magic   = 0x%08x\r\n", hdr.magic);
  Trace("Version = %d.%d\r\n", hdr.major, hdr.minor);
  Trace("Start   = 0x%08x\r\n", hdr.start);
  Trace("Text    = 0x%08x (offset = 0x%x len = 0x%x)\r\n", hdr.seg[0].sram, hdr.seg[0].fileOffset, hdr.seg[0].length);
  Trace("RO Data = 0x%08x (offset = 0x%x len = 0x%x)\r\n", hdr.seg[1].sram, hdr.seg[1].fileOffset, hdr.seg[1].length);
  Trace("Data    = 0x%08x (offset = 0x%x len = 0x%x)\r\n", hdr.seg[2].sram, hdr.seg[2].fileOffset, hdr.seg[2].length);
}

// An empty `dest` selects the measuring pass. `cursor` is the end of the last placed segment,
// relative to the image start, while `nvramOffset` serves the trace output alone. The segments
// must have passed FwImgSegmentsValid and come in header order, or the subtraction below could
// wrap and the copy could leave the buffer.
int prgSegment(const char* name, std::uint32_t& cursor, std::uint32_t start, std::uint32_t nvramOffset,
               common::Bytes file, const FwImgSegment& seg, common::MutBytes dest) {
  if (seg.length == 0) return kOk;
  bool build = !dest.empty();
  if (build) Trace("length=%08X, address=%08X, offset=%08X\r\n", seg.length, seg.sram, seg.fileOffset);
  std::uint32_t position = seg.sram - start;
  if (build && position > cursor) {
    std::uint32_t gap = position - cursor;
    // Only whole words are filled. A gap of 8 gets two fill words; a gap of 2 gets none and keeps
    // the zero bytes the buffer was allocated with.
    for (std::uint32_t i = 0; i + 4 <= gap; i += 4) common::StoreLe32(dest, cursor + i, kFwImgFill);
    Trace("Filling %08X-%08X with %08x\r\n", cursor + nvramOffset, position + nvramOffset - 1, kFwImgFill);
  }
  if (build) Trace("Programming %d bytes %s segment to eeprom offset %08X\r\n", seg.length, name, position + nvramOffset);
  cursor = position + seg.length;
  if (build) std::memcpy(dest.data() + position, file.data() + seg.fileOffset, seg.length);
  return kOk;
}

// Nothing is written until the type, slot, header and free space have been settled. From then on
// each failed write marks the adapter through UtilUpdateFWFail before returning.
int FwOd1DirWriteBuffer(unsigned type, const std::uint8_t* fileData, std::uint32_t fileSize, int cpuB,
                        int execute, int updateChecksum) {
  type &= 0xFF;
  if (type >= kExtIndexBase) return kNotSupported;  // primary entries only
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  unsigned index = 0;
  DirEntry old;
  int rc = FindEntryForWrite(work, type, index, old);
  // Both 0 and kDirEntryFound leave a usable slot in `index`; other codes end the call.
  if (rc != 0 && rc != kDirEntryFound) return rc;
  Print(kColorPlain, "Programming...");
  common::Bytes file(fileData, fileSize);
  FWIMG_HDR hdr;
  // A short file leaves the header at its zero defaults, and the size test below refuses it first.
  if (fileSize >= kFwImgHdrBytes) hdr = DecodeFwImgHdr(file);
  if (fileSize < kFwImgHdrBytes || hdr.magic != kFwImgMagic || !FwImgSegmentsValid(hdr, file)) {
    Print(kColorError, "invalid file format!\r\n");
    return kBadFileFormat;
  }
  // The largest distance from start to a segment's end. The 32-bit sum may wrap, but subtracting
  // start brings it back, because the validated span fits in 32 bits.
  std::uint32_t extent = 0;
  for (const FwImgSegment& s : hdr.seg)
    if (s.length != 0) extent = std::max(extent, s.sram + s.length - hdr.start);
  Print(kColorPlain, "version %s\r\n", VersionText(hdr, file).c_str());

  // Room for the built image with its CRC word.
  std::uint32_t built = (extent + 3) & ~3u;
  ReusedSlotGuard guard(work, index, old);
  std::uint32_t offset = 0;
  // The hook runs just before the gap cleaning moves its first image, so a search that finds room
  // directly never calls it.
  if (rc = FindNvramSpaceGuarded(work, offset, built + 4, 1, [&](bool& cleared) { return guard.ClearBeforeMoves(cleared); }); rc != 0) {
    Print(kColorError, "Failed to find space in NVRAM!\r\n");
    return rc;
  }
  // Checks the same range that the image write below covers, CRC included, and so has to come
  // before that write.
  if (rc = guard.ClearIfOverlapping(offset, built + 4); rc != 0) return rc;
  pr_img_hdr(hdr);

  // The measuring pass leaves the end of the last present segment in `cursor`. An end of 36 gives
  // a length of 40 with the CRC, and an end of 33 gives 40 as well.
  std::uint32_t cursor = 0;
  for (unsigned i = 0; i < 5; ++i) prgSegment(kSegmentNames[i], cursor, hdr.start, offset, file, hdr.seg[i], {});
  // A last segment that ends inside a word is padded with zero bytes.
  std::uint32_t length = ((cursor + 3) & ~3u) + 4;
  std::vector<std::uint8_t> image;
  if (!dirio::Allocate(image, length)) {
    dirio::ReportNoMemory(kColorError, "FwOd1DirWriteBuffer: pNvramImage allocation failed!\n");
    return kOutOfMemory;
  }
  // The second pass must start from 0 again, or its gaps would be measured from the end of the
  // image.
  cursor = 0;
  for (unsigned i = 0; i < 5; ++i)
    prgSegment(kSegmentNames[i], cursor, hdr.start, offset, file, hdr.seg[i], image);
  common::StoreLe32(image, length - 4, common::Crc32(common::Bytes(image).first(length - 4)));

  // The image goes out before its entry, so the directory never names data that failed to write.
  if (int w = nvm::WriteRaw(offset, image); w != 0) {
    Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n", Ul(w), Ul(offset), Ul(length));
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  DirEntry entry;
  // The fixed CPU B address replaces start in the entry alone; the segments are still laid out
  // relative to the header's start.
  entry.sram = cpuB == 1 ? kCpuBSramAddress : hdr.start;
  // The type fills the top byte and the length is counted in words, CRC included. Type 2 with 40
  // bytes gives 0x0200000A, and the CPU A execute bit makes it 0x0280000A.
  entry.word1 = (type << 24) | (length / 4);
  if (execute) entry.word1 |= cpuB == 1 ? kExecCpuB : kExecCpuA;
  entry.offset = offset;
  Print(kColorPlain, "Updating Directory...\r\n");
  Print(kColorPlain, "code_len image     = %08x\r\n", entry.word1);
  Print(kColorPlain, "code len           = %08x\r\n", length);
  Print(kColorPlain, "sram_start_address = %08x\r\n", entry.sram);
  Print(kColorPlain, "code_start_address = %08x\r\n", entry.offset);
  // WriteEntry takes the entry from `work`, so it must be set there first.
  work.Set(index, entry);
  if (int w = WriteEntry(work, index); w != 0) {
    Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu", Ul(w), Ul(kDirOffset + kEntryBytes * index), 12ul);
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  if (updateChecksum) {
    if (int r = FwOd1DirUpdateChecksum(); r != 0) {
      Trace("FwOd1DirWriteBuffer: failed to update dir_checksum, iRet = 0x%x\r\n", r);
      // A failed write there has marked the adapter already.
      if (r != kNvramUpdateFailed) UtilUpdateFWFail();
      return r;
    }
  }
  UtilUpdateFWPassed();
  return kOk;
}

int FwOd1DirWriteFile(unsigned type, const char* path, int cpuB, int execute, int updateChecksum) {
  std::uint32_t size = 0;
  char* buffer = nullptr;
  unsigned maxSize = util_isQ18_only() ? 0x8000 : 0x100000;
  if (!UtilReadFileMemAlloc(path, 0, 0, maxSize, &size, &buffer, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
    return kFileReadFailed;
  }
  Print(kColorPlain, "Programming %s\r\n", path);
  int rc = FwOd1DirWriteBuffer(type, reinterpret_cast<const std::uint8_t*>(buffer), size, cpuB, execute,
                               updateChecksum);
  // The result is held in `rc` so that the buffer is released whether the write succeeded or not.
  FreeWrapper(buffer);
  return rc;
}

}  // namespace od1
