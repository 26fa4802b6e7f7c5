// The directory commands of the command module: dir, crc and erase.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/crc32.h"
#include "odflash/module/print.h"
#include "odflash/shell/cmd_checks.h"
#include "odflash/shell/cmds.h"
#include "odflash/module/access.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/chip.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_show.h"
#include "odflash/store/directory.h"
#include "odflash/store/flash.h"
#include "odflash/store/nic_state.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

constexpr unsigned kFeaturePort0 = 0xC4 - kManufRegionOffset;
constexpr unsigned kFeaturePort1 = 0xD4 - kManufRegionOffset;
constexpr std::uint32_t kBootAgentEnable = 0x02;
constexpr std::uint32_t kAsfEnable = 0x80;
constexpr unsigned kTpmType = 8;

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

bool CommandLineMode() { return (nvm::Flags() & kFlagCommandLine) != 0; }

// The manufacturing region (0x74-0xFF) in NVRAM order.
using Region = std::vector<std::uint8_t>;

int ReadRegion(Region& region) {
  region.assign(kManufRegionBytes, 0);
  if (nvm::ReadFw(nvm::HandleOf(*nvm::SelectedNic()), kManufRegionOffset,
                  reinterpret_cast<std::uint32_t*>(region.data()), kManufRegionBytes / 4) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  return kOk;
}

struct Entry {
  unsigned index;
  unsigned type;
  std::uint32_t words;  // length in 32-bit words
  std::uint32_t clearBits;  // feature bits to clear once it is erased
};

// Asks a question outside command-line mode: 0 for yes, the prompt's code,
// or -1 for any other answer.
int Confirm(const char* question) {
  if (CommandLineMode()) return kOk;
  int key = 0;
  if (int rc = gpNvm->scrn_yes_no(&key, kColorPlain, "%s", question)) return rc;
  return key == 'Y' ? kOk : -1;
}

// The questions of one entry, asked before anything is erased. Returns 0 to
// erase it, -1 when declined, or a prompt's code.
int AskForEntry(Entry& e, std::uint32_t port0, std::uint32_t port1) {
  bool dual = util_isDualPorts() != 0;
  auto enabled = [&](std::uint32_t bit) { return (port0 & bit) || (dual && (port1 & bit)); };
  if (e.type == 0 && enabled(kBootAgentEnable)) {
    e.clearBits = kBootAgentEnable;
    return Confirm("PXE firmware is enabled. Erase PXE Block? Y/N");
  }
  if (e.type >= 1 && e.type <= 4 && enabled(kAsfEnable)) {
    e.clearBits = kAsfEnable;
    return Confirm("Advanced Firmware is enabled. Erase Advanced Firmware Block? Y/N");
  }
  if (e.type == kTpmType) {
    if (int rc = Confirm("Erase Tenacio Block? Y/N")) return rc;
    return Confirm("Are you sure?");
  }
  return kOk;
}

// Writes the feature words with the bits of the erased entries cleared into
// the region as it is now in NVRAM (the erase renewed its directory byte).
int WriteFeatureWords(std::uint32_t clearBits) {
  if (clearBits == 0) return kOk;
  Region region;
  if (int rc = ReadRegion(region)) return rc;
  bool dual = util_isDualPorts() != 0;
  common::StoreBe32(region, kFeaturePort0, common::LoadBe32(region, kFeaturePort0) & ~clearBits);
  if (dual) common::StoreBe32(region, kFeaturePort1, common::LoadBe32(region, kFeaturePort1) & ~clearBits);
  common::StoreLe32(region, kManufRegionBytes - 4,
                    common::Crc32(common::Bytes(region.data(), kManufRegionBytes - 4)));
  if (nvm::WriteFw(nvm::HandleOf(*nvm::SelectedNic()), kManufRegionOffset,
                   reinterpret_cast<std::uint32_t*>(region.data()), kManufRegionBytes / 4) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return kOk;
}

// Erases primary entry `index` itself and renews the directory checksum.
// Erasing by type would take the first entry of that type, which is another
// one when a type repeats in the directory.
int EraseEntryAt(unsigned index) {
  _TV_FW_MEDIA_CODE_OFFSET_REGION work;
  if (ReadWorkingCopy(work) != 0) return kNvramReadFailed;
  if (ClearEntryWord1(work, index) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  UtilUpdateFWPassed();
  return FwOd1DirUpdateChecksum();
}

}  // namespace

int CmdDir(int argc, char** argv) {
  int type = -1;
  if (argc > 1) {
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
  if (!nvm::SelectedNic()->useNVRAM) {
    Print(kColorPlain, "N/A to the device using OTP.\n");
    return kOk;
  }
  if (int rc = CheckDriver()) return rc;
  return EpromChksum(1) ? kOk : kNvramChecksum;
}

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
    char dir[] = "dir";
    char* words[] = {dir, nullptr};
    if (int rc = CmdDir(1, words)) return rc;
    if (int rc = Confirm("Erase all NVRAM directory entries? (y/n)")) return rc < 0 ? kOk : rc;
  } else {
    if (!IsValidRange(argv[1], 0, kDirEntries - 1)) return kUsage;
    first = last = static_cast<unsigned>(std::atoi(argv[1]));
  }

  Region region;
  if (int rc = ReadRegion(region)) return rc;
  std::uint32_t port0 = common::LoadBe32(region, kFeaturePort0);
  std::uint32_t port1 = common::LoadBe32(region, kFeaturePort1);
  if (!FwOd1DirValidBootCode()) {
    Print(kColorError, "Directory is not supported by bootcode\r\n");
    return kDirNotSupported;
  }
  if (int rc = CheckOldBootCode()) return rc;

  // Every question is asked before anything is erased, so that a declined
  // one leaves the NVRAM and its feature bits as they were.
  std::vector<Entry> entries;
  std::uint32_t handle = nvm::HandleOf(*nvm::SelectedNic());
  for (unsigned n = first; n <= last; ++n) {
    std::uint8_t raw[kEntryBytes];
    if (nvm::ReadFw(handle, kDirOffset + kEntryBytes * n, reinterpret_cast<std::uint32_t*>(raw),
                    kEntryBytes / 4) != 0) {
      Print(kColorError, "Failed to read NVRAM!\r\n");
      continue;
    }
    std::uint32_t word = common::LoadBe32(common::Bytes(raw, kEntryBytes), 4);
    Entry e{n, word >> 24, word & 0x3FFFFF, 0};
    if (e.words == 0) {
      if (!all) {
        Print(kColorPlain, "Entry %d is already empty\r\n", n);
        return kOk;
      }
      continue;
    }
    int rc = AskForEntry(e, port0, port1);
    if (rc < 0) return kOk;
    if (rc != 0) return rc;
    entries.push_back(e);
  }

  std::uint32_t cleared = 0;
  for (const Entry& e : entries) {
    Print(kColorPlain, "Erase entry %d...\r\n", e.index);
    int rc = EraseEntryAt(e.index);
    if (rc != 0 && rc != kDirEntryNotFound) {
      Print(kColorError, "Directory erase failed!\r\n");
      // Firmware already gone must not stay enabled.
      WriteFeatureWords(cleared);
      return rc;
    }
    cleared |= e.clearBits;
    if (e.type == kTpmType && nvSizeBurn(nullptr, -1, -1, 1) == -1) {
      Print(kColorError, "Update NVRAM size failed!\r\n");
      WriteFeatureWords(cleared);
      return kNvramUpdateFailed;
    }
  }
  return WriteFeatureWords(cleared);
}

}  // namespace od1
