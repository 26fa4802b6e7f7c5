// nvm upgrade: an image file walked record by record, each image programmed
// into its directory row.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/pci_rom.h"
#include "common/result_codes.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/iscsi_upgrade.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/engine/version.h"

namespace od2::gbe {

using namespace common::result;

namespace {

const char* const kUpgradeUsage =
    "[-F] -bc|-bc1|-bc2|-nbx[-p <pfn_val>]|-rxp|-ib|-ib_ipv6|-ib_ipv4n6 [-c|-p|-cp]|-ump|-feb[-c|-p|-cp]|-ipmi|-ncsi "
    "filename";

// Takes exactly four characters plus the closing NUL. A shorter name is padded in front with \0,
// as in "\0bc1"; a literal of another length does not compile.
Tag T(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }

struct Request {
  bool force = false;  // -F: no version check
  std::string option, file;
  int variant = 0;     // iSCSI: 1 -ib, 2 -ib_ipv6, 3 -ib_ipv4n6
  bool cfg = false, prg = false;        // iSCSI forced configuration / program
  bool febCfg = false, febPrg = false;  // FCoE
  // pfnGiven is kept apart from pfn because 0 is a value the user may give.
  bool noIdPatch = false, pfnGiven = false;
  std::uint32_t pfn = 0;
  bool ncsi = false;
};

// Tcl_WrongNumArgs leaves its message in the interpreter's result, which is read back as the text
// for Fail. The comma makes the answer 1.
int UsageFail(const Rec& r, Tcl_Obj* const objv[]) {
  Tcl_WrongNumArgs(r.interp, 1, objv, kUpgradeUsage);
  return Fail(r, kUsage, Tcl_GetStringResult(r.interp)), 1;
}

// The first option word counts, and the word after it and its suboptions is taken as the file name
// whatever it looks like. Words before the option without a dash, and words after the file, are
// passed over, except that -F is still honoured there. False means a usage error.
bool ParseRequest(int objc, Tcl_Obj* const objv[], Request* q) {
  static const char* const kOptions[] = {"-bc", "-ipmi", "-ump", "-ncsi", "-nbx", "-rxp", "-ib", "-ib_ipv6",
                                         "-ib_ipv4n6", "-feb"};
  for (int i = 1; i < objc; ++i) {
    // The image option is taken in any letter case, as the shell passes it
    // on as typed.
    std::string w = Tcl_GetString(objv[i]);
    // -F is left out of the lowering, so "-f" is not taken for it and fails as an unknown option.
    // The file name is read straight from objv further down and keeps its case.
    if (!w.empty() && w[0] == '-' && w != "-F") {
      std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    if (w == "-F") {
      q->force = true;
      continue;
    }
    if (!q->option.empty() || w.empty() || w[0] != '-') continue;
    if (std::find(std::begin(kOptions), std::end(kOptions), w) == std::end(kOptions)) return false;
    q->option = w;
    q->ncsi = w == "-ncsi";
    auto next = [&] { return i + 1 < objc ? std::string(Tcl_GetString(objv[i + 1])) : std::string(); };
    if (w == "-feb" || w.rfind("-ib", 0) == 0) {
      if (w != "-feb") q->variant = IscsiVariantOf(w);
      const std::string n = next();
      // -c sets only the configuration flag, -p only the program flag and -cp both. Any other word
      // is left in place to be read as the file name.
      if (n == "-c" || n == "-p" || n == "-cp") {
        (w == "-feb" ? q->febCfg : q->cfg) = n != "-p";
        (w == "-feb" ? q->febPrg : q->prg) = n != "-c";
        ++i;
      }
    }
    if (w == "-nbx") {
      // -d and -p may come in either order. -p needs its value in the following word, so both are
      // stepped over together; the value is later stored in 16 bits.
      for (;;) {
        const std::string n = next();
        if (n == "-d") {
          q->noIdPatch = true;
          ++i;
        } else if (n == "-p") {
          if (i + 2 >= objc || !GetUnsigned(objv[i + 2], 0xFFFF, &q->pfn)) return false;
          q->pfnGiven = true;
          i += 2;
        } else {
          break;
        }
      }
    }
    if (i + 1 >= objc) return false;
    q->file = Tcl_GetString(objv[++i]);
  }
  return !q->option.empty() && !q->file.empty();
}

// Rows whose configuration or program block the adapter keeps.
std::vector<Tag> SkipTags(const Rec& r, const Request& q) {
  std::vector<Tag> skip;
  auto has = [&](unsigned row) {
    int index = -1;
    return nvm_find_dir_entry_internal(r, image_table[row].type, &index) == 0;
  };
  const bool port0 = IsPort0(r);
  if (q.variant != 0) {
    if (!q.prg) skip.push_back(T("ibcp"));
    if (has(port0 ? 5 : 6) && !q.cfg) skip.push_back(T("\0ibc"));
  }
  if (!q.febPrg) skip.push_back(T("febp"));
  if (has(port0 ? 17 : 18) && !q.febCfg) skip.push_back(T("febc"));
  if (q.ncsi) skip.push_back(T("ncle"));
  return skip;
}

// Sets n in every case, because the caller puts it in the refusal text, as in "1-bc". The options
// with an empty tag list refuse every tag.
bool TagAllowed(const std::string& option, const Tag& tag, int* n) {
  struct Allowed {
    const char* option;
    std::vector<Tag> tags;
    int n;
  };
  static const Allowed kTable[] = {
      {"-bc", {T("\0bc1"), T("\0bc2"), T("l2rx")}, 1},
      {"-ipmi", {T("\0ipi"), T("\0ips"), T("\0ipc")}, 2},
      {"-ump", {T("\0imd")}, 3},
      {"-ncsi", {T("nccm"), T("nclx"), T("ncle")}, 4},
      {"-ib", {T("\0\0ib"), T("\0ibc"), T("ibcp"), T("\0ib6"), T("ib4n"), T("ibpl"), T("ibpe"), T("ibc6")}, 5},
      {"-feb", {T("\0feb"), T("febc"), T("febp")}, 6},
      {"-nbx", {}, 7},
      {"-rxp", {}, 7},
  };
  // The three iSCSI options share one tag list; which of the boot records is written is decided
  // later by the variant.
  const std::string key = option.rfind("-ib", 0) == 0 ? "-ib" : option;
  for (const Allowed& a : kTable) {
    if (key != a.option) continue;
    *n = a.n;
    return std::find(a.tags.begin(), a.tags.end(), tag) != a.tags.end();
  }
  *n = 7;
  return false;
}

// Gives the first row with the tag, or kImageRows when there is none. The caller steps on to the
// second port's row itself.
unsigned RowOfTag(const Tag& t) {
  for (unsigned row = 0; row < kImageRows; ++row) {
    if (image_table[row].tag == t) return row;
  }
  return kImageRows;
}

// Every record of a file whole, of a known format version and not empty,
// and a CPU firmware payload holding its header: a malformed file is
// refused before anything is written. Empty when the file is sound.
std::string MalformedRecord(std::span<const std::uint8_t> file) {
  AppendHdr h;
  bool whole = false;
  // Without record magic at the start the file is a plain image, which has no records to check.
  if (!ReadAppendHdr(file, 0, &h, &whole)) return "";
  for (std::size_t at = 0; at < file.size(); at += h.header + h.length) {
    if (!ReadAppendHdr(file, at, &h, &whole)) return "Improper file format, record header expected.";
    if (h.version != 1 && h.version != 2) return "Improper file format, incorrect format version.";
    // Must come before subspan below, which may not be given a range beyond the file.
    if (!whole) return "Improper file format, record runs past the end of the file.";
    if (h.length == 0) return "Improper file format, empty record.";
    const auto payload = file.subspan(at + h.header, h.length);
    if (payload.size() >= 4 && common::LoadLe32(payload, 0) == kCpuFwMagic) {
      // The header is 88 bytes when the second word is non-zero, else 76, and at least one byte
      // must follow it. A payload of 4 to 7 bytes has no second word and fails on the size test.
      const std::size_t header = payload.size() >= 8 && common::LoadLe32(payload, 4) != 0 ? 88 : 76;
      if (payload.size() <= header || fw_size(payload) == 0) return "Improper file format, firmware image incomplete.";
    }
  }
  return "";
}

bool HasEntry(const Rec& r, unsigned row) {
  int index = -1;
  return nvm_find_dir_entry_internal(r, image_table[row].type, &index) == 0;
}

// The NBX payload's PCI ids patched to this adapter's, and the PFN.
int PrepareNbx(const Rec& r, unsigned dev, const Request& q, std::vector<std::uint8_t>& p) {
  if (p.size() < 2 || p[0] != 0x55 || p[1] != 0xAA) {
    return Fail(r, kBadFileFormat, "Improper file format, Not intended for -nbx option."), 1;
  }
  if (q.pfnGiven) {
    // Bytes 8-9 hold the offset o of the block to change. The last write covers o + 32 and o + 33,
    // hence the bound of 34. With fewer than 10 bytes o becomes the size itself, so the bound
    // always refuses.
    const std::size_t o = p.size() >= 10 ? common::LoadLe16(p, 8) : p.size();
    if (o + 34 > p.size()) return Fail(r, kInvalidNbxImage, "Not a valid Ondrix II NBX image."), 1;
    common::StoreLe16(p, o, static_cast<std::uint16_t>(common::LoadLe16(p, o) | 4));
    common::StoreLe16(p, o + 32, static_cast<std::uint16_t>(q.pfn));
    // The changed words belong to the legacy image: its checksum follows.
    common::pci_rom::SealFirstImage(p);
  }
  // -d keeps the ROM's own ids; its images must still lie whole in the file.
  int walked = 0;
  if (q.noIdPatch) {
    walked = NbxRomWhole(p);
  } else {
    std::uint32_t ids = 0;
    // Each port of a dual-port adapter has its own id word. The vendor id is the upper half and
    // the device id the lower: 0x1D9FB021 gives 0x1D9F and 0xB021.
    const std::uint32_t at = !IsDualPort(r) ? 0x104 : IsPort0(r) ? 0x154 : 0x1A8;
    if (!ReadWord(r, dev, at, &ids)) return Fail(r, kNvramReadFailed, "Reading VID/DID from NVM failed."), 1;
    walked = update_nbx_hdr(p, ids >> 16, ids & 0xFFFF);
  }
  return walked == 0 ? 0 : (Fail(r, kInvalidNbxImage, "Not a valid Ondrix II NBX image."), 1);
}

}  // namespace

// Arguments, file format and space are settled before the first write, then the records are
// programmed one at a time in file order. A failure at a later record returns 1 with the earlier
// ones already in the NVRAM.
int toe_nvm_upgrade_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return UsageFail(r, objv);
  Request q;
  if (!ParseRequest(objc, objv, &q)) return UsageFail(r, objv);
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  unsigned size = 0, got = 0;
  if (get_file_size(q.file.c_str(), &size) != 0) return Fail(r, kFileReadFailed, "File does not exist."), 1;
  if (size > nvm_size(r)) return Fail(r, kNoNvramSpace, "Not enough NVRAM storage."), 1;
  std::vector<std::uint8_t> file;
  if (read_bin_file(q.file.c_str(), file, size, &got) != 0 || got != size) {
    return Fail(r, kFileReadFailed, "Can't read file."), 1;
  }
  if (const std::string bad = MalformedRecord(std::span(file).first(size)); !bad.empty()) {
    return Fail(r, kBadFileFormat, bad), 1;
  }
  // Padded to whole words, 0x1235 bytes becoming 0x1238. This follows the format check, which
  // would take the one to three zero bytes for a missing header; the loop below keeps to the
  // unpadded size.
  file.resize((file.size() + 3) & ~std::size_t{3}, 0);
  const std::vector<Tag> skip = SkipTags(r, q);
  bool fits = false;
  if (image_fit(r, file, q.option, skip, &fits) != 0 || !fits) {
    return Fail(r, kNoNvramSpace, "Not enough NVRAM storage."), 1;
  }
  const bool dual = IsDualPort(r), port0 = IsPort0(r);
  // Both live across records: check is cleared after the first version check, and v2, set by an
  // iSCSI boot record, is handed to the configuration records that come after it.
  bool check = !q.force, v2 = false;
  for (std::size_t at = 0; at < size;) {
    AppendHdr h;
    bool whole = false, skipped = false;
    unsigned row = kImageRows;
    std::vector<std::uint8_t> payload;
    if (!ReadAppendHdr(file, at, &h, &whole)) {
      if (dual && q.option != "-nbx") {
        return Fail(r, kBadFileFormat, "Improper file format, Not intended for Q21 or Q28."), 1;
      }
      for (const char* o : {"-bc", "-ipmi", "-ib", "-ib_ipv6", "-ib_ipv4n6", "-ncsi", "-feb"}) {
        if (q.option == o) return Fail(r, kBadFileFormat, "Improper file format, Not intended for 8" + q.option + " option."), 1;
      }
      // Only options whose file may be a plain image get here; the row is found by the option, as
      // there is no tag.
      for (unsigned i = 0; i < kImageRows; ++i) {
        if (q.option == image_table[i].option) row = i;
      }
      if (row == kImageRows) return UsageFail(r, objv);
      payload.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + size);
      // A header of 0 marks a plain image from here on: it turns off the record-only test for row
      // 12 and ends the loop after one pass.
      h.header = 0;
      h.length = static_cast<std::uint32_t>(payload.size());
    } else {
      if (!whole) return Fail(r, kBadFileFormat, "Improper file format, record runs past the end of the file."), 1;
      if (h.version != 1 && h.version != 2) {
        return Fail(r, kBadFileFormat, "Improper file format, incorrect format version."), 1;
      }
      Tag tag = h.tag;
      if (h.version == 2) {
        if (tag == T("ibpl") || tag == T("ibpe") || tag == T("fbpl") || tag == T("fbpe")) {
          at += h.header + h.length;
          continue;
        }
        // Only the local tag is mapped to find the row. h.tag keeps the file's own tag, which the
        // port, option and variant tests below need.
        if (tag == T("\0ib6") || tag == T("ib4n")) tag = T("\0\0ib");
        if (tag == T("ibc6")) tag = T("\0ibc");
      }
      row = RowOfTag(tag);
      if (row == kImageRows) {
        if (h.version == 1) return Fail(r, kBadFileFormat, "Improper file format, unknown file type."), 1;
        SetResult(r, "Improper file format, unknown file type.");
        return 1;
      }
      if (h.version == 2) {
        // The second port's configuration row directly follows that of port 0.
        if (dual && !port0 && (h.tag == T("\0ibc") || h.tag == T("ibc6") || h.tag == T("febc"))) ++row;
        const int fit = check_file_header(r, h, skip);
        if (fit < 0) return 1;
        // The iSCSI configuration records go on to their rows, which
        // decide whether the adapter's blocks stay.
        const bool iscsiCfg = h.tag == T("\0ibc") || h.tag == T("ibc6") || h.tag == T("ibcp");
        // An answer of 1 means the record is on the skip list and is stepped over. iSCSI
        // configuration records carry on with skipped set, so that the row tests below can decide.
        if (fit == 1 && !(q.variant != 0 && iscsiCfg)) {
          at += h.header + h.length;
          continue;
        }
        skipped = fit == 1;
        int n = 7;
        if (!TagAllowed(q.option, h.tag, &n)) {
          return Fail(r, kBadFileFormat,
                      "Improper file format, Not intended for " + std::to_string(n) + q.option + " option."),
                 1;
        }
      }
      payload.assign(file.begin() + static_cast<std::ptrdiff_t>(at + h.header),
                     file.begin() + static_cast<std::ptrdiff_t>(at + h.header + h.length));
    }
    // Worked out now, but at itself moves only at the end, since the tests below still read this
    // record's header from the file.
    const std::size_t next = at + h.header + h.length;
    if (q.option == "-nbx" && PrepareNbx(r, dev, q, payload) != 0) return 1;
    if (q.option == "-ump") {
      std::string v;
      fw_ver_string(r, payload.data(), static_cast<std::uint32_t>(payload.size()), 0, "UMP", &v);
      if (v.find("UMP") == std::string::npos) {
        return Fail(r, kBadFileFormat, "Improper file format, Not intended for -ump option."), 1;
      }
    }
    // Only the first record to get this far is compared; once it passes, the rest of the file is
    // programmed without another check.
    if (check) {
      if (toe_nvm_check_version(r, row, payload) != 0) return 1;
      check = false;
    }
    bool program = true;
    // Several boot tags were mapped to one row above, so only the record matching the chosen
    // variant may be written; otherwise a later one would replace it.
    if (row == kRowIscsiB) {
      program = h.tag == IscsiVariantTag(q.variant);
      if (program && IscsiRecordIsV2(file, at, h)) v2 = true;
    }
    if (row == 5 || row == 6) {
      if (iscsi_bring_cfg_in_line(r, dev, h.tag, row, payload, q.variant, v2, q.cfg, &program) != 0) return 1;
    }
    // A record on the skip list that was let through for its row stops here.
    if (row == 7 && skipped) program = false;
    // An existing configuration survives unless -c or -cp was given; with no entry yet, the block
    // from the file is written.
    if ((row == 17 || row == 18) && HasEntry(r, row) && !q.febCfg) {
      printfWrapper("skipping FCOE boot config block\n");
      program = false;
    }
    if (row == 19 && !q.febPrg) {
      printfWrapper("skipping FCOE boot config program block\n");
      program = false;
    }
    // When the word 136 bytes into the record is above 0x01000605, the directory entry of row 13
    // is zeroed before this image is programmed. A value equal to the limit leaves it alone.
    if (q.ncsi && row == 12 && h.header != 0 && common::LoadLe32(file, at + 136) > 0x01000605) {
      int index = -1;
      if (nvm_find_dir_entry_internal(r, image_table[13].type, &index) == 0 &&
          update_dir_entry(r, static_cast<unsigned>(index), 0, 0, 0, 0, 0) != 0) {
        return Fail(r, kDirUpdateFailed, "Directory update in NVM failed."), 1;
      }
    }
    // The payload is moved out and must not be used afterwards; a record that is not programmed
    // still advances the walk.
    if (program && prog_image_by_idx(r, std::move(payload), row) != 0) return 1;
    at = next;
    if (h.header == 0) break;
  }
  // Runs after all records, so the configuration is matched to the firmware now in the NVRAM. A
  // missing configuration is created; an existing one is kept.
  if (q.option == "-ipmi") {
    int index = -1;
    if (nvm_find_dir_entry_internal(r, image_table[8].type, &index) != 0) {
      const int rc = ipmi_create_cfg(r);
      printfWrapper(rc == 0 ? "IPMI config image created.\n" : "Error while creating IPMI config image.\n");
      if (rc != 0) return 1;
    } else {
      std::uint32_t off = 0, len = 0, sram = 0, type = 0, exec = 0, initAt = 0;
      int init = -1;
      // The address is compared only when both entries can be read; if either lookup fails, the
      // configuration entry stays as it is and the command still succeeds.
      if (nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &off, &len, &sram, &type, &exec) == 0 &&
          nvm_find_dir_entry_internal(r, image_table[9].type, &init) == 0 &&
          nvm_get_dir_info_internal(r, static_cast<unsigned>(init), &initAt, nullptr, nullptr, nullptr, nullptr) == 0) {
        const std::uint32_t want = ipmi_cfg_table_location(static_cast<std::uint32_t>(fw_ver_code(r, initAt)));
        if (want != sram) {
          printfWrapper("Cfg table updated to %08x\n", want);
          // Only the table's address changes; offset, length, type and exec are written back as
          // read.
          if (update_dir_entry(r, static_cast<unsigned>(index), off, len, want, type, exec) != 0) return 1;
        }
      }
    }
  }
  return 0;
}

}  // namespace od2::gbe
