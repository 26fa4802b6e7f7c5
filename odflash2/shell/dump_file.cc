// NVRAM reads from a dump file in place of an adapter (plain or Atmel page
// layout). Dump files hold the NVRAM bytes in stored order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "common/user_file.h"
#include "odflash2/shell/atmel.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/fwupgod2.h"

namespace od2 {

using namespace common::result;

namespace {

// Closes the file on every return and also when error_handler throws. unique_ptr skips the deleter
// for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Ask right after the short fread: a later successful fseek would clear the end-of-file flag that
// tells the two codes apart.
int ShortReadCode(std::FILE* f) { return std::feof(f) ? kUnexpectedEof : kFileReadFailed; }

// The words of a dump in host form (or, without swap, as the file holds them).
void WordsFromFile(const std::uint8_t* bytes, unsigned count, unsigned* out, bool swap) {
  for (unsigned i = 0; i < count; ++i) {
    // With swap, the file bytes 12 34 56 78 become the value 0x12345678 on any host; without it,
    // the word keeps the file's byte order in memory.
    if (swap) {
      out[i] = common::LoadBe32(std::span<const std::uint8_t>(bytes + 4 * i, 4), 0);
    } else {
      std::memcpy(&out[i], bytes + 4 * i, 4);
    }
  }
}

}  // namespace

bool IsAtmelPad(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The offset is tested first, since the unsigned subtraction would wrap for an offset beyond the
  // end.
  if (offset > bytes.size() || bytes.size() - offset < 8) return false;
  const std::uint32_t a = common::LoadLe32(bytes, offset), b = common::LoadLe32(bytes, offset + 4);
  return a == b && (a == kAtmelMarkerQ57 || a == kAtmelMarkerQ21);
}

// Removes the 8-byte pads in place and gives the new length: two pages of 256 + 8 bytes shrink
// from 528 to 512. Returns 1, or 0 with the buffer untouched when the working copy can't be
// allocated.
int atmel_8B_strip(std::uint8_t* buffer, unsigned length, unsigned* new_length) {
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
  if (!copy) return 0;
  std::memcpy(copy.get(), buffer, length);
  const std::span<const std::uint8_t> in(copy.get(), length);
  unsigned from = 0, to = 0;
  while (from < length) {
    const unsigned page = std::min(256u, length - from);
    std::memmove(buffer + to, copy.get() + from, page);
    from += page;
    to += page;
    // Only a full page followed by the marker pair loses 8 bytes; anything else there is kept as
    // data of the next page.
    if (page == 256 && IsAtmelPad(in, from)) from += 8;
  }
  *new_length = to;
  return 1;
}

// Judges the layout by the first possible pad, at offset 256. A file under 512 bytes is refused
// even if plain. The read moves the file position, so callers must seek before their own read.
int Cod2Helper::IsAtmelDumpFile(std::FILE* file, bool* atmel) {
  std::uint8_t head[512];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return ShortReadCode(file);
  *atmel = IsAtmelPad(head, 256);
  return 0;
}

int Cod2Helper::f_td_read_nv_mem32(const std::string& path, unsigned addr, unsigned* out, bool swap) {
  File f(common::FopenUserFileRead(path, nullptr));
  // A failed open throws ExceptionClass, while the later failures come back as return codes;
  // callers have to deal with both.
  if (!f) error_handler(kFileReadFailed);
  bool atmel = false;
  if (int rc = IsAtmelDumpFile(f.get(), &atmel); rc != 0) return rc;
  // Skips one 8-byte pad for each full page before the address: 516 lies in page 2, so it is read
  // at 516 + 16 = 532.
  const long at = static_cast<long>(atmel ? addr + (addr / 256) * 8 : addr);
  std::uint8_t b[4];
  if (std::fseek(f.get(), at, SEEK_SET) != 0 || std::fread(b, 1, 4, f.get()) != 4) return kFileReadFailed;
  WordsFromFile(b, 1, out, swap);
  return 0;
}

// A range that ends beyond the image gives 47 (unexpected end of file).
int Cod2Helper::f_td_read_nv_mem_blk(const std::string& path, unsigned addr, unsigned bytes, unsigned* out,
                                     bool swap) {
  File f(common::FopenUserFileRead(path, nullptr));
  if (!f) error_handler(kFileReadFailed);
  bool atmel = false;
  if (int rc = IsAtmelDumpFile(f.get(), &atmel); rc != 0) return rc;
  std::vector<std::uint8_t> data;
  if (!atmel) {
    data.resize(bytes);
    if (std::fseek(f.get(), static_cast<long>(addr), SEEK_SET) != 0) return kFileReadFailed;
    if (std::fread(data.data(), 1, bytes, f.get()) != bytes) return ShortReadCode(f.get());
  } else {
    // A range may cross several pads, so the whole file is loaded and stripped, and addr then
    // indexes the stripped image directly.
    unsigned size = 0;
    if (gpIFwUpgOd2->get_file_size(path.c_str(), &size) != 0) return kFileReadFailed;
    const unsigned rounded = (size + 3) & ~3u;
    std::vector<std::uint8_t> image;
    try {
      image.assign(rounded + 4, 0);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    if (std::fseek(f.get(), 0, SEEK_SET) != 0) return kFileReadFailed;
    if (std::fread(image.data(), 1, size, f.get()) != size) return ShortReadCode(f.get());
    unsigned stripped = 0;
    if (atmel_8B_strip(image.data(), size, &stripped) == 0) return kFileReadFailed;
    // Written without addr + bytes, which could overflow. With 512 stripped bytes, addr 508 and
    // bytes 8 fail because only 4 are left.
    if (addr > stripped || bytes > stripped - addr) return kUnexpectedEof;
    data.assign(image.begin() + addr, image.begin() + addr + bytes);
  }
  // A trailing partial word is converted whole (padded with zeros) and only
  // its first bytes handed over, as the adapter path does.
  const unsigned whole = bytes / 4, words = (bytes + 3) / 4;
  data.resize(words * 4, 0);
  std::vector<unsigned> host(words);
  WordsFromFile(data.data(), words, host.data(), swap);
  std::copy_n(host.begin(), whole, out);
  // Keeps the write within the caller's size: for 6 bytes, one whole word is copied above and 2
  // bytes here.
  if (whole < words) std::memcpy(out + whole, &host[whole], bytes % 4);
  return 0;
}

}  // namespace od2
