/*
 * Implements the shared file, memory, table and number helpers of the command module. The NVRAM
 * dump is the largest: DumpNvramToFile settles the size and clears the target name, then
 * DumpChunks reads, converts and writes 4096 bytes at a time, reporting progress. Buffers come
 * from AllocWrapper and must go back through FreeWrapper, because the pair keeps the host's
 * live-buffer count in balance. Functions that can fail return a code or null, and many print the
 * reason first.
 */
#include "odflash/store/utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/user_file.h"
#include "common/user_number.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/selfboot.h"

namespace od1 {
namespace {

constexpr unsigned kFileSlack = 100;      // zero bytes behind a file read into memory
// A multiple of 4, so each chunk starts on a word and rounding the last length up to whole words
// cannot pass the end of the buffer.
constexpr unsigned kDumpChunk = 4096;
constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
// Erases the progress text "Read offset 0x%08lX " / "Write offset 0x%08lX".
constexpr const char* kBackspaces = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";

// Reverses the bytes of each 4-byte word in place, so 1 2 3 4 becomes 4 3 2 1. The buffer must
// hold 4 * words bytes.
void SwapWords(std::uint8_t* bytes, unsigned words) {
  for (unsigned i = 0; i < words; ++i) {
    std::uint8_t* w = bytes + 4 * i;
    std::swap(w[0], w[3]);
    std::swap(w[1], w[2]);
  }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal is
// retried; a return of 0 counts as failure, since it would otherwise loop forever.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Both progress texts are 23 characters long, thanks to the blank that ends the read text, so one
// run of 23 backspaces fits either. On the command line each text keeps its own line instead.
void ProgressEnd() {
  Print(kColorPlain, (nvm::Flags() & kFlagCommandLine) ? "\r\n" : kBackspaces);
}

// On a flash with 264-byte pages the bootstrap keeps the boot-code offset as
// a physical address; the dump file holds it in logical form with its CRC
// renewed, so that the file can be programmed to any part.
int RewriteBootstrapForFile(std::uint8_t* chunk, unsigned length) {
  // Separates two outcomes: the call's result says whether the flash type could be found out, `at`
  // says what it is.
  int at = 0;
  if (!IsATBufferedFlash(at)) return kRegisterReadFailed;
  common::MutBytes b(chunk, length);
  // The 20 bytes cover the last field touched, the CRC word at 16. A chunk without the magic is
  // left as it is.
  if (!at || length < 20 || common::LoadBe32(b, 0) != kBootstrapMagic) return kOk;
  common::StoreBe32(b, 12, FlashPhysicalToLogicalAddress(common::LoadBe32(b, 12)));
  // The CRC covers bytes 0 to 15, the new offset at 12 among them, so it has to be computed after
  // that store.
  common::StoreLe32(b, 16, ~V9ComputeCrc32(chunk, 16, common::kCrc32Init));
  return kOk;
}

// Reads, converts and writes the chunks; the file is open on `fd`.
int DumpChunks(int fd, const char* path, unsigned size, bool selfBoot, std::uint8_t* buf) {
  for (unsigned offset = 0; offset < size;) {
    unsigned length = size - offset < kDumpChunk ? size - offset : kDumpChunk;
    // Tested before the progress text and again after the read, so a closing host gets no further
    // output or file data. What was already written stays in the file.
    if (nvm::Closing()) return kClosing;
    Print(kColorPlain, "Read offset 0x%08lX ", static_cast<unsigned long>(offset));
    std::memset(buf, 0, kDumpChunk);
    // Reads whole words: a last chunk of 5 bytes is read as 8, while the write below still puts
    // out 5.
    int rc = nvm::Read(offset, common::MutBytes(buf, (length + 3) / 4 * 4));
    if (rc != 0)
      return LogPrnt(kNvramReadFailed, kColorError,
                           "DumpNvramToFile: Failed to read NVRAM (%lu)!\r\n",
                           static_cast<unsigned long>(rc));
    if (nvm::Closing()) return kClosing;
    ProgressEnd();
    if (offset == 0)
      if (int r = RewriteBootstrapForFile(buf, length); r != kOk) return r;
    // Comes after the bootstrap rewrite, which expects the bytes in NVRAM order.
    if (selfBoot) SwapWords(buf, (length + 3) / 4);
    Print(kColorPlain, "Write offset 0x%08lX", static_cast<unsigned long>(offset));
    if (!WriteAll(fd, buf, length))
      return LogPrnt(kDumpWriteFailed, kColorError, "Failed to write file %s (%lu)!\r\n",
                           path, static_cast<unsigned long>(errno));
    ProgressEnd();
    offset += length;
  }
  return kOk;
}

}  // namespace

std::uint32_t V9ComputeCrc32(const std::uint8_t* data, unsigned length, std::uint32_t start) {
  // `data` is not looked at for an empty run, so it may be null.
  if (length == 0) return start;
  return common::Crc32Update(start, common::Bytes(data, length));
}

// A size of 0 still allocates one byte, so null means failure and nothing else. The counter is
// raised after a successful allocation, and just when the host supplies one.
char* AllocWrapper(unsigned size) {
  char* p = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
  if (p != nullptr && gpNvm != nullptr && gpNvm->m_global_vars.g_MemRef != nullptr)
    ++*gpNvm->m_global_vars.g_MemRef;
  return p;
}

void FreeWrapper(char* buffer) {
  // Returning before the counter is lowered lets error paths pass a null buffer without upsetting
  // the count.
  if (buffer == nullptr) return;
  std::free(buffer);
  if (gpNvm != nullptr && gpNvm->m_global_vars.g_MemRef != nullptr) --*gpNvm->m_global_vars.g_MemRef;
}

int UtilReadFileMemAlloc(const char* path, unsigned offset, unsigned minSize, unsigned maxSize,
                         std::uint32_t* size, char** buffer, int wordSwap) {
  *buffer = nullptr;
  // A regular file only: a FIFO would hold the command forever.
  std::FILE* file = common::FopenUserFileRead(path, nullptr);
  if (file == nullptr) return 0;
  struct stat st {};
  int result = 0;
  char* data = nullptr;
  // Checks the opened stream and not the path, so the file tested is the file read.
  if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) goto done;
  // Compared in 64 bits; once it passes, the size fits the unsigned cast below.
  if (static_cast<unsigned long long>(st.st_size) > maxSize) {
    Print(kColorError, "File size %lu is too big, max is %lu!\r\n",
                 static_cast<unsigned long>(st.st_size), static_cast<unsigned long>(maxSize));
    goto done;
  }
  {
    // The inner block ends before `done`, because a goto may not jump into the scope of
    // initialized variables.
    unsigned fileSize = static_cast<unsigned>(st.st_size);
    unsigned n = fileSize > minSize ? fileSize : minSize;
    // Without the guard the sum could wrap: UINT_MAX - 50 plus 100 would ask for 49 bytes.
    if (n <= UINT_MAX - kFileSlack) data = AllocWrapper(n + kFileSlack);
    if (data == nullptr) {
      LogPrnt(kOutOfMemory, kColorError,
                    "UtilReadFileMemAlloc: Cannot allocate memory for size %lu\r\n",
                    static_cast<unsigned long>(n));
      goto done;
    }
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(data, 1, fileSize, file) != fileSize)
      goto done;
    *size = fileSize;
    // A tail of 1 to 3 bytes keeps its order: of 10 bytes, the last two stay put.
    if (wordSwap) SwapWords(reinterpret_cast<std::uint8_t*>(data), fileSize / 4);
    *buffer = data;
    // Ownership has passed to the caller, so the cleanup below must find null.
    data = nullptr;
    result = 1;
  }
done:
  FreeWrapper(data);
  std::fclose(file);
  return result;
}

