/*
 * Checks the regions of an NVRAM, or of an image in memory, and prints a row for each region it
 * reaches; wrong checksums in NVRAM can be corrected on request. The content is first told apart
 * as hardware self-boot, software self-boot or legacy, and each kind has its own report. In a
 * legacy walk the first failing region ends the report with 0, since later regions are found
 * through words that earlier rows have checked. The NVRAM reports need the adapter's NIC record,
 * which receives the NVRAM size before any row is printed. The functions at the end work out free
 * space from the directory.
 */
#include "odflash/store/chksum.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "common/vpd.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/vpd_console.h"

namespace od1 {


namespace {

// Regions are read in pieces of this size so that a request to close is noticed between two reads
// of a long region.
constexpr unsigned kPiece = 4096;
// Upper bound for a patch block's length, which comes from the block's own header; it is applied
// before a buffer of that length is made.
constexpr unsigned kSbPatchLimit = 8192;

// The trace texts use %lu, which needs an unsigned long argument whatever the width of the value
// passed.
unsigned long Ul(std::uint64_t v) { return static_cast<unsigned long>(v); }

// Entry types whose rows show N/A in place of a CRC comparison. Their address range is still
// checked by the row functions, so such an entry can fail the report when it lies outside.
bool NotApplicablePrimary(unsigned type) {
  return type == TPM_IMAGE || type == ASF_MAILBOX || type == APE_CFG || type == APE_DATA;
}
// The same for entries found inside an extended directory; the primary list is not applied to
// those.
bool NotApplicableExtended(unsigned type) { return type == APE_AUDIT_LOG || type == APE_EVENT_LOG; }

void PrintLegacyHead() {
  Print(kColorPlain, "Region           Address Range     Content  Checksum Status\r\n");
  Print(kColorPlain, "---------------- ----------------- -------- -------- -------\r\n");
}

// The CRC columns show the four stored bytes in address order.
bool CrcMatches(common::Bytes region) {
  // The CRC covers the region except its last four bytes, which store it little-endian. Callers
  // must refuse regions under four bytes, or the subtraction wraps. A CRC of 0x12345678 is stored
  // as 78 56 34 12, and both columns print 78563412.
  std::uint32_t computed = common::Crc32(region.first(region.size() - 4));
  std::uint32_t stored = common::LoadLe32(region, region.size() - 4);
  Print(kColorPlain, "%08X %08X ", common::LoadBe32(region, region.size() - 4), common::Swap32(computed));
  return computed == stored;
}

// ----- hardware self-boot -----

std::uint16_t StoredParity(const std::vector<std::uint32_t>& w, int group) {
  // The groups are packed beside other bits: 7 bits from bit 25 of word 0, 7 bits from bit 25 of
  // word 2, and 14 bits from bit 16 of word 4. So the words must be in host order and at least
  // five.
  switch (group) {
    case 0: return static_cast<std::uint16_t>((w[0] >> 25) & 0x7F);
    case 1: return static_cast<std::uint16_t>((w[2] >> 25) & 0x7F);
    default: return static_cast<std::uint16_t>((w[4] >> 16) & 0x3FFF);
  }
}

// Parity lines (informative) and the VPD check of a host-order image.
int ReportHwSelfBoot(const std::vector<std::uint32_t>& words) {
  for (int g = 0; g < 3; ++g) {
    std::uint16_t stored = StoredParity(words, g), expected = hw_sb_parity(g, words.data());
    Print(kColorPlain, "Parity %d:  NVR = %04X  Exp = %04X  Status = %s\n", g + 1, stored, expected,
          stored == expected ? "OK" : "ERROR");
  }
  // Parity errors are printed but do not affect the result; a failed VPD check alone turns it to
  // 0.
  int result = 1;
  // Bit 6 of word 1 decides whether the VPD is checked. The words are turned back into NVRAM byte
  // order first, because the VPD routine works on bytes.
  if (words[1] & (1u << 6)) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) common::StoreBe32(bytes, i * 4, words[i]);
    common::VPD_INFO record{};
    bool ok = common::get_sb_vpd_info(record, {}, bytes, OdVpdConsole()) == 0;
    Print(kColorPlain, "VPD Chksum:  Status = %s\n", ok ? "OK" : "ERROR");
    if (!ok) result = 0;
  }
  Print(kColorPlain, "\n");
  return result;
}

