// nvm prg, dump, dir and crc of a 10-gigabit adapter, the CRC report of
// restorenvram, and the Atmel dump layout.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The cast to unsigned char matters: std::toupper is undefined for a negative value, which a plain
// char above 0x7F can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool GetInt(Tcl_Obj* obj, std::uint32_t* v) { return GetU32(obj, v); }

// A failed load and an absent extended directory both give 0, so a caller cannot tell a read error
// from a missing VPD image.
int IsVpdImagePresent() {
  ExtDir ext;
  bool present = false;
  if (LoadExtDir(&ext, &present) != 0 || !present) return 0;
  return FindExtDirEntry(ext, kTypeVpdImage) >= 0 ? 1 : 0;
}

// Sets the element IS_VPD_IMAGE of the Tcl array ::sys. TCL_GLOBAL_ONLY makes the name resolve at
// global level even when the command runs inside a Tcl procedure.
void SetVpdImageVar(int value) {
  Tcl_SetVar2(Cur().interp, "::sys", "IS_VPD_IMAGE", std::to_string(value).c_str(), TCL_GLOBAL_ONLY);
}

// ---- nvm prg --------------------------------------------------------------

int Prg(int objc, Tcl_Obj* const objv[]) {
  // The order must match the enum below, since Tcl_GetIndexFromObj hands back the position in this
  // table. Tcl may also cache the table's address in the argument object, so the table has to stay
  // static, and the null entry ends it.
  static const char* const kOptions[] = {"-mem",  "-l",          "-force_mac", "-skip_config", "-force_ibcfg", "-skip_sn",
                                         "-skip_ec", "-no_idmatch", "-idmatch",   "-raw",        nullptr};
  enum { kMem, kL, kForceMac, kSkipConfig, kForceIbcfg, kSkipSn, kSkipEc, kNoIdmatch, kIdmatch, kRawOpt };
  Tcl_Interp* interp = Cur().interp;
  if (objc < 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "?options? offset <file|mem_addr> ?size?");
    return Refuse(rc::kUsage, "");
  }
  // Data counts as raw unless -l or -mem clears the flag.
  unsigned flags = prog::kRaw;
  bool mem = false, raw = false;
  int i = 1;
  // The first word without a leading '-' ends the options and is taken as the offset, so a
  // negative number is looked up as an option and refused.
  for (; i < objc && Tcl_GetString(objv[i])[0] == '-'; ++i) {
    int index = 0;
    // TCL_EXACT refuses abbreviations, so "-skip_s" does not pass for -skip_sn.
    if (Tcl_GetIndexFromObj(interp, objv[i], kOptions, "option", TCL_EXACT, &index) != TCL_OK) {
      return Refuse(rc::kUsage, "");
    }
    switch (index) {
      case kMem: mem = true; flags &= ~prog::kRaw; break;
      case kL: flags &= ~prog::kRaw; break;
      case kForceMac: flags |= prog::kForceMac; break;
      case kSkipConfig: flags |= prog::kKeepConfig; break;
      case kForceIbcfg: flags |= prog::kForceIbCfg; break;
      case kSkipSn: flags |= prog::kKeepSn; break;
      case kSkipEc: flags |= prog::kKeepEc; break;
      case kRawOpt: raw = true; break;
      // -no_idmatch and -idmatch end here: they are accepted but change no flag.
      default: break;
    }
  }
  // Applied after the loop so that -raw wins wherever it stands: it forces the MAC and IB
  // configuration to be written and cancels -skip_config, -skip_ec and -skip_sn, even when those
  // come later on the command line.
  if (raw) flags = (flags | prog::kForceMac | prog::kForceIbCfg) & ~(prog::kKeepConfig | prog::kKeepEc | prog::kKeepSn);
  // Set after the -raw adjustment, so no option can turn it off.
  flags |= prog::kKeepNicPartition;
  std::uint32_t offset = 0, sizeArg = 0;
  if (i >= objc || !GetInt(objv[i], &offset)) {
    return Refuse(rc::kUsage, std::string("Offset: expect an integer, but got ") + (i < objc ? Tcl_GetString(objv[i]) : ""));
  }
  // Rounds down to a 32-bit word boundary: 0x103 becomes 0x100.
  offset &= ~3u;
  ++i;
  if (i >= objc) return Refuse(rc::kUsage, "Neither memory location nor file name specified.");
  // -mem is parsed like the other options but refused here, after the offset and the presence of a
  // further argument were checked; errors in those are reported first.
  if (mem) return Refuse(rc::kNotSupported, "nvm prg -mem option is not supported in fwupg tool");
  const std::string file = Tcl_GetString(objv[i++]);
  if (i < objc && !GetInt(objv[i], &sizeArg)) {
    return Refuse(rc::kUsage, std::string("Size: expect an integer, but got ") + Tcl_GetString(objv[i]));
  }
  AppendResult(Cur(), "Programming NVM ...\n");
  unsigned size = 0;
  // This refusal and the ones above leave before the NVRAM is touched, so IS_VPD_IMAGE needs no
  // refresh for them.
  if (get_file_size(file.c_str(), &size) != 0) return Refuse(rc::kFileMissing, "File does not exist.");
  const std::uint32_t nvm = common_nvm_nvm_size();
  // File size of a whole-NVM dump in the Atmel layout, which adds 8 pad bytes per block. If the
  // block were 256 bytes, a 1024-byte NVM would give 1024 + 4 * 8 = 1056.
  const std::uint32_t atmelWhole = nvm + nvm / kAtmelBlock * 8;
  const auto program = [&] {
    // Judges the size of the file as it lies on disk. A file larger than the NVM is let through
    // just when it has the padded whole-NVM size, because the strip below may shrink it to fit.
    if (size > nvm && size != atmelWhole) {
      return Refuse(rc::kWrongImageSize, "Failed to program NVM!! Image file size is larger than NVM size!!");
    }
    std::vector<std::uint8_t> data;
    unsigned count = 0;
    if (read_bin_file(file.c_str(), data, size, &count) != 0 || count != size) {
      return Refuse(rc::kFileReadFailed, "Can't read file.");
    }
    // Unpadded data comes back unchanged, so plain and Atmel files take the same path from here
    // on. The length must be taken after this step.
    data = atmel_8B_strip(data);
    std::uint32_t length = static_cast<std::uint32_t>(data.size());
    // The size argument can shorten the write but not extend it: 0, or a value above the image
    // length, leaves the whole image.
    if (sizeArg != 0 && sizeArg < length) length = sizeArg;
    // The first test keeps nvm - offset from wrapping, and comparing against the remainder avoids
    // an overflow in offset + length. With nvm 0x80000 and offset 0x7FFFC, 4 bytes remain, so a
    // length of 8 is refused.
    if (offset > nvm || length > nvm - offset) {
      return Refuse(rc::kWrongImageSize, "Failed to program NVM!! Image file size is larger than NVM size!!");
    }
    if (common_nvm_program_nvm(data, length, offset, flags) != 0) {
      return Refuse(rc::kNvramUpdateFailed, "Programming NVM failed.");
    }
    AppendResult(Cur(), "info burned into nvm successfully. \n");
    return TCL_OK;
  };
  // IS_VPD_IMAGE follows what the NVRAM holds, also when a failure leaves
  // through the error handler after part of the image was written.
  int result = TCL_ERROR;
  try {
    result = program();
  } catch (...) {
    SetVpdImageVar(IsVpdImagePresent());
    throw;
  }
  SetVpdImageVar(IsVpdImagePresent());
  return result;
}