int util_writeBin(const char* path, const void* data, unsigned length) {
  // A new file under the name: never written through a link or into a FIFO.
  std::FILE* file = common::FopenUserFileWrite(path, common::WriteMode::kReplace, 0666, nullptr);
  if (file == nullptr) {
    Print(kColorError, "Failed to open file %s\r\n", path);
    return 1;
  }
  std::uint8_t prefix[4];
  common::StoreLe32(prefix, 0, length);
  bool ok = std::fwrite(prefix, 1, 4, file) == 4 &&
            (length == 0 || std::fwrite(data, 1, length, file) == length);
  // fclose stands first so that it runs even after a failed write; buffered data may also fail
  // just here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // A file cut short must not be reported as saved.
    Print(kColorError, "Failed to write file %s\r\n", path);
    return 1;
  }
  Print(kColorPlain, "Data saved to file %s\r\n", path);
  return 0;
}

// The adapter, the size and the directory check come before the unlink, so a refusal at any of
// them leaves an existing file in place.
int DumpNvramToFile(const char* path) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  bool selfBoot = nic->useNVRAM && sb_nvramIsSelfboot();
  unsigned size = selfBoot ? sb_NVRAM_data_size() : nic->nvramSize;
  // An empty save file would pass for a backup.
  if (size == 0) return kNvramSizeFailed;

  struct stat st {};
  // stat follows links, so a link to a directory is refused too; the lstat below looks at the link
  // itself.
  if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    Print(kColorError, "\"%s\" is an existing directory\n", path);
    return kDumpCreateFailed;
  }
  if (::lstat(path, &st) == 0) {
    // Unlinking needs no permission on the file itself, so a read-only file
    // is replaced too; a symlink is removed, and its target left alone.
    ::unlink(path);
    if (::lstat(path, &st) == 0) return kDumpRemoveFailed;
  }
  int fd = common::OpenUserFileWrite(path, common::WriteMode::kReplace, 0666, nullptr);
  if (fd < 0)
    return LogPrnt(kDumpCreateFailed, kColorError, "Failed to create file %s (%lu)!\r\n",
                         path, static_cast<unsigned long>(errno));
  char* buf = AllocWrapper(kDumpChunk);
  if (buf == nullptr) {
    ::close(fd);
    Print(kColorPlain, "DumpNvramToFile: pBuf allocation failed!\n");
    return kOutOfMemory;
  }
  int result = DumpChunks(fd, path, size, selfBoot, reinterpret_cast<std::uint8_t*>(buf));
  // Closing can report a delayed write error, but it must not replace an earlier failure code.
  if (::close(fd) != 0 && result == kOk)
    result = LogPrnt(kDumpWriteFailed, kColorError, "Failed to write file %s (%lu)!\r\n",
                           path, static_cast<unsigned long>(errno));
  // Only a complete save is reported as one.
  if (result == kOk)
    Print(kColorPlain, "Save complete! size=0x%08lX\r\n", static_cast<unsigned long>(size));
  FreeWrapper(buf);
  return result;
}

