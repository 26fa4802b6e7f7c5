// The directory commands of the command module: dir, crc and erase.
#include <strings.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_show.h"
#include "odflash/store/directory.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

// Directory type whose erase in CmdErase is followed by an nvSizeBurn call.
constexpr unsigned kTpmType = 8;

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

// One directory entry picked for erasing. CmdErase fills the whole list before it erases the first
// entry, so the erase pass works from these values and does not read the directory words again.
struct Entry {
  unsigned index;
  unsigned type;
  std::uint32_t words;  // length in 32-bit words
  std::uint32_t clearBits;  // feature bits to clear once it is erased
};

}  // namespace

// The value of type selects the mode: -1 shows the directory, zero or above deletes the entry of
// that type. The words are checked before the device, so a bad keyword is refused without any
// access to the adapter.
int CmdDir(int argc, char** argv) {
  int type = -1;
  if (argc > 1) {
    // The count is tested first, so argv[2] is read only when it exists.
    if (argc != 3 || strcasecmp(argv[1], "-delete") != 0 || (type = ImageTypeOfKeyword(argv[2])) < 0)
      return ParamError();
  }
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramInfo()) return rc;
  if (type >= 0) return util_delete_dir(static_cast<unsigned>(type));
  return util_show_dir(1, nullptr);
}

int CmdSeChkSum(int argc, char**) {
  if (argc > 1) return ParamError();
  // A device on OTP has no NVRAM checksum to test, which counts as success and needs no driver.
  if (!nvm::SelectedNic()->useNVRAM) {
    Print(kColorPlain, "N/A to the device using OTP.\n");
    return kOk;
  }
  if (int rc = CheckDriver()) return rc;
  return EpromChksum(1) ? kOk : kNvramChecksum;
}

// Works in two passes: the first reads the chosen entries and asks the questions, the second
// clears feature bits and erases.
int CmdErase(int argc, char** argv) {
  if (argc < 2) return ParamError();
  if (int rc = CheckUsesNvram()) return rc;
  if (util_isKiro() || sb_nvramIsSelfboot()) {
    Print(kColorPlain, "N/A to this device.\n");
    return kNotSupported;
  }
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramInfo()) return rc;

  bool all = std::strcmp(argv[1], "all") == 0;
  unsigned first = 0, last = kDirEntries - 1;
  if (all) {
    // With a count of 1, CmdDir takes its show path, so the user sees the table before confirming.
    char dir[] = "dir";
    char* words[] = {dir, nullptr};
    if (int rc = CmdDir(1, words)) return rc;
    // A negative result means the user declined, which ends the command as a success; a positive
    // one is an error code.
    if (int rc = ConfirmErase("Erase all NVRAM directory entries? (y/n)")) return rc < 0 ? kOk : rc;
  } else {
    const std::optional<unsigned> index = RangeValue(argv[1], 0, kDirEntries - 1);
    if (!index) return kUsage;
    // Both bounds are inclusive, so index 3 makes the loop below run once, for entry 3.
    first = last = *index;
  }

  std::array<std::uint8_t, kManufRegionBytes> region;
  if (int rc = nvm::ReadOrReport(kManufRegionOffset, region)) return rc;
  std::uint32_t port0 = common::LoadBe32(region, kFeaturePort0Offset - kManufRegionOffset);
  std::uint32_t port1 = common::LoadBe32(region, kFeaturePort1Offset - kManufRegionOffset);
  if (!FwOd1DirValidBootCode()) {
    Print(kColorError, "Directory is not supported by bootcode\r\n");
    return kDirNotSupported;
  }
  if (int rc = CheckOldBootCode()) return rc;

  // Every question is asked before anything is erased, so that a declined
  // one leaves the NVRAM and its feature bits as they were.
  std::vector<Entry> entries;
  for (unsigned n = first; n <= last; ++n) {
    std::uint8_t raw[kEntryBytes];
    if (nvm::ReadOrReport(kDirOffset + kEntryBytes * n, raw) != 0) continue;
    std::uint32_t word = common::LoadBe32(common::Bytes(raw, kEntryBytes), 4);
    // The top byte is the type and the low 22 bits are the length; 0x08000010 gives type 8 and 16
    // words. A length of zero marks an empty slot.
    Entry e{n, word >> 24, word & 0x3FFFFF, 0};
    if (e.words == 0) {
      if (!all) {
        Print(kColorPlain, "Entry %d is already empty\r\n", n);
        return kOk;
      }
      continue;
    }
    int rc = AskEraseQuestions(e.type, port0, port1, e.clearBits);
    if (rc < 0) return kOk;
    if (rc != 0) return rc;
    entries.push_back(e);
  }

  // The feature bits of an entry are cleared before the entry: an erase cut
  // short leaves the firmware present but disabled, never gone but enabled.
  std::uint32_t cleared = 0;
  for (const Entry& e : entries) {
    Print(kColorPlain, "Erase entry %d...\r\n", e.index);
    // Bits already cleared for an earlier entry are masked out: after 0x3, an entry with 0x6
    // passes only 0x4.
    if (int rc = ClearFeatureBits(e.clearBits & ~cleared)) return rc;
    cleared |= e.clearBits;
    int rc = FwOd1DirEraseEntryAt(e.index, true);
    // An entry that is no longer found needs no erase, so the loop goes on.
    if (rc != 0 && rc != kDirEntryNotFound) {
      Print(kColorError, "Directory erase failed!\r\n");
      return rc;
    }
    if (e.type == kTpmType && nvSizeBurn(nullptr, -1, -1, 1) == -1) {
      Print(kColorError, "Update NVRAM size failed!\r\n");
      return kNvramUpdateFailed;
    }
  }
  return kOk;
}

}  // namespace od1
