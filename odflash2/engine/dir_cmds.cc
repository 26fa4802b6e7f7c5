// nvm dir, nvm crc, nvm usrblk, nvm prg and the CRC report.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/version.h"
#include "odflash2/engine/vpd.h"

namespace od2::gbe {

using namespace common::result;

namespace {

// The cast to unsigned char matters because std::toupper is undefined for negative values, which a
// plain char above 0x7F can give.
std::string Upper(const char* s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

void PrintRule() {
  printfWrapper("%s\n", std::string(79, '-').c_str());
}

// Entry of `row` in the directory: its index, or -1.
int EntryOf(const Rec& r, unsigned row) {
  // A nonzero return from the lookup becomes -1 whatever was stored in index, so callers need only
  // test for a negative result.
  int index = -1;
  if (nvm_find_dir_entry_internal(r, image_table[row].type, &index) != 0) return -1;
  return index;
}

struct EntryInfo {
  std::uint32_t offset = 0, length = 0, sram = 0, type = 0, exec = 0;
};

bool GetEntry(const Rec& r, int index, EntryInfo* e) {
  return nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &e->offset, &e->length, &e->sram, &e->type,
                                   &e->exec) == 0;
}

// The return value of fw_ver_string is ignored: a failed lookup does not stop a listing, it just
// shows whatever v holds, which starts out empty.
std::string VersionOf(const Rec& r, unsigned row, std::uint32_t offset) {
  std::string v;
  fw_ver_string(r, nullptr, 0, offset, image_table[row].name, &v);
  return v;
}

void ListLine(const char* name, std::uint32_t sram, std::uint32_t offset, std::uint32_t length, const char* cpu,
              const std::string& version) {
  printfWrapper("%10s  0x%08X  0x%08X  0x%08X  %6s  %18s\n", name, sram, offset, length, cpu, version.c_str());
}

// Prints BC1 first, from the bootstrap record instead of a directory entry, which is why the row
// loop starts at 1. Two rows need extra work on their version or name before they are printed.
void ListDirectory(const Rec& r, unsigned dev) {
  printfWrapper("%10s  %10s  %10s  %10s  %6s  %18s\n", "Image", "SRAM Addr", "NVM Offset", "Byte Cnt", "CPU",
                "Version");
  PrintRule();
  Bootstrap b;
  if (!ReadBootstrap(r, dev, &b)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM.");
  // The bootstrap counts words while the column shows bytes, so 0x40 words are listed as 0x100. A
  // count of zero, which -delete leaves behind, prints no BC1 line.
  if (b.words != 0) {
    const std::uint32_t off = xlate_flash_virt_addr(r, b.offset, false);
    ListLine("BC1", b.sram, off, b.words * 4, "MCP", VersionOf(r, kRowBc1, off));
  }
  for (unsigned row = 1; row < kImageRows; ++row) {
    const int index = EntryOf(r, row);
    EntryInfo e;
    // Deleting an entry writes zeros over its fields, so an offset of 0 counts as absent even when
    // the lookup still finds the type.
    if (index < 0 || !GetEntry(r, index, &e) || e.offset == 0) continue;
    std::string v = VersionOf(r, row, e.offset);
    const char* name = image_table[row].name;
    if (row == kRowNbx) {
      // This format stops after the CPU column, with no version and no newline;
      // print_nbx_ver_string supplies the rest of the row.
      printfWrapper("%10s  0x%08X  0x%08X  0x%08X  %6s", "NBX", e.sram, e.offset, e.length, exec_env_name(e.exec));
      print_nbx_ver_string(v);
      continue;
    }
    if (row == kRowNcsiCmn) {
      char word[32];
      unsigned a = 0, bb = 0, c = 0;
      // The name changes only for versions above 1.0.6. The parts are read as hex and weighted:
      // 1.0.6 gives 10006 and keeps the table name, 1.0.7 gives 10007 and becomes NCSI. All four
      // fields must convert, and %31s leaves room for the terminator in word.
      if (std::sscanf(v.c_str(), "%31s %x.%x.%x", word, &a, &bb, &c) == 4 && a * 10000 + bb * 100 + c > 10006) {
        name = "NCSI";
      }
    }
    if (row == kRowIscsiB) {
      std::uint32_t w = 0;
      if (!ReadWord(r, dev, e.offset + 12, &w)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM.");
      // Only the low half of the word at offset 12 picks the label: 0x123486DD gives 0x86DD and so
      // "ipv6". A value matching neither constant is labelled "ipv4". The version is cut to 20
      // characters after the prefix, so this row can run wider than the 18-character column.
      const std::uint32_t proto = w & 0xFFFF;
      v = std::string(proto == 0x86DD ? "ipv6" : proto == 0xC0B0 ? "ipv4/ipv6" : "ipv4") + " " + v.substr(0, 20);
    }
    ListLine(name, e.sram, e.offset, e.length, exec_env_name(e.exec), v);
  }
  Tcl_ResetResult(r.interp);
}

}  // namespace

// With no argument it prints the table, with a name it answers a Tcl list, and with -delete it
// clears the entry. Fail returns nothing, so the comma expressions supply the return code 1.
int toe_nvm_dir_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  if (objc == 1) {
    ListDirectory(r, dev);
    return 0;
  }
  const bool del = objc == 3 && std::strcmp(Tcl_GetString(objv[1]), "-delete") == 0;
  if (objc > 3 || (objc == 3 && !del)) {
    Tcl_WrongNumArgs(r.interp, 1, objv, "?\?-delete? entry?");
    return Fail(r, kUsage, ""), 1;
  }
  const std::string name = Upper(Tcl_GetString(objv[objc - 1]));
  const unsigned row = FindRowByNamePart(name);
  // The range test must come first, since EntryOf indexes image_table with row. BC1 is kept at -1
  // because it lives in the bootstrap, and the branches below handle it by row.
  const int index = row < kImageRows && row != kRowBc1 ? EntryOf(r, row) : -1;
  if (del) {
    if (index >= 0) {
      if (update_dir_entry(r, static_cast<unsigned>(index), 0, 0, 0, 0, 0) != 0) {
        return Fail(r, kDirUpdateFailed, "Directory update in NVM failed."), 1;
      }
    } else if (row == kRowBc1) {
      if (update_bootstrap(r, 0, 0, 0) != 0) return Fail(r, kNvramUpdateFailed, "NVM write failed."), 1;
    } else {
      return Fail(r, kDirEntryNotFound, "No entry to delete from NVM."), 1;
    }
    Tcl_ResetResult(r.interp);
    return 0;
  }
  EntryInfo e;
  if (index >= 0) {
    if (!GetEntry(r, index, &e) || e.offset == 0) return Fail(r, kDirEntryNotFound, "Failed to get directory entry."), 1;
  } else if (row == kRowBc1) {
    Bootstrap b;
    if (!ReadBootstrap(r, dev, &b)) return Fail(r, kNvramReadFailed, "Failed to get bootstrap entry."), 1;
    // BC1 has no directory entry, so one is built here in EntryInfo's field order: offset, length
    // in bytes, sram, type, exec. The code after this can then treat both sources alike.
    e = {xlate_flash_virt_addr(r, b.offset, false), b.words * 4, b.sram, kTypeBc1, 0x07000000};
  } else {
    return Fail(r, kDirNotSupported, "Invalid image name: " + name), 1;
  }
  // Scripts see the elements in this order: name, SRAM address, offset, length, CPU, version. The
  // appends pass no interpreter because the list is new and unshared, so they have no error to
  // report.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(image_table[row].name, -1));
  for (std::uint32_t v : {e.sram, e.offset, e.length}) Tcl_ListObjAppendElement(nullptr, list, HexObj(r, v));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(exec_env_name(e.exec), -1));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(VersionOf(r, row, e.offset).c_str(), -1));
  Tcl_SetObjResult(r.interp, list);
  return 0;
}

