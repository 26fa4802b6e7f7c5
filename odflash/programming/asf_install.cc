/*
 * Installs combined ASF/IPMI firmware files and keeps the stored configuration table in step with
 * them. program_asf_code and CheckAsfCode share RunAsf, which tests the adapter and loads the
 * file, and InstallChecked, which judges the header, the device and the installed firmware. An
 * install then clears the code entries, prepares the table and writes the images, in that order; a
 * check stops before any of this. The work is on the selected adapter, and the flags from
 * nvm::Flags() decide which checks and questions apply.
 */
#include "odflash/programming/asf_install.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/values.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/asf_supported.h"
#include "odflash/programming/asf_table.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/mgmt_images.h"
#include "odflash/store/asf_nvram_version.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/chksum.h"
#include "odflash/store/dir_image.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

namespace values = common::values;

std::uint32_t SelectedDeviceId() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  // Without a selected adapter the id is 0, and the list lookups then search for 0 like any other
  // id.
  return nic == nullptr ? 0 : tavi::Get32(nic->adapter, tavi::adapter::kDeviceId);
}

template <std::size_t N>
bool Listed(const std::array<std::uint32_t, N>& list, std::uint32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Pairs a refusal's message with its result code, so that a check can end in a single return. The
// text goes through %s, so a percent sign in it is printed as it stands.
int Fail(int code, const char* text) {
  Print(kColorError, "%s", text);
  return code;
}

}  // namespace

// A table without an SMBus address takes the manufacturing region's now,
// which the SMBus synchronisation after the install would otherwise write in
// a second rewrite of the table.
int AsfWriteTable(std::vector<std::uint8_t> table, int updateChecksum) {
  const common::MutBytes cache = dirio::Cache();
  // Byte 1 is the SMBus address, with 0 for none. Filling it in changes the table's content, so
  // the table has to be sealed again or its checksum would no longer match. The table must hold at
  // least two bytes here.
  if (table[1] == 0 && !cache.empty() && cache[kSmbAddrOffset] != 0) {
    table[1] = cache[kSmbAddrOffset];
    AsfSealTable(table);
  }
  Print(kColorPlain, "Create ASF cfg...\r\n");
  const int rc = MgmtReplaceEntry(ASF_CFG, table.data(), static_cast<std::uint32_t>(table.size()), updateChecksum);
  return rc == 0 ? kOk : Fail(rc, "Write ASFCFG failed!\r\n");
}

