// asfcfg: the menu editor of the ASF configuration table (directory entry
// type 4). The table is loaded (or a default made), edited in memory by the
// block editors, and saved to NVRAM with the manufacturing region, or to a
// file.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/user_number.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/programming/asf_install.h"
#include "odflash/programming/asf_menus.h"
#include "odflash/programming/asf_supported.h"
#include "odflash/programming/asf_table.h"
#include "odflash/store/directory.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

constexpr unsigned kBufferBytes = kAsfEntryLimit;  // 16,384
constexpr std::size_t kFileNameMax = 80;
constexpr const char* kExitUnsaved = "\r\nExit...without saving... \r\n";

// The table being edited: the buffer of version-6 tables, or the work copy
// of a version-4 or -5 table.
struct AsfEdit {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBufferBytes, 0);
  std::array<std::uint8_t, 488> work{};  // holds a 436- or 468-byte table
  unsigned size = 0;
  unsigned held = 0;  // bytes of the buffer that hold the stored or default table
  int changed = 1;
  std::array<std::uint8_t, kManufRegionBytes> region{};
  std::string fileName;

  common::MutBytes Table() {
    return buffer[0] == 6 ? common::MutBytes(buffer).first(size) : common::MutBytes(work).first(size);
  }
};

// The block at `at` of `bytes` bytes, when the table holds it.
std::optional<common::MutBytes> Block(AsfEdit& e, unsigned at, unsigned bytes) {
  if (at + bytes > e.size) return std::nullopt;
  return e.Table().subspan(at, bytes);
}

// Step 3-4: the version of a table to create when none is stored, or the
// result that ends the command.
int VersionToCreate(unsigned& version) {
  unsigned index = 0;
  const int init = FwOd1DirFind(ASF_INIT, index);
  if (init != kOk && init != kDirEntryNotFound) {
    Print(kColorError, "Find ASF init image failed!\r\n");
    return init;
  }
  if (init == kDirEntryNotFound) {
    if (!CommandLineMode()) {
      bool abort = false;
      int key = 0;
      if (int rc = AskKey(kColorError, key, "WARNING: ASF/IPMI firmware is not loaded in NVRAM. ABORT? Y/N"))
        return rc;
      abort = key == 'Y';
      if (abort) return kNoMgmtFirmware;
    }
    version = 6;
    return kOk;
  }
  const int needed = findasfcfgtablever();
  if (needed <= 4) {
    Print(kColorError, "Can not determine which version of ASFCFG to configure\r\n");
    return kNvramReadFailed;
  }
  version = static_cast<unsigned>(needed);
  return kOk;
}

void LoadDefault(AsfEdit& e, unsigned version) {
  const std::vector<std::uint8_t> table = AsfDefaultTable(version == 5 ? 5 : 6);
  std::copy(table.begin(), table.end(), e.buffer.begin());
  e.held = static_cast<unsigned>(table.size());
}

// Step 5-6 for a stored table: the whole entry into the buffer. An entry
// longer than the buffer is refused rather than read.
int LoadStored(AsfEdit& e) {
  DirEntry entry;
  unsigned index = 0;
  if (int rc = FwOd1DirFindEx(ASF_CFG, entry, index)) return rc;
  std::array<std::uint8_t, 4> first{};
  if (nvm::ReadOrReport(entry.offset, first)) return kNvramReadFailed;
  if (std::memcmp(first.data(), "UCFG", 4) == 0) {
    Print(kColorError, "ERROR: ASF Config Table is not loaded in NVRAM\r\n");
    return kNoMgmtFirmware;
  }
  if (entry.Bytes() > kBufferBytes) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  Print(kColorPlain, "loading data from NVRAM\r\n");
  if (nvm::ReadOrReport(entry.offset, common::MutBytes(e.buffer).first(entry.Bytes()))) return kNvramReadFailed;
  e.held = entry.Bytes();
  e.changed = 0;
  return kOk;
}

// Step 7: the table by its version, with its checksum checked.
int TakeVersion(AsfEdit& e) {
  const unsigned version = e.buffer[0];
  if (version == 4 || version == 5) {
    e.size = AsfBytesOfVersion(version);
    std::copy_n(e.buffer.begin(), e.size, e.work.begin());
  } else if (version == 6) {
    // A size below the smallest table or beyond the buffer is not a table.
    e.size = AsfStoredSize(common::Bytes(e.buffer).first(e.held));
    if (e.size == 0) {
      Print(kColorError, "ASF configuration table size %u is invalid!\r\n", common::LoadBe16(e.buffer, 2));
      return kNvramReadFailed;
    }
  } else {
    Print(kColorError, "Unsupport ASF version %u!\r\n", version);
    return kNvramReadFailed;
  }
  if (AsfTableValid(e.Table())) return kOk;
  bool yes = true;
  if (int rc = AskQuestion(kColorError, yes, "Checksum Error, Do you want to re-initialize?(y/n)")) return rc;
  if (!yes) return kOk;
  const std::vector<std::uint8_t> table = AsfDefaultTable(version);
  e.size = static_cast<unsigned>(table.size());
  std::copy(table.begin(), table.end(), e.Table().begin());
  e.changed = 1;
  return kOk;
}

