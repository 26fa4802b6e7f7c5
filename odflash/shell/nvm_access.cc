/*
 * Gives module code plain functions over the service table that gpNvm points to, so callers need
 * not test for a missing table or slot. Device calls go through CallSlot, which answers with an
 * error code, while the state readers fall back to null or 0. The selection, count and flags are
 * read through pointers on each call, so they follow the host's current values. gpNvm must point
 * to a live table for as long as these functions are in use.
 */
#include "odflash/shell/nvm_access.h"

#include <string>

#include "common/values.h"
#include "platform/vivaror/tavi_records.h"

namespace od1 {

_OD1_NVM_INTERFACE_* gpNvm = nullptr;

namespace nvm {
namespace {

// Built once and kept until the program ends, so the c_str() pointers passed to the slots stay
// valid.
const std::string& AccessId() {
  static const std::string id(common::values::kAccessId);
  return id;
}

constexpr std::uint32_t kRegisterSpace = 0;
constexpr std::uint32_t kOtpTarget = 2;

// Calls slot `fn` of the current table, or answers 55 when it is missing.
template <typename Fn, typename... Args>
int CallSlot(Fn _OD1_NVM_INTERFACE_::*slot, Args... args) {
  // The table is tested before the slot, since reading the slot needs the table. Callers cannot
  // tell this answer from a slot that returns the same code itself.
  if (gpNvm == nullptr || gpNvm->*slot == nullptr) return kBadChipRevision;
  return static_cast<int>((gpNvm->*slot)(args...));
}

}  // namespace

// Returns a pointer into the host's table, not a copy, so changes reach the host's row. A
// selection at or beyond the row count gives null.
_NIC_INFO* SelectedNic() {
  if (gpNvm == nullptr || gpNvm->g_CrvnNics == nullptr || gpNvm->m_global_vars.g_uCurSel == nullptr)
    return nullptr;
  unsigned sel = *gpNvm->m_global_vars.g_uCurSel;
  if (gpNvm->m_global_vars.g_nCrvnNics != nullptr && sel >= *gpNvm->m_global_vars.g_nCrvnNics)
    return nullptr;
  return &gpNvm->g_CrvnNics[sel];
}

unsigned NicCount() {
  return gpNvm && gpNvm->m_global_vars.g_nCrvnNics ? *gpNvm->m_global_vars.g_nCrvnNics : 0;
}
// A result of 0 can mean row 0 or no table at all; SelectedNic tells the two apart.
unsigned SelectedIndex() {
  return gpNvm && gpNvm->m_global_vars.g_uCurSel ? *gpNvm->m_global_vars.g_uCurSel : 0;
}
// The volatile read keeps a polling loop from working with an old value after the signal handler
// has set the closing bit.
unsigned Flags() {
  if (gpNvm == nullptr || gpNvm->m_global_vars.g_uFlags == nullptr) return 0;
  return *static_cast<volatile unsigned*>(gpNvm->m_global_vars.g_uFlags);
}
bool Closing() { return (Flags() & kFlagClosing) != 0; }

// The outputs are zeroed first, so a missing slot leaves 0.0.0 and not stray values.
int GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  *major = *minor = *build = 0;
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_version, major, minor, build);
}
int ReadFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_fw, handle, offset, buffer, words, AccessId().c_str());
}
int WriteFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_write_fw, handle, offset, buffer, words, AccessId().c_str());
}
// Uses a different slot from ReadFw, one that takes the target as an extra last argument.
int ReadOtp(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_fw2, handle, offset, buffer, words,
                  AccessId().c_str(), kOtpTarget);
}
// Register access shares the slot for NIC memory; the space argument is what selects registers.
int ReadReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t* value) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_nic_mem, handle, kRegisterSpace, offset, value,
                  AccessId().c_str());
}
int WriteReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t value) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_write_nic_mem, handle, kRegisterSpace, offset, value,
                  AccessId().c_str());
}
int GetAsfTable(std::uint32_t handle, _TV_ASF_TABLE* table) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_asf_table, handle, table);
}
int GetServiceName(std::uint32_t handle, char* buffer, std::uint32_t length) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_svc_name, handle, buffer, length);
}
int InitDiag(std::uint32_t handle) { return CallSlot(&_OD1_NVM_INTERFACE_::tv_init_diag, handle); }
int UnInitDiag(std::uint32_t handle) { return CallSlot(&_OD1_NVM_INTERFACE_::tv_uninit_diag, handle); }
int EnableDevice(std::uint32_t handle, std::uint32_t mode) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_enable_dev, handle, mode);
}

std::uint32_t HandleOf(const _NIC_INFO& nic) { return tavi::Get32(nic.adapter, tavi::adapter::kHandle); }

}  // namespace nvm
}  // namespace od1