namespace {

// The device byte the chip line requires: 0 or 22 after the line's message.
// Without `ask` the case that needs the user's answer passes.
int CheckDeviceByte(std::uint8_t device, bool ipmi, bool ask) {
  const int d = device, i = ipmi ? 1 : 0;
  auto mismatch = [&](const char* line) {
    Print(kColorError, "Device Type: ASF/IPMI is incompatible with this device. %s : %d : %d\n", line, d, i);
    return kImageMismatch;
  };
  if (util_isQ26()) return device == 4 ? kOk : mismatch("Q26/Q27/Q48");
  if (util_isQ44ME() || util_isQ33()) return device == 6 ? kOk : mismatch("Q44ME");
  if (util_isZenta() || util_isTirza()) {
    if (device == (util_isZenta() ? 8 : 9)) return kOk;
    return Fail(kImageMismatch, "Device Type: Management Firmware is incompatible with this device.\n");
  }
  // Byte 5 fits outright, byte 2 needs the user's word and other bytes are refused. CheckAsfCode
  // arrives with ask false, so byte 2 passes there although the install itself may still be
  // declined.
  if (util_isOrmund() || util_isVosk()) {
    if (device == 5) return kOk;
    if (device != 2) return mismatch("Q43/Q42/Q52");
    if (!ask) return kOk;
    bool yes = false;
    if (int rc = dirio::AskYesNo(yes, "Is the firmware for Q43/Q42/Q52 devices? Y to continue program?"); rc != 0)
      return rc;
    return yes ? kOk : mismatch("Q43/Q42/Q52/Q47M");
  }
  // Must stay ahead of the Q18 test, because a Q38x part can also count as Q18. There its byte 2
  // would be refused, as Q18 wants 1.
  if (util_isQ38x()) {
    if (device != 2) return mismatch("Q38x");
    return ipmi && !util_isQ31() ? mismatch("Q31/Q32") : kOk;
  }
  if (util_isQ18()) return device == 1 ? kOk : mismatch("Q18");
  return device == 0 ? kOk : mismatch("Q15/Q16/Q17");
}

// Steps 9a and 9b: the image kind must suit the device and the installed
// firmware.
int CheckImageKind(const asfbinHeader& h, bool& ipmiImage) {
  // Types 0 and 1 are ASF, 2 and 3 IPMI. A type of 4 or more matches neither support test and
  // reaches the refusal below them.
  ipmiImage = h.codeType == 2 || h.codeType == 3;
  if (ipmiImage && !ipmi_supported_device())
    return Fail(kImageMismatch, "IPMI Passthrough is not supported on this device.\n");
  if ((h.codeType == 0 || h.codeType == 1) && !asf_supported_device())
    return Fail(kImageMismatch, "ASF is not supported on this device.\n");
  if (h.codeType > 3) return Fail(kImageMismatch, "This is not a supported Management Firmware image.\n");
  // Engineering mode skips the comparison with the installed firmware. This lets a first install
  // through, which the test for neither kind would otherwise refuse.
  if (nvm::Flags() & kFlagEngineering) return kOk;
  const bool hasIpmi = util_hasIPMI() != 0, hasAsf = util_hasASF() != 0;
  if (!hasIpmi && !hasAsf)
    return Fail(kAsfDirMismatch, "Unsupported operation attempted!. Will not proceed with ASF/IPMI upgrade!.\r\n");
  if (hasAsf && ipmiImage)
    return Fail(kIpmiDirMismatch, "Unsupported operation attempted!. Will not proceed with IPMI upgrade!.\r\n");
  if (hasIpmi && !ipmiImage)
    return Fail(kAsfDirMismatch, "Unsupported operation attempted!. Will not proceed with ASF upgrade!.\r\n");
  return kOk;
}

// What is installed, for the version gate and the table step.
struct Installed {
  // While this is false the version gate is skipped. ReadInstalled leaves it so when entry 4 is
  // missing or has just been erased.
  bool firmware = false;
  int tableVersion = -1;  // -1: no table
  int major = 0, minor = 0, ipmi = 0;
};

// Steps 11 and 12. Foreign content in entry 4 is erased after a yes.
int ReadInstalled(Installed& in) {
  unsigned index = 0;
  int rc = FwOd1DirFind(ASF_CFG, index);
  // A missing entry is no error: the defaults stay in place, and PrepareTable takes its path for
  // no table.
  if (rc == kDirEntryNotFound) return kOk;
  if (rc != 0) return Fail(rc, "Find ASFCFG failed!\r\n");
  int isTable = 0;
  const int version = asf_GetCfgVersion(&isTable);
  if (!isTable) {
    // Starts as true so that command line mode, which asks nothing, erases the entry. tableVersion
    // stays -1 afterwards, so a default table can follow.
    bool yes = true;
    if ((nvm::Flags() & kFlagCommandLine) == 0) {
      if (rc = dirio::AskYesNo(yes, "Non ASF/IPMI firmware detected. Enter Y to erase firmware from NVRAM.");
          rc != 0)
        return rc;
    }
    if (!yes) return kUmpExists;
    // Cleared without renewing the directory checksum (see mgmt_images.h).
    rc = MgmtClearEntry(ASF_CFG);
    return rc == kOk ? kOk : Fail(rc, "Directory erase failed!\r\n");
  }
  if (version < 4 || version > 6) return kAsfTableVersion;
  in.tableVersion = version;
  int notInstalled = 1;
  if (asf_GetNvramVersion(in.major, in.minor, in.ipmi, notInstalled) != 0) return kNvramReadFailed;
  in.firmware = notInstalled == 0;
  return kOk;
}

// Step 13: 0 to go on; 35 refused. A declined switch between ASF and IPMI
// firmware gives the switch refusal (83 to IPMI, 85 to ASF), never success.
int VersionGate(const Installed& in, bool ipmiImage, int major, int minor) {
  const bool downgrade = MgmtIsDowngrade(in.major, in.minor, major, minor);
  char question[96];
  // The question about the kind comes only when the kind changes and the user can answer, and
  // versions are then not compared. On the command line a switch is judged by version like any
  // update. With v6.12 installed and v6.10 in the file, 12 >= 10 leads to ConfirmDowngrade.
  if ((nvm::Flags() & kFlagCommandLine) || (in.ipmi != 0) == ipmiImage) {
    if (!downgrade) return kOk;
    std::snprintf(question, sizeof question, "Downgrading ASF firmware (v%d.%02d) to (v%d.%02d). Continue?(y/n)",
                  in.major, in.minor, major, minor);
    return ConfirmDowngrade(false, question);
  }
  std::snprintf(question, sizeof question, "You %s programming an IPMI firmware. Continue?(y/n)",
                ipmiImage ? "are" : "are not");
  bool yes = false;
  const int rc = dirio::AskYesNo(yes, question);
  if (rc == kOk && yes) return kOk;
  // An error from the question itself outranks the refusal codes for a no.
  return rc != kOk ? rc : ipmiImage ? kIpmiDirMismatch : kAsfDirMismatch;
}

// Step 14: a default table when none is stored, else the conversion.
int PrepareTable(const Installed& in, unsigned cfgVersion) {
  if (in.tableVersion == -1) {
    // Defaults are created for versions 5 and 6 only; with another value the install goes on
    // without a table.
    if (cfgVersion != 5 && cfgVersion != 6) return kOk;
    return AsfWriteTable(AsfDefaultTable(cfgVersion), 0);
  }
  if (static_cast<unsigned>(in.tableVersion) == cfgVersion) return kOk;
  // The INIT write, the last of the install, renews the directory checksum.
  return asf_UpdateCfgVersion(cfgVersion, 0);
}

// Only a clear contradiction fails: 0 on fibre or 1 on copper. A byte such as 2 fits either
// medium.
bool MediaFits(std::uint8_t media) {
  const bool fibre = util_isCurrentMediaTypeFiber() != 0;
  return !((media == 0 && fibre) || (media == 1 && !fibre));
}

// With `checkOnly` it stops before the first step that may write, and the
// device-byte question is left out.
int InstallChecked(const MgmtFileBuffer& file, long freeSpace, int skipDeviceChecks, int force, bool checkOnly) {
  const common::Bytes bytes = file.Bytes();
  // The cast relies on freeSpace not being negative, since -1 would turn into a huge number and
  // make this comparison pass. RunAsf returns on -1 before it gets here.
  if (file.size > static_cast<unsigned long>(freeSpace) || file.size > dirio::NvramSize())
    return Fail(kFileTooBig, "File is too big!\r\n");
  asfbinHeader h;
  if (!DecodeAsfBinHeader(bytes, h) || h.sig != kAsfFileSignature)
    return Fail(kBadFileFormat, "Invalid ASF signature!\r\n");
  if (!MediaFits(h.media)) return Fail(kImageMismatch, "Media type mismatch!\r\n");
  if (!MgmtSubImagesValid(bytes, h)) return Fail(kBadFileFormat, "invalid file format!\r\n");
  // Worked out here as well, because CheckImageKind does not run when skipDeviceChecks is set and
  // the version gate still needs the kind.
  bool ipmiImage = h.codeType == 2 || h.codeType == 3;
  if (!skipDeviceChecks) {
    if (int rc = CheckImageKind(h, ipmiImage); rc != kOk) return rc;
    if (int rc = CheckDeviceByte(h.device, ipmiImage, !checkOnly); rc != kOk) return rc;
  }
  // Must stay ahead of ReadInstalled, which can ask a question and erase entry 4.
  if (checkOnly) return kOk;
  int major = 0, minor = 0;
  AsfParseVersion(h.version, major, minor);
  Installed in;
  if (int rc = ReadInstalled(in); rc != kOk) return rc;
  // force lifts only this gate; a table version outside 4 to 6 has already been refused by
  // ReadInstalled.
  if (in.firmware && !force) {
    if (int rc = VersionGate(in, ipmiImage, major, minor); rc != kOk) return rc;
  }
  // The code entries are cleared before the table changes: from the first
  // write on, the directory checksum fails until the INIT write renews it.
  if (int rc = MgmtClearCodeEntries(true); rc != kOk) return rc;
  if (int rc = PrepareTable(in, h.cfgVersion); rc != kOk) return rc;
  if (int rc = MgmtWriteCodeImages(bytes, h, util_isQ18() ? 0 : 1, true); rc != kOk) return rc;
  Print(kColorPlain, "\r\n");
  // The synchronisation's other results are not the install's, but a
  // failed write must not end in success.
  if (util_syncSMBaddr() == kNvramUpdateFailed) return kNvramUpdateFailed;
  util_vpdchksumupdate(0);
  return kOk;
}

}  // namespace