// ----- software self-boot -----

struct SbRevisionLayout {
  // `covered` is the number of bytes summed from offset 0, and `wordOffset` the last word among
  // them, which holds the balancing byte. Revision 2 covers bytes 0 to 23 with that word at 20.
  // Here `wordOffset` is `covered` - 4 in every row, and a new revision needs a row of its own.
  unsigned revision, covered, wordOffset;
};
constexpr SbRevisionLayout kSbLayouts[] = {{0, 20, 16}, {2, 24, 20}, {3, 28, 24},
                                           {4, 32, 28}, {5, 36, 32}, {6, 80, 76}};

// Null for a revision without a row, such as 1; the caller must test it before using the offsets.
const SbRevisionLayout* LayoutOf(unsigned revision) {
  for (const SbRevisionLayout& l : kSbLayouts)
    if (l.revision == revision) return &l;
  return nullptr;
}

// A row's outcome: the routine's code and whether the checksum was right.
struct SbRow {
  // Both fields are needed: without a fix, `sb_showchksum` answers 0 for a wrong row too, and `ok`
  // is then the one sign of it.
  int rc = 0;
  bool ok = true;
};

SbRow ShowSbRow(const char* label, std::uint32_t start, std::uint32_t length, std::uint8_t stored, std::uint8_t sum,
                int fix, std::uint32_t corrected, std::uint32_t wordOffset) {
  return {sb_showchksum(label, start, length, stored, sum, fix, corrected, wordOffset), sum == 0};
}

// The shifted values carry higher bytes along, but the cut to 8 bits drops them: 0x01020304 gives
// 0x0A.
std::uint8_t WordSum(std::uint32_t w) {
  return static_cast<std::uint8_t>((w >> 24) + (w >> 16) + (w >> 8) + w);
}

// A patch block from NVRAM (memory null) or from the record's patch area at
// byte `areaAt`.
SbRow PatchRow(const char* label, std::uint32_t offset, std::uint32_t& length, int fix,
               const selfboot_r6_t* memory, std::uint32_t areaAt) {
  // `length` is an output: the caller needs the ICP block's length to find the SCP block behind
  // it. It is set once the header has been read, and keeps its old value when that fails.
  std::uint32_t header = 0;
  if (memory != nullptr) {
    if (areaAt + 4 > kSbPatchAreaBytes) return {kNvramReadFailed, false};
    header = memory->w[kSbPatchAt + areaAt / 4];
  } else {
    std::uint8_t b[4];
    if (nvm::Read(offset, b) != 0) return {kNvramReadFailed, false};
    header = common::LoadBe32(b, 0);
  }
  length = SbPatchBlockBytes(header);
  // The length comes from the header and is not yet proven. It must respect the limit and end
  // inside the patch area or the NVRAM; the NVRAM sum is made in 64 bits because offset plus
  // length may pass 32 bits.
  bool inside = length <= kSbPatchLimit &&
                (memory != nullptr ? areaAt + length <= kSbPatchAreaBytes
                                   : std::uint64_t{offset} + length <= dirio::NvramSize());
  if (!inside) {
    Print(kColorPlain, "%-16s %08X-%08X  ", label, offset, offset + length - 1);
    Print(kColorError, "Failed\r\n");
    return {kNvramReadFailed, false};
  }
  unsigned sum = 0;
  if (memory != nullptr) {
    for (std::uint32_t i = 0; i < length / 4; ++i) sum += WordSum(memory->w[kSbPatchAt + areaAt / 4 + i]);
  } else {
    std::vector<std::uint8_t> bytes(length);
    if (nvm::Read(offset, bytes) != 0) return {kNvramReadFailed, false};
    sum = dirio::Sum8(bytes);
  }
  std::uint8_t stored = static_cast<std::uint8_t>(header >> 24);
  std::uint8_t s8 = static_cast<std::uint8_t>(sum);
  // The sum includes the stored top byte, so taking the surplus off that byte brings the total to
  // 0. With 0x40 stored and a sum of 0x05 the corrected byte is 0x3B; the other 24 bits stay.
  std::uint32_t corrected = (header & 0x00FFFFFF) | (std::uint32_t{static_cast<std::uint8_t>(stored - s8)} << 24);
  return ShowSbRow(label, offset, length, stored, s8, fix, corrected, offset);
}

