#include "odflash2/shell/engines.h"

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/values.h"

namespace od2 {
namespace {

class GigabitEngine final : public Engine {
 public:
  bool TenGig() const override { return false; }
  int Dir(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_dir_cmd(r, c, v); }
  int Crc(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_crc_cmd(r, c, v); }
  int Dump(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_dump_cmd(r, c, v); }
  int Prg(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_prg_cmd(r, c, v); }
  int Upgrade(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_upgrade_cmd(r, c, v);
  }
  int CrcCheck(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->toe_nvm_crc_check(r); }
  int SetWol(_NVM_INTERFACE_ r, int on) const override { return gpIFwUpgOd2->set_wol_cfg(r, on); }
};

class TenGigEngine final : public Engine {
 public:
  bool TenGig() const override { return true; }
  int Dir(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->tcl_al_nvm_dir_cmd(r, c, v); }
  int Crc(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->tcl_al_nvm_crc_cmd(r, c, v); }
  int Dump(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->tcl_al_nvm_dump_cmd(r, c, v);
  }
  int Prg(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->tcl_al_nvm_prg_cmd(r, c, v); }
  int Upgrade(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->tcl_al_nvm_upgrade_cmd(r, c, v);
  }
  int CrcCheck(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->tcl_al_nvm_crc_check(r); }
  int SetWol(_NVM_INTERFACE_ r, int on) const override { return gpIFwUpgOd2->set_wol_cfg_Q57(r, on); }
};

const GigabitEngine kGigabit;
const TenGigEngine kTenGig;

}  // namespace

const Engine* EngineFor(const _NIC_INFO* nic) {
  if (nic == nullptr) return nullptr;
  if (nic->Family() == values::kFamilyGigabit) return &kGigabit;
  if (nic->Family() == values::kFamilyTenGig) return &kTenGig;
  return nullptr;
}

bool IsTenGig(const _NIC_INFO* nic) { return EngineFor(nic) == &kTenGig; }
bool IsGigabit(const _NIC_INFO* nic) { return EngineFor(nic) == &kGigabit; }

// The user commands and the internal commands answered differently when no
// adapter is selected; each keeps its answer, chosen here.
const Engine* SelectedEngine(NoEngine none) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (const Engine* engine = EngineFor(nic)) return engine;
  if (nic == nullptr && none == NoEngine::kNotFound) {
    internal_error_handler(common::result::kAdapterNotFound);
  } else {
    gpToolHlp->Output(kError, "Unsupported adapter\n");
  }
  return nullptr;
}

}  // namespace od2
