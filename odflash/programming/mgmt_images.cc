/*
 * Replaces management firmware entries in the NVRAM directory by clearing them first and writing
 * them afterwards. Clearing tolerates missing entries, and both code-image loops go through CPU B,
 * CPU A and INIT in that order, stopping at the first failure.
 */
#include "odflash/programming/mgmt_images.h"

#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_image.h"
#include "odflash/store/directory.h"

namespace od1 {

int MgmtClearEntry(unsigned type) {
  unsigned index = 0;
  const int rc = FwOd1DirFind(type, index);
  // Nothing to erase is a success, so clearing can be repeated after a partial run.
  if (rc == kDirEntryNotFound) return kOk;
  if (rc != 0) return rc;
  return FwOd1DirEraseEntryAt(index, false);
}

int MgmtReplaceEntry(unsigned type, const std::uint8_t* data, std::uint32_t length, int updateChecksum) {
  // A failed erase prevents the write. If the write itself fails, the old entry is already gone.
  if (int rc = MgmtClearEntry(type); rc != kOk) return rc;
  return FwOd1DirWrite(type, data, length, 0, 0, 0, updateChecksum);
}

int MgmtClearCodeEntries(bool print) {
  static constexpr struct {
    unsigned type;
    const char* text;
  } kEntries[] = {{ASF_CPUB, "Erase ASF CPU B...\r\n"}, {ASF_CPUA, "Erase ASF CPU A...\r\n"},
                  {ASF_INIT, "Erase ASF INIT...\r\n"}};
  for (const auto& e : kEntries) {
    if (print) Print(kColorPlain, "%s", e.text);
    if (int rc = MgmtClearEntry(e.type); rc != kOk) return rc;
  }
  return kOk;
}

// `h` has to be the header decoded from this same `file`, as its offsets locate the sub-images.
int MgmtWriteCodeImages(common::Bytes file, const asfbinHeader& h, int cpuB, bool report) {
  const struct {
    unsigned type;
    std::uint32_t offset;
    int cpuB, execute;
    const char* failed;
  } kWrites[] = {{ASF_CPUB, h.cpub_offset, cpuB, 0, "Write CPUB failed!\r\n"},
                 {ASF_CPUA, h.cpua_offset, 0, 0, "Write CPUA failed!\r\n"},
                 {ASF_INIT, h.init_offset, cpuB, 1, "Write INIT failed!\r\n"}};
  for (const auto& w : kWrites) {
    const common::Bytes image = AsfSubImage(file, w.offset);
    // Only the last write, INIT, renews the directory checksum.
    const int rc = FwOd1DirWriteBuffer(w.type, image.data(), static_cast<std::uint32_t>(image.size()), w.cpuB,
                                       w.execute, w.execute);
    // Leaving early also skips INIT, so the directory checksum is not renewed over an incomplete
    // set.
    if (rc != kOk) {
      if (report) Print(kColorError, "%s", w.failed);
      return rc;
    }
  }
  return kOk;
}

}  // namespace od1
