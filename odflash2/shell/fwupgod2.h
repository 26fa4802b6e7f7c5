// The engine facade IFwUpgOd2: the one road from the shell to the NVRAM
// engines (gigabit and 10-gigabit). Every operation but toe_nvm_what_cb and
// get_file_size takes the engine interface record by value; FwUpgOd2
// publishes it with IOd2NvmMgr for the length of the call.
#pragma once

#include <tcl.h>

#include <cstdint>

#include "common/cfg_request.h"
#include "odflash2/shell/nvm_interface.h"

namespace od2 {

using NVM_CFG_REQUEST = common::NVM_CFG_REQUEST;  // the configuration request of the cfg command

// Pure interface without state: an implementer must override each operation before an object of it
// can be created, so a new operation here means a change there too. Because the record arrives by
// value, a callee that alters its fields alters only its own copy.
class IFwUpgOd2 {
 public:
  virtual ~IFwUpgOd2() = default;
  virtual int toe_nvm_what_cb(const char* text, void* pointer, unsigned value, unsigned* out) = 0;
  // Follows the Tcl command convention: objv[0] is the command's own name and objc counts it. The
  // array and its objects are borrowed for the call, so an implementation that keeps an object
  // longer needs its own reference to it.
  virtual int toe_nvm_read_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_show_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_write_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_fill_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_cfg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_prg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_dump_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_dir_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_crc_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_usrblk_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_rescfg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int toe_nvm_crc_check(_NVM_INTERFACE_ record) = 0;
  // This set repeats dir, crc, dump, prg, upgrade and crc_check with the parameters of the toe_nvm
  // operations above; read, show, write, fill, cfg, usrblk and rescfg have no counterpart here.
  virtual int tcl_al_nvm_dir_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int tcl_al_nvm_crc_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int tcl_al_nvm_dump_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int tcl_al_nvm_prg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int tcl_al_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) = 0;
  virtual int tcl_al_nvm_crc_check(_NVM_INTERFACE_ record) = 0;
  virtual int set_wol_cfg(_NVM_INTERFACE_ record, int on) = 0;
  // Unlike the record, the request goes by pointer, so what the callee writes into it is visible
  // to the caller.
  virtual int set_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) = 0;
  virtual int show_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) = 0;
  virtual int nvm_find_dir_entry_internal(_NVM_INTERFACE_ record, unsigned type, unsigned* out) = 0;
  // Takes the same parameters as set_wol_cfg, so the compiler cannot catch a call to the wrong
  // one; choosing between a plain and a _Q57 operation is up to the caller.
  virtual int set_wol_cfg_Q57(_NVM_INTERFACE_ record, int on) = 0;
  virtual int set_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) = 0;
  virtual int show_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) = 0;
  virtual int util_hasUMP(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasIPMI(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasNCSI(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasPXE(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasUMP_Q57(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasIPMI_Q57(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasNCSI_Q57(_NVM_INTERFACE_ record) = 0;
  virtual int util_hasPXE_Q57(_NVM_INTERFACE_ record) = 0;
  // Size of a file, read in a fresh interpreter; 0, or 1 when it has none.
  virtual int get_file_size(const char* name, unsigned* size) = 0;
  // The pointer carries no size, so `length` is the only bound the callee has for `buffer` and
  // must not exceed the real allocation.
  virtual int read_bin_file(_NVM_INTERFACE_ record, const char* name, std::uint8_t* buffer, unsigned length, unsigned* count) = 0;
  virtual int write_bin_file(_NVM_INTERFACE_ record, const char* name, const std::uint8_t* buffer, unsigned length, unsigned* count) = 0;
  // The version text of the image of row `row`: installed at `offset`
  // (image null), or the `length` bytes at `image`.
  virtual int fw_ver_string(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned length, unsigned offset,
                            const char* row, char* version) = 0;
  virtual int nvm_size(_NVM_INTERFACE_ record) = 0;
  virtual int dg_find_image_type(_NVM_INTERFACE_ record, const char* option, unsigned tag, unsigned* type) = 0;
  // No length comes with `image` here, unlike in fw_ver_string, so the caller has to make sure the
  // image is large enough.
  virtual int dg_doNBXMatch(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned index) = 0;
  virtual int dg_doNCSIMatch(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned index) = 0;
  virtual int get_Q57_NVM_data(_NVM_INTERFACE_ record, unsigned item, const std::uint8_t* image, unsigned index, unsigned* out) = 0;
  virtual int get_Q57_NVM_offset(_NVM_INTERFACE_ record, unsigned item, unsigned index, unsigned* out) = 0;
  virtual int get_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned index, unsigned port, unsigned* type) = 0;
  // Here the type goes in by value; get_Q57_ext_phy_type has a pointer to hand one out.
  virtual int check_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned index, unsigned port, unsigned type) = 0;
};

// The facade of this program.
IFwUpgOd2* get_FwUpgOd2();
// main sets this from get_FwUpgOd2() right after building gpToolHlp and before ParseCmdLine and
// Tcl_Main, so command code can use it, while the Cod2Helper constructor runs too early for it.
extern IFwUpgOd2* gpIFwUpgOd2;

}  // namespace od2
