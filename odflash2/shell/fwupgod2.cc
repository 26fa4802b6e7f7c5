// FwUpgOd2: the engine facade. The gigabit operations forward to od2::gbe,
// the 10-gigabit ones to od2::tengig, each with the record it is given,
// published for the call; which line an adapter takes is the Engine's to
// know (engines.h).
#include "odflash2/shell/fwupgod2.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "odflash2/engine/cfg_cmd.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/engine/version.h"
#include "odflash2/engine/vnvm.h"
#include "odflash2/tengig/entries.h"

namespace od2 {
namespace {

// Each operation that takes a record gets it by value, publishes the address of that copy through
// a guard, and calls the function of the same name in the engine. The guard must stay a local of
// the method: locals are destroyed before parameters, so the address is withdrawn while the copy
// still exists. The class holds no data of its own, and it does not check that a record belongs to
// the line whose method was called; the caller has to pick the right one.
class FwUpgOd2 final : public IFwUpgOd2 {
 public:
  FwUpgOd2() {
    // Gives the gigabit code its source of records. It runs once, when gFwUpgOd2 is constructed.
    gbe::SetRecordSource(nvm_interface);
  }
  // The help text of page 0. A null text asks for the length only, so a
  // caller can size its buffer before the copy.
  int toe_nvm_what_cb(const char* text, void*, unsigned page, unsigned* length) override {
    std::string help;
    // A page the engine refuses ends here, with neither length nor text touched.
    if (gbe::toe_nvm_what_cb(&help, page) != 0) return -1;
    if (length != nullptr) *length = static_cast<unsigned>(help.size());
    // The terminator is copied too but not counted in length: a help text of 100 characters
    // reports 100 and writes 101 bytes. The caller's buffer needs length + 1 bytes and must be
    // writable, although the interface declares it const.
    if (text != nullptr) std::memcpy(const_cast<char*>(text), help.c_str(), help.size() + 1);
    return 0;
  }
  int toe_nvm_read_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    // The guard comes before the engine call, so code below that asks for the current record finds
    // this one, and it is undone on each way out, an exception included. The methods that follow
    // rely on the same order.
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
    // The arguments go through untouched; parsing them and reporting errors is left to the engine,
    // whose result is returned as it is.
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_upgrade_cmd(record, objc, objv);
  }
  int toe_nvm_cfg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_cfg_cmd(record, objc, objv);
  }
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
  int toe_nvm_rescfg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_rescfg_cmd(record, objc, objv);
  }
  int toe_nvm_crc_check(_NVM_INTERFACE_ record) override {
    // This check takes no command words, so the record is its whole input; the guard is needed all
    // the same.
    IOd2NvmMgr guard(&record);
    return gbe::toe_nvm_crc_check(record);
  }
  int tcl_al_nvm_dir_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    // From here on some methods go to the 10-gigabit engine. Publishing is the same for both
    // lines; only the namespace of the call differs.
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_dir_cmd(record, objc, objv);
  }
  int tcl_al_nvm_crc_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_crc_cmd(record, objc, objv);
  }
  int tcl_al_nvm_dump_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_dump_cmd(record, objc, objv);
  }
  int tcl_al_nvm_prg_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_prg_cmd(record, objc, objv);
  }
  int tcl_al_nvm_upgrade_cmd(_NVM_INTERFACE_ record, int objc, Tcl_Obj* const objv[]) override {
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_upgrade_cmd(record, objc, objv);
  }
  int tcl_al_nvm_crc_check(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return tengig::tcl_al_nvm_crc_check(record);
  }
  int set_wol_cfg(_NVM_INTERFACE_ record, int on) override {
    IOd2NvmMgr guard(&record);
    return gbe::set_wol_cfg(record, on);
  }
  int set_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) override {
    IOd2NvmMgr guard(&record);
    return gbe::set_nvm_cfg(record, request);
  }
  int show_nvm_cfg(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) override {
    IOd2NvmMgr guard(&record);
    return gbe::show_nvm_cfg(record, request);
  }
  int nvm_find_dir_entry_internal(_NVM_INTERFACE_ record, unsigned type, unsigned* out) override {
    IOd2NvmMgr guard(&record);
    // The engine reports a signed index. If it leaves the -1 in place, the caller sees 0xFFFFFFFF
    // after the conversion to unsigned, so 0 remains usable as a real index. The value is stored
    // whatever rc says, so out must not be null, and rc has to be checked before the index is
    // used.
    int index = -1;
    const int rc = gbe::nvm_find_dir_entry_internal(record, type, &index);
    *out = static_cast<unsigned>(index);
    return rc;
  }
  int set_wol_cfg_Q57(_NVM_INTERFACE_ record, int on) override {
    IOd2NvmMgr guard(&record);
    return tengig::set_wol_cfg_Q57(record, on);
  }
  int set_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) override {
    IOd2NvmMgr guard(&record);
    return tengig::set_nvm_cfg_Q57(record, request);
  }
  int show_nvm_cfg_Q57(_NVM_INTERFACE_ record, NVM_CFG_REQUEST* request) override {
    IOd2NvmMgr guard(&record);
    return tengig::show_nvm_cfg_Q57(record, request);
  }
  int util_hasUMP(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    // The gigabit answer is reduced to exactly 1 or 0, as in the three queries after it.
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
  int util_hasUMP_Q57(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    // Unlike the gigabit queries, the _Q57 ones hand on the engine's own int without reducing it
    // to 1 or 0.
    return tengig::util_hasUMP_Q57(record);
  }
  int util_hasIPMI_Q57(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return tengig::util_hasIPMI_Q57(record);
  }
  int util_hasNCSI_Q57(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return tengig::util_hasNCSI_Q57(record);
  }
  int util_hasPXE_Q57(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    return tengig::util_hasPXE_Q57(record);
  }
  // Takes no record, so nothing is published for this call.
  int get_file_size(const char* name, unsigned* size) override;
  int read_bin_file(_NVM_INTERFACE_ record, const char* name, std::uint8_t* buffer, unsigned length,
                    unsigned* count) override;
  // The file is written new: an existing file is never replaced.
  int write_bin_file(_NVM_INTERFACE_ record, const char* name, const std::uint8_t* buffer, unsigned length,
                     unsigned* count) override {
    IOd2NvmMgr guard(&record);
    // The od2:: is needed: inside the class the plain name finds this member, which hides the free
    // function of the same name. The final false is what forbids replacing an existing file.
    return od2::write_bin_file(record, name, buffer, length, count, false);
  }
  // The version text of an installed image (image null), or of the `length`
  // bytes at `image`; no read goes past them.
  int fw_ver_string(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned length, unsigned offset,
                    const char* row, char* version) override {
    IOd2NvmMgr guard(&record);
    std::string text;
    // Without an image the length is forced to 0, so a stray length from the caller cannot be
    // taken for the size of a buffer that is not there.
    const int rc = gbe::fw_ver_string(record, image, image != nullptr ? length : 0, offset, row, &text);
    // The text is copied even when rc reports a failure; if the engine set none, version becomes
    // an empty string. The call carries no buffer size, so the caller must provide room for the
    // longest version text and its terminator.
    std::strcpy(version, text.c_str());
    return rc;
  }
  int nvm_size(_NVM_INTERFACE_ record) override {
    IOd2NvmMgr guard(&record);
    // The return value is the size itself, not a status code.
    return static_cast<int>(gbe::nvm_size(record));
  }
  int dg_find_image_type(_NVM_INTERFACE_ record, const char* option, unsigned tag, unsigned* type) override {
    IOd2NvmMgr guard(&record);
    return tengig::dg_find_image_type(record, option, tag, type);
  }
  int dg_doNBXMatch(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned index) override {
    IOd2NvmMgr guard(&record);
    return tengig::dg_doNBXMatch(record, image, index);
  }
  int dg_doNCSIMatch(_NVM_INTERFACE_ record, const std::uint8_t* image, unsigned index) override {
    IOd2NvmMgr guard(&record);
    return tengig::dg_doNCSIMatch(record, image, index);
  }
  int get_Q57_NVM_data(_NVM_INTERFACE_ record, unsigned item, const std::uint8_t* image, unsigned index, unsigned* out) override {
    // The image pointer is passed on without a length, here as in the two match methods above, so
    // the caller must hand over a complete image.
    IOd2NvmMgr guard(&record);
    return tengig::get_Q57_NVM_data(record, item, image, index, out);
  }
  int get_Q57_NVM_offset(_NVM_INTERFACE_ record, unsigned item, unsigned index, unsigned* out) override {
    IOd2NvmMgr guard(&record);
    return tengig::get_Q57_NVM_offset(record, item, index, out);
  }
  int get_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned index, unsigned port, unsigned* type) override {
    IOd2NvmMgr guard(&record);
    return tengig::get_Q57_ext_phy_type(record, index, port, type);
  }
  int check_Q57_ext_phy_type(_NVM_INTERFACE_ record, unsigned index, unsigned port, unsigned type) override {
    IOd2NvmMgr guard(&record);
    return tengig::check_Q57_ext_phy_type(record, index, port, type);
  }

};

