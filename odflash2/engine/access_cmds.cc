// nvm read, show, write, fill and dump, and the help text of the family.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "common/user_number.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"

namespace od2::gbe {

using namespace common::result;

namespace {

// Most bytes one show may display. Both this and the half used for byte display (3264) are
// multiples of 4, so a clamped count still covers whole words.
constexpr std::uint32_t kShowLimit = 6528;
// Where the last successful show began and how many bytes it covered, kept between calls so that a
// bare "nvm show" can go on from there. With these starting values a first bare show reads the
// word at 4.
std::uint32_t old_offset = 0, old_length = 4;

// Puts the command word and `text` into the interpreter as the usage error, and returns 1 so that
// callers can return the call itself. The message is set before the handler runs, because a
// handler may leave by exception. Code 0 skips the handler, so the command fails with the Tcl
// message alone.
int Usage(const Rec& r, int code, Tcl_Obj* const objv[], const char* text) {
  Tcl_WrongNumArgs(r.interp, 1, objv, text);
  if (code != 0 && r.error_handler != nullptr) r.error_handler(code);
  return 1;
}

// True only when the Tcl array element ::sys(DISP_BYTE) is exactly "1"; an unset element or any
// other text selects the word display.
bool DispByte(const Rec& r) {
  const char* v = Tcl_GetVar2(r.interp, "::sys", "DISP_BYTE", TCL_GLOBAL_ONLY);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Byte k of a word in NVRAM order, where k = 0 is the most significant byte: for 0x11223344, k = 1
// shifts right by 16 and gives 0x22. k must be 0 to 3. The byte-list write places its bytes by the
// same rule.
std::uint8_t ByteOf(std::uint32_t word, std::uint32_t k) { return static_cast<std::uint8_t>(word >> (24 - 8 * k)); }

// The number of a byte-list element; none for a text that is no number
// (it leaves its byte as it is).
std::optional<std::int64_t> ElementNumber(Tcl_Obj* element) {
  return common::ParseSigned(Tcl_GetString(element), 0, INT64_MIN, INT64_MAX);
}

// A byte may be typed in its signed form too (-1 is 0xFF).
bool FitsByte(std::int64_t v) { return v >= -0x80 && v <= 0xFF; }

// True when every number of the list fits a byte: a wider one is refused
// before anything is written, never cut to its low byte.
bool BytesFit(Tcl_Obj* const elems[], int n) {
  for (int e = 0; e < n; ++e) {
    // An element with a colon is an address label, such as the "256:" that heads the result of
    // "nvm read", so that result can be passed back to "nvm write". The write loop skips the same
    // elements; the two tests must agree.
    if (std::strchr(Tcl_GetString(elems[e]), ':') != nullptr) continue;
    if (const auto v = ElementNumber(elems[e]); v && !FitsByte(*v)) return false;
  }
  return true;
}

}  // namespace

// Builds the help of the nvm family as a single page; a page other than 0 returns -1 and leaves
// `text` untouched.
int toe_nvm_what_cb(std::string* text, unsigned page) {
  if (page != 0) return -1;
  char head[80];
  std::snprintf(head, sizeof head, "%-*s Access non-volatile memory.\n\n", 15, "nvm");
  char types[200];
  std::snprintf(types, sizeof types,
                "           <image_type> : -bc, -ipmi, -ump, -ncsi %s [-p [-n <value>]] [-d], %s, %s|%s|%s %s\n",
                image_table[2].option, image_table[3].option, image_table[4].option, "-ib_ipv6", "-ib_ipv4n6",
                "[-c|-p|-cp]");
  // The nullptr entry marks where the image type line goes. That line is formatted at run time
  // because it takes option names from image_table, so it cannot be a literal in this table.
  static const char* const kBody[] = {
      "Usage: nvm read <addr> [bytecount]", "       nvm write <addr> <value32 | byte_list>",
      "       nvm show [<addr> [bytecount]]", "       nvm fill <addr> <bytecount> <value32|inc|addr>",
      "           <addr>     : memory offset", "           <value32>  : a 32-bit value",
      "           inc      : for dword incremental pattern", "           addr     : for address pattern",
      "           <byte_list>: a Tcl list of byte values", "           <bytecount>: number of bytes",
      "       nvm upgrade [-F] <image_type> <filename>", nullptr,
      "           [-d]         : bypass device check (for -nbx debug)",
      "           [-p]         : force NBX to use a certain PFN (for -nbx debug)",
      "           [-n <value>] : force NBX to use <value> as the PFN (for -nbx debug)",
      "           [-c|-p|-cp]  : forced config/program/both updates (for -ib|-ib_ipv6|-ib_ipv4n6)",
      "           <filename>   : binary file", "       nvm cfg [item=choice] [-otherfn]",
      "               [-otherfn] : specify the other function/port on dual port device",
      "       nvm rescfg [item=choice]", "       nvm prg [options] <offset> [<filename>|<hostaddr>] [size]",
      "           option -mem               : input from host memory",
      "           option -l                 : little endian file format",
      "           option -force_mac         : force to update MAC addresses",
      "           option -force_smbus       : force to update SMBus address",
      "           option -force_ibcfg       : force to update iscsi boot cfg block",
      "           option -force_febcfg      : force to update fcoe boot cfg block",
      "           option -skip_ec           : preserve EC field in VPD block",
      "           option -skip_sn           : preserve SN field in VPD block",
      "           option -raw               : program the complete raw image",
      "           option -no_chip_chk       : skip device ID check",
      "           option -noidmatch         : same as -no_chip_chk",
      "           option -idmatch           : match device VID,DID,SSID and SVID",
      "           <offset>                  : where in NVM to start programming",
      "           [<filename>|<hostaddr>]   : binary file or host memory address",
      "           <size>                    : the number of bytes read from host memory",
      "       nvm dump [-l] [-a|-s] [<offset> <length>] <filename>", "           [-l]         : little endian format",
      "           [-a]         : output ATMEL based image", "           [-s]         : output ST Micro based image",
      "           <offset>     : where in NVM to start dumping", "           <length>     : bytes to dump (multiple of 4)",
      "           <filename>   : output binary file",
      "       nvm dir [[-delete] entry] # Display NVM directory of images",
      "       nvm crc [[-fix] entry] # Display NVM directory of images and check CRCs, correct if '-fix' is included",
      "       nvm usrblk byte_cnt    # Create/expand a user block image in NVRAM (byte_cnt being multiple of 4).",
      "Note: \"nvm show\" takes previous addr+bytecount as new addr", "Example: nvm read 0x0 0x100",
      "         nvm write 0x0 0xffff", "         nvm write 0x0 {0x01 0x02}", "         nvm show 0x0 0x100",
      "         nvm fill 0x0 0x100 0xfeed", "         nvm upgrade -bc bc.bin",
      "         nvm cfg 1=02:1d:9f:00:00:01 17=1", "         nvm prg 0 image.bin",
      "         nvm dump 0 0x100 output.bin", "         nvm dir bc1", "         nvm dir -delete nbx",
      "         nvm crc -fix bc1"};
  *text = head;
  for (const char* line : kBody) {
    *text += line == nullptr ? std::string(types) : std::string(line) + "\n";
  }
  return 0;
}

// Without a count the result is one whole word; with a count it is a list of a decimal address
// label followed by single bytes. Nothing is put into the interpreter's result until all reads
// have succeeded.
int toe_nvm_read_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  if (objc != 2 && objc != 3) return Usage(r, 0, objv, "addr ?nbytes?");
  unsigned dev = 0;
  std::uint32_t addr = 0, count = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  if (!GetU32(objv[1], &addr) || (objc == 3 && !GetU32(objv[2], &count))) return Usage(r, kUsage, objv, "addr ?nbytes?");
  nvm_vnvm_access_prep(dev);
  if (objc == 2) {
    std::uint32_t w = 0;
    // The address is rounded down to its word, so 0x102 returns the word at 0x100.
    if (!ReadWord(r, dev, addr & ~3u, &w)) return SetResult(r, "Bad device or address"), 1;
    Tcl_SetObjResult(r.interp, HexObj(r, w));
    return 0;
  }
  // Bytes past the end of the NVRAM are not read; a word that cannot be
  // read fails the command rather than show as zeros.
  const std::uint32_t size = nvm_size(r);
  // Testing addr first keeps size - addr from wrapping below zero. With a size of 0x1000, addr
  // 0xFFC and count 16 leave 4 bytes, and addr 0x1000 leaves none, which yields a list with the
  // label alone. The clamp also keeps addr + i from overflowing.
  count = addr >= size ? 0 : std::min(count, size - addr);
  std::vector<std::uint8_t> bytes;
  // `word` caches the last word read, so four neighbouring bytes cost one NVRAM read. The starting
  // wordAt is not a multiple of 4 and can match no aligned address, which forces a read for the
  // first byte.
  std::uint32_t word = 0, wordAt = 0xFFFFFFFF;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t b = addr + i;
    if ((b & ~3u) != wordAt) {
      wordAt = b & ~3u;
      if (!ReadWord(r, dev, wordAt, &word)) return SetResult(r, "Bad device or address"), 1;
    }
    bytes.push_back(ByteOf(word, b & 3));
  }
  // The list is created only after the last read, so the early returns above have no Tcl object to
  // release.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, Tcl_ObjPrintf("%u:", addr));
  for (const std::uint8_t byte : bytes) Tcl_ListObjAppendElement(nullptr, list, HexObj(r, byte));
  Tcl_SetObjResult(r.interp, list);
  return 0;
}