// The rows of a software self-boot image; 1 when all are right.
int ReportSwSelfBoot(const selfboot_r6_t& image, int fix, const selfboot_r6_t* memory) {
  // Format 0 carries no checksum, so it counts as right.
  if (SbFormat(image.w[0]) == 0) {
    Print(kColorPlain, "No checksum for Selfboot format0\r\n");
    return 1;
  }
  Print(kColorPlain, "Region           Address Range     NVR Exp  Status\n");
  Print(kColorPlain, "---------------- ----------------- --- ---  -------\n");
  const SbRevisionLayout* layout = LayoutOf(SbRevision(image.w[0]));
  if (layout == nullptr) {
    Print(kColorError, "Error : Invalid Revision when checking CRC.\n");
    return 0;
  }
  std::uint32_t revisionWord = image.w[kSbRevisionAt];
  std::uint8_t stored = static_cast<std::uint8_t>(revisionWord >> 24);
  std::uint8_t sum = sb_chksum_all_rev(image);
  // The record keeps the revision word at one index for all revisions, while its place in NVRAM
  // depends on the revision. So the value comes from the record and the address for a repair from
  // the layout.
  std::uint32_t corrected = (revisionWord & 0x00FFFFFF) | (std::uint32_t{static_cast<std::uint8_t>(stored - sum)} << 24);
  std::vector<SbRow> rows;
  rows.push_back(ShowSbRow("Selfboot Format1", 0, layout->covered, stored, sum, fix, corrected, layout->wordOffset));
  unsigned options = SbOptions(revisionWord);
  // `icpLength` starts at 0, so an SCP patch without an ICP patch is looked for directly at the
  // patch offset; otherwise it follows the ICP block.
  std::uint32_t offset = sb_patchOffset(image), icpLength = 0, scpLength = 0;
  if (options & kSbOptIcp) rows.push_back(PatchRow("ICP Patch", offset, icpLength, fix, memory, 0));
  if (options & kSbOptScp) rows.push_back(PatchRow("SCP Patch", offset + icpLength, scpLength, fix, memory, icpLength));
  Print(kColorPlain, "\n");
  // A corrected row still fails the report (the command then answers 21), and
  // in memory a wrong row fails it although nothing is corrected.
  for (const SbRow& r : rows)
    if (r.rc != 0 || (memory != nullptr && !r.ok)) return 0;
  return 1;
}

// ----- legacy -----

