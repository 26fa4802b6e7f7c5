// The 10-gigabit entries not built yet: each says so and fails with 60, as
// the program answers for a 10-gigabit adapter. The nvm commands are in
// nvm_cmds.cc and upgrade.cc, the queries in queries.cc.
#include "odflash2/tengig/entries.h"

namespace od2::tengig {

int set_wol_cfg_Q57(Rec r, int) { return NotAvailable(r, "set_wol_cfg_Q57"); }
int set_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST*) { return NotAvailable(r, "set_nvm_cfg_Q57"); }
int show_nvm_cfg_Q57(Rec r, NVM_CFG_REQUEST*) { return NotAvailable(r, "show_nvm_cfg_Q57"); }
int util_hasUMP_Q57(Rec r) { return NotAvailable(r, "util_hasUMP_Q57"); }
int util_hasIPMI_Q57(Rec r) { return NotAvailable(r, "util_hasIPMI_Q57"); }
int util_hasNCSI_Q57(Rec r) { return NotAvailable(r, "util_hasNCSI_Q57"); }
int util_hasPXE_Q57(Rec r) { return NotAvailable(r, "util_hasPXE_Q57"); }
int get_Q57_ext_phy_type(Rec r, unsigned, unsigned, unsigned*) { return NotAvailable(r, "get_Q57_ext_phy_type"); }
int check_Q57_ext_phy_type(Rec r, unsigned, unsigned, unsigned) { return NotAvailable(r, "check_Q57_ext_phy_type"); }

}  // namespace od2::tengig