int toe_nvm_show_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  if (objc > 3) return Usage(r, kUsage, objv, "?addr? ?nbytes?");
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  const std::uint32_t limit = DispByte(r) ? kShowLimit / 2 : kShowLimit;
  // Defaults for a bare show: start where the last one ended and keep its length. After "nvm show
  // 0x100 0x20" this gives address 0x120 and 0x20 bytes. Arguments, when given, replace these
  // values below.
  std::uint32_t addr = (old_offset + old_length) & ~3u, count = old_length;
  if (objc >= 2 && !GetU32(objv[1], &addr)) return Usage(r, kUsage, objv, "?addr? ?nbytes?");
  if (objc == 2) count = 4;
  if (objc == 3) {
    if (!GetU32(objv[2], &count)) return Usage(r, kUsage, objv, "?addr? ?nbytes?");
    addr &= ~3u;
    // An oversized count is cut with a notice instead of refused. Cutting before the rounding
    // below also keeps count + 3 from overflowing.
    if (count > limit) {
      printfWrapper("Bytecount exceeded, only 0x%x bytes will be displayed\n", limit);
      count = limit;
    }
    count = (count + 3) & ~3u;
  }
  // All words are read before any is displayed, so a failed read prints no partial table.
  std::vector<std::uint32_t> words(count / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!ReadWord(r, dev, addr + static_cast<std::uint32_t>(4 * i), &words[i])) {
      return Fail(r, kNvramReadFailed, "Bad device or address"), 1;
    }
  }
  if (DispByte(r)) {
    std::vector<std::uint8_t> bytes(count);
    // The byte display needs the words split in NVRAM order, most significant byte first, not in
    // the host's memory order.
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = ByteOf(words[i / 4], i & 3);
    disp_8bit_array(bytes.data(), addr, count);
  } else {
    disp_32bit_array(words.data(), addr, count / 4, 0);
  }
  // Reached only after a complete display, so a failed or refused show leaves the position for the
  // next bare show as it was.
  old_offset = addr;
  old_length = count;
  Tcl_ResetResult(r.interp);
  return 0;
}