int LegacyRows(int correct) {
  // Polled before each step, so that closing ends the walk with 0 instead of starting another
  // read.
  auto stop = [] { return nvm::Closing(); };
  // The bootstrap row comes first because the boot code's length and start, read below from bytes
  // 8 and 12, lie in these 20 bytes.
  if (stop() || SeChkSum("Bootstrap", 0, 20, correct, 0) != 1) return 0;
  // This call answers 0 for a right checksum, unlike `SeChkSum`, where 1 is right. It is not given
  // `correct`.
  if (stop() || FwOd1DirVerifyChecksum("Directory", kDirOffset, kDirBytes) != 0) return 0;
  if (stop() || SeChkSum("Manufacture", kManufRegionOffset, kManufRegionBytes, correct, 0) != 1) return 0;
  std::array<std::uint8_t, 512> head;
  if (int rc = nvm::Read(0, head); rc != 0) {
    Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 0;
  }
  std::uint32_t bootStart = common::LoadBe32(head, 12);
  int atmel = 0;
  if (!IsATBufferedFlash(atmel)) {
    Print(kColorError, "Failed to get NVRAM type!\r\n");
    return 0;
  }
  // On buffered Atmel flash the stored start is a physical address, while the reads here take
  // logical ones.
  if (atmel) bootStart = FlashPhysicalToLogicalAddress(bootStart);
  // The head stores the length in 32-bit words; the rows need bytes.
  std::uint32_t bootLength = common::LoadBe32(head, 8) * 4;
  if (stop() || SeChkSum("Boot Code", bootStart, bootLength, correct, 0) != 1) return 0;
  std::array<std::uint8_t, 8> next;
  if (int rc = nvm::Read(bootStart + bootLength, next); rc != 0) {
    Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 0;
  }
  // A second boot code is optional. It is recognised by the magic word right behind the first; the
  // next word is its length, already in bytes, and its content starts 8 bytes further on.
  if (common::LoadBe32(next, 0) == kBootMagic &&
      (stop() || SeChkSum("2nd Boot Code", bootStart + bootLength + 8, common::LoadBe32(next, 4), correct, 0) != 1))
    return 0;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (stop()) return 0;
    DirEntry e = DecodeDirEntry(head, kDirOffset + kEntryBytes * i);
    if (e.Empty()) continue;
    if (SeChkSum(UtilCodeImageStr(e.Type()), e.offset, e.Bytes(), correct, NotApplicablePrimary(e.Type())) != 1)
      return 0;
    // The extended directory's own row has passed at this point, so its CRC was right, or
    // corrected, before its entries are used as addresses.
    if (e.Type() != EXT_DIR) continue;
    std::array<std::uint8_t, kExtDirEntryBytes> block;
    if (int rc = nvm::Read(e.offset, block); rc != 0) {
      Trace("EpromChksum: TaviReadFirmware() failed %lu(%s)\r\n", Ul(rc), "");
      return 0;
    }
    for (unsigned p = 0; p < kExtEntries; ++p) {
      DirEntry x = DecodeDirEntry(block, kEntryBytes * p);
      if (x.Empty()) continue;
      if (stop() || SeChkSum(UtilCodeImageStr(x.Type()), x.offset, x.Bytes(), correct,
                             NotApplicableExtended(x.Type())) != 1)
        return 0;
    }
  }
  return 1;
}

}  // namespace