// ---- nvm dump -------------------------------------------------------------

int Dump(int objc, Tcl_Obj* const objv[]) {
  bool host = false, atmel = false, mpn = false, vpd = false;
  std::vector<Tcl_Obj*> rest;
  for (int i = 1; i < objc; ++i) {
    const std::string w = Tcl_GetString(objv[i]);
    if (w == "-l") host = true;
    else if (w == "-b") host = false;
    else if (w == "-s") atmel = false;
    else if (w == "-a") atmel = true;
    else if (w == "-m_pn") mpn = true;
    else if (w == "-vpd") vpd = true;
    else if (!w.empty() && w[0] == '-') rest.clear(), rest.push_back(nullptr), i = objc;
    else rest.push_back(objv[i]);
  }
  // Either a file name alone or offset, length and file name. An unknown option makes the loop
  // above leave a single null entry and stop, which this test turns into the usage error.
  if ((rest.size() != 1 && rest.size() != 3) || rest[0] == nullptr) {
    Tcl_WrongNumArgs(Cur().interp, 1, objv, "?-l? offset length filename");
    return Refuse(rc::kUsage, "");
  }
  std::uint32_t offset = 0, length = common_nvm_nvm_size();
  // An explicit range takes precedence over the range -m_pn or -vpd would look up; those options
  // still select the byte form and the writer further down.
  if (rest.size() == 3) {
    if (!GetInt(rest[0], &offset) || !GetInt(rest[1], &length)) return Refuse(rc::kUsage, "");
    // Both values are rounded down to whole words, so a length of 10 dumps 8 bytes.
    offset &= ~3u;
    length &= ~3u;
  } else if (mpn) {
    DirEntry e;
    int slot = -1;
    if (common_nvm_nvm_find_dir_entry(kTypeModulesPn, &slot, nullptr) != 0 ||
        ReadDirEntry(static_cast<unsigned>(slot), &e) != 0) {
      return Refuse(rc::kDirEntryNotFound, "Dump -m_pn option failed! image does not exist");
    }
    offset = e.offset;
    length = e.length();
  } else if (vpd) {
    ExtDir ext;
    bool present = false;
    if (LoadExtDir(&ext, &present) != 0) return Refuse(rc::kDirEntryNotFound, "Failed to parse extended dir image");
    if (!present) {
      print_msg("Dump -vpd option failed! extended dir does not exist", 1);
      return Refuse(rc::kDirEntryNotFound, "");
    }
    const int idx = FindExtDirEntry(ext, kTypeVpdImage);
    if (idx < 0) {
      print_msg("Dump -vpd option failed! image does not exist in extended dir", 1);
      return Refuse(rc::kDirEntryNotFound, "");
    }
    offset = ext.entries[idx].offset;
    length = ext.entries[idx].length();
  }
  // Ranges taken from directory entries pass through this check as well, so a corrupt entry cannot
  // ask for a read beyond the NVM. The subtraction is reached only when offset is within the NVM.
  if (offset > common_nvm_nvm_size() || length > common_nvm_nvm_size() - offset) {
    return Refuse(rc::kInvalidNvramOffset, "Dump from NVM failed.");
  }
  // The writers dictate the form: the VPD text writer expects host-form bytes and the module-list
  // writer raw ones. -l and -b therefore matter just for a binary dump, which is raw by default.
  const bool raw = vpd ? false : mpn ? true : !host;
  std::vector<std::uint8_t> data;
  if (common_nvm_nvm_dump_nvm(data, raw, length, offset) != 0) return Refuse(rc::kNvramReadFailed, "Dump from NVM failed.");
  // Padding goes in after the read, so offset and length count NVM bytes and the file comes out
  // longer than the length asked for.
  if (atmel) data = atmel_8B_append(data);
  const std::string file = Tcl_GetString(rest.back());
  int wrc = 1;
  if (vpd) {
    wrc = tcl_al_write_vpd_text_file(file, data);
  } else if (mpn) {
    wrc = tcl_al_write_fmodules(file, data);
  } else {
    unsigned count = 0;
    wrc = write_bin_file(Cur(), file.c_str(), data.data(), static_cast<unsigned>(data.size()), &count, false);
  }
  if (wrc != 0) return Refuse(rc::kDumpCreateFailed, "Can't write to file, already exists?");
  return TCL_OK;
}