// "file size" in an interpreter of its own, the name passed as one word.
int FwUpgOd2::get_file_size(const char* name, unsigned* size) { return od2::get_file_size(name, size); }

int FwUpgOd2::read_bin_file(_NVM_INTERFACE_ record, const char* name, std::uint8_t* buffer, unsigned length,
                            unsigned* count) {
  // Reading the file needs no record; the guard only keeps it published while the read runs.
  IOd2NvmMgr guard(&record);
  std::vector<std::uint8_t> data;
  const int rc = od2::read_bin_file(name, data, length, count);
  // The smaller of the two sizes bounds the copy: with length 256, a file of 100 bytes fills 100
  // and leaves the rest of the buffer as it was, and no more than 256 are ever written. The copy
  // does not depend on rc; if the read left no data, nothing is copied.
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), length), buffer);
  return rc;
}

// One object serves all callers, which works because it keeps no state between calls.
FwUpgOd2 gFwUpgOd2;

}  // namespace

// Starts null, and get_FwUpgOd2 does not set it, so it must be assigned before anything is called
// through it.
IFwUpgOd2* gpIFwUpgOd2 = nullptr;

// Returns the same static object each time; the caller does not own it and must not delete it.
IFwUpgOd2* get_FwUpgOd2() { return &gFwUpgOd2; }

}  // namespace od2