// Answers 1 for a right region, for one without a check that lies inside the NVRAM, and for one
// that was corrected and read back with the new CRC. Any other outcome is 0, and a correction
// needs both `offer` and a yes from the user.
int SeChkSum(const char* label, std::uint32_t start, std::uint32_t length, int offer, int notApplicable) {
  Print(kColorPlain, "%-16s %08X-%08X ", label, start, start + length - 1);
  // A region from the NVRAM's own directory that the NVRAM cannot hold
  // fails, whether or not its content is checked.
  const std::uint32_t size = dirio::NvramSize();
  // A size of 0 switches the range check off. The sum is made in 64 bits, since 0xFFFFFFF0 + 0x20
  // would wrap to 0x10 and look as if it were inside.
  const bool outside = size != 0 && std::uint64_t{start} + length > size;
  if (notApplicable && !outside) {
    Print(kColorPlain, "-------- -------- N/A\n");
    return 1;
  }
  // Under four bytes there is no room for a CRC. Refusing here also keeps a length beyond a known
  // NVRAM size from reaching the allocation.
  if (length < 4 || outside) {
    Print(kColorError, "Failed\r\n");
    return 0;
  }
  std::vector<std::uint8_t> buffer;
  if (!dirio::Allocate(buffer, length)) {
    dirio::ReportNoMemory(kColorPlain, "SechkSum: pBuf allocation failed!\n");
    return 0;
  }
  for (std::uint32_t at = 0; at < length; at += kPiece) {
    if (nvm::Closing()) {
      Print(kColorError, "Failed\r\n");
      return 0;
    }
    // The last piece is what remains: 10000 bytes are read as 4096, 4096 and 1808.
    std::uint32_t piece = std::min(kPiece, length - at);
    if (int rc = nvm::Read(start + at, common::MutBytes(buffer).subspan(at, piece)); rc != 0) {
      Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
      Print(kColorError, "Failed to read NVRAM!\r\n");
      return 0;
    }
  }
  if (CrcMatches(buffer)) {
    Print(kColorPlain, "Ok\r\n");
    return 1;
  }
  Print(kColorError, "Failed\r\n");
  if (!offer) return 0;
  bool yes = false;
  if (dirio::AskYesNo(yes, "Do you want to correct the checksum (y/n)?") != 0 || !yes) {
    Print(kColorPlain, "\r\n");
    return 0;
  }
  UtilResetFWVersion();
  Print(kColorError, " -- Corrected");
  std::uint32_t crc = common::Crc32(common::Bytes(buffer).first(length - 4));
  // Stored little-endian, the order in which `CrcMatches` reads it.
  common::StoreLe32(buffer, length - 4, crc);
  // The word before the CRC goes with it, as read.
  std::uint32_t tail = length >= 8 ? 8 : 4;
  // For a region at 0x74 of 0x8C bytes the write starts at 0x74 + 0x8C - 8 = 0xF8. A region of
  // exactly four bytes has no word before the CRC, so four bytes are written.
  std::uint32_t at = start + length - tail;
  if (int rc = nvm::WriteRaw(at, common::Bytes(buffer).last(tail)); rc != 0) {
    Print(kColorError, ", but failed\r\n");
    Trace("TaviWriteFirmwareWrapper() failed %lu, offset %lu, len %lu\r\n", Ul(rc), Ul(at), Ul(tail / 4));
    UtilUpdateFWFail();
    return 0;
  }
  // The write is recorded as passed before it is read back. If the read then fails or shows
  // another CRC, the row still ends with 0.
  UtilUpdateFWPassed();
  std::array<std::uint8_t, 8> back{};
  if (int rc = nvm::Read(at, common::MutBytes(back).first(tail)); rc != 0) {
    Print(kColorError, ", but failed\r\n");
    Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
    return 0;
  }
  if (common::LoadLe32(back, tail - 4) == crc) {
    Print(kColorPlain, "\r\n");
    return 1;
  }
  Print(kColorError, ", but failed\r\n");
  return 0;
}

