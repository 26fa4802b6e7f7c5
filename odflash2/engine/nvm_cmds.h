// The gigabit engine's nvm command family (Tcl object-command bodies taking
// the record, the word count and the words, the first word the command
// name; 0 TCL_OK, 1 TCL_ERROR), the CRC report and the image presence
// queries. The binary file helpers and display functions are in base.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "odflash2/base/bin_files.h"
#include "odflash2/base/engine_io.h"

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

bool util_hasUMP(Rec r);
bool util_hasIPMI(Rec r);
bool util_hasNCSI(Rec r);
bool util_hasPXE(Rec r);

// The virtual NVRAM buffer is never filled in this program; commands
// release it before they touch NVRAM.
int nvm_vnvm_access_prep(unsigned device);

}  // namespace od2::gbe