bool asf_supported_device() { return Listed(values::kAsfFirmwareDevices, SelectedDeviceId()); }

bool ipmi_supported_device() {
  const std::uint32_t rev = nvm::ChipRevId();
  // The chip number sits above bit 11 and the step in bits 8 to 11, where 0 is step A. A Q16 with
  // 0x100 there passes at once, while one with 0 must be in the device list.
  if ((rev >> 12) == values::asic::kQ16 && (rev & 0xF00) != 0) return true;
  return Listed(values::kIpmiFirmwareDevices, SelectedDeviceId());
}

int asf_GetCfgVersion(int* isAsfTable) {
  // Cleared before anything can fail, so a caller that gets -1 also finds the flag at 0.
  if (isAsfTable != nullptr) *isAsfTable = 0;
  DirEntry entry;
  unsigned index = 0;
  if (FwOd1DirFindEx(ASF_CFG, entry, index) != 0) {
    Print(kColorError, "Find ASFCFG failed!\r\n");
    return -1;
  }
  std::array<std::uint8_t, 8> head{};
  if (nvm::ReadOrReport(entry.offset, head) != 0) return -1;
  // Tested before byte 0 is taken as the version: the letter U would otherwise be reported as
  // version 85.
  if (std::memcmp(head.data(), "UCFG", 4) == 0) {
    Print(kColorError, "\r\nASF Config firmware is not loaded in NVRAM\r\n");
    return -1;
  }
  if (isAsfTable != nullptr) *isAsfTable = 1;
  Print(kColorPlain, "\r\nASF Configuration Version: %d\n", head[0]);
  return head[0];
}

