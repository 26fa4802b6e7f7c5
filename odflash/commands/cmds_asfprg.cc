// The `asfprg` command: installs ASF/IPMI management firmware from three
// separate firmware image files (INIT, CPU A, CPU B) and brings the ASF
// configuration table to the version the firmware needs.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/asf_install.h"
#include "odflash/programming/asf_supported.h"
#include "odflash/programming/asf_table.h"
#include "odflash/programming/mgmt_images.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/dir_image.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

int Fail(int code, const char* text) {
  Print(kColorError, "%s", text);
  return code;
}

struct AsfFiles {
  const char* init;
  const char* cpua;
  const char* cpub;
};

// The chip line's default names, replaced by the words given (up to three).
AsfFiles FilesOf(int argc, char** argv) {
  AsfFiles f = util_isQ38x()  ? AsfFiles{"ASFE5xI.bin", "ASFE5xA.bin", "ASFE5xB.bin"}
               : util_isQ18() ? AsfFiles{"asfe5ini.bin", "asfe5cpa.bin", "asfe5cpb.bin"}
                              : AsfFiles{"asfeinit.bin", "asfecpua.bin", "asfecpub.bin"};
  if (argc > 4) return f;
  if (argc == 4) f.cpub = argv[3];
  if (argc >= 3) f.cpua = argv[2];
  if (argc >= 2) f.init = argv[1];
  return f;
}

// The stored table as the library reports it.
struct StoredTable {
  bool present = false;
  bool erase = false;  // foreign or unreadable content of entry 4 to erase
  unsigned version = 0;
  _TV_ASF_TABLE record{};
};

// Step 4: what entry 4 holds. Nothing is erased here: the erase waits
// until every file has been checked.
int ReadStoredTable(StoredTable& t) {
  unsigned index = 0;
  int rc = FwOd1DirFind(ASF_CFG, index);
  if (rc == kDirEntryNotFound) return kOk;
  if (rc != 0) return Fail(rc, "Find ASFCFG failed!\r\n");
  t.record.bytes[tavi::asf::kRecordVersion] = TV_ASF_TABLE_VERSION;
  rc = nvm::GetAsfTable(nvm::HandleOf(*nvm::SelectedNic()), &t.record);
  if (rc == static_cast<int>(TV_ERR_NO_ASF_TABLE)) {
    t.erase = true;
    return kOk;
  }
  if (rc != 0) return Fail(kAsfTableReadFailed, "Failed to read ASF tables from NIC!\r\n");
  if (tavi::Get32(t.record, tavi::asf::kFlags) & 4) {
    if ((nvm::Flags() & kFlagCommandLine) == 0) {
      int key = 0;
      rc = gpNvm->scrn_yes_no == nullptr
               ? kBadChipRevision
               : gpNvm->scrn_yes_no(&key, kColorPlain, "%s",
                                    "Non ASF firmware detected. Enter Y to erase firmware from NVRAM.");
      if (rc != 0) return rc;
      if (key != 'Y') return kUmpExists;
    }
    t.erase = true;
    return kOk;
  }
  const common::Bytes table(t.record.bytes, tavi::asf::kIpmiVersion.offset);
  t.version = table[0];
  // A version-6 table must give itself a size it can have.
  const bool sizeOk = t.version != 6 || AsfStoredSize(table) >= kAsfMinBytes;
  if (t.version < 4 || t.version > 6 || !sizeOk) {
    Print(kColorError, "version %u of ASF table on NIC is not supported!\r\n", t.version);
    return kAsfTableVersion;
  }
  t.present = true;
  return kOk;
}

// Steps 5 and 6: the three files, one version, a known version text.
int CheckImages(const AsfFiles& f, int& major, int& minor, bool& ipmi, char (&cpub)[17]) {
  char other[17] = {};
  if (int rc = AsfValidateImage(3, f.cpub, cpub); rc != kOk) return rc;
  for (const auto& [type, path] : {std::pair{2, f.cpua}, std::pair{1, f.init}}) {
    std::memset(other, 0, sizeof other);
    if (int rc = AsfValidateImage(type, path, other); rc != kOk) return rc;
    if (std::strcmp(cpub, other) != 0) {
      Print(kColorError, "Inconsistent version between images %s(%s) and %s(%s)!\r\n", f.cpub, cpub, path, other);
      return kWrongFirmwareVersion;
    }
  }
  const bool asf = strncasecmp(cpub, "CRVN ASF v", 10) == 0;
  ipmi = strncasecmp(cpub, "ASFIPMI", 7) == 0 || strncasecmp(cpub, "IPMILITE", 8) == 0;
  unsigned a = 0, b = 0;
  // The numbers start at the eleventh character, which must exist.
  if ((!asf && !ipmi) || std::strlen(cpub) <= 10 || std::sscanf(cpub + 10, "%u.%u", &a, &b) != 2) {
    Print(kColorError, "Invalid version(%s) of Corvane ASF image!\r\n", cpub);
    return kInvalidAsfImage;
  }
  major = static_cast<int>(a);
  minor = static_cast<int>(b);
  return kOk;
}

