// The legacy first-family NVRAM layout and its directory engine.
//
// NVRAM map (all words big-endian except CRCs, which are stored least
// significant byte first in the last word of their region):
//   0x000  bootstrap: magic 0x669955AA, SRAM load address, boot length in
//          words, boot offset (physical on a 264-byte-page flash), CRC
//   0x014  primary directory: 8 entries of 12 bytes
//   0x074  manufacturing region, directory checksum byte at 0x075, CRC at 0x0FC
//   0x100  VPD area
//   0x200  image area: boot code and directory images, up to the NVRAM size
//          or the start of a TPM image (type 8)
// An entry is {SRAM address; type << 24 | CPU A bit 23 | CPU B bit 22 |
// length in words; NVRAM offset}; it is empty when its length is 0. A primary
// entry of type 0x10 points at the extended directory: 16 entries for types
// 0x80 and up, then the CRC of those 192 bytes.
//
// Every operation works on the selected adapter through the service table
// and returns 0 or a result code.
#pragma once

#include <array>
#include <cstdint>

#include "odflash/module/result.h"

#include "common/bytes.h"

namespace od1 {

inline constexpr std::uint32_t kBootMagic = 0x669955AA;
inline constexpr unsigned kDirOffset = 0x14;
inline constexpr unsigned kDirEntries = 8;
inline constexpr unsigned kExtEntries = 16;
inline constexpr unsigned kAllEntries = kDirEntries + kExtEntries;
inline constexpr unsigned kEntryBytes = 12;
inline constexpr unsigned kDirBytes = kDirEntries * kEntryBytes;      // 96
inline constexpr unsigned kExtDirEntryBytes = kExtEntries * kEntryBytes;  // 192
inline constexpr unsigned kExtDirBytes = kExtDirEntryBytes + 4;          // 196
inline constexpr unsigned kDirChecksumOffset = 0x75;
inline constexpr unsigned kManufCrcOffset = 0xFC;
inline constexpr unsigned kImageAreaStart = 0x200;
inline constexpr unsigned kExtIndexBase = 0x80;
inline constexpr std::uint32_t kEntryLengthMask = 0x3FFFFF;
inline constexpr std::uint32_t kExecCpuA = 1u << 23;
inline constexpr std::uint32_t kExecCpuB = 1u << 22;

// Image types the program names.
enum CODE_IMAGE_t : unsigned {
  PXE_IMAGE = 0x00,
  ASF_INIT = 0x01,
  ASF_CPUA = 0x02,
  ASF_CPUB = 0x03,
  ASF_CFG = 0x04,
  ISCSI_CFG = 0x05,
  ISCSI_CFG_PRG = 0x06,
  USER_BLOCK = 0x07,
  TPM_IMAGE = 0x08,
  ISCSI_BOOT = 0x09,
  ASF_MAILBOX = 0x0A,
  ISCSI_CFG1 = 0x0B,
  APE_CFG = 0x0C,
  APE_CODE = 0x0D,
  APE_UPDATE = 0x0E,
  EXT_CFG = 0x0F,
  EXT_DIR = 0x10,
  APE_DATA = 0x11,
  APE_WEB_DATA = 0x12,
  APE_WORKAROUND = 0x13,
  EXT_VPD = 0x14,
  APE_AUDIT_LOG = 0x80,
  APE_EVENT_LOG = 0x81,
};

// One entry in host order.
struct DirEntry {
  std::uint32_t sram = 0;
  std::uint32_t word1 = 0;
  std::uint32_t offset = 0;
  unsigned Type() const { return word1 >> 24; }
  std::uint32_t LengthWords() const { return word1 & kEntryLengthMask; }
  std::uint32_t Bytes() const { return LengthWords() * 4; }
  bool Empty() const { return LengthWords() == 0; }
  bool Matches(unsigned type) const { return !Empty() && Type() == (type & 0xFF); }
};

DirEntry DecodeDirEntry(common::Bytes bytes, std::size_t at);
void EncodeDirEntry(common::MutBytes bytes, std::size_t at, const DirEntry& entry);

// One entry in NVRAM byte order.
struct DIR_ENTRY {
  std::array<std::uint8_t, kEntryBytes> raw{};
  DirEntry Host() const { return DecodeDirEntry(raw, 0); }
};

// The working copy of the directory: the 8 primary entries, then the 16
// extended entries (zero when there is no extended directory), NVRAM order.
struct _TV_FW_MEDIA_CODE_OFFSET_REGION {
  std::array<std::uint8_t, kAllEntries * kEntryBytes> raw{};
  DirEntry Get(unsigned i) const { return DecodeDirEntry(raw, i * kEntryBytes); }
  void Set(unsigned i, const DirEntry& e) { EncodeDirEntry(raw, i * kEntryBytes, e); }
  // Position of the first non-empty primary entry of type 0x10, or -1.
  int ExtDirIndex() const;
  bool HasExtDir() const { return ExtDirIndex() >= 0; }
};

// Display name of a type ("Unknown entry" for 0x15-0x7F and 0x82-0xFF).
const char* UtilCodeImageStr(unsigned type);

// 0 with the index (0-7, or 0x80 + position); 30 absent; 4 unreadable.
int FwOd1DirFind(unsigned type, unsigned& index);
// As FwOd1DirFind, also giving the entry.
int FwOd1DirFindEx(unsigned type, DirEntry& entry, unsigned& index);
// The type's entry (one static copy each call overwrites), or null.
const DIR_ENTRY* DirInfo(unsigned type);
// Reads the type's image into `buffer` of `capacity` bytes: 0 with `length`;
// 30 when absent (length unchanged); 4 on a read failure or an image longer
// than the buffer (length 0).
int FwOd1DirRead(unsigned type, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& length);

// Slot search of the write path (fills `work`): 0 with a free or reused
// index, 32 with an existing one when `reuse` is 0, 25, 4, 18, 111 or a
// space-search result.
int FwOd1DirFindEntry(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned type, unsigned& index, int reuse);
// Creates the extended directory in the first free primary entry.
int FwOd1DirCreateExtDir(unsigned& index, _TV_FW_MEDIA_CODE_OFFSET_REGION& work);
// Stores an image (`length` bytes of `data`) as the type's entry: data first,
// then the entry, then the checksums. `cpu` 1 is CPU B.
int FwOd1DirWrite(unsigned type, const std::uint8_t* data, std::uint32_t length, std::uint32_t sram,
                  unsigned cpu, int execute, int updateChecksum);
// Clears the first entry of the type: 0, 30, 4, 18 or a checksum result.
int FwOd1DirErase(unsigned type, int unused = 0);
int FwOd1DirEraseExtIndex(unsigned index);
// Renews byte 0x75 and the CRC at 0xFC in the cache and writes 0x74-0xFF.
int FwOd1DirUpdateChecksum();
// Renews the extended-directory CRC when it is stale.
int FwOd1DirExtUpdateChecksum();
// The Directory row of the checksum report, offering a correction.
int FwOd1DirVerifyChecksum(const char* label, std::uint32_t start, std::uint32_t length);
// The same row for an NVRAM image in memory (at least 0x76 bytes).
int FwOd1DirVerifyImageChecksum(const char* label, std::uint32_t start, std::uint32_t length,
                                const std::uint8_t* image, int skip);
// 1 when the cached head has legacy boot code with directory support.
int FwOd1DirValidBootCode();
// Boot code start (logical), byte length with a second block, and whether
// that block exists: 0, 4, 33.
int FwOd1DirNVRAMGetBootStartandLen(std::uint32_t& start, std::uint32_t& length, int& secondBlock);
// Element `index` of the image list (-1 the boot code).
void FwOd1DirGetCodeStartandLen(int index, const _TV_FW_MEDIA_CODE_OFFSET_REGION& work,
                                std::uint32_t bootStart, std::uint32_t bootLength,
                                std::uint32_t& start, std::uint32_t& length, unsigned& type);

// Slot search of the write paths (reuse on). `old` receives the entry that a
// reused primary slot held (empty otherwise): NVRAM keeps it until the new
// entry is written.
int FindEntryForWrite(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned type, unsigned& index, DirEntry& old);

// A reused primary slot whose old area may be overwritten (by the new data
// or by images moved to make room) is cleared in NVRAM first, so that no
// failure leaves it describing damaged data. The directory checksum is not
// renewed for the clearing: until the new data and entry are written, the
// checksum byte fails `crc`, so an interrupted write is never taken for a
// directory that merely lacks the entry.
class ReusedSlotGuard {
 public:
  ReusedSlotGuard(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index, const DirEntry& old)
      : work_(work), index_(index), old_(old), cleared_(old.Empty()) {}
  // Clears the slot once: 0, or 18 after marking the adapter failed.
  int Clear();
  // Clear() as the hook before images move: `cleared` tells whether a slot
  // was cleared in NVRAM.
  int ClearBeforeMoves(bool& cleared);
  int ClearIfOverlapping(std::uint32_t offset, std::uint32_t length);

 private:
  const _TV_FW_MEDIA_CODE_OFFSET_REGION& work_;
  unsigned index_;
  DirEntry old_;
  bool cleared_;
};

// Reads the primary directory into entries 0-7 of `work` and, when it has an
// extended directory, its entries into 8-23: 0 or the library result.
int ReadWorkingCopy(_TV_FW_MEDIA_CODE_OFFSET_REGION& work);
// Writes entry `index` (0-7 primary, 8-23 extended) of `work` to NVRAM.
int WriteEntry(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index);
// Clears word 1 of entry `index` in NVRAM.
int ClearEntryWord1(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, unsigned index);
// Erases entry `index` itself (not the first entry of its type, which is
// another one when a type repeats). A failed write marks the adapter failed
// and gives 18. With `renewChecksum` the directory checksum is renewed after;
// without, it is left stale on purpose, so an install interrupted before its
// last write fails `crc` instead of passing on a half-replaced directory.
int FwOd1DirEraseEntryAt(unsigned index, bool renewChecksum);

}  // namespace od1