namespace {

// The length includes the CRC word, which takes the last four bytes of the range.
struct Range {
  std::uint32_t offset = 0, length = 0;
};

// Key areas of a Q19 adapter that carries the "LK0A" marker with the
// server vendor's subsystem vendor id.
bool LkVariant(const Rec& r, unsigned dev) {
  std::uint32_t marker = 0, sub = 0;
  if (!ReadWord(r, dev, 0x400, &marker) || !ReadWord(r, dev, 0x108, &sub)) {
    Fail(r, kNvramReadFailed, "Failed to read NVRAM.");
    return false;
  }
  return ToeInt(r, "BOARD") == 19 && marker == 0x4C4B3041 && (sub & 0xFFFF) == 0x103C;
}

// Checks one range and prints its report line (with the row's own offset
// and length, `shown`, when another range is checked for it); false when
// the check failed or mismatched (the failure raised through the record).
bool ReportLine(const Rec& r, const char* name, Range range, bool onlyMismatch, bool* mismatch,
                const Range* shown = nullptr) {
  std::uint32_t computed = 0, stored = 0;
  // Testing the length first keeps the subtraction from wrapping, and comparing the offset with
  // the remainder avoids an overflowing sum. With a size of 0x40000 and a length of 0x100, offset
  // 0xFFFFFFF0 is refused, though the 32-bit sum would wrap to 0xF0.
  if (range.length > nvm_size(r) || range.offset > nvm_size(r) - range.length ||
      compute_image_crc(r, range.offset, range.length, &computed, &stored) != 0) {
    // The mismatch flag is left alone here, which lets the caller tell an access failure from a
    // CRC that differs.
    Fail(r, kNvramChecksum, "Failed to access NVM.");
    return false;
  }
  const bool ok = computed == stored;
  if (!ok || !onlyMismatch) {
    const Range column = shown != nullptr ? *shown : range;
    printfWrapper("%15s  0x%08X  0x%08X  0x%08X  0x%08X  %s\n", name, column.offset, column.length, stored, computed,
                  ok ? "OK" : "Mismatch");
  }
  if (!ok) {
    *mismatch = true;
    Fail(r, kNvramChecksum, "CRC mismatch.");
  }
  return ok;
}

}  // namespace