// `first` should be a multiple of 4, and `data` must cover the whole word that holds `last`. A row
// is 32 bytes, and its last word has 7 in address bits 2 to 4, as 0x1C does.
int util_print_tabular(unsigned first, unsigned last, const std::uint8_t* data) {
  auto lastOfRow = [](unsigned long long a) { return ((a >> 2) & 7) == 7; };
  if (first % 32 != 0) {
    unsigned rowStart = first & ~31u;
    // A table running past this row is aligned: 0x08 to 0x2B gets label 000000 and two gaps of
    // nine blanks, the width of a printed word. A short one, 0x0C to 0x1B, is labelled 00000c
    // without gaps.
    if (static_cast<unsigned long long>(last) > rowStart + 28ull) {
      Print(kColorPlain, "%06lX:", static_cast<unsigned long>(rowStart));
      for (unsigned a = rowStart; a < first; a += 4) Print(kColorPlain, "         ");
    } else {
      Print(kColorPlain, "%06lx:", static_cast<unsigned long>(first));
    }
  }
  // The 64-bit counter lets the loop end when `last` is near 0xFFFFFFFF.
  for (unsigned long long a = first; a <= last; a += 4) {
    if (a % 32 == 0) Print(kColorPlain, "%06lx:", static_cast<unsigned long>(a));
    const std::uint8_t* w = data + (a - first);
    unsigned long word = (static_cast<unsigned long>(w[0]) << 24) | (w[1] << 16) | (w[2] << 8) | w[3];
    Print(kColorPlain, " %08lX", word);
    if (lastOfRow(a)) Print(kColorPlain, "\r\n");
  }
  // Ends a partial row; a full one got its line end in the loop.
  if (!lastOfRow(last)) Print(kColorPlain, "\r\n");
  return 0;
}

char skipSpaces(char** cursor) {
  while (**cursor == ' ' || **cursor == '\t') ++*cursor;
  return **cursor;
}

bool InputAllDigits(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

int RefuseNumber(const char* text) {
  Print(kColorError, "%s is not a valid integer parameter!\r\n", text);
  return kUsage;
}

// Text longer than 32 characters is refused without a message. Empty text counts as 0, so it
// passes for 0 to 7 and fails for 1 to 7.
bool IsValidRange(const char* text, int min, int max) {
  if (std::strlen(text) > 32) return false;
  if (!InputAllDigits(text)) {
    RefuseNumber(text);
    return false;
  }
  // Checked accumulation: a long number must not wrap into the range.
  long long value = 0;
  for (const char* p = text; *p; ++p) {
    value = value * 10 + (*p - '0');
    // Stopping here keeps the next multiplication far from overflow. The message prints the text,
    // as the value is incomplete.
    if (value > INT_MAX) {
      Print(kColorError, "%s is out of valid range (%d - %d).\r\n", text, min, max);
      return false;
    }
  }
  if (value < min || value > max) {
    Print(kColorError, "%d is out of valid range (%d - %d).\r\n", static_cast<int>(value),
                 min, max);
    return false;
  }
  return true;
}

std::optional<unsigned> RangeValue(const char* text, int min, int max) {
  if (!IsValidRange(text, min, max)) return std::nullopt;
  // IsValidRange takes an empty text as 0; a value must be typed.
  const auto v = common::ParseUnsigned(text, 10, static_cast<std::uint64_t>(max));
  if (!v) {
    RefuseNumber(text);
    return std::nullopt;
  }
  return static_cast<unsigned>(*v);
}

}  // namespace od1
