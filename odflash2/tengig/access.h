// The small services of the 10-gigabit manager: the current interface
// record and the adapter's device facts; NVRAM word and block access in
// host form; region CRCs; the 16-slot directory, the bootstrap and the
// extended directory in slot 15; the colour text output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "odflash2/tengig/io.h"
#include "odflash2/tengig/layout.h"

namespace od2::tengig {

// ---- Current record --------------------------------------------------------
// Every entry point opens one scope: the record is copied, ::toe(DEV) is
// stored in its word 15 and the copy is current until the scope ends. An
// unknown adapter raises 7 through the error handler (Ok() is then false
// when the record has no handler).
class ManagerScope {
 public:
  explicit ManagerScope(const Rec& record);
  // For the entries that name their adapter: its index goes to word 15.
  ManagerScope(const Rec& record, unsigned adapter);
  ~ManagerScope();
  ManagerScope(const ManagerScope&) = delete;
  ManagerScope& operator=(const ManagerScope&) = delete;
  bool Ok() const { return ok_; }

 private:
  Rec copy_;
  const Rec* previous_;
  bool ok_ = false;
};
const Rec& Cur();
unsigned CurDev();

// ---- Device facts ----------------------------------------------------------
std::uint32_t DeviceId();
bool IsG2();
unsigned PathCount();       // 2 on G2 chips, else 1
unsigned DG_PATH_NUM();     // the path of the selected function
bool common_nvm_is_4port();
unsigned common_nvm_get_port_num();
// 0-7; -1 (after error 7 through the handler) when FUNC_NUM is out of range.
int common_nvm_get_func_num();
unsigned dg_number_of_ishko_functions();
std::uint32_t common_nvm_nvm_size();
bool Port0();  // ::toe(PORT0) is "1"
// Chip class by device id: 1 (first chip), 2 (second chip), 3 (G2), 0 unknown.
unsigned ChipClass(std::uint32_t deviceId);

// ---- NVRAM access ----------------------------------------------------------
// Host-form words; 0 or -1. Lengths are multiples of 4.
int common_nvm_read_nvram(std::uint32_t offset, std::uint32_t* words, std::uint32_t length);
int ReadWord(std::uint32_t offset, std::uint32_t* word);
int ReadWords(std::uint32_t offset, std::uint32_t length, std::vector<std::uint32_t>& words);
// Reads NVRAM into bytes in `form`.
int ReadBytes(std::uint32_t offset, std::uint32_t length, Form form, std::vector<std::uint8_t>& out);
// Writes host-form words; the caller's data are never changed.
int common_nvm_write_nvram(std::uint32_t offset, std::span<const std::uint32_t> words);
int WriteWord(std::uint32_t offset, std::uint32_t word);
// Writes `length` bytes of a buffer in `form` (a partial last word is
// padded with zero bytes).
int WriteBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes, Form form);
// As WriteBytes, but reads the NVRAM first and writes only the runs of
// words that differ. *written (optional) gets the number of words written.
int WriteDiffering(std::uint32_t offset, std::span<const std::uint8_t> bytes, Form form,
                   std::uint32_t* written = nullptr);
// The whole-dump read: `length` bytes from offset & ~3, raw form when
// `swap`; prints "NVM read failed." on failure.
int common_nvm_nvm_dump_nvm(std::vector<std::uint8_t>& out, bool swap, std::uint32_t length, std::uint32_t offset);

// ---- CRC -------------------------------------------------------------------
// Continues a CRC register over the words of a buffer in `form`.
std::uint32_t common_nvm_compute_crc(std::span<const std::uint8_t> bytes, Form form, std::uint32_t crc);
// The host-form CRC word for the first length-4 bytes of a buffer in
// `form` (the region's last word holds it).
std::uint32_t RegionCrcWord(std::span<const std::uint8_t> bytes, std::uint32_t length, Form form);
// The computed and the stored CRC word of an NVRAM range; -1 when the length
// is not a multiple of 4 (or below 8) or the read fails.
int common_nvm_compute_image_crc(std::uint32_t offset, std::uint32_t length, std::uint32_t* computed,
                                 std::uint32_t* stored);
// Recomputes a region's CRC over the NVRAM and writes it when it differs.
int RenewRegionCrc(std::uint32_t offset, std::uint32_t length);

// ---- Directory and bootstrap ----------------------------------------------
struct DirEntry {
  std::uint32_t sram = 0, typeWord = 0, offset = 0;
  std::uint32_t type() const { return typeWord & kTypeMask; }
  std::uint32_t exec() const { return typeWord & kExecMask; }
  std::uint32_t length() const { return typeWord & kLengthMask; }
  bool empty() const { return length() == 0; }
};
constexpr std::uint32_t TypeWord(std::uint32_t type, std::uint32_t exec, std::uint32_t length) {
  return (type & kTypeMask) | (exec & kExecMask) | (length & kLengthMask);
}
int ReadDirEntry(unsigned slot, DirEntry* e);
int common_nvm_nvm_find_dir_entry(std::uint32_t type, int* slot, std::uint32_t* offset);
int common_nvm_find_empty_entry(int* slot);
int common_nvm_nvm_get_dir_info(unsigned slot, std::uint32_t* offset, std::uint32_t* length, std::uint32_t* sram,
                                std::uint32_t* type, std::uint32_t* exec);
int common_nvm_update_dir_entry(unsigned slot, std::uint32_t offset, std::uint32_t length, std::uint32_t sram,
                                std::uint32_t type, std::uint32_t exec);
struct Bootstrap {
  std::uint32_t magic = 0, sram = 0, words = 0, offset = 0, crc = 0;
  std::uint32_t bytes() const { return words * 4; }
};
int ReadBootstrap(Bootstrap* b);
std::uint32_t BootstrapCrc(std::uint32_t magic, std::uint32_t sram, std::uint32_t words, std::uint32_t offset);
// length in bytes; a length of 0 clears the magic.
int common_nvm_update_bootstrap(std::uint32_t sram, std::uint32_t length, std::uint32_t offset);
// 1 when one of the 16 slots of a whole-NVRAM image in `form` has `type`.
int isDirEntryThereInFile(std::span<const std::uint8_t> image, Form form, std::uint32_t type);

// ---- Extended directory ----------------------------------------------------
struct ExtDir {
  std::uint32_t count = 0, total = 0;
  DirEntry entries[kExtDirEntries] = {};
};
// Parses the stored image at `offset` (`length` bytes as slot 15 records
// it, at most 392 are read); -1 on a count above 32 or a read failure.
int common_nvm_nvm_parse_extended_dir_image(std::uint32_t offset, std::uint32_t length, ExtDir* out);
// True and slot 15 when slot 15 holds an extended directory.
bool ExtDirSlot(DirEntry* slot15);
// 0 with *present false when there is no extended directory; -1 when it
// does not parse.
int LoadExtDir(ExtDir* ext, bool* present, DirEntry* slot15 = nullptr);
std::vector<std::uint8_t> EncodeExtDir(const ExtDir& ext);  // 392 bytes, host form
int FindExtDirEntry(const ExtDir& ext, std::uint32_t type);   // index or -1
int common_nvm_nvm_find_image_in_extended_dir(bool* found, std::uint32_t* offset, std::uint32_t* length,
                                              int* index);

// ---- Output ----------------------------------------------------------------
void print_msg(const std::string& text, int colour);

}  // namespace od2::tengig