// Writes one 32-bit value, or a list of bytes starting at any address. The list form reads each
// word, replaces the listed bytes and writes it back, so neighbouring bytes keep their values.
// Words are written one at a time: when a later one fails, the earlier ones stay changed.
int toe_nvm_write_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  const char* usage = "addr arg (arg can be a value or a list)";
  if (objc != 3) return Usage(r, kUsage, objv, usage);
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  std::uint32_t addr = 0, value = 0;
  if (!GetU32(objv[1], &addr)) return Usage(r, kUsage, objv, usage);
  // The number form is tried first, so a lone number is a full word and never a one-byte list:
  // "nvm write 0x0 0xff" writes 0x000000FF at 0.
  if (GetU32(objv[2], &value)) {
    if (!WriteWord(r, dev, addr & ~3u, value)) return Fail(r, kNvramUpdateFailed, "Bad device or address"), 1;
    Tcl_SetObjResult(r.interp, Tcl_NewIntObj(1));
    return 0;
  }
  int n = 0;
  Tcl_Obj** elems = nullptr;
  // One element that is no word (a value wider than 32 bits) is a usage
  // error, as is anything that is not a list.
  if (Tcl_ListObjGetElements(nullptr, objv[2], &n, &elems) != TCL_OK || n <= 1 || !BytesFit(elems, n)) {
    return Usage(r, kUsage, objv, usage);
  }
  std::uint32_t b = addr;
  int e = 0;
  // One pass per word. For address 0x102 and {0x11 0x22 0x33}, the first pass puts 0x11 and 0x22
  // in the two low bytes of the word at 0x100; the second puts 0x33 in the top byte of the word at
  // 0x104 and keeps its other three.
  while (e < n) {
    std::uint32_t word = 0;
    if (!ReadWord(r, dev, b & ~3u, &word)) return Fail(r, kNvramReadFailed, "Bad device or address"), 1;
    // The word's address is saved here because b moves on in the inner loop and may already point
    // into the next word when the write happens.
    const std::uint32_t at = b & ~3u;
    for (std::uint32_t k = b & 3; k < 4 && e < n; ++e) {
      // A label takes no byte position: the loop header advances e, while k and b stay.
      if (std::strchr(Tcl_GetString(elems[e]), ':') != nullptr) continue;
      if (const auto v = ElementNumber(elems[e])) {
        const std::uint32_t shift = 24 - 8 * k;
        // Clears the old byte, then sets the new one. The mask with 0xFF reduces a signed entry to
        // its byte, so -1 becomes 0xFF and does not spill into the other bytes.
        word = (word & ~(0xFFu << shift)) | ((static_cast<std::uint32_t>(*v) & 0xFF) << shift);
      }
      // An element that is no number also moves the position on. In {0x01 x 0x03} the middle byte
      // keeps what NVRAM holds and 0x03 goes to the third.
      ++k;
      ++b;
    }
    if (!WriteWord(r, dev, at, word)) return Fail(r, kNvramUpdateFailed, "Bad device or address"), 1;
  }
  Tcl_SetObjResult(r.interp, Tcl_NewIntObj(1));
  return 0;
}