int findasfcfgtablever() {
  int major = 0, minor = 0, ipmi = 0, notInstalled = 1;
  if (asf_GetNvramVersion(major, minor, ipmi, notInstalled) != 0) return -1;
  if (notInstalled) return 6;
  const bool q18 = util_isQ18() != 0, q38x = util_isQ38x() != 0;
  if (ipmi) {
    if (major <= 1) return 6;
    if (major <= 5) return q18 || q38x ? 0 : 6;
    return util_isQ32() ? 6 : 0;
  }
  // For ASF, 2.0 and older give 4, and 2.1 up to 4.x give 5 except on Q18 without kFlagNseg.
  // Version 5.x gives 5 only on Q18 parts outside Q38x, and 6 or later gives 6 only on Q38x.
  if (major < 2 || (major == 2 && minor == 0)) return 4;
  if (major <= 4) return q18 && (nvm::Flags() & kFlagNseg) == 0 ? 0 : 5;
  if (major == 5) return q18 && !q38x ? 5 : 0;
  return q38x ? 6 : 0;
}

int asf_UpdateCfgVersion(unsigned target, int updateChecksum) {
  unsigned index = 0;
  int rc = FwOd1DirFind(ASF_CFG, index);
  if (rc != 0 && rc != kDirEntryNotFound) return Fail(rc, "Find ASFCFG failed!\r\n");
  std::vector<std::uint8_t> stored;
  if (rc == 0) {
    if (!dirio::Allocate(stored, kAsfEntryLimit)) {
      dirio::ReportNoMemory(kColorError, "asf_UpdateCfgVersion: pBuf allocation failed!\n");
      return kOutOfMemory;
    }
    std::uint32_t length = 0;
    if (FwOd1DirRead(ASF_CFG, stored.data(), kAsfEntryLimit, length) != 0) return kNvramReadFailed;
    // Cut to the length actually read, so the conversion does not take the rest of the buffer for
    // table content.
    stored.resize(length);
  }
  AsfTableUpdate update;
  // Tables of version 4 or lower are rebuilt, not converted. The command line agrees by default,
  // and clearing stored leads into the default-table branch below.
  if (!stored.empty() && stored[0] <= 4) {
    bool yes = true;
    if ((nvm::Flags() & kFlagCommandLine) == 0) {
      char question[80];
      std::snprintf(question, sizeof question, "Cannot upgrade configuration table v%u. Re-initialize?(y/n)",
                    static_cast<unsigned>(stored[0]));
      // A failed question and a no end in the same code here.
      if (rc = dirio::AskYesNo(yes, question); rc != 0 || !yes) return kAsfTableVersion;
    }
    stored.clear();
  }
  if (stored.empty()) {
    if (target == 5 || target == 6) update.table = AsfDefaultTable(target);
  } else {
    update = AsfUpdateTable(stored, target);
  }
  if (!update.message.empty()) Print(kColorPlain, "%s", update.message.c_str());
  // An empty table means nothing to write, for example when none is stored and the target is
  // neither 5 nor 6.
  if (update.table.empty()) return kOk;
  return AsfWriteTable(std::move(update.table), updateChecksum);
}