// Checks the fixed blocks, then the bootstrap image, then the directory images. A mismatch does
// not stop the run, so later regions are still reported; an access failure ends it at once unless
// a mismatch was already seen. The result is 1 if any region mismatched.
int toe_nvm_crc_check(Rec r) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  printfWrapper("%15s  %10s  %10s  %10s  %10s  %s\n", "Region", "Start", "Length", "Content", "Computed", "Result");
  PrintRule();
  bool mismatch = false;
  const bool lk = LkVariant(r, dev);
  for (const BlockRow& row : block_table) {
    // The table's own range is kept for printing, so the report columns stay the same when the two
    // key areas are checked elsewhere.
    const Range table{row.offset, row.length};
    Range range = table;
    if (lk && std::strcmp(row.name, "UKEY_INFO") == 0) range = {0x400, 0x100};
    if (lk && std::strcmp(row.name, "MKEY_INFO") == 0) range = {0x500, 0x100};
    if (!ReportLine(r, row.name, range, row.blankFix, &mismatch, &table) && !mismatch) return 1;
  }
  Bootstrap b;
  if (!ReadBootstrap(r, dev, &b)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM."), 1;
  // Counts outside 1 to 4096 words, that is 4 to 16384 bytes, skip the BC1 check altogether.
  if (b.words >= 1 && b.words <= 4096) {
    const Range linear{xlate_flash_virt_addr(r, b.offset, true), b.words * 4};
    std::uint32_t computed = 0, stored = 0;
    const bool fits = linear.offset <= nvm_size(r) && linear.length <= nvm_size(r) - linear.offset;
    // The translated offset is tried quietly first. Only if it does not fit, cannot be read or
    // does not match is the raw bootstrap offset checked through ReportLine, and that second try
    // decides the reported result.
    if (fits && compute_image_crc(r, linear.offset, linear.length, &computed, &stored) == 0 && computed == stored) {
      printfWrapper("%15s  0x%08X  0x%08X  0x%08X  0x%08X  %s\n", "BC1", linear.offset, linear.length, stored,
                    computed, "OK");
    } else if (!ReportLine(r, "BC1", {b.offset, b.words * 4}, false, &mismatch) && !mismatch) {
      return 1;
    }
  }
  for (unsigned row = 1; row < kImageRows; ++row) {
    const int index = EntryOf(r, row);
    if (index < 0) continue;
    EntryInfo e;
    if (!GetEntry(r, index, &e)) return Fail(r, kDirEntryNotFound, "Directory not found."), 1;
    if (!ReportLine(r, image_table[row].name, {e.offset, e.length}, false, &mismatch) && !mismatch) return 1;
  }
  if (!mismatch) Tcl_ResetResult(r.interp);
  return mismatch ? 1 : 0;
}

