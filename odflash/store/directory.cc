/*
 * Finds, reads, writes and erases images through the NVRAM directory. Eight primary entries lie at
 * a fixed offset, and one of type EXT_DIR can point to a block with sixteen more. The lookup calls
 * read NVRAM afresh, while writing works on a copy of both tables that the slot search, the space
 * search and the entry write share. In that copy extended entries have positions 8 to 23, but
 * callers see them as kExtIndexBase plus their place. A write stores the image first, then its
 * entry, then the checksums; an erase clears one word of the entry and leaves the image bytes
 * alone.
 */
#include "odflash/store/directory.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/dir_place.h"
#include "odflash/store/manuf_region.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {


namespace {

// The position in this table is the type number, 0 to 0x14, and the last string serves the higher
// ones. A new type must be put in at its own number.
constexpr const char* kImageStr[] = {
    "PXE",          "Advanced Fw Init", "Advanced Fw CPUA", "Advanced Fw CPUB", "Advanced Fw CFG",
    "iSCSI CFG",    "iSCSI CFG Prog",   "UserBlock",        "TPM",              "iSCSI Boot",
    "ASF Mailbox",  "iSCSI CFG 1",      "APE Config",       "APE Firmware",     "APE FwUpdate",
    "EXT CFG",      "EXT DIR",          "APE OM Data",      "APE Web Data",     "APE Workaround",
    "Extended VPD", "Unknown entry"};
constexpr const char* kImageExtStr[] = {"APE Audit Log", "APE Event Log", "Unknown entry"};

using Directory = std::array<std::uint8_t, kDirBytes>;

// Reads NVRAM and not the adapter's cache, so the callers see entries written a moment ago.
int ReadPrimary(Directory& dir) { return nvm::Read(kDirOffset, dir); }

DirEntry PrimaryEntry(const Directory& dir, unsigned i) { return DecodeDirEntry(dir, i * kEntryBytes); }

// Position of the extended directory's primary entry, or -1.
int ExtDirIn(const Directory& dir) {
  for (unsigned i = 0; i < kDirEntries; ++i)
    if (PrimaryEntry(dir, i).Matches(EXT_DIR)) return static_cast<int>(i);
  return -1;
}

void ReadFailed() { Print(kColorError, "Failed to read NVRAM!\r\n"); }

// Slot search; `old` receives the entry a reused primary slot held.
int FindEntryImpl(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned type, unsigned& index, int reuse,
                  DirEntry* old) {
  type &= 0xFF;
  // The copy is filled afresh here, so changes a caller had made in `work` before the call are
  // lost.
  if (int rc = ReadWorkingCopy(work); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirFindEntry() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  if (type >= kExtIndexBase) {
    // The first extended image brings its directory into being; the new block's first slot is then
    // the answer.
    if (!work.HasExtDir()) return FwOd1DirCreateExtDir(index, work);
    for (unsigned p = 0; p < kExtEntries; ++p) {
      DirEntry e = work.Get(kDirEntries + p);
      if (!e.Matches(type)) continue;
      index = kExtIndexBase + p;
      // A match with `reuse` off is answered by its own code with `index` set, so callers can tell
      // an occupied slot from a free one.
      if (!reuse) return kDirEntryFound;
      e.word1 = 0;
      work.Set(kDirEntries + p, e);
      // An extended slot is cleared in NVRAM at once and its block CRC renewed. `old` is not
      // filled on this path, unlike for a primary slot.
      if (ClearEntryWord1(work, kDirEntries + p) != 0) {
        UtilUpdateFWFail();
        return kNvramUpdateFailed;
      }
      UtilUpdateFWPassed();
      FwOd1DirExtUpdateChecksum();
      return kOk;
    }
    // Free slots are looked for after the search for the type, so an existing entry is reused even
    // when an empty slot lies before it.
    for (unsigned p = 0; p < kExtEntries; ++p) {
      if (work.Get(kDirEntries + p).Empty()) {
        index = kExtIndexBase + p;
        return kOk;
      }
    }
    Print(kColorPlain, "No extended directory space (Max=%d)\n", static_cast<int>(kExtEntries));
    return kNoDirSpace;
  }
  for (unsigned i = 0; i < kDirEntries; ++i) {
    DirEntry e = work.Get(i);
    if (!e.Matches(type)) continue;
    index = i;
    if (!reuse) return kDirEntryFound;
    // NVRAM keeps the old entry until the new one is written.
    if (old != nullptr) *old = e;
    e.word1 = 0;
    // The slot is emptied in `work` alone. The caller gets the old place through `old` and must
    // clear the NVRAM entry itself before overwriting that area.
    work.Set(i, e);
    return kOk;
  }
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (work.Get(i).Empty()) {
      index = i;
      return kOk;
    }
  }
  Print(kColorError, "No dirtory space (Max=%d)\r\n", static_cast<int>(kDirEntries));
  return kNoDirSpace;
}

// The ranges are half open: 0x400 with length 0x100 does not overlap one that starts at 0x500.
// Ends are 64-bit so that a range near 4 GB does not wrap, and an empty range overlaps nothing.
bool Overlaps(std::uint32_t aStart, std::uint32_t aLength, std::uint32_t bStart, std::uint32_t bLength) {
  std::uint64_t aEnd = std::uint64_t{aStart} + aLength, bEnd = std::uint64_t{bStart} + bLength;
  return aLength != 0 && bLength != 0 && aStart < bEnd && bStart < aEnd;
}

// Turns a working-copy position into an NVRAM offset. Position 1 is kDirOffset + 12; position 11,
// with the extended block at 0x800, is 0x800 + 3 * 12 = 0x824. The block's place comes from
// `work`, so the copy must match NVRAM when the result is used for a write.
std::uint32_t EntryOffsetInNvram(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index, bool& ok) {
  ok = true;
  if (index < kDirEntries) return kDirOffset + index * kEntryBytes;
  int ext = work.ExtDirIndex();
  if (ext < 0 || index >= kAllEntries) {
    ok = false;
    return 0;
  }
  return work.Get(static_cast<unsigned>(ext)).offset + (index - kDirEntries) * kEntryBytes;
}

void TraceBootReadFailure(int rc) {
  _NIC_INFO* nic = dirio::Nic();
  // The adapter may be missing here; the name is then left empty instead of being read through a
  // null pointer.
  std::string name = nic != nullptr ? tavi::GetText(nic->adapter, tavi::adapter::kName) : "";
  Trace("FwOd1DirNVRAMGetBootStartandLen() TaviReadFirmware() failed %lu(%s)\r\n",
        static_cast<unsigned long>(rc), name.c_str());
}

}  // namespace