// ---- Shared by dir and crc --------------------------------------------------

// An installed image: a row with its record.
struct Found {
  // Stays -1 until a search succeeds; the find functions set it only on success.
  int row = -1;
  DirEntry entry;
  // Tells which directory the entry came from, and with that which way a delete has to go.
  bool ext = false;
  // Index into the entries of the ExtDir that was searched; it stays -1 for an image of the main
  // directory.
  int extIndex = -1;
};

// Finds the slot by image type and then reads its entry. An entry whose offset is 0 still counts
// as found here; the listing and DirEntryCmd test for that themselves.
bool FindInDir(int row, Found* f) {
  int slot = -1;
  if (common_nvm_nvm_find_dir_entry(image_table[row].type, &slot, nullptr) != 0) return false;
  if (ReadDirEntry(static_cast<unsigned>(slot), &f->entry) != 0) return false;
  f->row = row;
  return true;
}

// Searches a directory the caller has already loaded, so one load serves a loop over all extended
// rows. The caller must have checked that the directory is present.
bool FindInExt(const ExtDir& ext, int row, Found* f) {
  const int i = FindExtDirEntry(ext, image_table[row].type);
  if (i < 0) return false;
  *f = {row, ext.entries[i], true, i};
  return true;
}

std::string VersionOf(int row, std::uint32_t offset) {
  return common_nvm_fw_ver_string(NvramImage(offset), image_table[row].name);
}

