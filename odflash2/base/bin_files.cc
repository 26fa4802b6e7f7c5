// Binary files through Tcl channels and the byte-array display.
#include "odflash2/base/bin_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/user_file.h"

namespace od2 {

// Asks Tcl's own "file size" in a short-lived interpreter, so no caller's result is disturbed. A
// null argument, a failing command or a size above 0xFFFFFFFF returns 1 and leaves *size as it
// was.
int get_file_size(const char* name, unsigned* size) {
  if (size == nullptr || name == nullptr) return 1;
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Obj* words[] = {Tcl_NewStringObj("file", -1), Tcl_NewStringObj("size", -1), Tcl_NewStringObj(name, -1)};
  // Tcl_EvalObjv needs words that hold a reference; the matching loop below releases them on
  // success and failure alike.
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  int rc = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
  Tcl_WideInt value = 0;
  if (rc == TCL_OK && Tcl_GetWideIntFromObj(interp, Tcl_GetObjResult(interp), &value) == TCL_OK && value >= 0 &&
      value <= 0xFFFFFFFF) {
    *size = static_cast<unsigned>(value);
  } else {
    rc = TCL_ERROR;
  }
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_DeleteInterp(interp);
  return rc == TCL_OK ? 0 : 1;
}

namespace {

// A channel on a descriptor the user-file rules opened: a read takes a
// regular file only, a write always makes a new file under the name.
Tcl_Channel OpenBinary(const char* name, bool write) {
  const int fd = write ? common::OpenUserFileWrite(name, common::WriteMode::kReplace, 0644, nullptr)
                       : common::OpenUserFileRead(name, nullptr);
  if (fd < 0) return nullptr;
  // From here the channel owns the descriptor and Tcl_Close closes it; only when no channel was
  // made must it be closed by hand.
  Tcl_Channel ch = Tcl_MakeFileChannel(reinterpret_cast<ClientData>(static_cast<std::intptr_t>(fd)),
                                       write ? TCL_WRITABLE : TCL_READABLE);
  if (ch == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // Without binary mode Tcl would convert line ends, and the bytes 0x0D and 0x0A of an image would
  // change.
  Tcl_SetChannelOption(nullptr, ch, "-translation", "binary");
  Tcl_SetChannelOption(nullptr, ch, "-encoding", "binary");
  return ch;
}

}  // namespace

// Reads at most `atMost` bytes. A shorter file is no error: *count tells the real length. On
// failure *count is 0 and `buffer` keeps its old content.
int read_bin_file(const char* name, std::vector<std::uint8_t>& buffer, unsigned atMost, unsigned* count) {
  *count = 0;
  Tcl_Channel ch = OpenBinary(name, false);
  if (ch == nullptr) return 1;
  Tcl_Obj* data = Tcl_NewObj();
  Tcl_IncrRefCount(data);
  // In a binary channel one character is one byte, so the character limit is a byte limit.
  const int n = Tcl_ReadChars(ch, data, static_cast<int>(atMost), 0);
  int rc = 1;
  if (n >= 0) {
    int length = 0;
    // The bytes belong to `data`, so they are copied out before its reference is dropped.
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
    buffer.assign(bytes, bytes + length);
    *count = static_cast<unsigned>(length);
    rc = 0;
  }
  Tcl_DecrRefCount(data);
  Tcl_Close(nullptr, ch);
  return rc;
}

// Succeeds only when the existence of the name matches `mustExist` and both the write and the
// close went well; otherwise *count stays 0.
int write_bin_file(const Rec& r, const char* name, const std::uint8_t* buffer, unsigned length, unsigned* count,
                   bool mustExist) {
  *count = 0;
  struct stat st;
  const bool exists = ::stat(name, &st) == 0;
  int rc = 1;
  // Without mustExist an existing name is refused, never replaced.
  if (exists == mustExist) {
    Tcl_Channel ch = OpenBinary(name, true);
    if (ch != nullptr) {
      Tcl_Obj* data = Tcl_NewByteArrayObj(buffer, static_cast<int>(length));
      Tcl_IncrRefCount(data);
      const int n = Tcl_WriteObj(ch, data);
      Tcl_DecrRefCount(data);
      // Tcl buffers output, so a full disk may show only when the close flushes it.
      const bool closed = Tcl_Close(nullptr, ch) == TCL_OK;
      if (n >= 0 && closed) {
        *count = static_cast<unsigned>(n);
        rc = 0;
      }
      if (rc != 0 && !mustExist) std::remove(name);  // a failed dump leaves no file
    }
  }
  // Runs on every path, a refused name included.
  if (r.toe_flush != nullptr) r.toe_flush();
  return rc;
}

// Rows start at multiples of 16 whatever the start address. Four bytes at 0x1E give row 00000010
// with 14 ".." cells and two bytes, then row 00000020 with the other two.
std::string Format8bitArray(const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
  std::string out;
  char cell[16];
  std::uint32_t i = 0;
  while (i < count) {
    const std::uint32_t at = address + i;
    const std::uint32_t row = at & ~0xFu;
    std::snprintf(cell, sizeof cell, "%08x:", row);
    out += cell;
    const std::uint32_t skip = at - row;
    for (std::uint32_t p = 0; p < skip; ++p) {
      out += " ..";
      if ((p + 1) % 4 == 0) out += ' ';
    }
    // The row ends at its 16th byte or with the data, whichever comes first.
    const std::uint32_t n = std::min(16 - skip, count - i);
    for (std::uint32_t k = 0; k < n; ++k) {
      if ((at + k) % 4 == 0) out += ' ';
      std::snprintf(cell, sizeof cell, "%02x ", data[i + k]);
      out += cell;
    }
    const std::uint32_t missing = 16 - skip - n;
    // Fills the unused cells so that the text column lines up: 12 missing bytes take 36 + 3 = 39
    // spaces, three groups of a gap and four cells.
    out += std::string(3 * missing + missing / 4, ' ');
    out += ' ';
    out += std::string(skip, ' ');
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t c = data[i + k];
      out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    out += '\n';
    i += n;
  }
  return out;
}

void disp_8bit_array(const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
  // The text column may hold a '%', so the dump must be an argument and not the format.
  printfWrapper("%s", Format8bitArray(data, address, count).c_str());
  std::fflush(stdout);
}

// The word display: rows of four words, each row headed by the address of
// its first word, composed whole and printed in one call.
int disp_32bit_array(const std::uint32_t* data, std::uint32_t address, std::uint32_t words, int flag) {
  std::string out;
  char cell[16];
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i % 4 == 0) {
      std::snprintf(cell, sizeof cell, "%08x:", address + 4 * i);
      out += cell;
    }
    std::snprintf(cell, sizeof cell, " %08x", data[i]);
    out += cell;
    // Ends a full row and also a short last one: six words at 0x100 give rows 00000100 and
    // 00000110.
    if (i % 4 == 3 || i + 1 == words) out += '\n';
  }
  if (!out.empty()) printfWrapper("%s", out.c_str());
  // `flag` has no effect on the display; it is only handed back as the result.
  return flag;
}

}  // namespace od2
