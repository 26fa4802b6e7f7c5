// FwUpgOd2: the engine facade. The gigabit engine and the 10-gigabit
// manager are not part of this build yet: every engine operation publishes
// its record, says so and reports 60 (feature not supported) through
// error_handler, so no caller can take it for a success.
#include "odflash2/shell/fwupgod2.h"

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"

namespace od2 {
namespace {

class FwUpgOd2 final : public IFwUpgOd2 {
 public:
  int toe_nvm_what_cb(const char*, void*, unsigned, unsigned*) override {
    Unavailable("toe_nvm_what_cb");
  }
  int toe_nvm_read_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_read_cmd"); }
  int toe_nvm_show_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_show_cmd"); }
  int toe_nvm_write_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_write_cmd"); }
  int toe_nvm_fill_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_fill_cmd"); }
  int toe_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_upgrade_cmd"); }
  int toe_nvm_cfg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_cfg_cmd"); }
  int toe_nvm_prg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_prg_cmd"); }
  int toe_nvm_dump_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_dump_cmd"); }
  int toe_nvm_dir_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_dir_cmd"); }
  int toe_nvm_crc_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_crc_cmd"); }
  int toe_nvm_usrblk_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_usrblk_cmd"); }
  int toe_nvm_rescfg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_rescfg_cmd"); }
  int toe_nvm_crc_check(_NVM_INTERFACE_ record) override { return Absent(record, "toe_nvm_crc_check"); }
  int tcl_al_nvm_dir_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_dir_cmd"); }
  int tcl_al_nvm_crc_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_crc_cmd"); }
  int tcl_al_nvm_dump_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_dump_cmd"); }
  int tcl_al_nvm_prg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_prg_cmd"); }
  int tcl_al_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_upgrade_cmd"); }
  int tcl_al_nvm_crc_check(_NVM_INTERFACE_ record) override { return Absent(record, "tcl_al_nvm_crc_check"); }
  int set_wol_cfg(_NVM_INTERFACE_ record, int) override { return Absent(record, "set_wol_cfg"); }
  int set_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "set_nvm_cfg"); }
  int show_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "show_nvm_cfg"); }
  int nvm_find_dir_entry_internal(_NVM_INTERFACE_ record, unsigned, unsigned*) override { return Absent(record, "nvm_find_dir_entry_internal"); }
  int set_wol_cfg_Q57(_NVM_INTERFACE_ record, int) override { return Absent(record, "set_wol_cfg_Q57"); }
  int set_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "set_nvm_cfg_Q57"); }
  int show_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "show_nvm_cfg_Q57"); }
  int util_hasUMP(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasUMP"); }
  int util_hasIPMI(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasIPMI"); }
  int util_hasNCSI(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasNCSI"); }
  int util_hasPXE(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasPXE"); }
  int util_hasUMP_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasUMP_Q57"); }
  int util_hasIPMI_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasIPMI_Q57"); }
  int util_hasNCSI_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasNCSI_Q57"); }
  int util_hasPXE_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasPXE_Q57"); }
  int get_file_size(const char* name, unsigned* size) override;
  int read_bin_file(_NVM_INTERFACE_ record, const char*, std::uint8_t*, unsigned, unsigned*) override { return Absent(record, "read_bin_file"); }
  int write_bin_file(_NVM_INTERFACE_ record, const char*, const std::uint8_t*, unsigned, unsigned*) override { return Absent(record, "write_bin_file"); }
  int fw_ver_string(_NVM_INTERFACE_ record, const std::uint8_t*, unsigned, const char*, char*) override { return Absent(record, "fw_ver_string"); }
  int nvm_size(_NVM_INTERFACE_ record) override { return Absent(record, "nvm_size"); }
  int dg_find_image_type(_NVM_INTERFACE_ record, const char*, unsigned, unsigned*) override { return Absent(record, "dg_find_image_type"); }
  int dg_doNBXMatch(_NVM_INTERFACE_ record, const std::uint8_t*, unsigned) override { return Absent(record, "dg_doNBXMatch"); }
  int dg_doNCSIMatch(_NVM_INTERFACE_ record, const std::uint8_t*, unsigned) override { return Absent(record, "dg_doNCSIMatch"); }
  int get_Q57_NVM_data(_NVM_INTERFACE_ record, unsigned, const std::uint8_t*, unsigned, unsigned*) override { return Absent(record, "get_Q57_NVM_data"); }
  int get_Q57_NVM_offset(_NVM_INTERFACE_ record, unsigned, unsigned, unsigned*) override { return Absent(record, "get_Q57_NVM_offset"); }
  int get_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned, unsigned, unsigned*) override { return Absent(record, "get_Q57_ext_phy_type"); }
  int check_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned, unsigned, unsigned) override { return Absent(record, "check_Q57_ext_phy_type"); }

 private:
  [[noreturn]] static void Unavailable(const char* operation) {
    if (gpToolHlp != nullptr) {
      gpToolHlp->Output(kError, "The NVRAM engine operation %s is not available in this version.\r\n", operation);
    }
    error_handler(common::result::kNotSupported);
  }
  static int Absent(_NVM_INTERFACE_& record, const char* operation) {
    IOd2NvmMgr guard(&record);
    Unavailable(operation);
  }
};

// "file size" in an interpreter of its own, the name passed as one word.
int FwUpgOd2::get_file_size(const char* name, unsigned* size) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Obj* words[] = {Tcl_NewStringObj("file", -1), Tcl_NewStringObj("size", -1), Tcl_NewStringObj(name, -1)};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  int rc = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
  Tcl_WideInt value = 0;
  if (rc == TCL_OK && Tcl_GetWideIntFromObj(interp, Tcl_GetObjResult(interp), &value) == TCL_OK &&
      value >= 0 && value <= 0xFFFFFFFF) {
    *size = static_cast<unsigned>(value);
  } else {
    rc = TCL_ERROR;
  }
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  Tcl_DeleteInterp(interp);
  return rc == TCL_OK ? 0 : 1;
}

FwUpgOd2 gFwUpgOd2;

}  // namespace

IFwUpgOd2* gpIFwUpgOd2 = nullptr;

IFwUpgOd2* get_FwUpgOd2() { return &gFwUpgOd2; }

}  // namespace od2