// The name the listing shows for a row.
std::string ListName(int row, const std::string& version) {
  if (row != kNcsiCmn) return image_table[row].name;
  char word[8] = {};
  unsigned a = 0, b = 0, c = 0;
  // The digits are read as hexadecimal and weighed 10000, 100 and 1. A version 1.0.6 gives 10006
  // and keeps the table name, 1.0.7 gives 10007 and shows NCSI, and 1.0.A counts as 10010. Text
  // that does not parse into all four fields keeps the table name.
  if (std::sscanf(version.c_str(), "%7s %x.%x.%x", word, &a, &b, &c) == 4 && a * 10000 + b * 100 + c > 10006) {
    return "NCSI";
  }
  return image_table[row].name;
}

// For the kIscsiB row, puts the protocol in front of the version, judged by the low 16 bits of the
// word 12 bytes into the image. 0x86DD turns "ipv4" into "ipv6", 0xC0B0 gives "ipv4_ipv6", and
// another value or a failed read leaves "ipv4". The version is cut to 20 characters.
std::string ShownVersion(int row, std::uint32_t offset, const std::string& version) {
  if (row != kIscsiB) return version;
  std::uint32_t w = 0;
  std::string kind = "ipv4";
  if (ReadWord(offset + 12, &w) == 0) {
    if ((w & 0xFFFF) == 0x86DD) kind[3] = '6';
    if ((w & 0xFFFF) == 0xC0B0) kind += "_ipv6";
  }
  return kind + " " + version.substr(0, 20);
}

void ListLine(const char* name, const DirEntry& e, const char* cpu, const std::string& version, bool nbx) {
  // The line is left without version and newline here, because print_nbx_ver_string prints the
  // version part for this row.
  if (nbx) {
    printfWrapper("%10s  0x%08X  0x%08X  0x%08X  %6s", name, e.sram, e.offset, e.length(), cpu);
    print_nbx_ver_string(version);
    return;
  }
  printfWrapper("%10s  0x%08X  0x%08X  0x%08X  %6s  %18s\n", name, e.sram, e.offset, e.length(), cpu, version.c_str());
}

// ---- nvm dir --------------------------------------------------------------

int DirListing() {
  printfWrapper("%10s  %10s  %10s  %10s  %6s  %18s\n", "Image", "SRAM Addr", "NVM Offset", "Byte Cnt", "CPU", "Version");
  printfWrapper("%s\n", std::string(79, '-').c_str());
  Bootstrap b;
  if (ReadBootstrap(&b) != 0) return Refuse(rc::kNvramReadFailed, "Failed to read from NVRAM");
  // A word count of 0 means no boot code is installed. BC1 is described by the bootstrap and not
  // by a directory entry, so an entry is put together for ListLine and the CPU is given directly.
  if (b.words != 0) {
    const DirEntry e = {b.sram, b.bytes(), b.offset};
    ListLine("BC1", e, "MCP", VersionOf(kBc1, b.offset), false);
  }
  for (int row = 1; row < kFirstExtRow; ++row) {
    Found f;
    // An entry with offset 0 is treated as empty and left out of the listing.
    if (!FindInDir(row, &f) || f.entry.offset == 0) continue;
    const std::string v = VersionOf(row, f.entry.offset);
    ListLine(ListName(row, v).c_str(), f.entry, ExecName(f.entry.exec()), ShownVersion(row, f.entry.offset, v),
             row == kNbx);
  }
  ExtDir ext;
  bool present = false;
  // By now the main directory has been printed, so a broken extended directory fails the command
  // after a partial listing.
  if (LoadExtDir(&ext, &present) != 0) return Refuse(rc::kDirEntryNotFound, "Failed to parse extended dir image");
  for (int row = kFirstExtRow; present && row < kRowCount; ++row) {
    Found f;
    if (FindInExt(ext, row, &f)) ListLine(image_table[row].name, f.entry, ExecName(f.entry.exec()), VersionOf(row, f.entry.offset), false);
  }
  // The listing went out through printfWrapper; the reset makes the command itself return an empty
  // result.
  Tcl_ResetResult(Cur().interp);
  return TCL_OK;
}

// The first row whose name contains `text` (exact name when `exact`).
int RowByName(const std::string& text, bool exact) {
  // Several names may contain the same fragment; table order decides, as the first match is
  // returned. -1 means no match, and callers must test for it before indexing image_table.
  for (int row = 0; row < kRowCount; ++row) {
    const std::string name = image_table[row].name;
    if (exact ? name == text : name.find(text) != std::string::npos) return row;
  }
  return -1;
}

