// The engine entries that edit a gigabit adapter's configuration: the
// editor of the numbered options (interactive menu or scripted items, with
// a replayable dump script), the resource editor, and the services of the
// shell's cfg and -w commands over one request record.
#pragma once

#include <tcl.h>

#include <string>

#include "common/cfg_request.h"
#include "odflash2/engine/cfg_block.h"

namespace od2::gbe {

using common::NVM_CFG_REQUEST;

// Tcl result codes (0 ok, 1 error); word 0 is the command word, the items
// follow ("-otherfn" anywhere selects the other port).
int toe_nvm_cfg_cmd(Rec r, int objc, Tcl_Obj* const objv[]);
int toe_nvm_rescfg_cmd(Rec r, int objc, Tcl_Obj* const objv[]);

// 0 when stored; 1 when the configuration cannot be read or stored. A
// Wake-on-LAN enable the board cannot take is refused through the error
// handler with 3, nothing stored.
int set_wol_cfg(Rec r, int enable);
// 0 when stored; 1 for an unsupported feature or a failed load or store.
int set_nvm_cfg(Rec r, const NVM_CFG_REQUEST* request);
// 0 when printed; 1 for an unknown item, else load_cfg's result.
int show_nvm_cfg(Rec r, const NVM_CFG_REQUEST* request);

// The editor's menu, and its dump script appended to `path`: 0, or -1 with
// the message "Failed to open file." (also for a name that does not fit
// the editor's 80-character buffer).
void display_cfg(Rec r, const NVM_CFG_INFO* cfg);
int dump_cfg_to_file(Rec r, const char* path, const NVM_CFG_INFO* cfg, std::string* message);

// The item text of a value in the dump script: quoted so that evaluating
// the script line gives the editor the same text.
std::string DumpItemValue(const std::string& value);

}  // namespace od2::gbe
