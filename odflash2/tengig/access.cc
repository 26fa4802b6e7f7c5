/*
 * Gives the 10-gigabit code its access to the adapter: device facts, NVRAM reads and writes, CRC
 * words, and the directory, bootstrap and extended-directory records. A ManagerScope puts its own
 * copy of a record behind a file-wide pointer, and the functions that touch the device find its
 * callbacks there, so a scope must be alive before they are called. Words are handled as host
 * values, byte buffers are converted through a Form, and writes end in common_nvm_write_nvram.
 * Directory and bootstrap updates also store a matching CRC word.
 */
#include "odflash2/tengig/access.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/crc32.h"
#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/base/diff_runs.h"

namespace od2::tengig {
namespace {

// Null until the first ManagerScope is built. Cur and CurDev dereference it without a test, so
// they may only be called inside a scope.
const Rec* g_current = nullptr;

// The library takes 10-gigabit words in NVRAM byte order while the write
// callbacks reverse every word once: the manager hands them each word
// reversed, so that a word written reads back as the same host value.
std::uint32_t ToWriteCallback(std::uint32_t host) { return common::Swap32(host); }

}  // namespace

// Takes the adapter index from the DEV variable and stores it in the scope's own copy, leaving the
// caller's record unchanged. A missing callback or a failed lookup is reported, and ok_ is not set
// to true.
ManagerScope::ManagerScope(const Rec& record) : copy_(record), previous_(g_current) {
  unsigned dev = 0;
  if (record.env_get_int == nullptr || record.env_get_int(record.interp, "DEV", &dev) != 0) {
    if (record.error_handler != nullptr) record.error_handler(common::result::kAdapterNotFound);
    SetResult(record, "Failed to locate device.");
    // The copy is installed on failure too, so Cur still refers to a live record while the scope
    // exists.
    g_current = &copy_;
    return;
  }
  copy_.adapter_index = dev;
  g_current = &copy_;
  ok_ = true;
}

ManagerScope::ManagerScope(const Rec& record, unsigned adapter) : copy_(record), previous_(g_current) {
  copy_.adapter_index = adapter;
  g_current = &copy_;
  ok_ = true;
}

// Puts back the record that was current before, which lets scopes nest. They must end in reverse
// order of creation, or the pointer could be left on a copy that is gone.
ManagerScope::~ManagerScope() { g_current = previous_; }

const Rec& Cur() { return *g_current; }
unsigned CurDev() { return static_cast<unsigned>(g_current->adapter_index); }

// ---- Device facts ----------------------------------------------------------

std::uint32_t DeviceId() { return ToeInt(Cur(), "DID"); }

bool IsG2() {
  const auto& g2 = common::values::second::kG2Devices;
  return std::find(g2.begin(), g2.end(), DeviceId()) != g2.end();
}

unsigned PathCount() { return IsG2() ? 2 : 1; }
unsigned DG_PATH_NUM() { return IsG2() ? (ToeInt(Cur(), "FUNC_NUM") & 1) : 0; }
bool common_nvm_is_4port() { return IsG2() && ToeInt(Cur(), "PORT_MODE") == 2; }

// On a G2 device the low bit of FUNC_NUM is the path and, in four-port mode, the next bit is the
// port: function 3 is path 1, port 1, and function 2 is path 0, port 1. Other G2 modes report port
// 0.
unsigned common_nvm_get_port_num() {
  const unsigned f = ToeInt(Cur(), "FUNC_NUM");
  if (IsG2()) return common_nvm_is_4port() ? (f >> 1) & 1 : 0;
  return f & 1;
}

int common_nvm_get_func_num() {
  const unsigned f = ToeInt(Cur(), "FUNC_NUM");
  // On G2 the path is added to twice the function number, so function 3 on path 1 gives 7 and
  // function 2 on path 0 gives 4. Results from kMaxFunctions upwards are reported and become -1.
  const unsigned n = IsG2() ? 2 * f + DG_PATH_NUM() : f;
  if (n >= kMaxFunctions) {
    Fail(Cur(), common::result::kAdapterNotFound, "Failed to get port number of current device.");
    return -1;
  }
  return static_cast<int>(n);
}

unsigned dg_number_of_ishko_functions() { return ToeInt(Cur(), "PORT_CNT", 1); }
std::uint32_t common_nvm_nvm_size() { return ToeInt(Cur(), "NVM_SIZE"); }
// True for any text other than exactly "0", an empty one included.
bool Port0() { return ToeText(Cur(), "PORT0") != "0"; }

// Works on the id passed in and not on the current device, so it needs no ManagerScope. Ids
// outside the three groups give 0.
unsigned ChipClass(std::uint32_t did) {
  namespace d = common::values::second::device;
  if (did == d::kQ57 || did == d::kQ57S) return 1;
  if (did == d::kQ58 || did == d::kQ58S) return 2;
  const auto& g2 = common::values::second::kG2Devices;
  if (std::find(g2.begin(), g2.end(), did) != g2.end()) return 3;
  return 0;
}

// ---- NVRAM access ----------------------------------------------------------

int common_nvm_read_nvram(std::uint32_t offset, std::uint32_t* words, std::uint32_t length) {
  const Rec& r = Cur();
  if (length == 0) return 0;
  if (length == 4) {
    unsigned v = 0;
    if (r.td_read_nv_mem32(CurDev(), offset, &v, nullptr) != 0) return -1;
    words[0] = v;
    return 0;
  }
  // Lengths are cut down to whole words: 10 bytes read as 8. The data goes through a local buffer,
  // so the caller's words stay untouched when the callback fails.
  std::vector<unsigned> buf(length / 4);
  if (r.td_read_nv_mem_blk(CurDev(), offset, length & ~3u, buf.data(), nullptr) != 0) return -1;
  std::copy(buf.begin(), buf.end(), words);
  return 0;
}

int ReadWord(std::uint32_t offset, std::uint32_t* word) { return common_nvm_read_nvram(offset, word, 4); }

int ReadWords(std::uint32_t offset, std::uint32_t length, std::vector<std::uint32_t>& words) {
  words.assign(length / 4, 0);
  return common_nvm_read_nvram(offset, words.data(), length & ~3u);
}

int ReadBytes(std::uint32_t offset, std::uint32_t length, Form form, std::vector<std::uint8_t>& out) {
  std::vector<std::uint32_t> words;
  // Rounds up to whole words and trims afterwards: for 10 bytes it reads 12 and keeps the first
  // 10. On a failed read, out keeps its old content.
  if (ReadWords(offset, (length + 3) & ~3u, words) != 0) return -1;
  out.assign(words.size() * 4, 0);
  for (std::size_t i = 0; i < words.size(); ++i) StoreWord(out, 4 * i, words[i], form);
  out.resize(length);
  return 0;
}

int common_nvm_write_nvram(std::uint32_t offset, std::span<const std::uint32_t> words) {
  const Rec& r = Cur();
  if (words.empty()) return 0;
  std::vector<unsigned> swapped(words.size());
  std::transform(words.begin(), words.end(), swapped.begin(), ToWriteCallback);
  // A single word goes to the 32-bit callback and longer runs to the block callback, which takes
  // its length in bytes. Any nonzero code from either becomes -1.
  const int rc = swapped.size() == 1
                     ? r.td_write_nv_mem32(CurDev(), offset, swapped[0], nullptr)
                     : r.td_write_nv_mem_blk(CurDev(), offset, static_cast<unsigned>(swapped.size() * 4),
                                             swapped.data(), nullptr);
  return rc == 0 ? 0 : -1;
}

int WriteWord(std::uint32_t offset, std::uint32_t word) {
  return common_nvm_write_nvram(offset, std::span<const std::uint32_t>(&word, 1));
}

namespace {
std::vector<std::uint32_t> HostWords(std::span<const std::uint8_t> bytes, Form form) {
  std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
  // Five bytes become eight, and the zero padding is written to NVRAM with them, so it replaces
  // whatever followed the data in the last word.
  padded.resize((padded.size() + 3) & ~std::size_t{3}, 0);
  std::vector<std::uint32_t> words(padded.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = LoadWord(padded, 4 * i, form);
  return words;
}
}  // namespace

int WriteBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes, Form form) {
  return common_nvm_write_nvram(offset, HostWords(bytes, form));
}

// Reads the area first and writes only the runs of words that differ. A failed write leaves the
// earlier runs in place, and *written is set only when the whole call succeeds.
int WriteDiffering(std::uint32_t offset, std::span<const std::uint8_t> bytes, Form form, std::uint32_t* written) {
  const std::vector<std::uint32_t> want = HostWords(bytes, form);
  std::vector<std::uint32_t> have;
  if (ReadWords(offset, static_cast<std::uint32_t>(want.size() * 4), have) != 0) return -1;
  std::uint32_t count = 0;
  for (const WordRun& run : DiffRuns(have, want, std::numeric_limits<std::uint32_t>::max())) {
    const std::span<const std::uint32_t> words = std::span<const std::uint32_t>(want).subspan(run.first, run.count);
    // run.first counts words, so a run starting at word 3 of offset 0x100 is written at 0x10C.
    if (common_nvm_write_nvram(offset + 4 * run.first, words) != 0) return -1;
    count += run.count;
  }
  if (written != nullptr) *written = count;
  return 0;
}

int common_nvm_nvm_dump_nvm(std::vector<std::uint8_t>& out, bool swap, std::uint32_t length, std::uint32_t offset) {
  // The offset is rounded down to a word boundary and the length is not adjusted: with offset
  // 0x102 the first byte returned is the one at 0x100.
  if (ReadBytes(offset & ~3u, length, swap ? Form::kRaw : Form::kHost, out) != 0) {
    printfWrapper("NVM read failed.");
    return -1;
  }
  return 0;
}

// ---- CRC -------------------------------------------------------------------

std::uint32_t common_nvm_compute_crc(std::span<const std::uint8_t> bytes, Form form, std::uint32_t crc) {
  std::uint8_t be[4];
  for (std::size_t off = 0; off + 4 <= bytes.size(); off += 4) {
    // Each word enters the CRC as its host value in big-endian order, so the same words give the
    // same CRC whichever form the buffer is in. One to three bytes left at the end are not
    // counted.
    common::StoreBe32(be, 0, LoadWord(bytes, off, form));
    crc = common::Crc32Update(crc, be);
  }
  return crc;
}

// The last word of a region holds its CRC and is left out of the sum. The length must be at least
// 4, and bytes must cover length - 4.
std::uint32_t RegionCrcWord(std::span<const std::uint8_t> bytes, std::uint32_t length, Form form) {
  return CrcWordOf(common_nvm_compute_crc(bytes.first(length - 4), form, common::kCrc32Init));
}

int common_nvm_compute_image_crc(std::uint32_t offset, std::uint32_t length, std::uint32_t* computed,
                                 std::uint32_t* stored) {
  // The smallest region is one data word plus the CRC word. A mismatch between the two CRCs is not
  // an error here; the caller compares them.
  if (length % 4 != 0 || length < 8) return -1;
  std::vector<std::uint8_t> bytes;
  if (ReadBytes(offset, length, Form::kHost, bytes) != 0) return -1;
  if (computed != nullptr) *computed = RegionCrcWord(bytes, length, Form::kHost);
  if (stored != nullptr) *stored = LoadWord(bytes, length - 4, Form::kHost);
  return 0;
}

int RenewRegionCrc(std::uint32_t offset, std::uint32_t length) {
  std::uint32_t computed = 0, stored = 0;
  if (common_nvm_compute_image_crc(offset, length, &computed, &stored) != 0) return -1;
  // A CRC that already matches costs no write. For offset 0x100 and length 0x20 the word is at
  // 0x11C.
  return computed == stored ? 0 : WriteWord(offset + length - 4, computed);
}

// ---- Directory and bootstrap ----------------------------------------------

int ReadDirEntry(unsigned slot, DirEntry* e) {
  // A slot out of range gives -6, which callers can tell from the -1 of a failed read.
  if (slot >= kDirSlots) return -6;
  std::uint32_t w[3];
  if (common_nvm_read_nvram(DirSlot(slot), w, 12) != 0) return -1;
  *e = {w[0], w[1], w[2]};
  return 0;
}

int common_nvm_nvm_find_dir_entry(std::uint32_t type, int* slot, std::uint32_t* offset) {
  // The first boot code has its start address in the bootstrap and not in a directory slot. So the
  // result is -1 even when *offset was filled, and *slot is not touched.
  if (type == kTypeBc1 && offset != nullptr) {
    if (ReadWord(kBootstrapStart, offset) != 0) {
      printfWrapper("warning: could not read BC1 previous NVM start address from bootstrap. version validation "
                    "might fail.");
    }
    return -1;
  }
  if (type >= kTypeBc1) return -1;
  for (unsigned s = 0; s < kDirSlots; ++s) {
    DirEntry e;
    // Only the type word is read while searching; the offset is fetched after a match. With
    // duplicates the lowest slot wins.
    if (ReadWord(DirSlot(s) + 4, &e.typeWord) != 0) return -1;
    if (e.empty() || e.type() != type) continue;
    if (slot != nullptr) *slot = static_cast<int>(s);
    // The slot is found; without its offset only the version check of the
    // image it holds is in doubt.
    if (offset != nullptr && ReadWord(DirSlot(s) + 8, offset) != 0) {
      printfWrapper("warning: could not read image previous NVM start address from bootstrap. version validation "
                    "might fail.");
    }
    return 0;
  }
  return -1;
}

// Returns -1 both for a full directory and for a failed read.
int common_nvm_find_empty_entry(int* slot) {
  for (unsigned s = 0; s < kDirSlots; ++s) {
    DirEntry e;
    if (ReadDirEntry(s, &e) != 0) return -1;
    if (e.empty()) {
      *slot = static_cast<int>(s);
      return 0;
    }
  }
  return -1;
}

int common_nvm_nvm_get_dir_info(unsigned slot, std::uint32_t* offset, std::uint32_t* length, std::uint32_t* sram,
                                std::uint32_t* type, std::uint32_t* exec) {
  DirEntry e;
  if (const int rc = ReadDirEntry(slot, &e); rc != 0) return rc;
  if (offset != nullptr) *offset = e.offset;
  if (length != nullptr) *length = e.length();
  if (sram != nullptr) *sram = e.sram;
  if (type != nullptr) *type = e.type();
  if (exec != nullptr) *exec = e.exec();
  return 0;
}

int common_nvm_update_dir_entry(unsigned slot, std::uint32_t offset, std::uint32_t length, std::uint32_t sram,
                                std::uint32_t type, std::uint32_t exec) {
  if (slot >= kDirSlots) return -1;
  const std::uint32_t w[3] = {sram, TypeWord(type, exec, length), offset};
  if (common_nvm_write_nvram(DirSlot(slot), w) != 0) return -1;
  // The CRC is computed from what NVRAM holds, so the entry must be written before this call.
  return RenewRegionCrc(kDir, kDirBytes);
}

int ReadBootstrap(Bootstrap* b) {
  std::uint32_t w[5];
  if (common_nvm_read_nvram(kBootstrap, w, kBootstrapBytes) != 0) return -1;
  *b = {w[0], w[1], w[2], w[3], w[4]};
  return 0;
}

std::uint32_t BootstrapCrc(std::uint32_t magic, std::uint32_t sram, std::uint32_t words, std::uint32_t offset) {
  std::uint8_t bytes[16];
  const std::uint32_t w[4] = {magic, sram, words, offset};
  for (int i = 0; i < 4; ++i) StoreWord(bytes, 4 * i, w[i], Form::kHost);
  return CrcWordOf(common_nvm_compute_crc(bytes, Form::kHost, common::kCrc32Init));
}

int common_nvm_update_bootstrap(std::uint32_t sram, std::uint32_t length, std::uint32_t offset) {
  const std::uint32_t magic = length != 0 ? kBootstrapMagic : 0;
  // The length is given in bytes and stored in words: 0x1000 becomes 0x400. A length of 0 writes a
  // zero magic, still with a matching CRC.
  const std::uint32_t w[5] = {magic, sram, length / 4, offset, BootstrapCrc(magic, sram, length / 4, offset)};
  return common_nvm_write_nvram(kBootstrap, w);
}

int isDirEntryThereInFile(std::span<const std::uint8_t> image, Form form, std::uint32_t type) {
  for (unsigned s = 0; s < kDirSlots; ++s) {
    const std::size_t at = DirSlot(s) + kSlotType;
    if (at + 4 > image.size()) break;
    const std::uint32_t tw = LoadWord(image, at, form);
    // An entry with zero length counts as unused. The type is compared without shifting, so
    // callers pass it as it sits in the type word.
    if ((tw & kLengthMask) != 0 && (tw & kTypeMask) == type) return 1;
  }
  return 0;
}

// ---- Extended directory ----------------------------------------------------

int common_nvm_nvm_parse_extended_dir_image(std::uint32_t offset, std::uint32_t length, ExtDir* out) {
  *out = ExtDir{};
  const std::uint32_t n = std::min(length & ~3u, kExtDirBytes);
  std::vector<std::uint8_t> raw;
  if (common_nvm_nvm_dump_nvm(raw, true, n, offset) != 0) return -1;
  // A shorter directory is filled with zeros to full size, so the loads below stay inside the
  // buffer.
  raw.resize(kExtDirBytes, 0);
  out->count = LoadWord(raw, kExtDirCount, Form::kRaw);
  // Guards the fixed entries array. The count read stays in out->count on this failure, so callers
  // must heed the result before walking the entries.
  if (out->count > kExtDirEntries) return -1;
  out->total = LoadWord(raw, kExtDirTotal, Form::kRaw);
  for (unsigned i = 0; i < out->count; ++i) {
    const std::uint32_t at = ExtDirEntry(i);
    out->entries[i] = {LoadWord(raw, at, Form::kRaw), LoadWord(raw, at + 4, Form::kRaw),
                       LoadWord(raw, at + 8, Form::kRaw)};
  }
  return 0;
}

bool ExtDirSlot(DirEntry* slot15) {
  DirEntry e;
  if (ReadDirEntry(kExtDirSlot, &e) != 0 || e.empty() || e.type() != kTypeExtDir) return false;
  if (slot15 != nullptr) *slot15 = e;
  return true;
}

// No extended directory is a success with *present false; -1 means that one is listed but could
// not be read or parsed.
int LoadExtDir(ExtDir* ext, bool* present, DirEntry* slot15) {
  DirEntry e;
  *ext = ExtDir{};
  *present = ExtDirSlot(&e);
  if (slot15 != nullptr) *slot15 = e;
  if (!*present) return 0;
  return common_nvm_nvm_parse_extended_dir_image(e.offset, e.length(), ext);
}

// Unused entries stay zero. The bytes are in host form, while the parser above loads raw form, so
// a caller must write them with Form::kHost.
std::vector<std::uint8_t> EncodeExtDir(const ExtDir& ext) {
  std::vector<std::uint8_t> out(kExtDirBytes, 0);
  StoreWord(out, kExtDirCount, ext.count, Form::kHost);
  StoreWord(out, kExtDirTotal, ext.total, Form::kHost);
  for (unsigned i = 0; i < ext.count && i < kExtDirEntries; ++i) {
    StoreWord(out, ExtDirEntry(i), ext.entries[i].sram, Form::kHost);
    StoreWord(out, ExtDirEntry(i) + 4, ext.entries[i].typeWord, Form::kHost);
    StoreWord(out, ExtDirEntry(i) + 8, ext.entries[i].offset, Form::kHost);
  }
  return out;
}

int FindExtDirEntry(const ExtDir& ext, std::uint32_t type) {
  for (unsigned i = 0; i < ext.count; ++i) {
    if (ext.entries[i].type() == type) return static_cast<int>(i);
  }
  return -1;
}

// Returns 0 with *found false when there is no directory or no matching entry, so callers must
// test both.
int common_nvm_nvm_find_image_in_extended_dir(bool* found, std::uint32_t* offset, std::uint32_t* length,
                                              int* index) {
  ExtDir ext;
  bool present = false;
  *found = false;
  if (LoadExtDir(&ext, &present) != 0) return -1;
  if (!present) return 0;
  const int i = FindExtDirEntry(ext, kTypeNicPartition);
  if (i < 0) return 0;
  *found = true;
  if (offset != nullptr) *offset = ext.entries[i].offset;
  if (length != nullptr) *length = ext.entries[i].length();
  if (index != nullptr) *index = i;
  return 0;
}

// ---- Output ----------------------------------------------------------------

void print_msg(const std::string& text, int colour) {
  std::printf("\x1b[3%dm", colour);
  // The colour codes go through stdio and the text through a Tcl channel, which buffer separately.
  // Each is flushed before the other writes, so the colour surrounds the text.
  std::fflush(stdout);
  Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR);
  if (err != nullptr) {
    Tcl_WriteChars(err, text.c_str(), -1);
    Tcl_Flush(err);
  }
  std::printf("\x1b[0m");
  std::fflush(stdout);
}

}  // namespace od2::tengig