// Serves both the query and the delete. BC1 has no directory entry, so it is deliberately left as
// not found and each branch handles it in its own not-found case.
int DirEntryCmd(const std::string& entryText, bool del) {
  const std::string text = Upper(entryText);
  // Deleting takes an exact name: a fragment such as "B" would select BC1.
  const int row = RowByName(text, del);
  Found f;
  ExtDir ext;
  bool present = false;
  DirEntry s15;
  // The extended directory is loaded only when the name belongs to it, so a damaged one does not
  // block work on main-directory images. s15 receives the entry that locates the directory, which
  // the delete needs.
  if (row >= kFirstExtRow) {
    if (LoadExtDir(&ext, &present, &s15) != 0) return Refuse(rc::kDirEntryNotFound, "Failed to parse extended dir image");
  }
  // row < 0 must be tested first, because both find functions index image_table with it.
  const bool found = row < 0 ? false : row >= kFirstExtRow ? present && FindInExt(ext, row, &f) : row != kBc1 && FindInDir(row, &f);
  if (del) {
    if (!found) {
      if (row == kBc1) {
        // Deleting BC1 means clearing the bootstrap's fields, after which the query below reports
        // no bootstrap entry.
        if (common_nvm_update_bootstrap(0, 0, 0) != 0) return Refuse(rc::kNvramUpdateFailed, "Failed to update bootstrap.");
        return TCL_OK;
      }
      return Refuse(rc::kDirEntryNotFound, "No entry to delete from NVM.");
    }
    if (f.ext) {
      if (common_nvm_nvm_delete_extended_dir_entry(ext, f.extIndex, s15.offset) != 0) {
        return Refuse(rc::kDirUpdateFailed, "Failed to delete extended dir entry !! \n");
      }
      // The VPD image has just been removed, so the Tcl variable is cleared without reading the
      // directory again.
      if (row == kVpdRow) SetVpdImageVar(0);
      return TCL_OK;
    }
    int slot = -1;
    // Found does not keep the slot number, so it is looked up again before the entry is
    // overwritten with zeros.
    common_nvm_nvm_find_dir_entry(image_table[row].type, &slot, nullptr);
    if (common_nvm_update_dir_entry(static_cast<unsigned>(slot), 0, 0, 0, 0, 0) != 0) {
      return Refuse(rc::kDirUpdateFailed, "Failed to update directory entry.");
    }
    return TCL_OK;
  }
  const char* cpu = "MCP";
  if (!found) {
    // Covers both a name that matches no row and a known image that is not installed. The message
    // repeats the text as the user typed it, not the upper-case copy.
    if (row != kBc1) return Refuse(rc::kDirEntryNotFound, "Invalid image name: " + entryText);
    Bootstrap b;
    // All three fields at zero is the state a deletion leaves, so it counts as no entry.
    if (ReadBootstrap(&b) != 0 || (b.sram == 0 && b.words == 0 && b.offset == 0)) {
      return Refuse(rc::kDirEntryNotFound, "Failed to get bootstrap entry.");
    }
    f.row = kBc1;
    f.entry = {b.sram, b.bytes(), b.offset};
  } else {
    if (f.entry.offset == 0) return Refuse(rc::kDirEntryNotFound, "Failed to get directory entry.");
    cpu = ExecName(f.entry.exec());
  }
  const Rec& r = Cur();
  // The result list holds name, SRAM address, NVM offset, byte count, CPU and version, in that
  // order. The name comes from the table, so a query by fragment returns the full name.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(r.interp, list, Tcl_NewStringObj(image_table[f.row].name, -1));
  Tcl_ListObjAppendElement(r.interp, list, HexObj(r, f.entry.sram));
  Tcl_ListObjAppendElement(r.interp, list, HexObj(r, f.entry.offset));
  Tcl_ListObjAppendElement(r.interp, list, HexObj(r, f.entry.length()));
  Tcl_ListObjAppendElement(r.interp, list, Tcl_NewStringObj(cpu, -1));
  Tcl_ListObjAppendElement(r.interp, list, Tcl_NewStringObj(VersionOf(f.row, f.entry.offset).c_str(), -1));
  Tcl_SetObjResult(r.interp, list);
  return TCL_OK;
}

int Dir(int objc, Tcl_Obj* const objv[]) {
  if (objc == 1) return DirListing();
  if (objc == 2) return DirEntryCmd(Tcl_GetString(objv[1]), false);
  if (objc == 3 && std::strcmp(Tcl_GetString(objv[1]), "-delete") == 0) return DirEntryCmd(Tcl_GetString(objv[2]), true);
  Tcl_WrongNumArgs(Cur().interp, 1, objv, "?delete? entry?");
  return Refuse(rc::kUsage, "");
}

