/*
 * Turns an adapter's family into one of two constant objects that forward NVRAM operations to
 * gpIFwUpgOd2. A command calls SelectedEngine, which takes the current adapter from gpToolHlp and
 * lets EngineFor choose; the command then calls the object it got, and the facade's result comes
 * back to it. The objects hold no state, so all that a call needs travels in its arguments. Both
 * global pointers must be set before the functions that use them run, as none of them checks.
 */
#include "odflash2/shell/engines.h"

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/nvm_interface.h"
#include "odflash2/shell/values.h"

namespace od2 {
namespace {

// The facade pointer is read anew in each call and never kept, so the constant object below can be
// built before the facade exists.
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
  int Read(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_read_cmd(r, c, v); }
  int Show(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_show_cmd(r, c, v); }
  int Write(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_write_cmd(r, c, v);
  }
  int Fill(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override { return gpIFwUpgOd2->toe_nvm_fill_cmd(r, c, v); }
  int CfgEditor(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_cfg_cmd(r, c, v);
  }
  int ResCfg(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_rescfg_cmd(r, c, v);
  }
  int UsrBlk(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_usrblk_cmd(r, c, v);
  }
  int CrcCheck(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->toe_nvm_crc_check(r); }
  int SetWol(_NVM_INTERFACE_ r, int on) const override { return gpIFwUpgOd2->set_wol_cfg(r, on); }
  int SetCfg(_NVM_INTERFACE_ r, NVM_CFG_REQUEST* q) const override { return gpIFwUpgOd2->set_nvm_cfg(r, q); }
  int ShowCfg(_NVM_INTERFACE_ r, NVM_CFG_REQUEST* q) const override { return gpIFwUpgOd2->show_nvm_cfg(r, q); }
  int HasBootAgent(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->util_hasPXE(r); }
  int HasMgmtFirmware(_NVM_INTERFACE_ r) const override {
    IFwUpgOd2& e = *gpIFwUpgOd2;
    // The probes run in this order and stop at the first non-zero answer, so the later ones may
    // not run. Whatever non-zero value a probe gives, the result is 1.
    return e.util_hasIPMI(r) != 0 || e.util_hasUMP(r) != 0 || e.util_hasNCSI(r) != 0;
  }
};

// The gigabit configuration editors and the user block write the gigabit
// layout (HW_INFO, FEAT_INFO, directory): not applicable to a 10-gigabit
// adapter.
int GigabitLayoutRefused() {
  // The reason goes to the error handler, while the return value is a plain 1. Callers can tell
  // from it that the command failed, but not why.
  internal_error_handler(common::result::kNotApplicable);
  return 1;
}

// Its slots fall into three groups: functions made for this line, gigabit word commands given a
// converted record, and refusals. A new slot has to be put in the right group, since a gigabit
// function called with an unconverted record would write words in the gigabit form.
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
  // The gigabit word commands, with the record's writes in this line's word
  // form.
  int Read(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    // The record arrives by value, so the conversion works on this call's copy. It is made anew
    // for each word command, and the command words pass through unchanged.
    return gpIFwUpgOd2->toe_nvm_read_cmd(nvm_interface_tengig_words(r), c, v);
  }
  int Show(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_show_cmd(nvm_interface_tengig_words(r), c, v);
  }
  int Write(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_write_cmd(nvm_interface_tengig_words(r), c, v);
  }
  int Fill(_NVM_INTERFACE_ r, int c, Tcl_Obj* const v[]) const override {
    return gpIFwUpgOd2->toe_nvm_fill_cmd(nvm_interface_tengig_words(r), c, v);
  }
  // The arguments are unnamed because nothing in them is looked at: a well-formed request and a
  // malformed one get the same refusal.
  int CfgEditor(_NVM_INTERFACE_, int, Tcl_Obj* const[]) const override { return GigabitLayoutRefused(); }
  int ResCfg(_NVM_INTERFACE_, int, Tcl_Obj* const[]) const override { return GigabitLayoutRefused(); }
  int UsrBlk(_NVM_INTERFACE_, int, Tcl_Obj* const[]) const override { return GigabitLayoutRefused(); }
  int CrcCheck(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->tcl_al_nvm_crc_check(r); }
  int SetWol(_NVM_INTERFACE_ r, int on) const override { return gpIFwUpgOd2->set_wol_cfg_Q57(r, on); }
  int SetCfg(_NVM_INTERFACE_ r, NVM_CFG_REQUEST* q) const override { return gpIFwUpgOd2->set_nvm_cfg_Q57(r, q); }
  int ShowCfg(_NVM_INTERFACE_ r, NVM_CFG_REQUEST* q) const override { return gpIFwUpgOd2->show_nvm_cfg_Q57(r, q); }
  int HasBootAgent(_NVM_INTERFACE_ r) const override { return gpIFwUpgOd2->util_hasPXE_Q57(r); }
  int HasMgmtFirmware(_NVM_INTERFACE_ r) const override {
    IFwUpgOd2& e = *gpIFwUpgOd2;
    // The same rule as in the gigabit engine, with this line's own probes.
    return e.util_hasIPMI_Q57(r) != 0 || e.util_hasUMP_Q57(r) != 0 || e.util_hasNCSI_Q57(r) != 0;
  }
};

// There is one object of each class, and its address serves as its identity. Callers receive a
// pointer to it and must not delete it.
const GigabitEngine kGigabit;
const TenGigEngine kTenGig;

}  // namespace

const Engine* EngineFor(const _NIC_INFO* nic) {
  // This test has to come first, as Family() is called on the pointer next. It also lets callers
  // pass on the result of a failed lookup without a check of their own.
  if (nic == nullptr) return nullptr;
  if (nic->Family() == values::kFamilyGigabit) return &kGigabit;
  if (nic->Family() == values::kFamilyTenGig) return &kTenGig;
  // A family that is neither of the two gives null, so a caller has to test the result before
  // using it.
  return nullptr;
}

// For a null adapter or an unserved family both this and IsGigabit are false. "Not 10-gigabit"
// therefore does not mean gigabit, and code that needs a gigabit adapter has to ask for it
// directly.
bool IsTenGig(const _NIC_INFO* nic) { return EngineFor(nic) == &kTenGig; }
bool IsGigabit(const _NIC_INFO* nic) { return EngineFor(nic) == &kGigabit; }

// The user commands and the internal commands answered differently when no
// adapter is selected; each keeps its answer, chosen here.
const Engine* SelectedEngine(NoEngine none) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (const Engine* engine = EngineFor(nic)) return engine;
  // The error code is given only when there is no adapter and the caller asked for kNotFound. An
  // adapter of an unserved family gets the text under either choice, and so does a missing adapter
  // under kUnsupported.
  if (nic == nullptr && none == NoEngine::kNotFound) {
    internal_error_handler(common::result::kAdapterNotFound);
  } else {
    gpToolHlp->Output(kError, "Unsupported adapter\n");
  }
  // The user has been told by now, so a caller that gets null only has to stop.
  return nullptr;
}

}  // namespace od2
