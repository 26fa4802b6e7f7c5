// FwUpgOd2: the engine facade. The gigabit engine's operations forward to
// od2::gbe with the record published for the call. The operations whose
// engine is not part of this build yet (the 10-gigabit manager, nvm
// upgrade, the configuration services) publish their record, say so and
// report 60 (feature not supported) through error_handler, so no caller can
// take them for a success.
#include "odflash2/shell/fwupgod2.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/engine/version.h"
#include "odflash2/engine/vnvm.h"
#include "odflash2/shell/cod2helper.h"

namespace od2 {
namespace {

// The engine's console output goes through the shell's console and log.
void EnginePrint(const char* text) { printfWrapper("%s", text); }

class FwUpgOd2 final : public IFwUpgOd2 {
 public:
  FwUpgOd2() {
    gbe::SetPrintSink(EnginePrint);
    gbe::SetRecordSource(nvm_interface);
  }
  // The help text of page 0. A null text asks for the length only, so a
  // caller can size its buffer before the copy.
  int toe_nvm_what_cb(const char* text, void*, unsigned page, unsigned* length) override {
    std::string help;
    if (gbe::toe_nvm_what_cb(&help, page) != 0) return -1;
    if (length != nullptr) *length = static_cast<unsigned>(help.size());
    if (text != nullptr) std::memcpy(const_cast<char*>(text), help.c_str(), help.size() + 1);
    return 0;
  }
  int toe_nvm_read_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_read_cmd(record, objc, objv);
  }
  int toe_nvm_show_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_show_cmd(record, objc, objv);
  }
  int toe_nvm_write_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_write_cmd(record, objc, objv);
  }
  int toe_nvm_fill_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_fill_cmd(record, objc, objv);
  }
  int toe_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_upgrade_cmd(record, objc, objv);
  }
  int toe_nvm_cfg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_cfg_cmd"); }
  int toe_nvm_prg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_prg_cmd(record, objc, objv);
  }
  int toe_nvm_dump_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_dump_cmd(record, objc, objv);
  }
  int toe_nvm_dir_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_dir_cmd(record, objc, objv);
  }
  int toe_nvm_crc_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_crc_cmd(record, objc, objv);
  }
  int toe_nvm_usrblk_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_usrblk_cmd(record, objc, objv);
  }
  int toe_nvm_rescfg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "toe_nvm_rescfg_cmd"); }
  int toe_nvm_crc_check(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_crc_check(record);
  }
  int tcl_al_nvm_dir_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_dir_cmd"); }
  int tcl_al_nvm_crc_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_crc_cmd"); }
  int tcl_al_nvm_dump_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_dump_cmd"); }
  int tcl_al_nvm_prg_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_prg_cmd"); }
  int tcl_al_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int, Tcl_Obj* const[]) override { return Absent(record, "tcl_al_nvm_upgrade_cmd"); }
  int tcl_al_nvm_crc_check(_NVM_INTERFACE_ record) override { return Absent(record, "tcl_al_nvm_crc_check"); }
  int set_wol_cfg(_NVM_INTERFACE_ record, int) override { return Absent(record, "set_wol_cfg"); }
  int set_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "set_nvm_cfg"); }
  int show_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "show_nvm_cfg"); }
  int nvm_find_dir_entry_internal(_NVM_INTERFACE_ record, unsigned type, unsigned* out) override {
    IOd2NvmMgr guard(&record);
    int index = -1;
    const int rc = gbe::nvm_find_dir_entry_internal(record, type, &index);
    *out = static_cast<unsigned>(index);
    return rc;
  }
  int set_wol_cfg_Q57(_NVM_INTERFACE_ record, int) override { return Absent(record, "set_wol_cfg_Q57"); }
  int set_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "set_nvm_cfg_Q57"); }
  int show_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST*) override { return Absent(record, "show_nvm_cfg_Q57"); }
  int util_hasUMP(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return gbe::util_hasUMP(record) ? 1 : 0;
  }
  int util_hasIPMI(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return gbe::util_hasIPMI(record) ? 1 : 0;
  }
  int util_hasNCSI(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return gbe::util_hasNCSI(record) ? 1 : 0;
  }
  int util_hasPXE(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return gbe::util_hasPXE(record) ? 1 : 0;
  }
  int util_hasUMP_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasUMP_Q57"); }
  int util_hasIPMI_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasIPMI_Q57"); }
  int util_hasNCSI_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasNCSI_Q57"); }
  int util_hasPXE_Q57(_NVM_INTERFACE_ record) override { return Absent(record, "util_hasPXE_Q57"); }
  int get_file_size(const char* name, unsigned* size) override;
  int read_bin_file(_NVM_INTERFACE_ record, const char* name, std::uint8_t* buffer, unsigned length,
                    unsigned* count) override;
  // The file is written new: an existing file is never replaced.
  int write_bin_file(_NVM_INTERFACE_ record, const char* name, const std::uint8_t* buffer, unsigned length,
                     unsigned* count) override {
    IOd2NvmMgr guard(&record);
    return gbe::write_bin_file(record, name, buffer, length, count, false);
  }
  // The version text of an installed image (image null). An image in memory
  // carries no length here, so it is not read: the text is empty.
  int fw_ver_string(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned offset, const char* row,
                    char* version) override {
    IOd2NvmMgr guard(&record);
    std::string text;
    const int rc = image == nullptr ? gbe::fw_ver_string(record, nullptr, 0, offset, row, &text) : 1;
    std::strcpy(version, text.c_str());
    return rc;
  }
  int nvm_size(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return static_cast<int>(gbe::nvm_size(record));
  }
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
int FwUpgOd2::get_file_size(const char* name, unsigned* size) { return gbe::get_file_size(name, size); }

int FwUpgOd2::read_bin_file(_NVM_INTERFACE_ record, const char* name, std::uint8_t* buffer, unsigned length,
                            unsigned* count) {
  IOd2NvmMgr guard(&record);
  std::vector<std::uint8_t> data;
  const int rc = gbe::read_bin_file(name, data, length, count);
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), length), buffer);
  return rc;
}

FwUpgOd2 gFwUpgOd2;

}  // namespace

IFwUpgOd2* gpIFwUpgOd2 = nullptr;

IFwUpgOd2* get_FwUpgOd2() { return &gFwUpgOd2; }

}  // namespace od2