// Builds the whole pattern in memory and programs it with one program_nvm call, unlike the
// word-by-word write command.
int toe_nvm_fill_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  if (objc != 4) return Usage(r, 0, objv, "addr bytecount dword_pttrn");
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return SetResult(r, "Bad device"), 1;
  nvm_vnvm_access_prep(dev);
  std::uint32_t addr = 0, count = 0, value = 0;
  if (!GetU32(objv[1], &addr)) return SetResult(r, ": Bad address"), 1;
  if (!GetU32(objv[2], &count)) return SetResult(r, ": Bad byte_cnt"), 1;
  const std::string pattern = Tcl_GetString(objv[3]);
  // Patterns are matched anywhere in the argument and before it is tried as a number; "inc" wins
  // when both words occur.
  const bool inc = pattern.find("inc") != std::string::npos;
  const bool byAddr = !inc && pattern.find("addr") != std::string::npos;
  if (!inc && !byAddr && !GetU32(objv[3], &value)) return SetResult(r, ": Bad value or pattern"), 1;
  // The count is rounded up and the address down, each on its own: address 0x102 with count 5
  // fills 8 bytes from 0x100.
  count = (count + 3) & ~3u;
  addr &= ~3u;
  std::vector<std::uint8_t> buf(count);
  for (std::uint32_t i = 0; i < count / 4; ++i) {
    // For a fill at 0x100, "inc" stores 0, 1, 2 and so on, counted from the start of the fill,
    // while "addr" stores 0x100, 0x104, 0x108, each word's own address.
    u32_to_array(false, buf, 4 * i, inc ? i : byAddr ? addr + 4 * i : value);
  }
  std::uint32_t written = 0;
  const int rc = program_nvm(r, buf, addr, kPrgForceMac | kPrgNoKeyAreas | kPrgNoChipCheck | kPrgForceSmbus, &written);
  SetResult(r, rc == 0 && written == count ? "done" : "Fill fails");
  return rc == 0 ? 0 : 1;
}

