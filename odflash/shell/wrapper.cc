/*
 * Gives the module its way back into the host: a table of function pointers and data pointers,
 * built on the stack and returned by value. The calls into the management library go through small
 * forwarders with the module's signatures, which pass the arguments on unchanged and hand the
 * library's status straight back. The console functions are entered in the table directly. State
 * is shared through pointers to the host's globals, so both sides work on the same variables.
 */
#include "odflash/shell/wrapper.h"

#include "odflash/shell/console.h"
#include "odflash/shell/host_globals.h"

namespace od1 {
namespace {

TV_STATUS tv_get_version(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  return TaviGetVersion(major, minor, build);
}
TV_STATUS tv_read_fw(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n, const char* id) {
  return TaviReadFirmware(h, off, buf, n, id);
}
TV_STATUS tv_write_fw(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n, const char* id) {
  return TaviWriteFirmware(h, off, buf, n, id);
}
TV_STATUS tv_read_nic_mem(std::uint32_t h, std::uint32_t space, std::uint32_t off, std::uint32_t* v, const char* id) {
  return TaviReadNicMem(h, space, off, v, id);
}
TV_STATUS tv_write_nic_mem(std::uint32_t h, std::uint32_t space, std::uint32_t off, std::uint32_t v, const char* id) {
  return TaviWriteNicMem(h, space, off, v, id);
}
// Reports success without calling the library and leaves the caller's buffer as it was, so the
// buffer must hold sensible contents before the call.
TV_STATUS tv_get_mgmt_config(std::uint32_t, void*, std::uint32_t) { return TV_OK; }
TV_STATUS tv_get_asf_table(std::uint32_t h, _TV_ASF_TABLE* table) { return TaviGetASFTable(h, table); }
TV_STATUS tv_get_svc_name(std::uint32_t h, char* buf, std::uint32_t len) { return TaviGetServiceName(h, buf, len); }
TV_STATUS tv_init_diag(std::uint32_t h) { return TaviInitDiag(h); }
TV_STATUS tv_enable_dev(std::uint32_t h, std::uint32_t mode) { return TaviEnableDevice(h, mode); }
TV_STATUS tv_suspend_drv_ex(std::uint32_t h) { return TaviSuspendDriverEx(h); }
TV_STATUS tv_resume_drv_ex(std::uint32_t h) { return TaviResumeDriverEx(h); }
TV_STATUS tv_uninit_diag(std::uint32_t h) { return TaviUnInitDiag(h); }
TV_STATUS tv_read_fw2(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n,
                      const char* id, std::uint32_t target) {
  return TaviReadFirmware2(h, off, buf, n, id, target);
}
TV_STATUS tv_write_fw2(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n,
                       const char* id, std::uint32_t target) {
  return TaviWriteFirmware2(h, off, buf, n, id, target);
}

}  // namespace

// The addresses are matched to the struct's members by position, so a member added or moved there
// needs the same change here; two entries of one type could otherwise trade places without a
// compile error.
_OD1_GLOBAL_VARS_ global_vars() {
  return {&g_hLogFile,
          &g_nCrvnNics,
          &g_uCurSel,
          &g_uFlags,
          &g_MemRef,
          &gReturnCode,
          &g_bAppendMACAtEnd};
}

_OD1_NVM_INTERFACE_ od1_nvm_interface() {
  // The empty braces zero the whole table first, so a member without an assignment below is null
  // rather than garbage.
  _OD1_NVM_INTERFACE_ t{};
  t.tv_get_version = tv_get_version;
  t.tv_read_fw = tv_read_fw;
  t.tv_write_fw = tv_write_fw;
  t.tv_read_nic_mem = tv_read_nic_mem;
  t.tv_write_nic_mem = tv_write_nic_mem;
  t.tv_get_mgmt_config = tv_get_mgmt_config;
  t.tv_get_asf_table = tv_get_asf_table;
  t.tv_get_svc_name = tv_get_svc_name;
  t.tv_init_diag = tv_init_diag;
  t.tv_enable_dev = tv_enable_dev;
  t.tv_suspend_drv_ex = tv_suspend_drv_ex;
  t.tv_resume_drv_ex = tv_resume_drv_ex;
  t.tv_uninit_diag = tv_uninit_diag;
  t.Output = Output;
  t.scrn_dispWait = scrn_dispWait;
  t.scrn_response = scrn_response;
  t.scrn_yes_no = scrn_yes_no;
  t.GetUserInput = GetUserInput;
  t.SetCursorColor = SetCursorColor;
  t.DebugPrint = DebugPrint;
  t.g_CrvnNics = g_CrvnNics;
  t.m_global_vars = global_vars();
  t.tv_read_fw2 = tv_read_fw2;
  t.tv_write_fw2 = tv_write_fw2;
  return t;
}

}  // namespace od1