// Step 8: element lengths the firmware requires.
void FixElementLengths(AsfEdit& e) {
  common::MutBytes t = e.Table();
  if (t[kAsfAlertCountAt] != 0 && t[kAsfAlertLengthAt] != kAsfAlertElementBytes) {
    Print(kColorNote3, "AlertArrayElementLength must be %d per spec, updating\r\n", kAsfAlertElementBytes);
    t[kAsfAlertLengthAt] = kAsfAlertElementBytes;
    e.changed = 1;
  }
  if (t[kAsfRctlCountAt] != 0 && t[kAsfRctlLengthAt] != kAsfRctlElementBytes) {
    Print(kColorNote3, "RCtlArrayElementLength must be %d per spec, updating\r\n", kAsfRctlElementBytes);
    t[kAsfRctlLengthAt] = kAsfRctlElementBytes;
    e.changed = 1;
  }
}

bool Asf20Offered(const AsfEdit& e) { return util_isQ38x() && e.buffer[0] == 6 && e.size >= kAsfV6Bytes; }
unsigned Version(AsfEdit& e) { return e.Table()[0]; }

void ShowMainMenu(AsfEdit& e) {
  Print(kColorPlain, "\r\n");
  Print(kColorPlain, "0.  Save to file %s\r\n", e.fileName.c_str());
  Print(kColorPlain, "1.  ASF Settings\r\n");
  Print(kColorPlain, "2.  ASF Alert Info\r\n");
  Print(kColorPlain, "3.  ASF Alert Data for Legacy Sensors\r\n");
  Print(kColorPlain, "4.  ASF Remote Control Data\r\n");
  Print(kColorPlain, "5.  ASF Capabilities Supported\r\n");
  Print(kColorPlain, "6.  ASF SMBus Addresses\r\n");
  Print(kColorPlain, Asf20Offered(e) ? "7.  ASF 2.0 (Secure RMCP)\r\n" : "7.  Reserved\r\n");
  Print(kColorPlain, "8.  Smbus Init Data\r\n");
  Print(kColorPlain, "9.  Save and Exit\r\n");
  Print(kColorPlain, "10. Exit without Saving\r\n\r\n");
  Print(kColorPlain, "Enter your choice -> ");
}

// The menu's choice: 0-10, or none for any other answer.
std::optional<unsigned> Choice(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  const std::string digits = line.substr(i);
  if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const auto v = common::ParseUnsigned(digits, 10, 10);
  return v ? std::optional<unsigned>(static_cast<unsigned>(*v)) : std::nullopt;
}

// Choice 0: the sealed table into a file, a 4-byte length first. kClosing
// when no name can be read; 10 when the file is not saved.
int SaveToFile(AsfEdit& e) {
  if (e.fileName.empty()) {
    Print(kColorPlain, "Enter filename -> ");
    std::string name;
    if (ReadUserLine(name) != kOk) return kClosing;
    // A name cut to fit would save the table under another name.
    if (name.size() > kFileNameMax) {
      Print(kColorError, "Failed to open file %s\r\n", name.c_str());
      return kDumpCreateFailed;
    }
    e.fileName = name;
    if (e.fileName.empty()) return kOk;
  }
  AsfSealTable(e.Table());
  return util_writeBin(e.fileName.c_str(), e.Table().data(), e.size) == 0 ? kOk : kDumpCreateFailed;
}

// Choices 1-8: the block editor. 0, or the editor's failure.
int RunEditor(AsfEdit& e, unsigned choice) {
  int changed = 0;
  int rc = kOk;
  const unsigned version = Version(e);
  const unsigned smbInitAt = version == 4 ? kAsfV4SmbInitAt : kAsfV5SmbInitAt;
  std::optional<common::MutBytes> block;
  switch (choice) {
    case 1:
      if ((block = Block(e, 0, std::min<unsigned>(e.size, kAsfV5SmbInitAt))))
        rc = cfg_asfmisc(changed, *block, e.region, util_isDualPorts() != 0);
      break;
    case 2: if ((block = Block(e, kAsfInfoAt, kAsfInfoBytes))) rc = cfg_asfinfo(changed, *block); break;
    case 3: if ((block = Block(e, kAsfAlertAt, kAsfAlertBytes))) rc = cfg_asfalert(changed, *block); break;
    case 4: if ((block = Block(e, kAsfRctlAt, kAsfRctlBytes))) rc = cfg_asfrctl(changed, *block); break;
    case 5:
      if (version == 6) {
        if ((block = Block(e, kAsfCapsAt, kAsfCapsBytes))) rc = cfg_asfcaps(changed, *block);
      } else if ((block = Block(e, kAsfRmcpAt, kAsfRmcpBytes))) {
        rc = cfg_asfrmcp(changed, *block);
      }
      break;
    case 6: if ((block = Block(e, kAsfAddrAt, kAsfAddrBytes))) rc = cfg_asfaddr(changed, *block); break;
    case 7:
      if (Asf20Offered(e)) rc = cfg_asf20(changed, e.Table().first(kAsfV6Bytes));
      break;
    case 8:
      if ((block = Block(e, smbInitAt, 4 * kAsfSmbInitEntries))) rc = cfg_smbInitData(changed, *block);
      break;
    default:
      break;
  }
  if (rc != kOk) return rc;
  e.changed |= changed;
  return kOk;
}