namespace {

int RunAsf(const char* path, int skipDeviceChecks, int force, bool checkOnly) {
  if (!asf_supported()) return Fail(kAsfNotInHardware, "ASF is not supported by the NIC!\r\n");
  const long freeSpace = eprom_free_space(ASF_CPUB, ASF_CPUA, ASF_INIT);
  if (freeSpace == -1)
    return Fail(kFileReadFailed, "Failed to get free space information from NVRAM!\r\n");
  if (!FwOd1DirValidBootCode()) return Fail(kAsfNotInBootCode, "ASF is not supported by the boot code firmware!\r\n");
  // Its destructor frees the memory on every return below, so no path has to do it.
  MgmtFileBuffer file;
  if (!UtilReadFileMemAlloc(path, 0, 0, kMgmtFileLimit, &file.size, &file.data, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
    return kFileReadFailed;
  }
  if (int rc = IsValidDriverUp(&nvm::SelectedNic()->adapter); rc != kOk) return rc;
  if (!HasEEPROMInfo()) {
    // While closing, the message is left out but the code is returned all the same.
    if (!nvm::Closing())
      Print(kColorError,
            "Failed to get NVRAM information!\r\nPlease make sure no other applications are exercising the same "
            "NIC.\r\n");
    return kNvramReadFailed;
  }
  return InstallChecked(file, freeSpace, skipDeviceChecks, force, checkOnly);
}

}  // namespace

int program_asf_code(const char* path, int skipDeviceChecks, int force) {
  return RunAsf(path, skipDeviceChecks, force, false);
}

// The 0 for force has no effect, as checkOnly ends the run before the version gate.
int CheckAsfCode(const char* path, int skipDeviceChecks) { return RunAsf(path, skipDeviceChecks, 0, true); }

}  // namespace od1