// Step 7: the table version the firmware needs, or 0 when none.
unsigned TableVersionFor(int major, int minor, bool ipmi, const char* text) {
  const bool q16or17 = util_isQ16() || util_isQ17();
  if (major == 6 && util_isQ38x()) return 6;
  if (major == 2 && ipmi && q16or17) return 6;
  if (major == 5 && !ipmi && (nvm::ChipRevId() >> 12) == 3) return 5;
  if ((major > 2 || (major == 2 && minor != 0)) && q16or17) return 5;
  if ((major == 1 || (major == 2 && minor == 0)) && q16or17) return 4;
  Print(kColorError, "The device can not support %s!\r\n", text);
  return 0;
}

// Step 9: the table of the new version.
int PrepareTable(const StoredTable& t, unsigned version) {
  std::vector<std::uint8_t> table;
  if (!t.present) {
    table = AsfDefaultTable(version);
  } else {
    table = AsfConvertTable(common::Bytes(t.record.bytes, tavi::asf::kIpmiVersion.offset), t.version, version);
    if (table.empty()) return kOk;
  }
  return AsfWriteTable(std::move(table), 0);
}

int WriteImages(const AsfFiles& f) {
  const int cpuB = util_isQ18() ? 0 : 1;
  const struct {
    unsigned type;
    const char* path;
    int cpuB, execute, checksum;
  } kWrites[] = {{ASF_CPUB, f.cpub, cpuB, 0, 0}, {ASF_CPUA, f.cpua, 0, 0, 0}, {ASF_INIT, f.init, cpuB, 1, 1}};
  for (const auto& w : kWrites) {
    if (int rc = FwOd1DirWriteFile(w.type, w.path, w.cpuB, w.execute, w.checksum); rc != kOk) {
      Print(kColorError, "Write %s failed!\r\n", w.path);
      return rc;
    }
  }
  return kOk;
}

}  // namespace

int CmdAsfPrg(int argc, char** argv) {
  if (int rc = CheckUsesNvram(); rc != kOk) return rc;
  const AsfFiles files = FilesOf(argc, argv);
  if (int rc = CheckDriver(); rc != kOk) return rc;
  if (!asf_supported()) return Fail(kAsfNotInHardware, "ASF is not supported by the NIC!\r\n");
  if (int rc = CheckNvramInfo(); rc != kOk) return rc;
  if (!FwOd1DirValidBootCode()) return Fail(kAsfNotInBootCode, "ASF is not supported by the boot code firmware!\r\n");
  if ((nvm::Flags() & kFlagEngineering) == 0 && !util_hasASF())
    return Fail(kAsfDirMismatch, "Unsupported operation attempted!. Will not proceed with ASF/IPMI upgrade!.\r\n");
  StoredTable stored;
  if (int rc = ReadStoredTable(stored); rc != kOk) return rc;
  int major = 0, minor = 0;
  bool ipmi = false;
  char text[17] = {};
  if (int rc = CheckImages(files, major, minor, ipmi, text); rc != kOk) return rc;
  const unsigned version = TableVersionFor(major, minor, ipmi, text);
  if (version == 0) return kWrongFirmwareVersion;

  // Entries are cleared without renewing the directory checksum, which the
  // INIT write renews last: an interrupted install fails `crc`.
  if (stored.erase) {
    if (int rc = MgmtClearEntry(ASF_CFG); rc != kOk) return Fail(rc, "Directory erase failed!\r\n");
  }
  if (int rc = MgmtClearCodeEntries(true); rc != kOk) return rc;
  if (int rc = PrepareTable(stored, version); rc != kOk) return rc;
  if (int rc = WriteImages(files); rc != kOk) return rc;
  if (util_syncSMBaddr() == kNvramUpdateFailed) return kNvramUpdateFailed;
  util_vpdchksumupdate(0);
  return kOk;
}

}  // namespace od1