// Choice 9. The table, then the manufacturing region. When the editors
// changed the region, it is first written with its CRC complemented, so
// that a save cut short between the two is reported by the checksums; the
// table write's directory-checksum renewal and the last region write bring
// it back.
int SaveToNvram(AsfEdit& e) {
  if (!e.changed) return kOk;
  common::MutBytes t = e.Table();
  Print(kColorPlain, "Calculating checksum (%u bytes)...\r\n", e.size - 4);
  AsfSealTable(t);
  Print(kColorPlain, "Saving ASF configuration table (version %d) to NVRAM...\r\n", t[0]);
  _NIC_INFO& nic = *nvm::SelectedNic();
  common::MutBytes cached = common::MutBytes(nic.eepromInfo).subspan(kManufRegionOffset, kManufRegionBytes);
  const unsigned kSmb[2] = {0xAA - kManufRegionOffset, 0xAB - kManufRegionOffset};
  const bool regionChanged = e.region[kSmb[0]] != cached[kSmb[0]] || e.region[kSmb[1]] != cached[kSmb[1]];
  if (regionChanged) {
    for (unsigned at : kSmb) cached[at] = e.region[at];
    RenewManufCrc(cached);
    std::array<std::uint8_t, kManufRegionBytes> pending{};
    std::copy(cached.begin(), cached.end(), pending.begin());
    for (unsigned i = kManufRegionBytes - 4; i < kManufRegionBytes; ++i) pending[i] = static_cast<std::uint8_t>(~pending[i]);
    if (int rc = nvm::Write(kManufRegionOffset, pending, nvm::OnSuccess::kNoMark)) return rc;
  }
  if (int rc = FwOd1DirWrite(ASF_CFG, t.data(), e.size, 0, 0, 0, 1)) {
    Print(kColorError, "Write ASFCFG failed!\r\n");
    return rc;
  }
  // The region as the cache holds it now: the editors' bytes and the
  // directory checksum the table write renewed.
  if (int rc = WriteManufRegion(cached)) return rc;
  Print(kColorPlain, "done\r\n");
  return kOk;
}

// Choice 10: 0 to leave, -1 to show the menu again, or a prompt's code.
int LeaveUnsaved(const AsfEdit& e) {
  if (!e.changed || CommandLineMode()) return kOk;
  int key = 0;
  if (int rc = AskKey(kColorNote3, key, "Data Changed!, Do you want to exit without saving data?(y/n)")) return rc;
  return key == 'Y' ? kOk : -1;
}

int MenuLoop(AsfEdit& e) {
  for (;;) {
    ShowMainMenu(e);
    std::string line;
    if (ReadUserLine(line) != kOk) {
      Print(kColorPlain, "%s", kExitUnsaved);
      return kClosing;
    }
    const std::optional<unsigned> choice = Choice(line);
    if (!choice) continue;
    if (*choice == 0) {
      if (int rc = SaveToFile(e)) {
        Print(kColorPlain, "%s", kExitUnsaved);
        return rc;
      }
    } else if (*choice <= 8) {
      if (int rc = RunEditor(e, *choice)) {
        Print(kColorPlain, "%s", kExitUnsaved);
        return rc;
      }
    } else if (*choice == 9) {
      return SaveToNvram(e);
    } else {
      const int rc = LeaveUnsaved(e);
      if (rc != -1) return rc;
    }
  }
}

int Checks() {
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramInfo()) return rc;
  if (!asf_supported()) {
    Print(kColorError, "Cannot supported ASF on this chip\r\n");
    return kAsfNotInHardware;
  }
  if (!FwOd1DirValidBootCode()) {
    Print(kColorError, "Directory is not supported by bootcode\r\n");
    return kAsfNotInBootCode;
  }
  return kOk;
}

}  // namespace

int CmdAsfCfg(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    Print(kColorError, "Command parameter Error!\r\n");
    return kUsage;
  }
  if (int rc = Checks()) return rc;
  AsfEdit e;
  if (nvm::ReadOrReport(kManufRegionOffset, e.region)) return kNvramReadFailed;
  unsigned index = 0;
  const int found = FwOd1DirFind(ASF_CFG, index);
  if (found != kOk && found != kDirEntryNotFound) {
    Print(kColorError, "Find ASF image failed!\r\n");
    return found;
  }
  if (found == kDirEntryNotFound) {
    unsigned version = 6;
    if (int rc = VersionToCreate(version)) return rc;
    LoadDefault(e, version);
  } else if (int rc = LoadStored(e)) {
    return rc;
  }
  if (int rc = TakeVersion(e)) return rc;
  FixElementLengths(e);
  return MenuLoop(e);
}

}  // namespace od1