// An entry is three big-endian words: SRAM address, a word with type, flags and length, and NVRAM
// offset. EncodeDirEntry writes the same layout.
DirEntry DecodeDirEntry(common::Bytes bytes, std::size_t at) {
  return {common::LoadBe32(bytes, at), common::LoadBe32(bytes, at + 4), common::LoadBe32(bytes, at + 8)};
}

void EncodeDirEntry(common::MutBytes bytes, std::size_t at, const DirEntry& entry) {
  common::StoreBe32(bytes, at, entry.sram);
  common::StoreBe32(bytes, at + 4, entry.word1);
  common::StoreBe32(bytes, at + 8, entry.offset);
}

// The first match counts; a second EXT_DIR entry would be ignored.
int _TV_FW_MEDIA_CODE_OFFSET_REGION::ExtDirIndex() const {
  for (unsigned i = 0; i < kDirEntries; ++i)
    if (Get(i).Matches(EXT_DIR)) return static_cast<int>(i);
  return -1;
}

const char* UtilCodeImageStr(unsigned type) {
  type &= 0xFF;
  // Types from 0x80 up use the second table, and both lookups are clamped. 0x90 becomes 0x82 and
  // 0x40 becomes 0x15, which both print as "Unknown entry".
  if (type & 0x80) return kImageExtStr[(type > 0x82 ? 0x82 : type) - 0x80];
  return kImageStr[type > 0x15 ? 0x15 : type];
}

int ReadWorkingCopy(_TV_FW_MEDIA_CODE_OFFSET_REGION& work) {
  // Zeroing first makes the sixteen extended positions read as empty when there is no extended
  // directory.
  work.raw.fill(0);
  if (int rc = nvm::Read(kDirOffset, common::MutBytes(work.raw).first(kDirBytes)); rc != 0) return rc;
  int ext = work.ExtDirIndex();
  if (ext < 0) return 0;
  // The block's offset is known just after the primary entries are in. If this second read fails,
  // `work` is half filled and must not be used.
  return nvm::Read(work.Get(static_cast<unsigned>(ext)).offset,
                     common::MutBytes(work.raw).subspan(kDirBytes, kExtDirEntryBytes));
}

