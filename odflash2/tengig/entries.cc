// The 10-gigabit entries not built yet: each says so and fails with 60, as
// the program answers for a 10-gigabit adapter.
#include "odflash2/tengig/entries.h"

namespace od2::tengig {

// The word count and words are unnamed because they are not read: a malformed command gets the
// same answer as a correct one. The string is what tells these entries apart in the report, so it
// has to match the function's name.
int tcl_al_nvm_dir_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_dir_cmd"); }
int tcl_al_nvm_crc_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_crc_cmd"); }
int tcl_al_nvm_dump_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_dump_cmd"); }
int tcl_al_nvm_prg_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_prg_cmd"); }
int tcl_al_nvm_upgrade_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_upgrade_cmd"); }
int tcl_al_nvm_crc_check(Rec r) { return NotAvailable(r, "tcl_al_nvm_crc_check"); }
// The requested state is ignored and no NVRAM access is made here.
int set_wol_cfg_Q57(Rec r, int) { return NotAvailable(r, "set_wol_cfg_Q57"); }
int set_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST*) { return NotAvailable(r, "set_nvm_cfg_Q57"); }
int show_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST*) { return NotAvailable(r, "show_nvm_cfg_Q57"); }
// The value returned is the failure answer, so it says nothing about which firmware the NVRAM
// holds.
int util_hasUMP_Q57(Rec r) { return NotAvailable(r, "util_hasUMP_Q57"); }
int util_hasIPMI_Q57(Rec r) { return NotAvailable(r, "util_hasIPMI_Q57"); }
int util_hasNCSI_Q57(Rec r) { return NotAvailable(r, "util_hasNCSI_Q57"); }
int util_hasPXE_Q57(Rec r) { return NotAvailable(r, "util_hasPXE_Q57"); }
// *type is not written; a caller must look at the return value before using it.
int dg_find_image_type(Rec r, const char*, unsigned, unsigned*) { return NotAvailable(r, "dg_find_image_type"); }
int dg_doNBXMatch(Rec r, const std::uint8_t*, unsigned) { return NotAvailable(r, "dg_doNBXMatch"); }
int dg_doNCSIMatch(Rec r, const std::uint8_t*, unsigned) { return NotAvailable(r, "dg_doNCSIMatch"); }
// Neither the image nor *out is touched, so the caller's variable keeps its earlier contents.
int get_Q57_NVM_data(Rec r, unsigned, const std::uint8_t*, unsigned, unsigned*) { return NotAvailable(r, "get_Q57_NVM_data"); }
int get_Q57_NVM_offset(Rec r, unsigned, unsigned, unsigned*) { return NotAvailable(r, "get_Q57_NVM_offset"); }
int get_Q57_ext_phy_type(Rec r, unsigned, unsigned, unsigned*) { return NotAvailable(r, "get_Q57_ext_phy_type"); }
int check_Q57_ext_phy_type(Rec r, unsigned, unsigned, unsigned) { return NotAvailable(r, "check_Q57_ext_phy_type"); }

}  // namespace od2::tengig