// ---- nvm crc --------------------------------------------------------------

bool RegionShown(const Region& region) {
  // Filters the full CRC report only; a region hidden there can still be asked for by name through
  // CrcRange.
  if (std::strcmp(region.name, "FEAT_INFO_2") == 0) return IsG2();
  if (std::strcmp(region.name, "MKEY_INFO_P1") == 0 || std::strcmp(region.name, "UKEY_INFO_P1") == 0) {
    return dg_number_of_ishko_functions() > 1;
  }
  return true;
}

// One report line; false on a read failure. *bad when the CRC mismatches
// (a blank area of a row marked fix-when-blank counts as good).
bool CrcLine(const char* name, std::uint32_t offset, std::uint32_t length, bool fixBlank, bool* bad) {
  std::uint32_t computed = 0, stored = 0;
  // On a read failure no line is printed, and the callers abandon their report.
  if (common_nvm_compute_image_crc(offset, length, &computed, &stored) != 0) return false;
  bool ok = computed == stored;
  if (!ok && fixBlank) {
    std::vector<std::uint32_t> words;
    // If this second read fails, ok stays false and the mismatch stands.
    if (ReadWords(offset, length, words) == 0) {
      // Blank means all zeros or all ones throughout; a mixture of the two is still a mismatch.
      ok = std::all_of(words.begin(), words.end(), [](std::uint32_t w) { return w == 0; }) ||
           std::all_of(words.begin(), words.end(), [](std::uint32_t w) { return w == 0xFFFFFFFF; });
    }
  }
  // The printed verdict is the bare comparison, so a blank area that fixBlank excuses shows
  // Mismatch although *bad is not set for it.
  printfWrapper("%15s  0x%08X  0x%08X  0x%08X  0x%08X  %s\n", name, offset, length, stored, computed,
                computed == stored ? "OK" : "Mismatch");
  // The flag is set but not cleared here, so one variable can collect the outcome of a whole
  // report; the caller starts it at false.
  if (!ok && bad != nullptr) *bad = true;
  return true;
}

void CrcHeading() {
  printfWrapper("%15s  %10s  %10s  %10s  %10s  %s\n", "Region", "Start", "Length", "Content", "Computed", "Result");
  printfWrapper("%s\n", std::string(79, '-').c_str());
}

// BC1 and the directory rows 1-14; false on a read failure.
bool CrcImageLines(bool* bad) {
  Bootstrap b;
  if (ReadBootstrap(&b) != 0) return false;
  if (b.words != 0 && !CrcLine("BC1", b.offset, b.bytes(), false, bad)) return false;
  for (int row = 1; row < kFirstExtRow; ++row) {
    Found f;
    // An image that is not installed is skipped; only a failed read of an installed one ends the
    // report.
    if (FindInDir(row, &f) && !CrcLine(image_table[row].name, f.entry.offset, f.entry.length(), false, bad)) return false;
  }
  return true;
}

// A blank VPD gets the default VPD (an adapter always carries one): false
// when that write failed.
bool WriteDefaultVpdWhenBlank() {
  std::uint32_t w = 0;
  // Only the first word decides whether the area is blank. An unreadable word also returns true,
  // so the CRC command goes on and meets the read error itself if it lasts.
  if (ReadWord(kVpd, &w) != 0 || (w != 0 && w != 0xFFFFFFFF)) return true;
  common::VPD_INFO record{};
  dg_vpd_set_defaults(record, 0x5F);
  std::vector<std::uint8_t> area(kVpdBytes, 0);
  if (dg_set_vpd_info(record, area) != 0) return true;
  return WriteBytes(kVpd, area, Form::kHost) == 0;
}

// The whole report is shown; a mismatch anywhere then fails with 21.
int CrcListing() {
  CrcHeading();
  bool bad = false;
  // Region checks pass fixBlank as false, so a blank region counts as a mismatch in this report,
  // unlike in the restore check.
  for (const Region& region : kCrcRegions) {
    if (RegionShown(region) && !CrcLine(region.name, region.offset, region.length, false, &bad)) {
      return Refuse(rc::kNvramReadFailed, "Failed to access NVM.");
    }
  }
  if (!CrcImageLines(&bad)) return Refuse(rc::kNvramReadFailed, "Failed to access NVM.");
  ExtDir ext;
  bool present = false;
  DirEntry s15;
  if (LoadExtDir(&ext, &present, &s15) != 0) return Refuse(rc::kDirEntryNotFound, "Failed to parse extended dir image");
  if (present) {
    // The extended directory is itself an image with a CRC, so it is checked through its own entry
    // before the images it lists.
    if (!CrcLine("EXTENDED_DIR", s15.offset, s15.length(), false, &bad)) return Refuse(rc::kNvramReadFailed, "Failed to access NVM.");
    for (int row = kFirstExtRow; row < kRowCount; ++row) {
      Found f;
      if (FindInExt(ext, row, &f) && !CrcLine(image_table[row].name, f.entry.offset, f.entry.length(), false, &bad)) {
        return Refuse(rc::kNvramReadFailed, "Failed to access NVM.");
      }
    }
  }
  return bad ? Refuse(rc::kNvramChecksum, "CRC mismatch.") : TCL_OK;
}

