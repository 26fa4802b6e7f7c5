/*
 * Takes a signed APE file through a chain of checks and stores it as a directory entry in NVRAM.
 * Installing and the check-only call share RunApe, so both refuse the same files in the same
 * order; the check-only call leaves before the version question. A file keeps its bytes in file
 * order while NVRAM holds each 32-bit word reversed, and SwapWords converts in both directions.
 * The checks run from chip and directory to size, signature, header and media type, and the single
 * replace call comes last.
 */
#include "odflash/programming/ape_install.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/ape_signature.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/mgmt_images.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

// 1 MiB. It bounds the requested or existing entry size and is also handed to the file reader.
constexpr std::uint32_t kApeFileLimit = 0x100000;

int Fail(int code, const char* text) {
  Print(kColorError, "%s", text);
  return code;
}

// Reverses the bytes of every whole word of `bytes`.
void SwapWords(common::MutBytes bytes) {
  // Loading little-endian and storing big-endian turns 11 22 33 44 into 44 33 22 11, and a second
  // pass restores it. A tail of one to three bytes stays as it is.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
    common::StoreBe32(bytes, at, common::LoadLe32(bytes, at));
}

// Reads bytes 0 to 6 without a length test, so the caller must pass at least seven bytes.
bool HeaderValid(common::Bytes image) {
  static constexpr std::uint8_t kMagic[4] = {'C', 'V', 'X', 0x1A};
  return std::equal(kMagic, kMagic + 4, image.begin()) && image[6] == 7 && (image[5] == 6 || image[5] == 7);
}

// Step 14: 0 to go on, or 35, or the header read's failure.
int ApeVersionGate(common::Bytes image) {
  apebinHeader installed{};
  if (int rc = get_ape_info(installed); rc != kOk) return rc;
  // The word at offset 24 must be strictly greater to pass unasked: 0x0200 over 0x0100 does, while
  // an equal version goes to the downgrade question just as an older one does.
  if (common::LoadLe32(image, 24) > common::LoadLe32(installed, 24)) return kOk;
  return ConfirmDowngrade(false, "Continue downgrading APE code? (y/n)");
}

}  // namespace

bool ape_supported() {
  if (util_isMarvo() || util_isLindel()) return true;
  Print(kColorError, "Cannot support APE on this chip\n");
  return false;
}

int get_ape_info(apebinHeader& header) {
  DirEntry entry;
  unsigned index = 0;
  if (FwOd1DirFindEx(APE_CODE, entry, index) != 0) return kDirEntryNotFound;
  // An entry shorter than the 28-byte header counts as a read failure, so the read never runs past
  // the entry.
  if (entry.Bytes() < header.size() || nvm::Read(entry.offset, header) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  // Back to file order, so callers can load fields at the same offsets as in a file.
  SwapWords(header);
  return kOk;
}

namespace {

// With `checkOnly` it stops before the version question and the write.
int RunApe(const char* path, int update, unsigned targetKB, int skipMagic, unsigned flags, bool checkOnly) {
  const unsigned type = update ? APE_UPDATE : APE_CODE;
  if (!ape_supported()) return kMgmtNotSupported;
  unsigned index = 0;
  if ((flags & kApeMayBeAbsent) == 0 && FwOd1DirFind(type, index) != 0)
    return Fail(kDirMismatch, "Firmware is not existing in NVRAM!\r\n Will not proceed with APE firmware upgrade!\r\n");
  const long freeSpace = eprom_free_space(static_cast<int>(type), -1, -1);
  // Tested before the cast to unsigned long further down, where -1 would become a huge number and
  // every size would seem to fit.
  if (freeSpace == -1) return Fail(kFileReadFailed, "Failed to get free space information from NVRAM!\r\n");
  if (!FwOd1DirValidBootCode()) return Fail(kMgmtNotSupported, "APE is not supported by the boot code firmware!\r\n");

  std::uint64_t size = std::uint64_t{targetKB} * 1024;
  // Without a target size the old entry sets it; with no old entry it stays 0 and the file length
  // decides.
  if (size == 0) {
    const DIR_ENTRY* old = DirInfo(type);
    size = old == nullptr ? 0 : old->Host().Bytes();
  }
  if (size > kApeFileLimit) return Fail(kFileTooBig, "File is too big!\r\n");
  MgmtFileBuffer file;
  if (!UtilReadFileMemAlloc(path, 0, static_cast<unsigned>(size), kApeFileLimit, &file.size, &file.data, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
    return kFileReadFailed;
  }
  size = std::max<std::uint64_t>(size, file.size);
  if (size > static_cast<unsigned long>(freeSpace) || size > dirio::NvramSize())
    return Fail(kFileTooBig, "File is too big!\r\n");
  if (int rc = ApeCheckFile(file.Bytes()); rc != kOk) return rc;

  // The buffer holds max(size, file length) + 100 zero bytes.
  common::MutBytes buffer(reinterpret_cast<std::uint8_t*>(file.data), static_cast<std::size_t>(size) + 100);
  // Drops the file's CRC word and rounds up to whole words for SwapWords: 389 file bytes give 385,
  // then 388. The subtraction cannot wrap, as ApeCheckFile has refused files under 288 bytes.
  std::size_t length = (std::size_t{file.size} - 4 + 3) & ~std::size_t{3};
  if (!skipMagic && !HeaderValid(buffer)) return Fail(kFileTooBig, "APE file corrupted!\r\n");
  // Only 0 on fibre and 1 on copper are refused; other values pass on both.
  const std::uint8_t media = buffer[7];
  const bool fibre = util_isCurrentMediaTypeFiber() != 0;
  if ((media == 0 && fibre) || (media == 1 && !fibre)) {
    Print(kColorError, "Media Type %d: APE is incompatible with this device \n", media);
    return kImageMismatch;
  }
  if (checkOnly) return kOk;
  // For a length of 384 and an old entry of 768 bytes, bytes 384 to 767 are cleared and the length
  // becomes 764, which leaves four bytes for the CRC.
  if (length + 4 < size) {
    // Shorter than the old entry: zero-padded to its size.
    std::fill(buffer.begin() + static_cast<long>(length), buffer.begin() + static_cast<long>(size), 0);
    length = static_cast<std::size_t>(size) - 4;
  }
  if ((flags & kApeForce) == 0) {
    if (int rc = ApeVersionGate(buffer); rc != kOk) return rc;
  }

  // The stored form, replacing the old entry.
  std::vector<std::uint8_t> stored(buffer.begin(), buffer.begin() + static_cast<long>(length));
  // Swapping comes before the CRC, which covers the bytes as stored. The CRC word is appended
  // afterwards and is not swapped itself.
  SwapWords(stored);
  stored.resize(length + 4);
  common::StoreLe32(stored, length, common::Crc32(common::Bytes(stored).first(length)));
  const int rc = MgmtReplaceEntry(type, stored.data(), static_cast<std::uint32_t>(stored.size()), 1);
  if (rc == kOk) Print(kColorPlain, "\n%s programmed successfully.", update ? "APE UPDATE" : "APE CODE");
  Print(kColorPlain, "\n");
  return rc;
}

}  // namespace

int program_ape_code(const char* path, int update, unsigned targetKB, int skipMagic, unsigned flags) {
  return RunApe(path, update, targetKB, skipMagic, flags, false);
}

int CheckApeCode(const char* path, int update, unsigned targetKB, int skipMagic, unsigned flags) {
  return RunApe(path, update, targetKB, skipMagic, flags, true);
}

}  // namespace od1
