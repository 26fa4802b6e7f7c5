// The image presence queries and the virtual NVRAM preparation of the
// gigabit engine.
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"

namespace od2::gbe {
namespace {

bool HasType(const Rec& r, std::uint32_t type) {
  int index = -1;
  return nvm_find_dir_entry_internal(r, type, &index) == 0;
}

}  // namespace

bool util_hasUMP(Rec r) { return HasType(r, 0x30000000); }
bool util_hasNCSI(Rec r) { return HasType(r, 0x40000000); }
bool util_hasPXE(Rec r) { return HasType(r, 0x10000000); }
bool util_hasIPMI(Rec r) {
  if (!HasType(r, 0x70000000) || !HasType(r, 0x80000000)) return false;
  return IsDualPort(r) || HasType(r, 0x90000000);
}

}  // namespace od2::gbe
