// The 10-gigabit entries not built yet: each says so and fails with 60, as
// the program answers for a 10-gigabit adapter. (The configuration services
// and queries are in cfg.cc.)
#include "odflash2/tengig/entries.h"

namespace od2::tengig {

int tcl_al_nvm_dir_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_dir_cmd"); }
int tcl_al_nvm_crc_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_crc_cmd"); }
int tcl_al_nvm_dump_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_dump_cmd"); }
int tcl_al_nvm_prg_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_prg_cmd"); }
int tcl_al_nvm_upgrade_cmd(Rec r, int, Tcl_Obj* const[]) { return NotAvailable(r, "tcl_al_nvm_upgrade_cmd"); }
int tcl_al_nvm_crc_check(Rec r) { return NotAvailable(r, "tcl_al_nvm_crc_check"); }
int dg_find_image_type(Rec r, const char*, unsigned, unsigned*) { return NotAvailable(r, "dg_find_image_type"); }

}  // namespace od2::tengig