// The range of an entry text; false when nothing matches.
bool CrcRange(const std::string& text, std::uint32_t* offset, std::uint32_t* length) {
  // The first match in the order regions, BC1, main directory, extended directory wins. A text
  // such as "C1" therefore reaches BC1 only when no region name contains it. The text must already
  // be in upper case, as CrcEntry passes it.
  for (const Region& region : kCrcRegions) {
    if (std::string(region.name).find(text) != std::string::npos) {
      *offset = region.offset;
      *length = region.length;
      return true;
    }
  }
  // The search runs inside "BC1", so "B" or "C1" match too. An empty or unreadable bootstrap does
  // not end the search; it moves on to the directory rows.
  if (std::string("BC1").find(text) != std::string::npos) {
    Bootstrap b;
    if (ReadBootstrap(&b) == 0 && b.words != 0) {
      *offset = b.offset;
      *length = b.bytes();
      return true;
    }
  }
  for (int row = 1; row < kFirstExtRow; ++row) {
    Found f;
    if (std::string(image_table[row].name).find(text) != std::string::npos && FindInDir(row, &f)) {
      *offset = f.entry.offset;
      *length = f.entry.length();
      return true;
    }
  }
  ExtDir ext;
  bool present = false;
  // A directory that fails to load is treated like an absent one, and the caller reports that no
  // such entry was found.
  if (LoadExtDir(&ext, &present) != 0 || !present) return false;
  for (int row = kFirstExtRow; row < kRowCount; ++row) {
    Found f;
    if (std::string(image_table[row].name).find(text) != std::string::npos && FindInExt(ext, row, &f)) {
      *offset = f.entry.offset;
      *length = f.entry.length();
      return true;
    }
  }
  return false;
}

// Returns a two-element list: OK and the CRC, Fixed and the new CRC, or the computed and the
// stored CRC. A mismatch without -fix is thus a successful command, and scripts have to look at
// the list, whereas the full report fails on it.
int CrcEntry(const std::string& entryText, bool fix) {
  std::uint32_t offset = 0, length = 0;
  if (!CrcRange(Upper(entryText), &offset, &length)) return Refuse(rc::kDirEntryNotFound, "No such entry found.");
  std::uint32_t computed = 0, stored = 0;
  if (common_nvm_compute_image_crc(offset, length, &computed, &stored) != 0) {
    return Refuse(rc::kNvramReadFailed, "Failed to access NVM.");
  }
  const Rec& r = Cur();
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  if (computed == stored) {
    Tcl_ListObjAppendElement(r.interp, list, Tcl_NewStringObj("OK", -1));
    Tcl_ListObjAppendElement(r.interp, list, HexObj(r, computed));
  } else if (fix) {
    // The stored CRC is the last word of the range: with offset 0x100 and length 0x40 it is
    // written at 0x13C.
    if (WriteWord(offset + length - 4, computed) != 0) return Refuse(rc::kNvramUpdateFailed, "Failed to access NVM.");
    Tcl_ListObjAppendElement(r.interp, list, Tcl_NewStringObj("Fixed", -1));
    Tcl_ListObjAppendElement(r.interp, list, HexObj(r, computed));
  } else {
    Tcl_ListObjAppendElement(r.interp, list, HexObj(r, computed));
    Tcl_ListObjAppendElement(r.interp, list, HexObj(r, stored));
  }
  Tcl_SetObjResult(r.interp, list);
  return TCL_OK;
}

