// The gigabit engine's nvm command family (Tcl object-command bodies taking
// the record, the word count and the words, the first word the command
// name; 0 TCL_OK, 1 TCL_ERROR), the CRC report, the binary file helpers and
// the display functions.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "odflash2/engine/engine_io.h"

namespace od2::gbe {

int toe_nvm_what_cb(std::string* text, unsigned page);
int toe_nvm_read_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_show_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_write_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_fill_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_dump_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_prg_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_dir_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_crc_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_usrblk_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// Prints the CRC report; 0 when every CRC matches.
int toe_nvm_crc_check(Rec r);

// Reads [offset, offset + length) rounded out to words; raw form stores each
// word most significant byte first, else least significant first.
int nvm_dump_nvm_internal(const Rec& r, std::vector<std::uint8_t>& buffer, bool raw, std::uint32_t length,
                          std::uint32_t offset, std::uint32_t* count);

int get_file_size(const char* name, unsigned* size);
int read_bin_file(const char* name, std::vector<std::uint8_t>& buffer, unsigned atMost, unsigned* count);
// `mustExist` set: the file must exist; clear: it must not.
int write_bin_file(const Rec& r, const char* name, const std::uint8_t* buffer, unsigned length, unsigned* count,
                   bool mustExist);

// Hex and character dump of `data` that stands at NVRAM `address`.
std::string Format8bitArray(const std::uint8_t* data, std::uint32_t address, std::uint32_t count);
void disp_8bit_array(const std::uint8_t* data, std::uint32_t address, std::uint32_t count);
int disp_32bit_array(const std::uint32_t* data, std::uint32_t address, std::uint32_t words, int flag);

bool util_hasUMP(Rec r);
bool util_hasIPMI(Rec r);
bool util_hasNCSI(Rec r);
bool util_hasPXE(Rec r);

// The virtual NVRAM buffer is never filled in this program; commands
// release it before they touch NVRAM.
int nvm_vnvm_access_prep(unsigned device);

}  // namespace od2::gbe