namespace {

// An adapter whose VPD area is erased or zero gets the default VPD.
void ProgramDefaultVpd(const Rec& r, unsigned dev) {
  std::uint32_t first = 0;
  // Only the first word is examined: anything but 0 or 0xFFFFFFFF counts as existing data and is
  // left untouched.
  if (!ReadWord(r, dev, kVpdOffset, &first) || (first != 0 && first != 0xFFFFFFFF)) return;
  VPD_INFO v{};
  vpd_set_defaults(&v, 0xFF);
  std::uint8_t stream[kVpdBytes];
  if (set_vpd_info(&v, stream) != 0) return;
  std::vector<std::uint8_t> buf(kVpdBytes);
  for (std::uint32_t i = 0; i < kVpdBytes; i += 4) u32_to_array(false, buf, i, VpdStreamWord(stream, i));
  if (program_nvm(r, buf, kVpdOffset, 0) == 0) AppendResult(r, "Default VPD info programmed to NVM");
}

}  // namespace

int toe_nvm_crc_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  if (objc == 1) {
    toe_nvm_crc_check(r);
    ProgramDefaultVpd(r, dev);
    return 0;
  }
  const bool fix = objc == 3 && std::strcmp(Tcl_GetString(objv[1]), "-fix") == 0;
  if (objc > 3 || (objc == 3 && !fix)) {
    Tcl_WrongNumArgs(r.interp, 1, objv, "?\?-fix? entry?");
    return Fail(r, kNvramChecksum, ""), 1;
  }
  const std::string name = Upper(Tcl_GetString(objv[objc - 1]));
  Range range;
  bool known = false, wholeNvram = false;
  for (const BlockRow& row : block_table) {
    // Any part of a block name matches and the first row in table order wins, so "KEY" takes
    // whichever key block comes first. Block names also go before ALL, BC1 and the directory
    // images.
    if (!known && std::string_view(row.name).find(name) != std::string_view::npos) {
      range = {row.offset, row.length};
      known = true;
    }
  }
  if (!known && name == "ALL") {
    range = {0, nvm_size(r)};
    known = wholeNvram = true;
  }
  // The typed name is the part searched for, so "BC" or "C1" selects the boot code too. If the
  // bootstrap cannot be read, known stays false and the command ends with "No such entry found."
  if (!known && std::string_view("BC1").find(name) != std::string_view::npos) {
    Bootstrap b;
    if (ReadBootstrap(r, dev, &b)) {
      range = {xlate_flash_virt_addr(r, b.offset, false), b.words * 4};
      known = true;
    }
  } else if (!known) {
    const unsigned row = FindRowByNamePart(name, 1);
    if (row >= kImageRows) return Fail(r, kDirEntryNotFound, "No such entry found."), 1;
    const int index = EntryOf(r, row);
    EntryInfo e;
    if (index < 0 || !GetEntry(r, index, &e)) return Fail(r, kDirEntryNotFound, "Directory not found."), 1;
    range = {e.offset, e.length};
    known = true;
  }
  if (!known) return Fail(r, kDirEntryNotFound, "No such entry found."), 1;
  std::uint32_t computed = 0, stored = 0;
  if (range.length > nvm_size(r) || range.offset > nvm_size(r) - range.length ||
      compute_image_crc(r, range.offset, range.length, &computed, &stored) != 0) {
    return Fail(r, kNvramChecksum, "Failed to access NVM."), 1;
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // The answer is OK with the CRC, Fixed with the new CRC, or the computed value followed by the
  // stored one. ALL is never fixed, so -fix on it still gives the two values.
  if (computed == stored) {
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj("OK", -1));
    Tcl_ListObjAppendElement(nullptr, list, HexObj(r, computed));
  } else if (fix && !wholeNvram) {
    // The CRC goes into the last word of the range: offset 0x600 and length 0x100 put it at 0x6FC.
    if (!WriteWord(r, dev, range.offset + range.length - 4, computed)) {
      // The list has not been handed to the interpreter yet, so it must be released here or it
      // would leak.
      Tcl_DecrRefCount(list);
      return Fail(r, kNvramUpdateFailed, "NVM write failed."), 1;
    }
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj("Fixed", -1));
    Tcl_ListObjAppendElement(nullptr, list, HexObj(r, computed));
  } else {
    Tcl_ListObjAppendElement(nullptr, list, HexObj(r, computed));
    Tcl_ListObjAppendElement(nullptr, list, HexObj(r, stored));
  }
  Tcl_SetObjResult(r.interp, list);
  // This has to follow Tcl_SetObjResult, because the VPD message is appended to the result and
  // would be overwritten if it came earlier.
  ProgramDefaultVpd(r, dev);
  return 0;
}