// Reads the words that cover the requested range into `buffer`, in the byte order chosen by `raw`,
// and sets *count to the bytes held. The range widens to whole words: offset 6 and length 5 give
// start 4 and end 12, so 8 bytes. On failure *count and the buffer are left alone.
int nvm_dump_nvm_internal(const Rec& r, std::vector<std::uint8_t>& buffer, bool raw, std::uint32_t length,
                          std::uint32_t offset, std::uint32_t* count) {
  unsigned dev = 0;
  const std::uint32_t start = offset & ~3u;
  // The sum is taken in 64 bits so that a large offset and length cannot wrap round to a small end
  // and pass the size check below.
  const std::uint64_t end = (std::uint64_t{offset} + length + 3) & ~std::uint64_t{3};
  if (!GetDev(r, &dev) || end > nvm_size(r)) return SetResult(r, "NVM read failed."), 1;
  std::vector<std::uint32_t> words(static_cast<std::size_t>(end - start) / 4);
  if (!ReadBlock(r, dev, start, words)) return SetResult(r, "NVM read failed."), 1;
  buffer.assign(words.size() * 4, 0);
  for (std::size_t i = 0; i < words.size(); ++i) u32_to_array(raw, buffer, 4 * i, words[i]);
  *count = static_cast<std::uint32_t>(buffer.size());
  return 0;
}

int toe_nvm_dump_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  const char* usage = "?-l? ?-a|-s? offset length filename";
  if (objc < 2) return Usage(r, kUsage, objv, usage);
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return 1;
  nvm_vnvm_access_prep(dev);
  bool raw = true, atmel = false;
  int i = 1;
  // Options come before the other arguments and are told apart by the character after the dash
  // alone. Of -a and -s the last one given counts. A file name that begins with a dash would be
  // read as an option here.
  for (; i < objc && Tcl_GetString(objv[i])[0] == '-'; ++i) {
    const char c = Tcl_GetString(objv[i])[1];
    if (c == 'l') {
      raw = false;
    } else if (c == 'a') {
      atmel = true;
    } else if (c == 's') {
      atmel = false;
    } else {
      return Usage(r, kUsage, objv, usage);
    }
  }
  if (IsDualPort(r)) atmel = false;
  // With only a file name left, these defaults dump the whole NVRAM from 0.
  std::uint32_t offset = 0, length = nvm_size(r);
  const int left = objc - i;
  if (left != 1 && left != 3) return Usage(r, kUsage, objv, usage);
  if (left == 3) {
    if (!GetU32(objv[i], &offset) || !GetU32(objv[i + 1], &length)) return 1;
    // Both are rounded down, so the helper has nothing to widen and the file holds exactly the
    // rounded length.
    offset &= ~3u;
    length &= ~3u;
    i += 2;
  }
  const char* name = Tcl_GetString(objv[i]);
  std::vector<std::uint8_t> buf;
  std::uint32_t count = 0;
  if (nvm_dump_nvm_internal(r, buf, raw, length, offset, &count) != 0) {
    return Fail(r, kDumpWriteFailed, "Dump from NVM failed."), 1;
  }
  // The word at offset 12 is an address that may need translating for the chosen image form. It is
  // touched only when the dump starts at 0 and is long enough to hold the image's opening words.
  if (offset == 0 && length > 20) {
    const std::uint32_t word3 = u32_from_array(raw, buf, 12);
    std::uint32_t fixed = word3;
    // This case needs a buffered part and the next one an unbuffered part, so at most one
    // translation applies. Otherwise `fixed` equals word3 and the buffer is written as read.
    if (IsBuffered(r) && !atmel) fixed = xlate_flash_virt_addr(r, word3, true);
    if (!IsBuffered(r) && !IsDualPort(r) && atmel) fixed = xlate_flash_phy_addr(r, word3, true);
    if (fixed != word3) SetImageBootstrapOffset(raw, buf, fixed);
  }
  unsigned wrote = 0;
  // A short write counts as a failure too, even when the writer itself reports success.
  if (write_bin_file(r, name, buf.data(), count, &wrote, false) != 0 || wrote != count) {
    return Fail(r, kDumpWriteFailed, "Can't write to file, already exists?"), 1;
  }
  return 0;
}

}  // namespace od2::gbe
