/*
 * Keeps at most one NVRAM image in memory through g_buf and g_file_size, and programs images for
 * callers that have no record. Loading first drops the held buffer and publishes the new one only
 * after a complete read, so a failed load leaves none. The programming entry needs a record source
 * installed beforehand and otherwise answers 1.
 */
#include "odflash2/engine/vnvm.h"

#include <vector>

#include "common/result_codes.h"
#include "odflash2/base/bin_files.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/upgrade.h"

namespace od2::gbe {

using namespace common::result;

std::uint8_t* g_buf = nullptr;
std::uint32_t g_file_size = 0;
TOE_GLOBAL toeGlobal;

namespace {
RecordSource g_recordSource = nullptr;
}  // namespace

void clear_gbuf() {
  if (g_buf == nullptr) return;
  Tcl_Free(reinterpret_cast<char*>(g_buf));
  g_buf = nullptr;
  g_file_size = 0;
}

// Every command starts without a virtual buffer: the adapter's own NVRAM
// is what it reads and writes.
int nvm_vnvm_access_prep(unsigned) {
  clear_gbuf();
  return 0;
}

int read_from_vnvm_file(const Rec& r, const char* name) {
  clear_gbuf();
  unsigned size = 0;
  if (name == nullptr || get_file_size(name, &size) != 0) return Fail(r, kFileReadFailed, "File does not exist."), 1;
  // Rounded up to whole words, with four more zero bytes behind: a 5-byte file gives g_file_size 8
  // in a 12-byte buffer.
  const std::uint32_t rounded = (size + 3) & ~3u;
  auto* buffer = reinterpret_cast<std::uint8_t*>(Tcl_AttemptAlloc(rounded + 4));
  if (buffer == nullptr) return Fail(r, kOutOfMemory, "No more host memory."), 1;
  std::vector<std::uint8_t> data;
  unsigned got = 0;
  if (read_bin_file(name, data, size, &got) != 0 || got != size) {
    // The buffer is not in g_buf yet, so clear_gbuf would not find it; it is freed before Fail,
    // which may raise.
    Tcl_Free(reinterpret_cast<char*>(buffer));
    return Fail(r, kFileReadFailed, "Can't read file."), 1;
  }
  std::fill(buffer, buffer + rounded + 4, std::uint8_t{0});
  std::copy(data.begin(), data.end(), buffer);
  g_buf = buffer;
  g_file_size = rounded;
  return 0;
}

int write_to_vnvm_file(const Rec&, const char*) {
  printfWrapper("NVM image file modification is not allowed\n");
  return 0;
}

void SetRecordSource(RecordSource source) { g_recordSource = source; }

int nvm_program_image(Tcl_Interp*, const void* image, int length, unsigned type) {
  if (g_recordSource == nullptr || image == nullptr || length < 0) return 1;
  const Rec r = g_recordSource();
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  return nvm_program_image_internal(r, std::vector<std::uint8_t>(bytes, bytes + length), type);
}

int disp_pause(const Rec& r, const char* prompt) {
  printfWrapper("%s", prompt);
  // The prompt may lack a newline, so it is flushed before the wait. Without a toe_getch hook
  // there is no wait and the result is 0.
  if (r.toe_flush != nullptr) r.toe_flush();
  const int key = r.toe_getch != nullptr ? r.toe_getch() : 0;
  printfWrapper("\n");
  return key;
}

}  // namespace od2::gbe