// Writes the 12 bytes of one entry as they stand in `work`. No checksum is renewed, so the caller
// must do that afterwards.
int WriteEntry(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index) {
  bool ok = false;
  std::uint32_t at = EntryOffsetInNvram(work, index, ok);
  if (!ok) return kDirEntryNotFound;
  return nvm::WriteRaw(at, common::Bytes(work.raw).subspan(index * kEntryBytes, kEntryBytes));
}

// Uses `work` just to find the place; the copy itself keeps its entry. One zero word frees the
// slot, while the SRAM address and offset stay behind in NVRAM.
int ClearEntryWord1(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index) {
  bool ok = false;
  std::uint32_t at = EntryOffsetInNvram(work, index, ok);
  if (!ok) return kDirEntryNotFound;
  return dirio::WriteWord(at + 4, 0);
}

// `index` is a working-copy position. With `renewChecksum` off the directory no longer matches its
// checksum until the caller renews it.
int FwOd1DirEraseEntryAt(unsigned index, bool renewChecksum) {
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  if (ReadWorkingCopy(work) != 0) return kNvramReadFailed;
  if (ClearEntryWord1(work, index) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return renewChecksum ? FwOd1DirUpdateChecksum() : kOk;
}

// Returns the first entry of the type. An extended hit is reported as kExtIndexBase plus its
// place, which is not the working-copy position. `index` keeps its value when nothing is found.
int FwOd1DirFind(unsigned type, unsigned& index) {
  DirEntry entry;
  type &= 0xFF;
  Trace("FwOd1DirFind: enter, id = 0x%x\n", type);
  Directory dir;
  if (int rc = ReadPrimary(dir); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirFind() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  if (type < kExtIndexBase) {
    for (unsigned i = 0; i < kDirEntries; ++i) {
      if (PrimaryEntry(dir, i).Matches(type)) {
        Trace("FwOd1DirFind: exit with FWUPG_OK, id = 0x%x is found at Entry = 0x%x\n", type, i);
        index = i;
        return kOk;
      }
    }
    return kDirEntryNotFound;
  }
  int ext = ExtDirIn(dir);
  if (ext < 0) return kDirEntryNotFound;
  std::array<std::uint8_t, kExtDirEntryBytes> block;
  if (nvm::Read(PrimaryEntry(dir, static_cast<unsigned>(ext)).offset, block) != 0)
    return kNvramReadFailed;
  for (unsigned p = 0; p < kExtEntries; ++p) {
    if (DecodeDirEntry(block, p * kEntryBytes).Matches(type)) {
      Trace(" found it. index is 0x%x", kExtIndexBase + p);
      index = kExtIndexBase + p;
      return kOk;
    }
  }
  return kDirEntryNotFound;
}

// Like FwOd1DirFind, but hands back the decoded entry too and trusts the extended block just as
// far as its own entry says it reaches.
int FwOd1DirFindEx(unsigned type, DirEntry& entry, unsigned& index) {
  type &= 0xFF;
  Directory dir;
  if (int rc = ReadPrimary(dir); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirFindEx: TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  if (type < kExtIndexBase) {
    for (unsigned i = 0; i < kDirEntries; ++i) {
      if (PrimaryEntry(dir, i).Matches(type)) {
        entry = PrimaryEntry(dir, i);
        index = i;
        return kOk;
      }
    }
    return kDirEntryNotFound;
  }
  int ext = ExtDirIn(dir);
  if (ext < 0) return kDirEntryNotFound;
  DirEntry head = PrimaryEntry(dir, static_cast<unsigned>(ext));
  // The block is its entry's length less the CRC word, never more than the
  // 16 entries a block holds.
  std::uint32_t bytes = head.Bytes() >= 4 ? head.Bytes() - 4 : 0;
  // An entry length of 196 leaves 192 bytes, which is 16 entries; a length of 100 leaves 96, which
  // is 8. A longer claim is cut so that the read fits `block`.
  if (bytes > kExtDirEntryBytes) bytes = kExtDirEntryBytes;
  bytes -= bytes % 4;
  std::array<std::uint8_t, kExtDirEntryBytes> block{};
  if (int rc = nvm::Read(head.offset, common::MutBytes(block).first(bytes)); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirFindEx: TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  // An entry that is not wholly inside the bytes read is not looked at.
  for (unsigned p = 0; (p + 1) * kEntryBytes <= bytes; ++p) {
    DirEntry e = DecodeDirEntry(block, p * kEntryBytes);
    if (e.Matches(type)) {
      entry = e;
      index = kExtIndexBase + p;
      return kOk;
    }
  }
  return kDirEntryNotFound;
}

const DIR_ENTRY* DirInfo(unsigned type) {
  // The result points into this one static copy, so the next successful call overwrites it. A
  // caller that needs the entry for longer must copy it, and concurrent callers would share it.
  static DIR_ENTRY copy;
  unsigned index = 0;
  if (FwOd1DirFind(type, index) != 0) return nullptr;
  std::uint32_t at = kDirOffset + index * kEntryBytes;
  if (index >= kExtIndexBase) {
    Directory dir;
    // FwOd1DirFind gives back an index but not the block's place, so the primary entries are read
    // once more to get it.
    int ext = ReadPrimary(dir) == 0 ? ExtDirIn(dir) : -1;
    if (ext < 0) {
      ReadFailed();
      return nullptr;
    }
    at = PrimaryEntry(dir, static_cast<unsigned>(ext)).offset + (index - kExtIndexBase) * kEntryBytes;
  }
  if (nvm::Read(at, copy.raw) != 0) {
    ReadFailed();
    return nullptr;
  }
  return &copy;
}

int FwOd1DirRead(unsigned type, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& length) {
  Trace("\ndirRead, id=0x%x.", type);
  DirEntry entry;
  unsigned index = 0;
  if (int rc = FwOd1DirFindEx(type, entry, index); rc != 0) return rc;
  std::uint32_t bytes = entry.Bytes();
  Trace("code_len = %x, code_start_addr = %x\n", bytes, entry.offset);
  // An image that does not fit is refused whole, with `length` 0 and `buffer` untouched. When the
  // type is not found, the earlier return leaves `length` as the caller had it.
  if (bytes > capacity) {
    length = 0;
    Print(kColorError, "Directory entry %s is longer (%lu bytes) than expected (%lu bytes)!\r\n",
          UtilCodeImageStr(type), static_cast<unsigned long>(bytes), static_cast<unsigned long>(capacity));
    return kNvramReadFailed;
  }
  if (nvm::Read(entry.offset, common::MutBytes(buffer, bytes)) != 0) {
    length = 0;
    ReadFailed();
    return kNvramReadFailed;
  }
  length = bytes;
  return kOk;
}

int FwOd1DirFindEntry(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned type, unsigned& index, int reuse) {
  return FindEntryImpl(work, type, index, reuse, nullptr);
}

int FindEntryForWrite(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned type, unsigned& index, DirEntry& old) {
  // Reset first, so that an empty `old` afterwards means there is no earlier image left to
  // protect.
  old = {};
  return FindEntryImpl(work, type, index, 1, &old);
}

int ReusedSlotGuard::Clear() {
  // The slot may be cleared before the moves or on an overlap; the flag makes the later call do
  // nothing. A failed write leaves the flag unset.
  if (cleared_) return kOk;
  if (ClearEntryWord1(work_, index_) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  cleared_ = true;
  return kOk;
}

int ReusedSlotGuard::ClearBeforeMoves(bool& cleared) {
  // Worked out before Clear(), which sets `cleared_`. The search learns of a cleared slot just
  // when there was an old entry and this call is the one that removes it.
  cleared = !old_.Empty() && !cleared_;
  return Clear();
}

int ReusedSlotGuard::ClearIfOverlapping(std::uint32_t offset, std::uint32_t length) {
  // The old entry has to go before the new image overwrites its bytes; otherwise a write cut short
  // would leave an entry that points at mixed content. Without an overlap it can stay until the
  // new entry replaces it.
  return Overlaps(offset, length, old_.offset, old_.Bytes()) ? Clear() : kOk;
}

int FwOd1DirCreateExtDir(unsigned& index, _TV_FW_MEDIA_CODE_OFFSET_REGION& work) {
  Trace("\nFwOd1DirCreateExtDir.");
  // The slot is looked for before the space, so a full primary directory is refused before any
  // image could be moved.
  int slot = -1;
  for (unsigned i = 0; i < kDirEntries && slot < 0; ++i)
    if (work.Get(i).Empty()) slot = static_cast<int>(i);
  if (slot < 0) {
    Print(kColorPlain, "No directory space (Max=%d)\n", static_cast<int>(kDirEntries));
    return kNoExtDirSpace;
  }
  std::uint32_t block = 0;
  if (int rc = FwOd1DirFindNvramSpace(work, block, kExtDirBytes, 1); rc != 0) return rc;
  Print(kColorPlain, "Creating Extended directory block %d bytes at NVRAM offset %08X.\n",
        static_cast<int>(kExtDirBytes), block);
  std::array<std::uint8_t, kExtDirEntryBytes> empty{};
  std::uint8_t crc[4];
  common::StoreLe32(crc, 0, common::Crc32(empty));
  // The zeroed entries and their CRC are written before the primary entry that points to them, so
  // an interruption leaves no pointer to an unfinished block.
  if (nvm::WriteRaw(block, empty) != 0 || nvm::WriteRaw(block + kExtDirEntryBytes, crc) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  unsigned i = static_cast<unsigned>(slot);
  // The low part counts words including the CRC: 196 / 4 = 49, so type 0x10 gives 0x10000031.
  work.Set(i, {0, (EXT_DIR << 24) | (kExtDirBytes / 4), block});
  // Brings the copy in line with the empty block just written, so the caller can fill a slot
  // without reading again.
  for (unsigned p = 0; p < kExtEntries; ++p) work.Set(kDirEntries + p, {});
  Print(kColorPlain, "Creating Extended Directory in primary block (index=%d)...\n", slot);
  if (WriteEntry(work, i) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  index = kExtIndexBase;
  return FwOd1DirUpdateChecksum();
}

int FwOd1DirWrite(unsigned type, const std::uint8_t* data, std::uint32_t length, std::uint32_t sram,
                  unsigned cpu, int execute, int updateChecksum) {
  type &= 0xFF;
  Trace("\ndirWrite, id=0x%x, len=0x%x.", type, length);
  // Refused before anything is written.
  if (type == APE_CFG && (util_isMarvo() || util_isLindel())) return kNotSupported;
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  unsigned index = 0;
  DirEntry old;
  // `work` comes back with a reused primary slot already emptied, and `old` tells where its image
  // still lies in NVRAM.
  int rc = FindEntryForWrite(work, type, index, old);
  if (rc != 0 && rc != kDirEntryFound) return rc;

  // Space and the stored length are in whole words: 0x41 bytes take 0x44. The entry therefore
  // records the padded length, not the caller's.
  std::uint32_t padded = (length + 3) & ~3u;
  std::vector<std::uint8_t> image;
  if (!dirio::Allocate(image, padded)) return kOutOfMemory;
  // An empty image may come with a null `data`, which memcpy must not be given.
  if (length != 0) std::memcpy(image.data(), data, length);
  Trace("\nFwOd1DirWrite: id=0x%x, entry=%d. ", type, index);

  ReusedSlotGuard guard(work, index, old);
  std::uint32_t offset = 0;
  // The hook clears the old NVRAM entry before the first image moves, because from then on the old
  // image's place may be overwritten. The overlap check that follows covers a placement found
  // without any moves.
  if (rc = FindNvramSpaceGuarded(work, offset, padded, 1, [&](bool& cleared) { return guard.ClearBeforeMoves(cleared); }); rc != 0) return rc;
  if (rc = guard.ClearIfOverlapping(offset, padded); rc != 0) return rc;
  Print(kColorPlain, "Programming %lu bytes to eeprom offset 0x%08X\r\n", static_cast<unsigned long>(padded), offset);
  if (nvm::Closing()) return kClosing;
  // The image goes in before its entry, so an interrupted write leaves no new entry that points at
  // part of an image.
  if (int w = nvm::WriteRaw(offset, image); w != 0) {
    Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n", static_cast<unsigned long>(w),
          static_cast<unsigned long>(offset), static_cast<unsigned long>(padded));
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();

  // Length in words in the low bits, type in the top byte. A 0x40-byte image of type 2 that runs
  // on CPU A gives 0x02800010. A `cpu` other than 1 means CPU A.
  std::uint32_t word1 = (padded / 4) | (type << 24);
  if (execute) word1 |= cpu == 1 ? kExecCpuB : kExecCpuA;
  Trace("\ndirWrite, index is %x.", index);
  if (index >= kExtIndexBase) {
    // The caller-visible index becomes a place in the block, and then a working-copy position
    // behind the eight primary entries.
    unsigned p = index - kExtIndexBase;
    work.Set(kDirEntries + p, {sram, word1, offset});
    Print(kColorPlain, "Updating Extended Directory...\n");
    Print(kColorPlain, "Content length     = %08x\n", length);
    if (execute) Print(kColorPlain, "sram_start_address = %08x\n", sram);
    Print(kColorPlain, "NVRAM offset       = %08x\n", offset);
    if (WriteEntry(work, kDirEntries + p) != 0 || FwOd1DirExtUpdateChecksum() != 0 ||
        FwOd1DirUpdateChecksum() != 0) {
      // If the entry or a checksum could not be written, the type is erased again so that no
      // half-recorded image stays listed. Extended writes renew both checksums whatever
      // `updateChecksum` says.
      FwOd1DirErase(type);
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
    UtilUpdateFWPassed();
    return kOk;
  }
  work.Set(index, {sram, word1, offset});
  Print(kColorPlain, "Updating Directory...\r\n");
  Print(kColorPlain, "code len           = 0x%08X\r\n", length);
  if (execute) Print(kColorPlain, "sram_start_address = 0x%08X\r\n", sram);
  Print(kColorPlain, "code_start_address = 0x%08X\r\n", offset);
  if (int w = WriteEntry(work, index); w != 0) {
    Trace("TaviWriteFirmware() failed %lu, offset %lu, len %lu\r\n", static_cast<unsigned long>(w),
          static_cast<unsigned long>(kDirOffset + kEntryBytes * index), 12ul);
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  // A caller that passes 0 must renew the checksum itself; until then the directory does not match
  // it.
  if (updateChecksum) {
    if (int r = FwOd1DirUpdateChecksum(); r != 0) {
      Trace("FwOd1DirWrite: failed to update dir_checksum, iRet = 0x%x\r\n", r);
      // A failed write there has marked the adapter already.
      if (r != kNvramUpdateFailed) UtilUpdateFWFail();
      return r;
    }
  }
  UtilUpdateFWPassed();
  return kOk;
}

// Removes the first entry of the type; a duplicate further on would stay. The second parameter is
// ignored.
int FwOd1DirErase(unsigned type, int) {
  type &= 0xFF;
  Trace("\ndirErase, type =0x%x.", type);
  unsigned index = 0;
  if (int rc = FwOd1DirFind(type, index); rc != 0) return rc;
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  if (ReadWorkingCopy(work) != 0) return kNvramReadFailed;
  if (index < kExtIndexBase) {
    if (ClearEntryWord1(work, index) != 0) {
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
    UtilUpdateFWPassed();
    Trace("Directory entry %x (%s) has been erased.\n", index, UtilCodeImageStr(type));
    // A primary erase renews the directory checksum, while an extended erase below renews the CRC
    // inside its own block.
    return FwOd1DirUpdateChecksum();
  }
  for (unsigned p = 0; p < kExtEntries; ++p) {
    // Searches the copy by type again, because `index` is not a working-copy position for extended
    // entries.
    if (!work.Get(kDirEntries + p).Matches(type)) continue;
    if (ClearEntryWord1(work, kDirEntries + p) != 0) {
      UtilUpdateFWFail();
      return kNvramUpdateFailed;
    }
    UtilUpdateFWPassed();
    Trace("Extended directory entry %x (%x %s) has been erased.\n", kExtIndexBase + p, type,
          UtilCodeImageStr(type));
    return FwOd1DirExtUpdateChecksum();
  }
  return kDirEntryNotFound;
}

// Takes the index as callers see it, from kExtIndexBase on. Index 0x83 in a block at 0x800 is the
// entry at 0x824. An empty slot is answered as not found, without a write.
int FwOd1DirEraseExtIndex(unsigned index) {
  Trace("FwOd1DirEraseExtIndex: index =0x%x.", index);
  Directory dir;
  if (ReadPrimary(dir) != 0) return kNvramReadFailed;
  if (index < kExtIndexBase || index >= kExtIndexBase + kExtEntries) return kDirEntryNotFound;
  int ext = ExtDirIn(dir);
  if (ext < 0) return kDirEntryNotFound;
  std::uint32_t at = PrimaryEntry(dir, static_cast<unsigned>(ext)).offset + (index - kExtIndexBase) * kEntryBytes;
  DIR_ENTRY raw;
  if (nvm::Read(at, raw.raw) != 0) return kNvramReadFailed;
  DirEntry e = raw.Host();
  if (e.Empty()) return kDirEntryNotFound;
  Print(kColorPlain, "Extended directory entry 0x%x (%s) has been erased.\n", index, UtilCodeImageStr(e.Type()));
  if (dirio::WriteWord(at + 4, 0) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return FwOd1DirExtUpdateChecksum();
}

int FwOd1DirUpdateChecksum() {
  Directory dir;
  if (int rc = ReadPrimary(dir); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirUpdateChecksum: TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  _NIC_INFO* nic = dirio::Nic();
  if (nic == nullptr) return kBadChipRevision;
  common::MutBytes cache = dirio::Cache();
  // The region is rewritten from the cache; a cache marked stale is brought
  // back from NVRAM first so that no older content is written back.
  if (nic->nvmInfoState == 0) {
    if (int rc = nvm::Read(kManufRegionOffset, cache.subspan(kManufRegionOffset, kManufRegionBytes)); rc != 0) {
      ReadFailed();
      return kNvramReadFailed;
    }
  }
  // The cached entries are replaced by those just read from NVRAM, so the cache and the checksum
  // describe the same directory.
  std::memcpy(cache.data() + kDirOffset, dir.data(), kDirBytes);
  return StoreManufRegion(ManufSource::kCache, [&](common::MutBytes region) {
    // The byte brings the sum of the directory and itself to 0 modulo 256: a sum of 0x3C stores
    // 0xC4. A sum of 0 stores 0, which the verify functions accept as well.
    region[kDirChecksumOffset - kManufRegionOffset] = static_cast<std::uint8_t>(0x100 - dirio::Sum8(dir));
  });
}

int FwOd1DirExtUpdateChecksum() {
  Directory dir;
  if (int rc = ReadPrimary(dir); rc != 0) {
    ReadFailed();
    Trace("DirFind() TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  int ext = ExtDirIn(dir);
  // Without an extended directory there is nothing to renew, so callers need not check for one
  // first.
  if (ext < 0) return kOk;
  std::uint32_t at = PrimaryEntry(dir, static_cast<unsigned>(ext)).offset;
  std::array<std::uint8_t, kExtDirBytes> block;
  if (nvm::Read(at, block) != 0) return kNvramReadFailed;
  std::uint32_t crc = common::Crc32(common::Bytes(block).first(kExtDirEntryBytes));
  // A CRC that is already right is not written again, which spares the flash a write.
  if (crc == common::LoadLe32(block, kExtDirEntryBytes)) return kOk;
  Trace("\n FwOd1DirExtUpdateChecksum, update offset 0x%x with value 0x%x.", at + kExtDirEntryBytes, crc);
  std::uint8_t word[4];
  common::StoreLe32(word, 0, crc);
  if (nvm::WriteRaw(at + kExtDirEntryBytes, word) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return kOk;
}

int FwOd1DirVerifyChecksum(const char* label, std::uint32_t start, std::uint32_t length) {
  // `start` and `length` are just printed; the check itself covers the fixed directory area.
  Print(kColorPlain, "%-16s %08X-%08X ", label, start, start + length - 1);
  Directory dir;
  if (int rc = ReadPrimary(dir); rc != 0) {
    ReadFailed();
    Trace("FwOd1DirUpdateChecksum: TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    return kNvramReadFailed;
  }
  common::MutBytes cache = dirio::Cache();
  if (cache.empty()) return kBadChipRevision;
  // The entries come from NVRAM but the stored checksum from the cache, so a stale cache can make
  // a sound directory fail here.
  std::uint8_t sum = dirio::Sum8(dir);
  std::uint8_t stored = cache[kDirChecksumOffset];
  Print(kColorPlain, "%08X %08X ", stored, sum);
  // A stored 0 passes without comparison. Otherwise the two must add up to 256, as 0xC4 and 0x3C
  // do.
  if (stored == 0 || static_cast<std::uint8_t>(stored + sum) == 0) {
    Print(kColorPlain, "Ok\r\n");
    return kOk;
  }
  Print(kColorPlain, "Failed\r\n");
  bool yes = false;
  // A failed prompt counts like a "no": the mismatch is reported and NVRAM stays unchanged.
  if (dirio::AskYesNo(yes, "Do you want to correct the checksum in NVRAM(y/n)?") != 0 || !yes)
    return kNvramChecksum;
  if (int rc = FwOd1DirUpdateChecksum(); rc != 0) return rc;
  Print(kColorError, " -- Corrected\n");
  UtilUpdateFWPassed();
  return kOk;
}

// The same rule as FwOd1DirVerifyChecksum for an image in memory, with no offer to correct it.
// `length` just sets the printed range, so the caller must supply an image that reaches past the
// checksum byte.
int FwOd1DirVerifyImageChecksum(const char* label, std::uint32_t start, std::uint32_t length,
                                const std::uint8_t* image, int skip) {
  Print(kColorPlain, "%-16s %08X-%08X ", label, start, start + length - 1);
  if (skip) {
    Print(kColorPlain, "\r\n");
    return kOk;
  }
  std::uint8_t stored = image[kDirChecksumOffset];
  std::uint8_t sum = dirio::Sum8(common::Bytes(image + kDirOffset, kDirBytes));
  Print(kColorPlain, "%08X %08X ", stored, sum);
  if (stored != 0 && static_cast<std::uint8_t>(stored + sum) != 0) {
    Print(kColorPlain, "Failed\r\n");
    return kNvramChecksum;
  }
  Print(kColorPlain, "Ok\r\n");
  return kOk;
}

int FwOd1DirValidBootCode() {
  _NIC_INFO* nic = dirio::Nic();
  if (nic == nullptr) return 0;
  common::Bytes cache(nic->eepromInfo);
  // Works on the cache, so it must have been loaded before. Without the magic number the version
  // bytes mean nothing and the answer is 0.
  if (common::LoadBe32(cache, 0) != kBootMagic) {
    Print(kColorError, "Invalid NVRAM content\r\n");
    return 0;
  }
  // This flag bit answers yes before the version bytes are looked at.
  if (nic->versionFlags & 1) return 1;
  unsigned major = cache[0x96], minor = cache[0x97];
  // Directory support begins with 2.6: 2.5 is refused, 2.6 and 3.0 are accepted.
  if (major < 2 || (major == 2 && minor <= 5)) return 0;
  return 1;
}

int FwOd1DirNVRAMGetBootStartandLen(std::uint32_t& start, std::uint32_t& length, int& secondBlock) {
  std::array<std::uint8_t, 20> boot;
  if (int rc = nvm::Read(0, boot); rc != 0) {
    TraceBootReadFailure(rc);
    return kNvramReadFailed;
  }
  start = common::LoadBe32(boot, 12);
  int atmel = 0;
  if (!IsATBufferedFlash(atmel)) return kRegisterReadFailed;
  // On this kind of flash the header holds a physical address; it is converted because the reads
  // here use logical offsets.
  if (atmel) start = FlashPhysicalToLogicalAddress(start);
  // The header counts words, so 0x40 there means 0x100 bytes.
  length = common::LoadBe32(boot, 8) * 4;
  std::array<std::uint8_t, 8> next;
  if (int rc = nvm::Read(start + length, next); rc != 0) {
    TraceBootReadFailure(rc);
    return kNvramReadFailed;
  }
  secondBlock = 0;
  // A second block directly behind the first begins with the same magic number. Its length word
  // counts bytes, and the 8 adds the two header words: 0x100 followed by a block of 0x80 gives
  // 0x188.
  if (common::LoadBe32(next, 0) == kBootMagic) {
    length += common::LoadBe32(next, 4) + 8;
    secondBlock = 1;
  }
  return kOk;
}

void FwOd1DirGetCodeStartandLen(int index, const _TV_FW_MEDIA_CODE_OFFSET_REGION& work,
                                std::uint32_t bootStart, std::uint32_t bootLength,
                                std::uint32_t& start, std::uint32_t& length, unsigned& type) {
  // A negative index stands for the boot code, which has no entry. `type` is not set in this case,
  // so the caller must not rely on it.
  if (index < 0) {
    start = bootStart;
    length = bootLength;
    return;
  }
  DirEntry e = work.Get(static_cast<unsigned>(index));
  start = e.offset;
  length = e.Bytes();
  type = e.Type();
}

}  // namespace od1