int Crc(int objc, Tcl_Obj* const objv[]) {
  // Runs before the arguments are looked at, and before the report so that a freshly written VPD
  // is what gets checked. It means that even a plain crc query can write to the NVRAM.
  if (!WriteDefaultVpdWhenBlank()) return Refuse(rc::kNvramUpdateFailed, "Failed to access NVM.");
  int result = TCL_ERROR;
  if (objc == 1) {
    result = CrcListing();
  } else if (objc == 2) {
    result = CrcEntry(Tcl_GetString(objv[1]), false);
  } else if (objc == 3 && std::strcmp(Tcl_GetString(objv[1]), "-fix") == 0) {
    result = CrcEntry(Tcl_GetString(objv[2]), true);
  } else {
    Tcl_WrongNumArgs(Cur().interp, 1, objv, "?" "?-fix? entry?");
    return Refuse(rc::kUsage, "");
  }
  return result;
}

}  // namespace

// ---- Atmel layout -----------------------------------------------------------

std::vector<std::uint8_t> atmel_8B_append(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + data.size() / kAtmelBlock * 8);
  for (std::size_t at = 0; at < data.size(); at += kAtmelBlock) {
    const std::size_t n = std::min<std::size_t>(kAtmelBlock, data.size() - at);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    // A short last block gets no padding, and atmel_8B_strip relies on that. If the block were 256
    // bytes, 600 bytes would become 264 + 264 + 88 = 616.
    if (n == kAtmelBlock) {
      for (int k = 0; k < 2; ++k) {
        out.resize(out.size() + 4);
        common::StoreBe32(out, out.size() - 4, kAtmelPad);
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> atmel_8B_strip(std::span<const std::uint8_t> data) {
  constexpr std::size_t kPadded = kAtmelBlock + 8;
  // All or nothing: every full block is followed by both pad words.
  bool padded = data.size() >= kPadded;
  // Stops at the first block whose pad words do not match, so plain data is usually recognised
  // after one block.
  for (std::size_t at = 0; padded && at + kPadded <= data.size(); at += kPadded) {
    padded = common::LoadBe32(data, at + kAtmelBlock) == kAtmelPad && common::LoadBe32(data, at + kAtmelBlock + 4) == kAtmelPad;
  }
  // The tail after the last padded block must be a partial block.
  if (padded && data.size() % kPadded >= kAtmelBlock) padded = false;
  if (!padded) return {data.begin(), data.end()};
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t at = 0; at < data.size(); at += kPadded) {
    // Copies the block and steps over its 8 pad bytes; the last round takes the short tail. With
    // 256-byte blocks, 616 bytes are read at 0, 264 and 528 and give 256 + 256 + 88 = 600.
    const std::size_t n = std::min<std::size_t>(kAtmelBlock, data.size() - at);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return out;
}

// ---- Entry points -----------------------------------------------------------

int tcl_al_nvm_prg_cmd(Rec record, int objc, Tcl_Obj* const objv[]) {
  // Prg takes no record and works through Cur(), so the scope built from the record is held until
  // it returns. The other entry points follow the same pattern.
  ManagerScope scope(record);
  return scope.Ok() ? Prg(objc, objv) : TCL_ERROR;
}
int tcl_al_nvm_dump_cmd(Rec record, int objc, Tcl_Obj* const objv[]) {
  ManagerScope scope(record);
  return scope.Ok() ? Dump(objc, objv) : TCL_ERROR;
}
int tcl_al_nvm_dir_cmd(Rec record, int objc, Tcl_Obj* const objv[]) {
  ManagerScope scope(record);
  return scope.Ok() ? Dir(objc, objv) : TCL_ERROR;
}
int tcl_al_nvm_crc_cmd(Rec record, int objc, Tcl_Obj* const objv[]) {
  ManagerScope scope(record);
  return scope.Ok() ? Crc(objc, objv) : TCL_ERROR;
}

// The region report of a restore, run over the dump file: 1 when a region
// or an image does not check (the restore is then refused), else 0. The
// default-VPD repair of nvm crc is not done here: the reads come from the
// user's dump file.
int tcl_al_nvm_crc_check(Rec record) {
  ManagerScope scope(record);
  // Without a usable scope nothing can be checked, so the restore is refused.
  if (!scope.Ok()) return 1;
  CrcHeading();
  bool bad = false;
  for (const Region& region : kRestoreRegions) {
    // A read failure ends the report at once, while a mismatch is noted in bad and the remaining
    // regions are still shown.
    if (!CrcLine(region.name, region.offset, region.length, region.fixBlank, &bad)) return 1;
  }
  if (!CrcImageLines(&bad)) return 1;
  // The interpreter result is cleared only on success; after a mismatch it is left as it stands.
  if (!bad) Tcl_ResetResult(Cur().interp);
  return bad ? 1 : 0;
}

}  // namespace od2::tengig
