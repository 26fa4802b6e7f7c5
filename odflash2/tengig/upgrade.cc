// nvm upgrade of a 10-gigabit adapter: one image file (append records, a
// bare image, an SFP+ module list or a VPD text file) walked record by
// record, each record filtered by chip class, option, tag and iSCSI state
// and programmed into the directory or the extended directory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/iscsi_cfg.h"
#include "common/pci_rom.h"
#include "common/result_codes.h"
#include "odflash2/tengig/access.h"
#include "odflash2/tengig/commands.h"
#include "odflash2/tengig/image_table.h"
#include "odflash2/tengig/peer_codecs.h"
#include "odflash2/tengig/program.h"
#include "odflash2/tengig/version.h"

namespace od2::tengig {
namespace {

namespace rc = common::result;

constexpr const char* kImproper = "Improper file format, ";

// Choices from the command line plus what the walk learns, shared by all records of one run.
// iscsiState is 0 for no boot choice, 1 for -ib, 2 for -ib_ipv6 and 3 for -ib_ipv4n6. ipMark is
// set by a boot image and read by the configuration records after it, so record order matters.
struct UpgradeState {
  std::string option;
  bool check = true;
  int iscsiState = 0;
  bool ibFlag = false, ibpeFlag = false;
  bool nbxNoIdPatch = false, nbxSetBit = false, nbxSetValue = false;
  std::uint32_t nbxValue = 0;  // 16-bit PFN field
  bool febCfg = false, febPrg = false;
  bool ipMark = false;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string UsageText() {
  std::string u = "[-F] -bc|-l2";
  for (const IMAGE_TABLE_ENTRY& e : image_table) {
    if (e.option[0] == '\0') continue;
    u += std::string("|") + e.option;
    if (std::strcmp(e.option, "-nbx") == 0) u += "[-d -p [-n <pfn_val>]";
    if (std::strcmp(e.option, "-feb") == 0) u += "[-c|-p|-cp|-l|-e]";
  }
  return u + "|-ib_ipv6|-ib_ipv4n6 filename";
}

int Usage(int objc, Tcl_Obj* const objv[]) {
  // The count is capped at 1 so that only the command word precedes the usage text, not the words
  // typed after it.
  Tcl_WrongNumArgs(Cur().interp, std::min(objc, 1), objv, UsageText().c_str());
  return Refuse(rc::kUsage, "");
}

// These names stand for groups or iSCSI states and are accepted without a table lookup; other
// options need a row of their own.
bool KnownOption(const std::string& o) {
  if (o == "-bc" || o == "-ib" || o == "-ib_ipv4n6" || o == "-ib_ipv6" || o == "-l2") return true;
  return FindRow(o, 0) >= 0;
}

// Parses the words; the index of the file name, or -1 after the usage.
int ParseArgs(int objc, Tcl_Obj* const objv[], UpgradeState* s) {
  // -F counts only directly after the command word. For "upgrade -nbx -p -n 5 rom.bin" the loop
  // takes -p, then -n with its value, stops at rom.bin and returns 5. Words after the file name
  // are not looked at.
  int i = 1;
  if (i < objc && std::strcmp(Tcl_GetString(objv[i]), "-F") == 0) {
    s->check = false;
    ++i;
  }
  if (i >= objc) return -1;
  s->option = Tcl_GetString(objv[i++]);
  if (s->option.empty() || s->option[0] != '-' || !KnownOption(s->option)) return -1;
  if (s->option == "-ib") {
    s->iscsiState = 1;
    s->ibFlag = true;
  } else if (s->option == "-ib_ipv6") {
    s->iscsiState = 2;
  } else if (s->option == "-ib_ipv4n6") {
    s->iscsiState = 3;
  } else if (s->option == "-ibpe") {
    s->ibpeFlag = true;
  }
  // Images made from text files are programmed without a version check, with or without -F.
  if (s->option == "-m_pn" || s->option == "-vpd") s->check = false;
  while (i < objc) {
    const std::string w = Tcl_GetString(objv[i]);
    if (s->option == "-nbx" && (w == "-d" || w == "-p" || w == "-n")) {
      ++i;
      if (w == "-d") s->nbxNoIdPatch = true;
      if (w == "-p") s->nbxSetBit = true;
      if (w == "-n") {
        if (i >= objc || !GetUnsigned(objv[i], 0xFFFF, &s->nbxValue)) return -1;
        s->nbxSetValue = true;
        ++i;
      }
      continue;
    }
    if (s->option == "-feb" && (w == "-c" || w == "-p" || w == "-cp")) {
      ++i;
      // -c sets febCfg, -p sets febPrg and -cp sets both; repeated words add up and do not clear
      // each other.
      s->febCfg = s->febCfg || w != "-p";
      s->febPrg = s->febPrg || w != "-c";
      continue;
    }
    break;
  }
  return i < objc ? i : -1;
}

// ---- Record filters -------------------------------------------------------

// 0 program, 1 skip.
int validate_chip(std::uint32_t mask) {
  // An unknown chip gives 1, which skips the record rather than ending the run, though its text
  // stays in the result.
  const std::uint32_t did = DeviceId();
  const unsigned cls = ChipClass(did);
  if (cls == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Unknown chip (0x%x).\n", did);
    AppendResult(Cur(), text);
    return 1;
  }
  const std::uint32_t bit = cls == 1 ? kClass1 : cls == 2 ? kClass2 : kClassG2;
  // A mask with no class bit set fits every known chip.
  if ((mask & kClassMask) != 0 && (mask & bit) == 0) {
    printfWrapper("Warning: File includes image not for device %s (will be skipped).\n",
                  ToeText(Cur(), "CHIP_NUM").c_str());
    return 1;
  }
  return 0;
}

bool TagIn(std::uint32_t tag, std::initializer_list<const char*> tags) {
  for (const char* t : tags) {
    if (tag == Tag(t)) return true;
  }
  return false;
}

// A tag that does not fit ends the whole upgrade, unlike a chip mismatch, which only skips.
// Records programmed before it stay in NVRAM.
int validate_image_type(const std::string& option, std::uint32_t tag) {
  bool ok = false;
  if (StartsWith(option, "-b")) ok = TagIn(tag, {"bc1", "bc2", "g3zr", "g3pe"});
  else if (option == "-ipmi") ok = TagIn(tag, {"ipmi"});
  else if (option == "-ncsi") ok = TagIn(tag, {"ncle", "nccm", "nclx"});
  else if (StartsWith(option, "-ib")) ok = TagIn(tag, {"ib6", "ibc6", "ib", "ibc", "ibpe", "ibpl", "ib4n", "ibcp"});
  else if (option == "-nbx") ok = TagIn(tag, {"nbx"});
  else if (option == "-feb") ok = TagIn(tag, {"feb", "febc", "fbpe", "fbpl", "febp"});
  else if (option == "-nicp") ok = TagIn(tag, {"nicp"});
  // The other options take the tag of their own row (-l2: any L2 image),
  // so that L2 firmware and the other kinds can come in append records.
  else if (option == "-l2") ok = TagIn(tag, {"l2t", "l2c", "l2x", "l2u"});
  else if (const int row = FindRow(option, 0); row >= 0) ok = tag == image_table[row].tag;
  if (ok) return 0;
  return Refuse(rc::kNotApplicable, std::string(kImproper) + "Not intended for " + option + " option."), 1;
}

bool common_nvm_nvm_is_legacy_iscsi_image(std::uint32_t tag) { return TagIn(tag, {"ibpl", "ibcp"}); }

// The iSCSI filter: true when the record is passed over.
bool IscsiFiltered(const UpgradeState& s, std::uint32_t tag) {
  // The legacy tags ibpl and ibcp go past this line under any option, match none of the tests
  // below and are passed over by the last return.
  if (!common_nvm_nvm_is_legacy_iscsi_image(tag) && !StartsWith(s.option, "-ib")) return false;
  if (tag == Tag("ib")) return s.iscsiState != 1;
  if (tag == Tag("ib6")) return s.iscsiState != 2;
  if (tag == Tag("ib4n")) return s.iscsiState != 3;
  // The iSCSI program image only with -ibpe (the shell asks for it in a
  // pass of its own).
  if (tag == Tag("ibpe")) return !s.ibpeFlag;
  // Under -ibpe the state is 0 and ibFlag is false, so configuration records are passed over; the
  // three boot options let them through.
  if (tag == Tag("ibc") || tag == Tag("ibc6")) return s.iscsiState == 0 && !s.ibFlag;
  return true;
}

// The IPv6 and combined boot images share one row, and the IPv6 configuration uses the ordinary
// configuration row. The result is negative when the table has no row for the tag.
int RowOfTag(std::uint32_t tag) {
  if (tag == Tag("ib6") || tag == Tag("ib4n")) return kIscsiB;
  if (tag == Tag("ibc6")) return kIbCfg;
  return FindRow("", tag);
}

bool IsIpTypeMark(std::uint32_t w) {
  const std::uint32_t v = w & 0xFFFF;
  return v == 0x86DD || v == 0x0800 || v == 0xC0B0;
}

// Code of a failed image programming.
int CodeOf(int prog) {
  switch (prog) {
    case kProgVersionRefused: return rc::kWrongFirmwareVersion;
    case kProgNoRoom: return rc::kNoNvramSpace;
    case kProgNoSlot: return rc::kNoDirSpace;
    case kProgBadImage: return rc::kBadFileFormat;
    default: return rc::kNvramUpdateFailed;
  }
}

// ---- iSCSI configuration --------------------------------------------------

int ProgramIbCfg(std::span<const std::uint8_t> block, int row) {
  // Configuration blocks go in with the check argument false, so -F makes no difference to them.
  return common_nvm_prog_image_by_idx(block, row, false);
}

// Migrates the installed configuration of `row` to what the new boot image
// needs; *done when something was programmed. 0 or a kProg code.
int MigrateIbCfg(const UpgradeState& s, std::vector<std::uint8_t>& data, int row, bool* done) {
  namespace ib = common::iscsi;
  *done = false;
  int slot = -1;
  std::uint32_t offset = 0;
  // With no entry found there is nothing to migrate, so the file's own block is programmed. After
  // a marked boot image its IPv6 flag is first set for state 2 and cleared for the other states; a
  // block under 8 bytes has no flag word and is left alone.
  if (common_nvm_nvm_find_dir_entry(image_table[row].type, &slot, &offset) != 0) {
    if (s.ipMark && data.size() >= 8) {
      std::uint32_t flags = common::LoadLe32(data, 4);
      flags = s.iscsiState == 2 ? flags | ib::kFlagIpv6 : flags & ~ib::kFlagIpv6;
      common::StoreLe32(data, 4, flags);
    }
    *done = true;
    return ProgramIbCfg(data, row);
  }
  DirEntry e;
  if (ReadDirEntry(static_cast<unsigned>(slot), &e) != 0) return kProgFailed;
  std::vector<std::uint8_t> installed;
  if (ReadBytes(offset, std::min<std::uint32_t>(e.length(), ib::kV2Bytes), Form::kHost, installed) != 0) {
    return kProgFailed;
  }
  // A shorter installed block is padded with zeros, so the version, the flags and the migration
  // calls below find their bytes.
  installed.resize(ib::kV2Bytes, 0);
  // The version is the upper half of the first word: 0x02006269 in NVRAM gives 0x0200.
  const std::uint16_t version = common::LoadLe16(installed, 2);
  const bool v6 = (common::LoadLe32(installed, 4) & ib::kFlagIpv6) != 0;
  std::vector<std::uint8_t> out(ib::kV2Bytes, 0);
  // The mark of the new boot image and the installed version pick the case. Marked with version 1
  // converts up, marked with version 2 adjusts the IP family, unmarked with version 2 converts
  // down. Otherwise the installed block already fits, and *done stays false.
  if (s.ipMark && version == ib::kVersionV1) {
    ib::ib_migrate_cfgblk_v1_to_v2(std::span(installed).first(ib::kV1Bytes), out, s.iscsiState == 2);
    // The last four bytes are cut because programming appends its own checksum word: 2044 bytes
    // handed over become an entry of 2048.
    out.resize(ib::kV2Bytes - 4);
  } else if (s.ipMark && version == ib::kVersionV2) {
    out = installed;
    // The block is converted only when its IPv6 flag contradicts the state: an IPv6 block for
    // state 1, or an IPv4 one for state 2. State 3 keeps it as it is, yet it is still programmed
    // again.
    if (v6 && s.iscsiState == 1) ib::ib_migrate_v2_cfgblk(out, true);
    if (!v6 && s.iscsiState == 2) ib::ib_migrate_v2_cfgblk(out, false);
    out.resize(ib::kV2Bytes - 4);
  } else if (!s.ipMark && version == ib::kVersionV2) {
    out.assign(ib::kV1Bytes, 0);
    ib::ib_migrate_cfgblk_v2_to_v1(installed, out);
    out.resize(ib::kV1Bytes - 4);
  } else {
    return 0;
  }
  *done = true;
  return ProgramIbCfg(out, row);
}

// 0, or a kProg code / 35 of a refused version.
int handle_iscsi_upgrade(std::vector<std::uint8_t>& data, int row, std::uint32_t tag, UpgradeState& s, bool* skip) {
  if (row == kIscsiB) {
    int slot = -1;
    std::uint32_t offset = 0;
    // The version comparison needs an installed boot image; a first install, or a run with -F,
    // goes on without it.
    if (s.check && common_nvm_nvm_find_dir_entry(kTypeIscsiB, &slot, &offset) == 0) {
      const std::string old = common_nvm_fw_ver_string(NvramImage(offset), "ISCSI_B");
      const std::string now = common_nvm_fw_ver_string(BufferImage(data), "ISCSI_B");
      if (common_nvm_image_version_validation("ISCSI_B", old, now) != 0) return kProgVersionRefused;
    }
    if ((tag == Tag("ib") && s.iscsiState != 1) || (tag == Tag("ib6") && s.iscsiState != 2) ||
        (tag == Tag("ib4n") && s.iscsiState != 3)) {
      *skip = true;
      return 0;
    }
    // The mark is the low half of the word at byte 12. It stays set for the rest of the run, so
    // under -ib_ipv6 and -ib_ipv4n6 the boot image has to come before its configuration record.
    if (data.size() >= 16 && IsIpTypeMark(common::LoadLe32(data, 12))) s.ipMark = true;
    return 0;
  }
  if (row == kIbCfg || row == kIbCfg2) {
    bool migrate = true;
    // With -ib the mark is read back from the boot image now in NVRAM, which may be the one an
    // earlier record has just installed. The record itself is then skipped, since MigrateIbCfg
    // does the programming.
    if (s.ibFlag) {
      int slot = -1;
      std::uint32_t offset = 0;
      std::uint32_t w = 0;
      if (common_nvm_nvm_find_dir_entry(kTypeIscsiB, &slot, &offset) == 0 && ReadWord(offset + 12, &w) == 0) {
        // The state changed here lasts beyond this record: after 0x86DD it is 2, and IscsiFiltered
        // then passes over a later "ib" record.
        switch (w & 0xFFFF) {
          case 0x86DD: s.ipMark = true; s.iscsiState = 2; break;
          case 0xC0B0: s.ipMark = true; s.iscsiState = 3; break;
          case 0x0800: s.ipMark = true; s.iscsiState = 1; break;
          default: s.ipMark = false; s.iscsiState = 1; break;
        }
      }
      *skip = true;
    } else {
      // Without -ib, an ibc record changes nothing. An ibc6 record reaches the migration only when
      // a marked boot image came first, and is dropped otherwise.
      if (tag == Tag("ibc")) {
        *skip = true;
        if (s.iscsiState != 1 || s.ipMark) migrate = false;
      } else if (tag == Tag("ibc6") && !s.ipMark) {
        *skip = true;
        migrate = false;
      }
      int slot = -1;
      if (common_nvm_nvm_find_dir_entry(image_table[row].type, &slot, nullptr) == 0) *skip = true;
    }
    if (!migrate) return 0;
    std::vector<int> rows = {kIbCfg};
    // The second configuration row is served only when the adapter has more than one function.
    if (dg_number_of_ishko_functions() > 1) rows.push_back(kIbCfg2);
    for (int r : rows) {
      // Each row starts from its own copy, because MigrateIbCfg may edit the flags in the data it
      // gets.
      std::vector<std::uint8_t> copy = data;
      bool done = false;
      // A failure on the second row returns at once and leaves the first row as already
      // programmed.
      if (const int prc = MigrateIbCfg(s, copy, r, &done); prc != 0) return prc;
      if (done) *skip = true;
    }
    return 0;
  }
  if (row != kIbCprg && tag == Tag("ibpl")) *skip = true;
  return 0;
}

// ---- File checks ----------------------------------------------------------

// 0 when the file holds NC-SI records with the common image; else 1 and
// the reason.
int verify_NCSI_images(std::span<const std::uint8_t> file, std::string* why) {
  // Walks the whole file before a single record is programmed. An empty file, or one with only
  // library records, fails on the missing common image.
  bool common = false, lib = false, durra = false;
  for (std::size_t at = 0; at < file.size();) {
    // The size test comes first, so the header fields are loaded only when a full header is left.
    if (at + kAppendHeaderBytes > file.size() || common::LoadLe32(file, at) != kBootstrapMagic) {
      return *why = std::string(kImproper) + "missing magic value.\n", 1;
    }
    const std::uint32_t version = common::LoadLe32(file, at + 4);
    if (version != 1 && version != 2) return *why = std::string(kImproper) + "incorrect format version.\n", 1;
    const std::uint32_t tag = common::LoadBe32(file, at + 8);
    if (!TagIn(tag, {"nccm", "nclx", "ncle"})) return *why = std::string(kImproper) + "incorrect file type.\n", 1;
    common = common || tag == Tag("nccm");
    lib = lib || tag == Tag("ncle");
    durra = durra || tag == Tag("nclx");
    // A length reaching past the end just ends this loop; the walk in Upgrade refuses such a
    // record later.
    at += kAppendHeaderBytes + std::uint64_t{common::LoadLe32(file, at + 16)};
  }
  printfWrapper("NCSI images found:  %s%s%s\n", common ? "common,  " : "", lib ? "ishko lib,  " : "",
                durra ? "durra lib (will be skipped)  " : "");
  if (!common) return *why = "NCSI common is missing.cannot burn image on Ishko NVM.\n", 1;
  return 0;
}

// The boot-agent ROM adjustments of -nbx.
int PrepareNbx(std::vector<std::uint8_t>& file, const UpgradeState& s) {
  if (file.size() < 2 || file[0] != 0x55 || file[1] != 0xAA) {
    return Refuse(rc::kNotApplicable, std::string(kImproper) + "Not intended for -nbx option.");
  }
  if (s.nbxSetBit || s.nbxSetValue) {
    if (file.size() < 10) return Refuse(rc::kBadFileFormat, std::string(kImproper) + "Not intended for -nbx option.");
    // Bytes 8 and 9 hold the offset of the configuration block. The value fills bytes 32 and 33 of
    // that block, hence the 34: with an offset of 0x80 it lands at 0xA0 and the file needs at
    // least 162 bytes.
    const std::size_t block = common::LoadLe16(file, 8);
    if (block + 34 > file.size()) {
      return Refuse(rc::kBadFileFormat, std::string(kImproper) + "Not intended for -nbx option.");
    }
    // The bit is only ever added; without -p the ROM's own setting remains.
    if (s.nbxSetBit) common::StoreLe16(file, block, common::LoadLe16(file, block) | 0x4);
    if (s.nbxSetValue) common::StoreLe16(file, block + 32, static_cast<std::uint16_t>(s.nbxValue));
    // The changed words belong to the legacy image: its checksum follows.
    common::pci_rom::SealFirstImage(file);
  }
  // -d keeps the ROM's own ids; its images must still lie whole in the file.
  int walked = 0;
  if (s.nbxNoIdPatch) {
    walked = NbxRomWhole(file);
  } else {
    std::uint32_t ids = 0;
    // The ids come from the served port's block in NVRAM; the upper half of the word is passed
    // first, the lower half second.
    if (ReadWord(PortBlock(DG_PATH_NUM(), common_nvm_get_port_num()), &ids) != 0) {
      return Refuse(rc::kNvramReadFailed, "Reading VID/DID from NVM failed.");
    }
    walked = common_nvm_update_nbx_hdr(file, static_cast<std::uint16_t>(ids >> 16), static_cast<std::uint16_t>(ids));
  }
  return walked == 0 ? 0 : Refuse(rc::kInvalidNbxImage, "Not a valid Ondrix II NBX image.");
}

int ReadInput(const std::string& name, const UpgradeState& s, std::vector<std::uint8_t>* data) {
  unsigned size = 0;
  if (get_file_size(name.c_str(), &size) != 0) return Refuse(rc::kFileMissing, "File does not exist.");
  // The text readers have already printed the detailed error; the refusal adds the code and a
  // general text.
  if (s.option == "-m_pn" || s.option == "-vpd") {
    auto image = s.option == "-m_pn" ? tcl_al_read_fmodules(name) : tcl_al_read_vpd_text_file(name);
    if (!image) return Refuse(rc::kBadFileFormat, "File not found or Improper file format\n");
    *data = std::move(*image);
    return 0;
  }
  unsigned count = 0;
  // A read that returns fewer bytes than the size found before counts as a failure.
  if (read_bin_file(name.c_str(), *data, size, &count) != 0 || count != size) {
    return Refuse(rc::kFileReadFailed, "Can't read file.");
  }
  return 0;
}

// The module list in its stored form: words 1 to 9 of every entry reversed.
void StoreModules(std::vector<std::uint8_t>& image) {
  // The count at byte 4 is capped at 32, and entries of 40 bytes start at byte 8. Word 0 of an
  // entry keeps its byte order; word 1 of the second entry, for example, is at 8 + 40 + 4 = 52. A
  // count larger than the image holds stops at the image's end.
  if (image.size() < 8) return;
  const std::uint32_t n = std::min<std::uint32_t>(common::LoadLe32(image, 4), 32);
  for (std::uint32_t k = 0; k < n; ++k) {
    for (std::uint32_t w = 1; w <= 9; ++w) {
      const std::size_t at = 8 + 40 * k + 4 * w;
      if (at + 4 > image.size()) return;
      common::StoreLe32(image, at, common::LoadBe32(image, at));
    }
  }
}

// Every programming failure gets the same text, so only the code from CodeOf tells the cause.
int Programmed(int prog) {
  if (prog == 0) return 0;
  return Refuse(CodeOf(prog), "Image programming failed, Incorrect version or unknown file type.");
}

bool ToExtendedDir(const UpgradeState& s, int row, std::uint32_t tag) {
  return s.option == "-feb" || s.option == "-nicp" || tag == Tag("g3zr") || tag == Tag("g3pe") ||
         InExtendedDir(image_table[row].type);
}

// One append record; *reached when it got as far as the iSCSI step.
int OneRecord(std::span<const std::uint8_t> file, std::size_t at, UpgradeState& s, bool* reached) {
  // The caller must have checked that header and payload lie inside the file; neither the loads
  // here nor the copy below test it again.
  const std::uint32_t version = common::LoadLe32(file, at + 4);
  const std::uint32_t tag = common::LoadBe32(file, at + 8);
  const std::uint32_t mask = common::LoadLe32(file, at + 12);
  const std::uint32_t length = common::LoadLe32(file, at + 16);
  if (version != 1 && version != 2) return Refuse(rc::kBadFileFormat, std::string(kImproper) + "incorrect format version.");
  // Only version 2 records are filtered by the mask. Skipping returns 0 before the tag is judged,
  // so a record for another chip may carry a tag foreign to the option.
  if (version == 2 && validate_chip(mask) != 0) return 0;
  if (validate_image_type(s.option, tag) != 0) return TCL_ERROR;
  if (IscsiFiltered(s, tag)) return 0;
  const int row = RowOfTag(tag);
  if (row < 0) {
    // These two FCoE tags may have no row; under -feb that is a skip, not an error.
    if (s.option == "-feb" && TagIn(tag, {"febp", "fbpl"})) {
      printfWrapper("skipping FCOE CPRG/CPRG_LGCY block image\n");
      return 0;
    }
    return Refuse(rc::kBadFileFormat, std::string(kImproper) + "unknown file type.");
  }
  std::vector<std::uint8_t> data(file.begin() + static_cast<std::ptrdiff_t>(at + kAppendHeaderBytes),
                                 file.begin() + static_cast<std::ptrdiff_t>(at + kAppendHeaderBytes + length));
  // From here on the record counts as reached even when skip later leaves it unprogrammed, and a
  // run with such a record ends in success.
  bool skip = false;
  *reached = true;
  if (const int prc = handle_iscsi_upgrade(data, row, tag, s, &skip); prc != 0) return Programmed(prc);
  // The flag is copied before an ibpe record clears it: that record is still programmed with the
  // old setting, and the records after it go without the check.
  const bool check = s.check;
  if (tag == Tag("ibpe")) s.check = false;
  // Without -c or -cp an existing boot configuration is kept. It is still written when the
  // extended directory is absent, cannot be loaded or has no such entry.
  if (tag == Tag("febc") && !s.febCfg) {
    ExtDir ext;
    bool present = false;
    if (LoadExtDir(&ext, &present) == 0 && present && FindExtDirEntry(ext, image_table[row].type) >= 0) {
      printfWrapper("skipping FCOE boot config block\n");
      skip = true;
    }
  }
  // The program block needs -p or -cp and is skipped otherwise, whatever is installed.
  if (tag == Tag("fbpe") && !s.febPrg) {
    printfWrapper("skipping FCOE boot config program ishko block\n");
    skip = true;
  }
  if (skip) return 0;
  return Programmed(ToExtendedDir(s, row, tag) ? common_nvm_prog_image_in_extended_dir(data, row, check)
                                               : common_nvm_prog_image_by_idx(data, row, check));
}

int BareImage(std::vector<std::uint8_t>& file, UpgradeState& s, int objc, Tcl_Obj* const objv[]) {
  const std::string& o = s.option;
  const unsigned cls = ChipClass(DeviceId());
  // Class 1 and 2 chips take bare files only for the boot agent ROM and the two text formats; the
  // rest need append headers.
  if ((cls == 1 || cls == 2) && o != "-nbx" && o != "-m_pn" && o != "-vpd") {
    return Refuse(rc::kNotApplicable, std::string(kImproper) + "does not include 'append' header \n " +
                                          "Not intended for Q57, Q58 or Q59.");
  }
  if (o == "-bc" || o == "-ipmi" || StartsWith(o, "-ib") || o == "-ncsi" || o == "-feb") {
    // -ibpe is the one iSCSI option that may come as a bare image.
    if (o != "-ibpe") return Refuse(rc::kNotApplicable, std::string(kImproper) + "Not intended for " + o + " option.");
  }
  const int row = FindRow(o, 0);
  if (row < 0) return Usage(objc, objv);
  if (row != kNbx && o != "-m_pn" && o != "-vpd") AppendResult(Cur(), "Warning: Image is not wrapped with 'append' header.");
  bool skip = false;
  if (const int prc = handle_iscsi_upgrade(file, row, image_table[row].tag, s, &skip); prc != 0) return Programmed(prc);
  // A lone image has no next record to go on to, so a skip is refused here.
  if (skip) return Refuse(rc::kNotApplicable, "");
  if (o == "-m_pn") {
    StoreModules(file);
    return Programmed(common_nvm_prog_image_by_idx(file, row, false));
  }
  if (o == "-vpd") {
    // The variable is set only after the VPD has been programmed, so a failed run does not set it.
    if (const int prc = Programmed(common_nvm_prog_image_in_extended_dir(file, row, false)); prc != 0) return prc;
    Tcl_SetVar2(Cur().interp, "::sys", "IS_VPD_IMAGE", "1", TCL_GLOBAL_ONLY);
    return 0;
  }
  // The last argument is false only with -d, the same choice PrepareNbx made for the ids.
  return Programmed(InExtendedDir(image_table[row].type)
                        ? common_nvm_prog_image_in_extended_dir(file, row, s.check)
                        : common_nvm_prog_image_by_idx(file, row, s.check, !s.nbxNoIdPatch));
}

int Upgrade(int objc, Tcl_Obj* const objv[]) {
  UpgradeState s;
  // The shortest valid call has three words: command, option and file name.
  const int fileArg = objc < 3 ? -1 : ParseArgs(objc, objv, &s);
  if (fileArg < 0) return Usage(objc, objv);
  if (common_nvm_get_func_num() < 0) return TCL_ERROR;
  std::vector<std::uint8_t> file;
  if (ReadInput(Tcl_GetString(objv[fileArg]), s, &file) != 0) return TCL_ERROR;
  if (std::string why; s.option == "-ncsi" && verify_NCSI_images(file, &why) != 0) {
    return Refuse(rc::kNotApplicable, why + kImproper + "Not intended for -ncsi option.");
  }
  if (s.option == "-nbx" && PrepareNbx(file, s) != 0) return TCL_ERROR;
  // Images from text files are kept out of the record walk even if their first word happens to
  // equal the magic.
  const bool records = s.option != "-m_pn" && s.option != "-vpd" && file.size() >= 4 &&
                       common::LoadLe32(file, 0) == kBootstrapMagic;
  if (!records) {
    if (BareImage(file, s, objc, objv) != 0) return TCL_ERROR;
    AppendResult(Cur(), "info burned into nvm successfully.\n");
    return TCL_OK;
  }
  bool reached = false;
  // Each record is programmed before the next header is examined, so an error further on leaves
  // the earlier ones installed.
  for (std::size_t at = 0; at < file.size();) {
    if (at + kAppendHeaderBytes > file.size() || common::LoadLe32(file, at) != kBootstrapMagic) {
      return Refuse(rc::kBadFileFormat, std::string(kImproper) + "missing magic value.");
    }
    // The sum is made in 64 bits: a length of 0xFFFFFFFF gives an end beyond the file instead of
    // wrapping round to a small offset.
    const std::uint64_t end = at + kAppendHeaderBytes + std::uint64_t{common::LoadLe32(file, at + 16)};
    // A record must lie inside the file: nothing is read beyond it.
    if (end > file.size()) return Refuse(rc::kBadFileFormat, std::string(kImproper) + "record runs past the end of file.");
    if (OneRecord(file, at, s, &reached) != 0) return TCL_ERROR;
    at = static_cast<std::size_t>(end);
  }
  // Every record was filtered out, so nothing was programmed and success would mislead.
  if (!reached) return Refuse(rc::kNotApplicable, "");
  AppendResult(Cur(), "info burned into nvm successfully.\n");
  return TCL_OK;
}

}  // namespace

// The text is added before the handler gets the code. The result is TCL_ERROR in each case, so
// callers can return the call directly.
int Refuse(int code, const std::string& text) {
  if (!text.empty()) AppendResult(Cur(), text);
  if (Cur().error_handler != nullptr) Cur().error_handler(code);
  return TCL_ERROR;
}

// The scope is held until Upgrade returns, and Upgrade is not entered when Ok() is false.
int tcl_al_nvm_upgrade_cmd(Rec record, int objc, Tcl_Obj* const objv[]) {
  ManagerScope scope(record);
  if (!scope.Ok()) return TCL_ERROR;
  return Upgrade(objc, objv);
}

}  // namespace od2::tengig