// Creates a zeroed user block of the given size, or enlarges an existing one while keeping its
// contents. Enlarging saves the old block, clears its entry, creates the new block and puts the
// entry back if that fails.
int toe_nvm_usrblk_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return SetResult(r, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  if (objc != 2) return Tcl_WrongNumArgs(r.interp, 1, objv, "size"), 1;
  std::uint32_t count = 0;
  if (!GetU32(objv[1], &count)) return 1;
  if (count % 4 != 0) return SetResult(r, "Byte count must be a multiple of four bytes."), 1;
  if (count > nvm_size(r)) return Fail(r, kNoNvramSpace, "Not enough space in NVM."), 1;
  std::vector<std::uint8_t> buf(count, 0);
  const int index = EntryOf(r, kRowUsrBlk);
  if (index < 0) return create_user_block(r, buf) == 0 ? 0 : 1;
  EntryInfo e;
  if (!GetEntry(r, index, &e)) return SetResult(r, "Error reading NVRAM."), 1;
  // The stored length includes the CRC, so length 0x104 means 0x100 bytes of data. Asking for
  // 0x100 is refused, since an equal size counts as bigger here, while 0x104 is accepted. The test
  // for less than 4 keeps the subtraction from wrapping.
  if (e.length < 4 || e.length - 4 >= count) return SetResult(r, "A bigger user block exists."), 1;
  // The old block with its CRC word, to tell later whether it survived.
  std::vector<std::uint32_t> old(e.length / 4);
  if (e.offset > nvm_size(r) - e.length || !ReadBlock(r, dev, e.offset, old)) {
    return SetResult(r, "Error reading NVRAM."), 1;
  }
  // Room is checked before the old entry goes (the old block counts as
  // free, being of the same type), so a refusal changes nothing.
  if (!enough_room(r, image_table[kRowUsrBlk].type, count + 4)) {
    return Fail(r, kNoNvramSpace, "Not enough space in NVM."), 1;
  }
  // The last old word is the CRC and is not copied: a length of 0x104 gives 65 words, of which 64
  // are kept. The rest of the larger buffer stays zero.
  for (std::size_t i = 0; i + 1 < old.size(); ++i) u32_to_array(false, buf, 4 * i, old[i]);
  if (update_dir_entry(r, static_cast<unsigned>(index), 0, 0, 0, 0, 0) != 0) return 1;
  // A later failure (an answer or a raised code) gives the old entry back
  // while its bytes are intact (a move may have written over them; the
  // block is then absent).
  auto restore = [&] {
    std::vector<std::uint32_t> now(old.size());
    // The comparison covers the CRC word as well, so the entry comes back only if every saved word
    // is still in place.
    if (ReadBlock(r, dev, e.offset, now) && now == old) {
      update_dir_entry(r, static_cast<unsigned>(index), e.offset, e.length, e.sram, e.type, e.exec);
    }
  };
  try {
    if (create_user_block(r, buf) == 0) return 0;
  } catch (...) {
    // An exception from the restore is swallowed so that the original one is what the caller
    // receives from the rethrow.
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
  return 1;
}

}  // namespace od2::gbe
