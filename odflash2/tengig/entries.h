// The entries of the 10-gigabit NVRAM manager, one for each 10-gigabit
// operation of the facade. Each takes the interface record by value, then
// the operation's own arguments; the nvm commands take the command's word
// count and words (the first word the command name) and return 0 (TCL_OK)
// or 1 (TCL_ERROR); a failure is reported through the record's error
// handler.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "common/cfg_request.h"
#include "odflash2/base/engine_io.h"

namespace od2 {
using NVM_CFG_REQUEST = common::NVM_CFG_REQUEST;  // the configuration request of the cfg command
}  // namespace od2

namespace od2::tengig {

// nvm dir: the image directory, optionally deleting an entry.
int tcl_al_nvm_dir_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// nvm crc: the CRC report of the whole NVRAM.
int tcl_al_nvm_crc_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// nvm dump: NVRAM bytes into a new file.
int tcl_al_nvm_dump_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// nvm prg: a whole-NVRAM image programmed, device data kept.
int tcl_al_nvm_prg_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// nvm upgrade: one image file installed.
int tcl_al_nvm_upgrade_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
// Region CRC check; non-zero when a CRC is wrong.
int tcl_al_nvm_crc_check(Rec r);
// Wake-on-LAN on (1) or off (0) in the port's configuration.
int set_wol_cfg_Q57(Rec r, int on);
// Applies a configuration request.
int set_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST* request);
// Shows the options a configuration request names.
int show_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST* request);
// 1 when the NVRAM holds UMP firmware.
int util_hasUMP_Q57(Rec r);
// 1 when the NVRAM holds IPMI firmware.
int util_hasIPMI_Q57(Rec r);
// 1 when the NVRAM holds NC-SI firmware.
int util_hasNCSI_Q57(Rec r);
// 1 when the NVRAM holds a boot-agent image.
int util_hasPXE_Q57(Rec r);
// Image type of an upgrade option word and tag.
int dg_find_image_type(Rec r, const char* option, unsigned tag, unsigned* type);
// Whether a whole-NVRAM image's boot code matches the adapter.
int dg_doNBXMatch(Rec r, const std::uint8_t* image, unsigned index);
// Whether a whole-NVRAM image's NC-SI firmware matches the adapter.
int dg_doNCSIMatch(Rec r, const std::uint8_t* image, unsigned index);
// One NVRAM item of the adapter (or of an image).
int get_Q57_NVM_data(Rec r, unsigned item, const std::uint8_t* image, unsigned index, unsigned* out);
// NVRAM offset of one item of the adapter.
int get_Q57_NVM_offset(Rec r, unsigned item, unsigned index, unsigned* out);
// External PHY type of a port.
int get_Q57_ext_phy_type(Rec r, unsigned index, unsigned port, unsigned* type);
// Whether a port's external PHY is of `type`.
int check_Q57_ext_phy_type(Rec r, unsigned index, unsigned port, unsigned type);

}  // namespace od2::tengig
