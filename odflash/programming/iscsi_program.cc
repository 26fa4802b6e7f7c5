/*
 * Installs an iSCSI boot image into the adapter's NVRAM directory, from either a bare initiator or
 * a chain of tagged records. The checks come first and fill a `Plan`: device support, space,
 * presence of the boot entry, then the version test. For a chain, the plan is completed from the
 * file's tags and the stored configuration block, and the records are then written in file order.
 * An existing configuration block is normally kept or converted instead of being replaced by the
 * file's. Chain writes leave the directory checksum alone, so the single update at the end must
 * follow them.
 */
#include "odflash/programming/iscsi_program.h"

#include <array>
#include <vector>

#include "common/bytes.h"
#include "common/iscsi_cfg.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/iscsi_file.h"
#include "odflash/store/chksum.h"
#include "odflash/store/directory.h"

namespace od1 {
namespace {

namespace ib = common::iscsi;

// Passed as the SRAM argument for the initiator, bare or from a chain; the configuration entries
// pass 0.
constexpr std::uint32_t kInitiatorSram = 0x10000;
// Skips the version test only; the support, space and directory checks still apply.
constexpr std::uint32_t kForce = 0x01;

// `ipv4n6` wins when both are set, so flags 0x60 select kIpv4n6, and neither bit means IPv4.
IscsiMode ModeOf(bool ipv6, bool ipv4n6) {
  return ipv4n6 ? IscsiMode::kIpv4n6 : ipv6 ? IscsiMode::kIpv6 : IscsiMode::kIpv4;
}
IscsiMode ModeOf(std::uint32_t flags) { return ModeOf((flags & kIbIpv6) != 0, (flags & kIbIpv4n6) != 0); }

const char* ModeName(IscsiMode mode) {
  switch (mode) {
    case IscsiMode::kIpv4: return "IPv4";
    case IscsiMode::kIpv6: return "IPv6";
    case IscsiMode::kIpv4n6: return "IPv4 and IPv6";
  }
  return "IPv4";
}

std::uint32_t Round4(std::uint32_t n) { return (n + 3) & ~3u; }

// The bytes an existing entry of `type` holds (0 when absent).
std::uint32_t EntryBytes(unsigned type) {
  DirEntry entry;
  unsigned index = 0;
  // Any failed lookup counts as 0 bytes, not just a missing entry, so callers never credit space
  // they could not confirm.
  return FwOd1DirFindEx(type, entry, index) == kOk ? entry.Bytes() : 0;
}

// Each port has its own configuration entry. Reads and writes of the block must both go through
// this, or one port would get the other's settings.
unsigned CfgType() { return util_isSecondaryDevice() ? ISCSI_CFG1 : ISCSI_CFG; }

bool FileHasTag(const std::vector<IscsiRecord>& records, std::uint32_t tag) {
  for (const IscsiRecord& r : records)
    if (r.tag == tag) return true;
  return false;
}

// The version test (the initiator of the install's mode against the one
// installed): 0 to go on, 46 or 35.
// With `checkOnly` a downgrade that needs the user's answer is left to the
// install.
int CheckIscsiVersion(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags, bool checkOnly) {
  // Returns before either version is read, so a forced install also accepts a file whose version
  // text cannot be parsed.
  if (flags & kForce) return kOk;
  FilterDevices filter(image, length, kISCSI);
  std::uint32_t a = 0, b = 0, c = 0;
  unsigned x = 0, y = 0, z = 0;
  if (!filter.GetCurrentISCSIVersion(a, b, c) ||
      !IscsiFileVersion(common::Bytes(image, length), ModeOf(flags), x, y, z)) {
    Print(kColorError, "Failed to get version information!\r\n");
    return kNoModuleVersion;
  }
  // The file's version comes first, so a positive result means it is newer. An equal version does
  // not pass here; it goes on to the same confirmation as an older one.
  if (CompareVersion(x, y, z, a, b, c) > 0 || (checkOnly && DowngradeAsks(false))) return kOk;
  return ConfirmDowngrade(false, "Continue downgrading ISCSI? (y/n)");
}

// The stored configuration block of this port: 0 with `block` (empty when
// absent), or the read failure's code.
int ReadStoredCfg(std::vector<std::uint8_t>& block, const char* failure) {
  // A block written from a file carries the record's CRC behind it.
  block.assign(ib::kV2Bytes + 4, 0);
  std::uint32_t length = 0;
  int rc = FwOd1DirRead(CfgType(), block.data(), static_cast<std::uint32_t>(block.size()), length);
  // A missing entry is a success with an empty block, which `Facts` turns into "nothing stored".
  if (rc == kDirEntryNotFound) {
    block.clear();
    return kOk;
  }
  if (rc != kOk) {
    // `DecideCfg` passes null to stay silent and just hand on the code.
    if (failure != nullptr) Print(kColorError, "%s", failure);
    return rc;
  }
  // Cut to the bytes actually read, since the size checks of the callers depend on it. The
  // record's CRC may still be at the end.
  block.resize(length);
  return kOk;
}

// The version is the little-endian word at bytes 2-3. A block too short to hold it gives 0.
std::uint16_t StoredVersion(const std::vector<std::uint8_t>& block) {
  return block.size() >= 4 ? common::LoadLe16(block, 2) : 0;
}
// A block under 8 bytes counts as IPv4, so the flags word is not read past its end.
bool StoredIpv6(const std::vector<std::uint8_t>& block) {
  return block.size() >= 8 && (common::LoadLe32(block, ib::kFlagsAt) & ib::kFlagIpv6) != 0;
}

// What one install is going to write. `CheckIscsiInstall` sets `mode` and `newFormat`;
// `program_iscsi_code` adds `fileHasV2` and the two program switches, which `DecideCfg` may still
// change. `fileHasV2` has to be set before `DecideCfg` and `WriteRecords` use it.
struct Plan {
  IscsiMode mode = IscsiMode::kIpv4;
  bool programCfg = false;
  bool programCfgProgram = false;
  bool newFormat = false;
  bool fileHasV2 = false;
};

StoredCfg Facts(const std::vector<std::uint8_t>& block) {
  return {!block.empty(), StoredVersion(block), StoredIpv6(block)};
}

// Whether the configuration block (and with it the program) is to be
// programmed when -c was not given: 0 or 4/34/the read failure.
int DecideCfg(Plan& plan, bool fileHasV1) {
  unsigned index = 0;
  int find = FwOd1DirFind(CfgType(), index);
  // Only "found" and "not found" are usable answers; other lookup results end the install before
  // any write.
  if (find != kOk && find != kDirEntryNotFound) return kNvramReadFailed;
  std::vector<std::uint8_t> stored;
  if (find == kOk)
    if (int rc = ReadStoredCfg(stored, nullptr)) return rc;
  bool alsoProgram = false;
  plan.programCfg = CfgToProgram(Facts(stored), fileHasV1, plan.fileHasV2, plan.mode, alsoProgram);
  // A program the caller asked for stays selected. Otherwise it is added only when the adapter
  // already has a configuration program entry, so one is never introduced by this decision.
  if (alsoProgram && !plan.programCfgProgram) {
    int prg = FwOd1DirFind(ISCSI_CFG_PRG, index);
    if (prg != kOk && prg != kDirEntryNotFound) return kNvramReadFailed;
    plan.programCfgProgram = prg == kOk;
  }
  return kOk;
}

// Keeps the stored block, converted or switched as the file and the mode
// ask: 0, or the read, allocation or write failure.
int KeepStoredCfg(const Plan& plan) {
  const char* failure = util_isSecondaryDevice() ? "Error : Failed to read iSCSI CFG for the secondary device.\n"
                                                 : "Error : Failed to read iSCSI CFG for the primary device.\n";
  std::vector<std::uint8_t> stored;
  if (int rc = ReadStoredCfg(stored, failure)) return rc;
  std::vector<std::uint8_t> block;
  switch (ChooseCfgConversion(Facts(stored), plan.newFormat, plan.mode)) {
    // Success without a write: the stored block already suits the file and the mode.
    case CfgConversion::kKeep: return kOk;
    case CfgConversion::kV1ToV2:
      // A block shorter than its version demands is left as it is, because the conversion would
      // need bytes that are not there. The V2 cases below do the same.
      if (stored.size() < ib::kV1Bytes) return kOk;
      block.assign(ib::kV2Bytes, 0);
      // Only a pure IPv6 install passes true; IPv4+IPv6 passes false here, as IPv4 does.
      ib::ib_migrate_cfgblk_v1_to_v2(stored, block, plan.mode == IscsiMode::kIpv6);
      break;
    case CfgConversion::kToIpv4:
    case CfgConversion::kToIpv6:
      if (stored.size() < ib::kV2Bytes) return kOk;
      // Takes the block proper and drops a record CRC stored behind it, which would no longer
      // match once the flags change.
      block.assign(stored.begin(), stored.begin() + ib::kV2Bytes);
      ib::ib_migrate_v2_cfgblk(block, plan.mode == IscsiMode::kIpv4);
      // The switch changes bytes covered by the block's own CRC, so sealing has to come after it.
      ib::SealBlock(block);
      break;
    case CfgConversion::kV2ToV1:
      if (stored.size() < ib::kV2Bytes) return kOk;
      Print(kColorPlain, "Migrating v2 to v1 ...\n");
      block.assign(ib::kV1Bytes, 0);
      ib::ib_migrate_cfgblk_v2_to_v1(stored, block);
      break;
  }
  // The last argument leaves the directory checksum to the end of `program_iscsi_code`.
  return FwOd1DirWrite(CfgType(), block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0);
}

// Undoes the entries this install wrote after a failed payload write.
void RollBack(const std::vector<unsigned>& written) {
  // The erase results are dropped, so the caller still reports the write failure that led here.
  for (unsigned type : written) FwOd1DirErase(type);
}

// `written` takes the type only after a successful write, so a roll-back covers the earlier
// entries and not the one that failed.
int WritePayload(unsigned type, const std::vector<std::uint8_t>& stored, std::uint32_t sram,
                 std::vector<unsigned>& written) {
  int rc = FwOd1DirWrite(type, stored.data(), static_cast<std::uint32_t>(stored.size()), sram, 0, 0, 0);
  if (rc != kOk) {
    RollBack(written);
    return rc;
  }
  written.push_back(type);
  return kOk;
}

// Writes the records of a chain file as the plan says.
int WriteRecords(common::Bytes file, const std::vector<IscsiRecord>& records, const Plan& plan, bool cfgFits) {
  std::vector<unsigned> written;
  // Read before the first write, so that a block written by this loop is not mistaken for one that
  // was there before.
  const bool storedCfg = EntryBytes(CfgType()) != 0;
  for (const IscsiRecord& r : records) {
    std::vector<std::uint8_t> stored = StoredIscsiImage(file, r.payloadAt, r.length);
    // The length test guarantees that the first kV2Bytes exist in `stored`; a shorter V2 record is
    // written unchanged.
    if (r.tag == kTagCfgV2 && plan.mode == IscsiMode::kIpv4 && r.length >= ib::kV2Bytes) {
      // An IPv4 install takes the block as an IPv4 block; the block's own
      // CRC is renewed with its flags, so that it stays valid.
      const common::MutBytes block = common::MutBytes(stored).first(ib::kV2Bytes);
      common::StoreLe32(block, ib::kFlagsAt, common::LoadLe32(block, ib::kFlagsAt) & ~ib::kFlagIpv6);
      ib::SealBlock(block);
      // The last 4 bytes are the record CRC over the old flags. They are cut off and computed
      // again; the rest is already a multiple of 4, so the size stays the same: 12 stored bytes
      // give 8, then 12 again.
      stored = StoredIscsiImage(stored, 0, static_cast<std::uint32_t>(stored.size() - 4));
    }
    // Initiators for other modes match no branch and are skipped.
    if (r.tag == InitiatorTag(plan.mode)) {
      if (int rc = WritePayload(ISCSI_BOOT, stored, kInitiatorSram, written)) return rc;
      Print(kColorPlain, "iSCSI Initiator for %s .... Done\n", ModeName(plan.mode));
    } else if ((r.tag == kTagCfgV1 || r.tag == kTagCfgV2) && plan.programCfg &&
               CfgRecordProgrammed(r.tag, plan.mode, plan.fileHasV2)) {
      // The file's own block is written only when this port has none or when `cfgFits` is false.
      // Otherwise the stored settings survive, even if the caller asked for the configuration to
      // be programmed.
      if (!cfgFits || !storedCfg) {
        if (int rc = WritePayload(CfgType(), stored, 0, written)) return rc;
      } else if (int rc = KeepStoredCfg(plan)) {
        return rc;
      } else {
        written.push_back(CfgType());
      }
    } else if (r.tag == kTagCfgProgram && plan.programCfgProgram) {
      if (int rc = FwOd1DirWrite(ISCSI_CFG_PRG, stored.data(), static_cast<std::uint32_t>(stored.size()), 0, 0, 0, 0))
        return rc;
      written.push_back(ISCSI_CFG_PRG);
    }
  }
  return kOk;
}

int WriteBareInitiator(common::Bytes file) {
  std::vector<std::uint8_t> stored = StoredIscsiImage(file, 0, static_cast<std::uint32_t>(file.size()));
  Print(kColorPlain, "Updating iSCSI boot code (length = %d bytes ) ...\n", static_cast<int>(stored.size()));
  // The final 1 renews the directory checksum at once, since `program_iscsi_code` returns right
  // after this and does not reach its own update.
  return FwOd1DirWrite(ISCSI_BOOT, stored.data(), static_cast<std::uint32_t>(stored.size()), kInitiatorSram, 0, 0, 1);
}

// parse_iscsi_code; `quiet` leaves out the lines of the sizes found.
int ParseIscsiCode(const std::uint8_t* image, std::uint32_t length, std::uint32_t& required,
                   std::uint32_t& available, bool& newFormat, bool& cfgFits, bool& cfgIsV1, IscsiMode mode,
                   bool quiet) {
  required = 0;
  newFormat = cfgFits = false;
  cfgIsV1 = true;
  if (util_nvm_size_left(available) != 0) {
    Print(kColorError, "Error : NVM Directory corrupted\n");
    return 1;
  }
  // A null image becomes an empty file whatever `length` says.
  const common::Bytes file(image, image == nullptr ? 0 : length);
  if (IsBareInitiator(file)) {
    required = Round4(length) + 4;
    return 0;
  }
  std::vector<IscsiRecord> records;
  if (!WalkIscsiRecords(file, records)) return 1;
  newFormat = IsNewIscsiFormat(file);
  std::uint32_t v1Size = 0, v2Size = 0;
  for (const IscsiRecord& r : records) {
    const std::uint32_t stored = Round4(r.length) + 4;
    if (r.tag == InitiatorTag(mode)) {
      required += stored;
      if (!quiet)
        Print(kColorPlain, "iSCSI Initiator for %s .... %d bytes\n", ModeName(mode), static_cast<int>(stored));
      available += EntryBytes(ISCSI_BOOT);
    } else if (r.tag == kTagCfgV1 || r.tag == kTagCfgV2) {
      // The last configuration record decides. A V1 record fits an IPv4 install only.
      cfgFits = !(r.tag == kTagCfgV1 && mode != IscsiMode::kIpv4);
      if (r.tag == kTagCfgV2) {
        cfgIsV1 = false;
        v2Size = stored;
      } else if (mode == IscsiMode::kIpv4) {
        v1Size = stored;
      }
    } else if (r.tag == kTagCfgProgram) {
      // Counted before it is known whether the program will be written, so `required` can be
      // higher than the real need.
      required += stored;
      if (!quiet) Print(kColorPlain, "iSCSI CFG Program for LGCY .... %d bytes\n", static_cast<int>(stored));
      available += EntryBytes(ISCSI_CFG_PRG);
    }
  }
  // A file with both block versions is charged for V2 alone, matching `CfgRecordProgrammed`, which
  // passes over V1 when V2 is present.
  required += cfgIsV1 ? v1Size : v2Size;
  if (v1Size != 0 || v2Size != 0) available += EntryBytes(ISCSI_CFG1) + EntryBytes(ISCSI_CFG);
  return 0;
}

// The refusals of program_iscsi_code before its first write, in its order;
// with `checkOnly` the sizes are not printed and the downgrade question is
// left out.
int CheckIscsiInstall(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags, bool checkOnly,
                      Plan& plan, bool& cfgFits) {
  if (!util_support_iSCSI_firmware()) {
    Print(kColorError, "Feature is not available to this device\n");
    return kNotSupported;
  }
  // Has to precede the parse, which picks the initiator and the configuration sizes by mode.
  plan.mode = ModeOf(flags);
  std::uint32_t required = 0, available = 0;
  bool cfgIsV1 = true;
  if (ParseIscsiCode(image, length, required, available, plan.newFormat, cfgFits, cfgIsV1, plan.mode,
                     checkOnly) != 0) {
    Print(kColorError, "iSCSI image file corrupted\n");
    return kInvalidIscsiImage;
  }
  if (required > available) {
    Print(kColorError, "The size of iSCSI images is too big %d bytes, only %d bytes available\n",
          static_cast<int>(required), static_cast<int>(available));
    return kNoNvramSpace;
  }
  unsigned index = 0;
  int boot = FwOd1DirFind(ISCSI_BOOT, index);
  if (boot != kOk && boot != kDirEntryNotFound) return boot;
  if (boot == kDirEntryNotFound) {
    // Adding a boot entry needs both the caller's flag and a device that allows it; an update of
    // an existing entry needs neither.
    if (!(flags & kIbAddMode) || !util_canIbAddedForThisDevice()) {
      Print(kColorError, "Unsupported operation attempted!. Will not proceed with ISCSI upgrade!.\r\n");
      return kIscsiDirMismatch;
    }
    if (!checkOnly) Print(kColorError, "New iSCSI Boot code will be added to the device.\n");
  }
  // Comes last because it may ask the user, who is not bothered when another check already
  // refuses.
  return CheckIscsiVersion(image, length, flags, checkOnly);
}

}  // namespace

int parse_iscsi_code(const std::uint8_t* image, std::uint32_t length, std::uint32_t& required,
                     std::uint32_t& available, bool& newFormat, bool& cfgFits, bool& cfgIsV1, bool ipv6,
                     bool ipv4n6) {
  return ParseIscsiCode(image, length, required, available, newFormat, cfgFits, cfgIsV1, ModeOf(ipv6, ipv4n6),
                        false);
}

int CheckIscsiCode(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  // The plan and `cfgFits` are discarded; the install works them out again for itself.
  Plan plan;
  bool cfgFits = false;
  return CheckIscsiInstall(image, length, flags, true, plan, cfgFits);
}

int program_iscsi_code(const std::uint8_t* image, std::uint32_t length, bool config, bool program,
                       std::uint32_t flags) {
  Plan plan;
  bool cfgFits = false;
  if (int rc = CheckIscsiInstall(image, length, flags, false, plan, cfgFits)) return rc;
  const common::Bytes file(image, length);
  // A bare initiator has no records, so `config` and `program` have no effect on it.
  if (IsBareInitiator(file)) return WriteBareInitiator(file);

  std::vector<IscsiRecord> records;
  if (!WalkIscsiRecords(file, records)) {
    Print(kColorError, "Invalid ISCSI Image!\r\n");
    return kInvalidIscsiImage;
  }
  plan.fileHasV2 = FileHasTag(records, kTagCfgV2);
  plan.programCfg = config;
  plan.programCfgProgram = program;
  // V1 is reported only for a file without V2, so the decision sees one block version at most.
  // When `config` is set, the caller's two switches stand as given.
  if (!config)
    if (int rc = DecideCfg(plan, !plan.fileHasV2 && FileHasTag(records, kTagCfgV1))) return rc;
  // The last exit for a chain file before its first directory write.
  if (nvm::Closing()) return kClosing;
  if (int rc = WriteRecords(file, records, plan, cfgFits)) return rc;
  // One checksum for the whole install: until it is written the new entries
  // read as a directory checksum error.
  if (int rc = FwOd1DirUpdateChecksum(); rc != kOk) {
    if (rc != kNvramUpdateFailed) UtilUpdateFWFail();
    return rc;
  }
  return kOk;
}

}  // namespace od1
