// The C-callable shims of the engine interface record, each forwarding to
// the Cod2Helper member of the same name (NVRAM words always in host form).
#include "odflash2/shell/nvm_interface.h"

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"

namespace od2 {
namespace {

Cod2Helper& Tool() {
  if (gpToolHlp == nullptr) error_handler(common::result::kInitFailed);
  return *gpToolHlp;
}

int EnvGetInt(Tcl_Interp* interp, const char* name, unsigned* out) {
  return Cod2Helper::env_get_int(interp, name, out);
}
void ToeFlush() { Cod2Helper::toe_flush(); }
int ToeGetch() { return Cod2Helper::toe_getch(); }
void SetIntObjDispType(Tcl_Obj* obj, int type) { Cod2Helper::Tcl_SetIntObjDispType(obj, type); }
int ReadNvMem32(unsigned idx, unsigned addr, unsigned* out, void*) {
  return Tool().td_read_nv_mem32(idx, addr, out, true);
}
int WriteNvMem32(unsigned idx, unsigned addr, unsigned value, void*) {
  return Tool().td_write_nv_mem32(idx, addr, value, true);
}
int ReadNvMemBlk(unsigned idx, unsigned addr, unsigned bytes, unsigned* out, void*) {
  return Tool().td_read_nv_mem_blk(idx, addr, bytes, out, true);
}
int WriteNvMemBlk(unsigned idx, unsigned addr, unsigned bytes, unsigned* words, void*) {
  return Tool().td_write_nv_mem_blk(idx, addr, bytes, words, true);
}
// The library takes 10-gigabit words in NVRAM byte order: these hand the
// engine's host-form words over as they are.
int WriteNvMem32InNvramOrder(unsigned idx, unsigned addr, unsigned value, void*) {
  return Tool().td_write_nv_mem32(idx, addr, value, false);
}
int WriteNvMemBlkInNvramOrder(unsigned idx, unsigned addr, unsigned bytes, unsigned* words, void*) {
  return Tool().td_write_nv_mem_blk(idx, addr, bytes, words, false);
}
int ReadReg32(unsigned idx, unsigned reg, unsigned* out) { return Tool().td_read_reg32(idx, reg, out); }
int ExecCmd(Tcl_Interp* interp, const char* command, unsigned char all) {
  return Tool().tm_exec_cmd(interp, command, all);
}
unsigned CollectDevInfo(unsigned a, unsigned char b) { return Tool().collect_dev_info(a, b); }
void DispDevTitle() { Tool().disp_dev_title(); }
int DispDevInfo(unsigned idx) { return Tool().disp_dev_info(idx); }
void ErrorHandler(int code) { error_handler(code); }

}  // namespace

_NVM_INTERFACE_* gpIOd2Nvm = nullptr;

_NVM_INTERFACE_ nvm_interface_internal(Tcl_Interp* interp, void* clientData) {
  _NVM_INTERFACE_ r{};
  r.interp = interp;
  r.env_get_int = EnvGetInt;
  r.toe_flush = ToeFlush;
  r.toe_getch = ToeGetch;
  r.tcl_setintobjdisptype = SetIntObjDispType;
  r.td_read_nv_mem32 = ReadNvMem32;
  r.td_write_nv_mem32 = WriteNvMem32;
  r.td_read_nv_mem_blk = ReadNvMemBlk;
  r.td_write_nv_mem_blk = WriteNvMemBlk;
  r.td_read_reg32 = ReadReg32;
  r.tm_exec_cmd = ExecCmd;
  r.collect_dev_info = CollectDevInfo;
  r.disp_dev_title = DispDevTitle;
  r.disp_dev_info = DispDevInfo;
  r.error_handler = ErrorHandler;
  r.adapter_index = 0;
  r.client_data = clientData;
  return r;
}

_NVM_INTERFACE_ nvm_interface_tengig_words(_NVM_INTERFACE_ record) {
  record.td_write_nv_mem32 = WriteNvMem32InNvramOrder;
  record.td_write_nv_mem_blk = WriteNvMemBlkInNvramOrder;
  return record;
}

// A call made from inside another (a command run from a bracketed editor
// value) gives the record back to the outer call when it ends.
IOd2NvmMgr::IOd2NvmMgr(_NVM_INTERFACE_* record) : outer_(gpIOd2Nvm) { gpIOd2Nvm = record; }
IOd2NvmMgr::~IOd2NvmMgr() { gpIOd2Nvm = outer_; }

_NVM_INTERFACE_ nvm_interface() {
  if (gpIOd2Nvm == nullptr) error_handler(common::result::kInitFailed);
  return *gpIOd2Nvm;
}

}  // namespace od2
