/*
 * Finds room in NVRAM for images and moves existing ones when no gap is large enough. The search
 * tries places from kImageAreaStart upwards and falls back to FwOd1DirRemoveAllProgramGap, which
 * shifts images down one at a time until a gap fits. FwOd1DirFindBootCodeSpace instead repacks the
 * images behind the space that boot code needs. A TPM image is never moved and marks the upper end
 * of usable space. The directory copy in `work` is updated along with NVRAM, since later steps
 * read positions from it.
 */
#include "odflash/store/dir_place.h"

#include <algorithm>
#include <vector>

#include "common/crc32.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_io.h"

namespace od1 {


namespace {

// One shape for boot code and directory images, so that the loops below can treat them alike.
// Index -1 stands for the boot code, and a length of 0 means there is nothing at that index.
struct Element {
  std::uint32_t start = 0, length = 0;
  unsigned type = 0xFFFF;  // none for the boot code
};

Element Get(int index, const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t bootStart,
            std::uint32_t bootLength) {
  Element e;
  FwOd1DirGetCodeStartandLen(index, work, bootStart, bootLength, e.start, e.length, e.type);
  return e;
}

unsigned long Ul(std::uint64_t v) { return static_cast<unsigned long>(v); }

// Directory contents are NVRAM content: an entry that reaches beyond the
// NVRAM is corruption, never a bound for placement. 0, or 29 after saying so.
int CheckEntriesInside(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, int elements) {
  // The size is held in 64 bits so that an entry near the top of the 32-bit range cannot wrap and
  // pass. An image ending exactly at the NVRAM size is accepted.
  const std::uint64_t size = dirio::NvramSize();
  for (int i = 0; i < elements; ++i) {
    DirEntry e = work.Get(static_cast<unsigned>(i));
    if (e.Empty() || std::uint64_t{e.offset} + e.Bytes() <= size) continue;
    Print(kColorError, "Directory entry %d (type 0x%X) at 0x%08X-0x%08lX lies outside the NVRAM (0x%08lX bytes)!\r\n", i,
          e.Type(), e.offset, Ul(std::uint64_t{e.offset} + e.Bytes() - 1), Ul(size));
    return kNvramCorrupted;
  }
  return kOk;
}

// Where images may end: the start of the TPM image when there is one, never
// beyond the NVRAM.
std::uint64_t SpaceEnd(bool tpmKnown, std::uint64_t tpmStart) {
  const std::uint64_t size = dirio::NvramSize();
  return tpmKnown ? std::min(tpmStart, size) : size;
}

// The new range either starts below the element and reaches into it, or starts inside it. Touching
// is allowed: 0x100 bytes at 0x300 do not overlap an element at 0x400, but 0x101 bytes do.
bool Overlaps(std::uint64_t candidate, std::uint64_t length, const Element& e) {
  std::uint64_t end = std::uint64_t{e.start} + e.length;
  return (candidate < e.start && candidate + length > e.start) || (candidate >= e.start && candidate < end);
}

// An empty range overlaps nothing, even when it lies inside the other one.
bool RangesOverlap(std::uint64_t a, std::uint64_t aLength, std::uint64_t b, std::uint64_t bLength) {
  return aLength != 0 && bLength != 0 && a < b + bLength && b < a + aLength;
}


// Images may already take more than the limit, and then the message must report 0 rather than a
// wrapped number.
std::uint64_t Left(std::uint64_t limit, std::uint64_t total) { return limit > total ? limit - total : 0; }

// Records the boot code's new place in the bootstrap record.
int MoveBootRecord(std::uint32_t cursor) {
  // The first 20 bytes of NVRAM hold the boot code address at byte 12, big-endian, and at byte 16
  // a little-endian CRC over the 16 bytes before it. The CRC must be computed after the address
  // has changed. Reading the whole record first keeps its other words.
  std::array<std::uint8_t, 20> boot;
  if (nvm::Read(0, boot) != 0) return kNvramReadFailed;
  int atmel = 0;
  if (!IsATBufferedFlash(atmel)) return kRegisterReadFailed;
  // With buffered flash the record holds a physical address, while the rest of this code works
  // with logical offsets.
  common::StoreBe32(boot, 12, atmel ? FlashLogicalToPhysicalAddress(cursor) : cursor);
  common::StoreLe32(boot, 16, common::Crc32(common::Bytes(boot).first(16)));
  if (nvm::WriteRaw(0, boot) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return kOk;
}

// Moves element `index` from its start down to `cursor`.
int MoveElement(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, int index, const Element& e, std::uint32_t cursor,
                std::uint32_t& bootStart) {
  // The whole image is read before anything is written, so source and destination may overlap.
  std::vector<std::uint8_t> buffer;
  if (!dirio::Allocate(buffer, e.length)) {
    dirio::ReportNoMemory(kColorError, "FwOd1DirRemoveAllProgramGap: pBuf allocation failed!\n");
    return kOutOfMemory;
  }
  Print(kColorPlain, "Moving image size 0x%08X from offset 0x%08X to 0x%08X\r\n", e.length, e.start, cursor);
  Print(kColorPlain, "Reading data from 0x%08X...\r\n", e.start);
  if (nvm::Closing()) return kClosing;
  if (int rc = nvm::Read(e.start, buffer); rc != 0) {
    Trace("FwOd1DirRemoveAllProgramGap() TaviReadFirmware() failed %lu\r\n", Ul(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  // The last chance to stop. Past this point the move does not check for closing again, so a close
  // request cannot leave it between the image write and its directory update.
  if (nvm::Closing()) return kClosing;
  Print(kColorPlain, "Writing data to 0x%08X...\r\n", cursor);
  // When the new place overlaps the old one, a failed write would leave the
  // entry over damaged data: clear it first and write it whole afterwards.
  bool cleared = index >= 0 && std::uint64_t{cursor} + e.length > e.start;
  if (cleared && ClearEntryWord1(work, static_cast<unsigned>(index)) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  // Moving 0x100 bytes from 0x400 to 0x380 ends at 0x480, over the old data, so the entry was
  // cleared above. Moving them to 0x300 ends at 0x400 and leaves the old copy whole until the
  // entry changes.
  if (int rc = nvm::WriteRaw(cursor, buffer); rc != 0) {
    Trace("FwOd1DirRemoveAllProgramGap() TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n", Ul(rc),
          Ul(cursor), Ul(e.length));
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  Print(kColorPlain, "Updating directory...\r\n");
  // Boot code has no directory entry; its place is kept in the bootstrap record. `bootStart` is
  // the caller's variable and must follow, or the caller's next scan would find the boot code at
  // its old place.
  if (index < 0) {
    if (int rc = MoveBootRecord(cursor); rc != 0) return rc;
    bootStart = cursor;
    return kOk;
  }
  unsigned i = static_cast<unsigned>(index);
  DirEntry entry = work.Get(i);
  entry.offset = cursor;
  work.Set(i, entry);
  int rc = 0;
  // An entry that was not cleared needs just its third word, the offset. A cleared one must be
  // written whole to get its second word back, and extended entries go through WriteEntry in
  // either case.
  if (i < kDirEntries && !cleared) {
    rc = dirio::WriteWord(kDirOffset + kEntryBytes * i + 8, cursor);
    Trace("move entry %d to eep offset 0x%x\n ", index, cursor);
  } else {
    rc = WriteEntry(work, i);
    Trace("move ext entry %d to ext_firm_start=0x%x, ext_offset=%x,dir off=%x. \n", index, cursor, 0u, 0u);
  }
  if (rc != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return kOk;
}

}  // namespace

int FwOd1DirFindNvramSpace(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& offset,
                           std::uint32_t length, int countBootCode) {
  // The empty hook means that nothing is called before images are moved.
  return FindNvramSpaceGuarded(work, offset, length, countBootCode, {});
}

// A first-fit search. Each overlap moves the candidate to the end of the blocking element and
// restarts the scan, since elements already passed may block the new place. The candidate only
// grows, so the search ends with a free place or at the limit.
int FindNvramSpaceGuarded(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& offset,
                          std::uint32_t length, int countBootCode, const BeforeMoveHook& beforeMove) {
  bool extended = work.HasExtDir();
  int elements = extended ? static_cast<int>(kAllEntries) : static_cast<int>(kDirEntries);
  length = (length + 3) & ~3u;
  std::uint32_t bootStart = 0, bootLength = 0;
  // Without this the boot length stays 0 and the boot code is not counted as an obstacle.
  if (countBootCode) {
    int second = 0;
    if (int rc = FwOd1DirNVRAMGetBootStartandLen(bootStart, bootLength, second); rc != 0) return rc;
  }
  std::uint64_t nvramSize = dirio::NvramSize();
  Trace("\ndirFindNvramSpace, len=0x%x. nvram has%sextended directory entries;\nnvram size = 0x%x, max_stages=%d.",
        length, extended ? " " : " NO ", static_cast<unsigned>(nvramSize), elements);
  // Has to come before the search, which jumps to the ends that entries claim.
  if (int rc = CheckEntriesInside(work, extended ? static_cast<int>(kAllEntries) : static_cast<int>(kDirEntries)))
    return rc;
  std::uint64_t candidate = kImageAreaStart;
  bool tpmKnown = false;
  std::uint64_t tpmStart = 0;
  // Worked out anew at each use, because the scan may meet the TPM entry after the first checks.
  auto limit = [&] { return SpaceEnd(tpmKnown, tpmStart); };
  for (;;) {
    bool moved = false;
    for (int i = -1; i < elements && !moved; ++i) {
      if (candidate + length > limit()) break;
      Element e = Get(i, work, bootStart, bootLength);
      if (e.length == 0) continue;
      // The TPM image lowers the limit instead of pushing the candidate past it, so no image is
      // placed behind it.
      if (i >= 0 && e.type == TPM_IMAGE) {
        tpmKnown = true;
        tpmStart = e.start;
        continue;
      }
      Trace("\n%d, offset=%x, uCodeStart=%x, uCodeLen=%x;", i, static_cast<unsigned>(candidate), e.start, e.length);
      // Take length 0x100, candidate 0x300, entry 0 at 0x400-0x500 and entry 1 at 0x300-0x400.
      // Entry 0 only touches, entry 1 moves the candidate to 0x400, and on the second pass entry 0
      // moves it to 0x500. The third pass finds no overlap and returns 0x500.
      if (Overlaps(candidate, length, e)) {
        candidate = std::uint64_t{e.start} + e.length;
        moved = true;
      }
    }
    if (candidate + length > limit())
      return FwOd1DirRemoveAllProgramGap(work, bootStart, bootLength, offset, length, 0, extended ? 1 : 0,
                                         beforeMove);
    if (!moved) {
      offset = static_cast<std::uint32_t>(candidate);
      return kOk;
    }
  }
}

// Walks upwards from kImageAreaStart and closes gaps until one holds `length` bytes, so it moves
// no more images than it needs. `bootStart` is updated if the boot code moves.
int FwOd1DirRemoveAllProgramGap(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& bootStart,
                                std::uint32_t bootLength, std::uint32_t& offset, std::uint32_t length,
                                int, int extended, const BeforeMoveHook& beforeMove) {
  Trace("\nremoveAllProgramGap,");
  int elements = extended ? static_cast<int>(kAllEntries) : static_cast<int>(kDirEntries);
  // The total starts at the fixed area below the images, so it can be compared with the limit as
  // an end address.
  std::uint64_t total = std::uint64_t{kImageAreaStart} + bootLength;
  bool tpmKnown = false;
  std::uint64_t tpmStart = 0;
  for (int i = 0; i < elements; ++i) {
    Element e = Get(i, work, bootStart, bootLength);
    if (e.length == 0) continue;
    if (e.type == TPM_IMAGE) {
      if (!tpmKnown) tpmStart = e.start;
      tpmKnown = true;
    } else {
      total += e.length;
    }
  }
  if (int rc = CheckEntriesInside(work, elements)) return rc;
  std::uint64_t limit = SpaceEnd(tpmKnown, tpmStart);
  // Checked before the first move, so a request that cannot fit leaves NVRAM as it was.
  if (total + length > limit) {
    std::uint64_t left = Left(limit, total);
    Print(kColorError, "Insufficient NVRAM space.\r\nNeeded 0x%08lX (%lu) bytes, but only 0x%08lX (%lu) left.\r\n",
          Ul(length), Ul(length), Ul(left), Ul(left));
    return kNoNvramSpace;
  }
  Print(kColorPlain, "Running NVRAM gap cleanning routine...\r\n");
  std::uint64_t cursor = kImageAreaStart;
  bool moved = false, slotCleared = false;
  while (cursor < limit) {
    // -2 means nothing was found, as -1 is the boot code. The scan picks the element with the
    // lowest start at or above the cursor. Elements below the cursor have been placed already.
    int found = -2;
    Element next;
    for (int i = -1; i < elements; ++i) {
      Element e = Get(i, work, bootStart, bootLength);
      if (e.length == 0 || (i >= 0 && e.type == TPM_IMAGE) || e.start < cursor) continue;
      if (found == -2 || e.start <= next.start) {
        found = i;
        next = e;
      }
      // Nothing can start nearer than the cursor itself.
      if (e.start == cursor) break;
    }
    std::uint64_t gapEnd = found == -2 ? limit : std::min<std::uint64_t>(next.start, limit);
    // With the cursor at 0x300, the next image at 0x400 and a length of 0x28, the gap is 0x100 and
    // 0x300 is returned without a move.
    if (gapEnd >= cursor && gapEnd - cursor >= length) {
      // Moves change directory words, so the checksums follow. The main one is left alone when the
      // hook reported that it cleared a slot.
      if (moved) {
        FwOd1DirExtUpdateChecksum();
        if (!slotCleared) FwOd1DirUpdateChecksum();
      }
      offset = static_cast<std::uint32_t>(cursor);
      return kOk;
    }
    if (found == -2) break;
    if (next.start > cursor) {
      // The hook runs once, before the first move, and its failure stops the cleaning with no
      // image moved.
      if (!moved && beforeMove)
        if (int rc = beforeMove(slotCleared); rc != 0) return rc;
      if (int rc = MoveElement(work, found, next, static_cast<std::uint32_t>(cursor), bootStart); rc != 0)
        return rc;
      moved = true;
    }
    // Reached for a moved element and for one already in place. `next` is a copy, so its length
    // still holds after the move.
    cursor += next.length;
  }
  return kNoNvramSpace;
}

// Makes sure that `bootLength` bytes from kImageAreaStart are free of directory images. The start
// handed back is the same in every case; what varies is whether images have to be repacked.
int FwOd1DirFindBootCodeSpace(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& start,
                              std::uint32_t bootLength, int extended) {
  unsigned entries = extended ? kAllEntries : kDirEntries;
  start = kImageAreaStart;
  if (int rc = CheckEntriesInside(work, static_cast<int>(entries))) return rc;
  std::uint64_t nvramSize = dirio::NvramSize();
  std::uint64_t lowest = nvramSize, total = kImageAreaStart;
  bool tpmKnown = false;
  std::uint64_t tpmStart = 0;
  for (unsigned i = 0; i < entries; ++i) {
    DirEntry e = work.Get(i);
    if (e.Empty()) continue;
    // The TPM image counts here too, since it would also block the boot code.
    lowest = std::min<std::uint64_t>(lowest, e.offset);
    if (e.Type() == TPM_IMAGE) {
      if (!tpmKnown) tpmStart = e.offset;
      tpmKnown = true;
    } else {
      total += e.Bytes();
    }
  }
  // If the lowest image starts at or after the end of the boot code, nothing needs to be read or
  // moved.
  if (lowest >= std::uint64_t{kImageAreaStart} + bootLength) return kOk;
  std::uint64_t limit = SpaceEnd(tpmKnown, tpmStart);
  // Also guarantees that the packed positions below stay under the limit.
  if (total + bootLength > limit) {
    std::uint64_t left = Left(limit, total);
    Print(kColorError, "Insufficient NVRAM space.\r\nNeeded 0x%08X (%lu) bytes, but only 0x%08X (%lu) left.\n\n",
          bootLength, Ul(bootLength), static_cast<unsigned>(left), Ul(left));
    return kNoNvramSpace;
  }
  Print(kColorPlain, "Running NVRAM gap cleanning routine...\r\n");

  // Read every movable image first: old and new places may overlap.
  struct Item {
    unsigned index;
    DirEntry old;
    std::vector<std::uint8_t> data;
    bool cleared = false;
  };
  std::vector<Item> items;
  for (unsigned i = 0; i < entries; ++i) {
    // Closing is honoured while reading, when nothing has changed yet. The write loop below does
    // not check it, so the repacking is not broken off halfway.
    if (nvm::Closing()) return kClosing;
    DirEntry e = work.Get(i);
    if (e.Empty() || e.Type() == TPM_IMAGE) continue;
    Print(kColorPlain, "Reading %s data from 0x%08X...\r\n", UtilCodeImageStr(e.Type()), e.offset);
    Item item{i, e, {}};
    if (!dirio::Allocate(item.data, e.Bytes())) {
      dirio::ReportNoMemory(kColorPlain, "FwOd1DirFindBootCodeSpace: pBuf allocation failed!\n");
      return kOutOfMemory;
    }
    if (int rc = nvm::Read(e.offset, item.data); rc != 0) {
      Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
      Print(kColorError, "Failed to read NVRAM!\r\n");
      return kNvramReadFailed;
    }
    items.push_back(std::move(item));
  }

  // Images are packed without gaps in entry order, whatever their old addresses. With a boot
  // length of 0x200, a first image of 0x100 bytes goes to kImageAreaStart + 0x200 and the second
  // to + 0x300.
  std::uint32_t position = kImageAreaStart + bootLength;
  int extDir = work.ExtDirIndex();
  for (std::size_t k = 0; k < items.size(); ++k) {
    Item& item = items[k];
    std::uint32_t length = item.old.Bytes();
    // Entries not yet rewritten whose old data this write covers are cleared
    // first, so that a failure leaves no entry over overwritten data.
    for (std::size_t j = k; j < items.size(); ++j) {
      Item& other = items[j];
      // The search starts at the item itself, whose old place may also be covered. Items before it
      // already sit at their new places below `position`, so this write does not reach them.
      if (other.cleared || !RangesOverlap(position, length, other.old.offset, other.old.Bytes())) continue;
      if (ClearEntryWord1(work, other.index) != 0) {
        UtilUpdateFWFail();
        return kNvramUpdateFailed;
      }
      other.cleared = true;
    }
    // The extended directory is itself a stored image, read before these clears. Writing its
    // buffer unchanged would bring the cleared words back. The second word of each 12-byte entry
    // is zeroed, which for the third entry is byte 28.
    if (extDir >= 0 && item.index == static_cast<unsigned>(extDir)) {
      // The extended block goes with the clears made so far.
      for (const Item& other : items)
        if (other.cleared && other.index >= kDirEntries && other.index - kDirEntries < kExtEntries &&
            (other.index - kDirEntries) * kEntryBytes + 8 <= item.data.size())
          common::StoreBe32(item.data, (other.index - kDirEntries) * kEntryBytes + 4, 0);
    }
    Print(kColorPlain, "Writing %s data to %08X...\n", UtilCodeImageStr(item.old.Type()), position);
    if (int rc = nvm::WriteRaw(position, item.data); rc != 0) {
      Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n", Ul(rc), Ul(position), Ul(length));
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
    UtilUpdateFWPassed();
    Print(kColorPlain, "Updating directory...\r\n");
    // `old` was copied before any clear, so writing the entry whole restores its length word along
    // with the new offset.
    DirEntry moved = item.old;
    moved.offset = position;
    work.Set(item.index, moved);
    if (WriteEntry(work, item.index) != 0) {
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
    UtilUpdateFWPassed();
    position += length;
  }
  // A failure here is traced but does not skip the main checksum, whose result the function
  // returns.
  if (int rc = FwOd1DirExtUpdateChecksum(); rc != 0) {
    Trace("FwOd1DirFindBootCodeSpace: failed to update ext_dir_checksum, iRet = 0x%x\r\n", rc);
    // A failed write there has marked the adapter already.
    if (rc != kNvramUpdateFailed) UtilUpdateFWFail();
  }
  int rc = FwOd1DirUpdateChecksum();
  if (rc != 0) {
    Trace("FwOd1DirFindBootCodeSpace: failed to update dir_checksum, iRet = 0x%x\r\n", rc);
    // A failed write there has marked the adapter already.
    if (rc != kNvramUpdateFailed) UtilUpdateFWFail();
  }
  return rc;
}

}  // namespace od1
