// The virtual NVRAM buffer (an NVRAM image held in memory in place of an
// adapter; nothing in this program names a file for it), the image
// programming entry for callers without a record, and the key-press pause.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "odflash2/base/engine_io.h"

namespace od2::gbe {

extern std::uint8_t* g_buf;       // null when no virtual NVRAM is held
extern std::uint32_t g_file_size;  // its size in bytes

// The engine's global record; the virtual NVRAM file name stays null.
struct TOE_GLOBAL {
  const char* vnvm_file = nullptr;
};
extern TOE_GLOBAL toeGlobal;

// Releases the virtual buffer when one is held.
void clear_gbuf();
// Loads `name` into a new virtual buffer; 0, or raises 13 (size or read)
// or 34 (no memory) through error_handler.
int read_from_vnvm_file(const Rec& r, const char* name);
// NVRAM image files are never modified: prints so and returns 0.
int write_to_vnvm_file(const Rec& r, const char* name);

// Where code without a record gets the record of the running facade
// operation; the shell installs it.
using RecordSource = Rec (*)();
void SetRecordSource(RecordSource source);
// One image of directory `type` programmed with the running operation's
// record; 1 when no row has the type or no record is published.
int nvm_program_image(Tcl_Interp* interp, const void* image, int length, unsigned type);

// Prints the prompt, waits for one key and returns it.
int disp_pause(const Rec& r, const char* prompt);

}  // namespace od2::gbe