// The Exp column is the stored byte less the sum: 0x40 stored with a sum of 0x05 shows 3B. The
// result is 0 for a right row and also for a wrong one that is not to be fixed, so callers who
// must tell them apart look at `sum`.
int sb_showchksum(const char* label, std::uint32_t start, std::uint32_t length, std::uint8_t stored,
                  std::uint8_t sum, int fix, std::uint32_t corrected, std::uint32_t wordOffset) {
  Print(kColorPlain, "%-16s %08X-%08X  %02X  %02X  ", label, start, start + length - 1, stored,
        static_cast<std::uint8_t>(stored - sum));
  if (sum == 0) {
    Print(kColorPlain, "OK\n");
    return 0;
  }
  Print(kColorError, "Failed");
  if (!fix) {
    Print(kColorPlain, "\r\n");
    return 0;
  }
  Print(kColorError, " -- Corrected");
  std::uint32_t offset = wordOffset, word = corrected;
  // Takes pointers to a list of offsets and words, here one of each. Whether the word arrived is
  // judged by reading it back.
  sb_save(&offset, &word, 1);
  std::uint8_t back[4];
  if (int rc = nvm::Read(wordOffset, back); rc != 0) {
    Trace("TaviReadFirmware() failed %lu\r\n", Ul(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  // A mismatch changes the text but not the result: once a correction was tried and read back, the
  // answer is kNvramChecksum.
  if (common::LoadBe32(back, 0) != corrected) Print(kColorError, "but failed");
  Print(kColorPlain, "\r\n");
  return kNvramChecksum;
}

// Returns 1 when the report is right and 0 otherwise, also when it could not be made. While the
// module is closing, the messages of the first two steps are left out, as a failure is then
// expected.
int EpromChksum(int correct) {
  _NIC_INFO* nic = dirio::Nic();
  if (nic == nullptr) return 0;
  // A legacy head whose own CRCs are wrong is still taken, so that the report
  // can show and repair them.
  if (!HasEEPROMInfoForRepair()) {
    if (!nvm::Closing())
      Print(kColorError, "Failed to get NVRAM information!\r\nPlease make sure no other applications are exercising the same NIC.\r\n");
    return 0;
  }
  unsigned size = GetSeepromSize(0);
  if (size == 0) {
    if (!nvm::Closing()) Print(kColorError, "Failed to get NVRAM size!\r\n");
    return 0;
  }
  nic->nvramSize = size;
  if (hw_sb_nvramIsSelfboot()) {
    // Never fewer than kHwSbWords, so the parity code finds its words even when the reported size
    // is smaller.
    std::vector<std::uint32_t> words(std::max(size / 4, kHwSbWords));
    if (hw_sb_loadNvram(words.data(), static_cast<unsigned>(words.size())) != 0) return 0;
    return ReportHwSelfBoot(words);
  }
  if (sb_nvramIsSelfboot()) {
    selfboot_r6_t image;
    if (sb_loadImage(image, 3) != 0) return 0;
    // The null record makes the patch rows read their blocks from NVRAM.
    return ReportSwSelfBoot(image, correct, nullptr);
  }
  int legacy = util_isLegacyBootCode();
  // 0 means that no image was recognised: an NVRAM without one is reported and counts as right.
  // Any other value except 1 is a failure.
  if (legacy != 1) {
    if (legacy != 0) return 0;
    Print(kColorPlain, "There is no valid image in NVRAM\n");
    return 1;
  }
  PrintLegacyHead();
  if (!nic->diagOpen) {
    if (int rc = nvm::InitDiag(nvm::HandleOf(*nic)); rc != 0) {
      Trace("TaviInitDiag() failed %lu\r\n", Ul(rc));
      Print(kColorError, "Failed to read NVRAM!\r\nPlease make sure no other applications are exercising the same NIC \r\n");
      return 0;
    }
    // Set after the call succeeded, so a failed attempt is repeated next time and a successful one
    // is not.
    nic->diagOpen = 1;
  }
  return LegacyRows(correct);
}

// Checks one region of an image and never changes it. The range is tested before `notApplicable`,
// so a region that leaves the image fails even when its content would not be checked.
int SeChkSumInMem(const std::uint8_t* image, std::uint32_t imageLength, const char* label, std::uint32_t start,
                  std::uint32_t length, int notApplicable) {
  Print(kColorPlain, "%-16s %08X-%08X ", label, start, start + length - 1);
  if (std::uint64_t{start} + length > imageLength) {
    Print(kColorError, "Failed\r\n");
    return 0;
  }
  if (notApplicable) {
    Print(kColorPlain, "-------- -------- N/A\n");
    return 1;
  }
  if (length < 4) {
    Print(kColorError, "Failed\r\n");
    return 0;
  }
  if (CrcMatches(common::Bytes(image + start, length))) {
    Print(kColorPlain, "Ok\r\n");
    return 1;
  }
  Print(kColorError, "Failed\r\n");
  return 0;
}

// The image is in memory, but an adapter is needed all the same: a hardware self-boot image is
// judged at the size of the adapter's NVRAM.
int EpromChksumInMem(const std::uint8_t* image, std::uint32_t length) {
  _NIC_INFO* nic = dirio::Nic();
  if (nic == nullptr || image == nullptr) return 0;
  unsigned size = GetSeepromSize(0);
  if (size == 0) {
    if (!nvm::Closing()) Print(kColorError, "Failed to get NVRAM size!\r\n");
    return 0;
  }
  nic->nvramSize = size;
  common::Bytes bytes(image, length);
  if (length >= kHwSbWords * 4) {
    std::array<std::uint32_t, kHwSbWords> head;
    for (unsigned i = 0; i < kHwSbWords; ++i) head[i] = common::LoadBe32(bytes, i * 4);
    if (hw_sb_isSelfbootImage(head.data())) {
      // The image is taken at the NVRAM size; bytes it does not have count as 0.
      std::vector<std::uint32_t> words(std::max(size / 4, kHwSbWords), 0);
      // Stops at the last whole word of the image; a remainder of one to three bytes is not taken.
      for (std::uint32_t i = 0; i < words.size() && (i + 1) * 4 <= length; ++i)
        words[i] = common::LoadBe32(bytes, i * 4);
      return ReportHwSelfBoot(words);
    }
  }
  if (length >= 4 && (image[3] == kSbMagic || image[3] == kSb2FileMagic)) {
    selfboot_r6_t record;
    if (sb_loadimage2structure(image, length, record, nullptr) != 0) {
      Print(kColorError, "Error : Invalid Revision when checking CRC.\n");
      return 0;
    }
    // The record is passed twice, as the image to report and as the source of its patch blocks.
    // Fix is 0, so nothing is written to the adapter.
    return ReportSwSelfBoot(record, 0, &record);
  }
  PrintLegacyHead();
  auto stop = [] { return nvm::Closing(); };
  if (stop() || SeChkSumInMem(image, length, "Bootstrap", 0, 20, 0) != 1) return 0;
  // A row fails only when its region is not inside the image: the
  // directory needs its entries and the checksum byte at 0x75.
  if (length <= kDirChecksumOffset) {
    Print(kColorPlain, "%-16s %08X-%08X ", "Directory", kDirOffset, kDirOffset + kDirBytes - 1);
    Print(kColorError, "Failed\r\n");
    return 0;
  }
  if (stop() || FwOd1DirVerifyImageChecksum("Directory", kDirOffset, kDirBytes, image, 0) != 0) return 0;
  if (stop() || SeChkSumInMem(image, length, "Manufacture", kManufRegionOffset, kManufRegionBytes, 0) != 1) return 0;
  // Reading at 8 is within bounds because the bootstrap row above has shown that the first 20
  // bytes are there.
  std::uint32_t bootLength = common::LoadBe32(bytes, 8) * 4;
  // The boot code is taken at kImageAreaStart here; the start word at 12, which the NVRAM report
  // follows, is not used.
  if (stop() || SeChkSumInMem(image, length, "Boot Code", kImageAreaStart, bootLength, 0) != 1) return 0;
  std::uint64_t behind = std::uint64_t{kImageAreaStart} + bootLength;
  // The header's 8 bytes must lie inside the image before either word is read; an image that ends
  // with the first boot code simply has no second one.
  if (behind + 8 <= length && common::LoadBe32(bytes, behind) == kBootMagic) {
    std::uint32_t second = common::LoadBe32(bytes, behind + 4);
    if (stop() || SeChkSumInMem(image, length, "2nd Boot Code", static_cast<std::uint32_t>(behind + 8), second, 0) != 1)
      return 0;
  }
  for (unsigned i = 0; i < kDirEntries; ++i) {
    if (stop()) return 0;
    DirEntry e = DecodeDirEntry(bytes, kDirOffset + kEntryBytes * i);
    if (e.Empty()) continue;
    // An extended directory is checked as one region here; its entries are not opened as in the
    // NVRAM report.
    if (SeChkSumInMem(image, length, UtilCodeImageStr(e.Type()), e.offset, e.Bytes(), NotApplicablePrimary(e.Type())) != 1)
      return 0;
  }
  return 1;
}

// Tells what starts at `position`: -2 for the boot code (index -1), a directory entry's type, or
// -1 when nothing starts there. `next` is the end of the element, or for -1 the nearest later
// start, at most the NVRAM size. With elements at 0x200 and 0x2000 only, position 0x1200 answers
// -1 and `next` 0x2000.
int getBlock(const _TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t position, std::uint32_t& next,
             std::uint32_t bootStart, std::uint32_t bootLength) {
  std::uint64_t size = dirio::NvramSize();
  std::uint64_t nearest = size;
  for (int i = -1; i < static_cast<int>(kAllEntries); ++i) {
    std::uint32_t start = 0, length = 0;
    unsigned type = 0;
    FwOd1DirGetCodeStartandLen(i, work, bootStart, bootLength, start, length, type);
    if (length == 0) continue;
    if (start == position) {
      next = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{start} + length, size));
      return i < 0 ? -2 : static_cast<int>(type);
    }
    if (start > position && start < nearest) nearest = start;
  }
  next = static_cast<std::uint32_t>(nearest);
  return -1;
}

// Adds up the gaps and the elements whose `getBlock` code equals a, b or c, so a caller can count
// entries it is about to replace as free. -1 is a failure, while 0 means that there is no room.
long eprom_free_space(int a, int b, int c) {
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  if (int rc = ReadWorkingCopy(work); rc != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    Trace("eprom_free_space() TaviReadFirmware() failed %lu\r\n", Ul(rc));
    return -1;
  }
  std::uint32_t bootStart = 0, bootLength = 0;
  int second = 0;
  if (int rc = FwOd1DirNVRAMGetBootStartandLen(bootStart, bootLength, second); rc != 0) {
    Trace("eprom_free_space() FwOd1DirNVRAMGetBootStartandLen() failed %d\r\n", rc);
    return -1;
  }
  std::uint32_t size = dirio::NvramSize();
  long free = 0;
  for (std::uint32_t position = kImageAreaStart; position < size;) {
    std::uint32_t next = size;
    int block = getBlock(work, position, next, bootStart, bootLength);
    if (next <= position) break;  // an element that ends before it starts
    if (block == -1 || block == a || block == b || block == c) free += next - position;
    position = next;
  }
  return free;
}

// Returns 0 with `free` set, or 1 with `free` at 0. Unlike `eprom_free_space` it does not look at
// positions: it subtracts the lengths of the directory entries from the NVRAM size, so the head
// and the boot code are not deducted.
int util_nvm_size_left(std::uint32_t& free) {
  free = 0;
  Trace("util_nvm_size_left : ");
  if (util_isLegacyBootCode() != 1 || !FwOd1DirValidBootCode()) return 1;
  std::array<std::uint8_t, kDirBytes> dir;
  if (int rc = nvm::Read(kDirOffset, dir); rc != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    Trace("CmdAsfCfg() TaviReadFirmware() failed %lu\r\n", Ul(rc));
    return 1;
  }
  std::uint64_t size = dirio::NvramSize(), sum = 0;
  for (unsigned i = 0; i < kDirEntries; ++i) {
    DirEntry e = DecodeDirEntry(dir, kEntryBytes * i);
    if (e.Empty()) continue;
    // A type above EXT_VPD is not expected in the primary directory, nor one below kExtIndexBase
    // in an extended one. Either makes the whole directory unusable for the sum.
    if (e.Type() > EXT_VPD) return 1;
    sum += e.Bytes();
    // Tested after each addition, so a wrong length is caught at once and `size - sum` cannot go
    // below 0.
    if (sum > size) return 1;
    if (e.Type() != EXT_DIR) continue;
    std::array<std::uint8_t, kExtDirEntryBytes> block;
    if (nvm::Read(e.offset, block) != 0) return 1;
    for (unsigned p = 0; p < kExtEntries; ++p) {
      DirEntry x = DecodeDirEntry(block, kEntryBytes * p);
      if (x.Empty()) continue;
      if (x.Type() < kExtIndexBase) return 1;
      sum += x.Bytes();
      if (sum > size) return 1;
    }
  }
  free = static_cast<std::uint32_t>(size - sum);
  Trace("free size in NVRAM %d bytes\n", static_cast<int>(free));
  return 0;
}

}  // namespace od1
