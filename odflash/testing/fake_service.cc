/*
 * Backs the service table with in-memory adapters, so that module code calling through its slots
 * reads and writes test data. The slots are plain functions that find the one live FakeService
 * through a file-wide pointer, so an instance must exist before any slot is called and must
 * outlive its table. Library calls mostly log their name, give an injected fault its chance, then
 * check handle and access identifier before touching an adapter. Console slots append to the
 * captured output and take answers from the scripted input queue.
 */
#include "odflash/testing/fake_service.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/bytes.h"
#include "common/values.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

// The slots carry no context argument, so this pointer is their only way to the fake. It is null
// while no FakeService exists.
FakeService* g_current = nullptr;

// Text beyond 4095 characters is cut off. The call uses up `args`, so a caller cannot format from
// the same list twice.
std::string Format(const char* format, va_list args) {
  char buf[4096];
  std::vsnprintf(buf, sizeof buf, format, args);
  return buf;
}

// Every raw call checks the access identifier and the adapter, as the
// library does.
FakeAdapter* RawAdapter(std::uint32_t handle, const char* accessId) {
  FakeService* f = FakeService::Current();
  if (accessId == nullptr || common::values::kAccessId != accessId) return nullptr;
  // Looks up with find, since operator[] would create an adapter for an unknown handle instead of
  // refusing it.
  auto it = f->adapters_.find(handle);
  return it == f->adapters_.end() ? nullptr : &it->second;
}

TV_STATUS TransferNvram(const char* op, std::uint32_t handle, std::uint32_t offset,
                        std::uint32_t* buffer, std::uint32_t words, const char* accessId,
                        bool write) {
  FakeService* f = FakeService::Current();
  // Logged ahead of the fault and the checks, so the call log also counts transfers that fail.
  f->calls.push_back(op);
  if (TV_STATUS s = f->Fault(op)) return s;
  FakeAdapter* a = RawAdapter(handle, accessId);
  if (a == nullptr || (offset & 3) != 0) return TV_ERR_INVALID_PARAM;
  std::vector<std::uint8_t>& nv = *a->nvram;
  // Summed in 64 bits: offset 0xFFFFFFFC with one word ends at 0x100000000, where 32 bits would
  // wrap to 0 and pass the range check.
  std::uint64_t end = std::uint64_t{offset} + std::uint64_t{words} * 4;
  // Comes before the wrap rule, so with the flag set even a wrapping EEPROM aborts on an access
  // past its end.
  if (end > nv.size() && FakeService::Current()->abortOutsideNvram) std::abort();
  if (!a->eepromWraps && end > nv.size()) return TV_ERR_INVALID_PARAM;
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
  for (std::uint64_t i = 0; i < std::uint64_t{words} * 4; ++i) {
    // The modulo matters only for wrapping parts: in 0x4000 bytes, two words from 0x3FFC put their
    // second word at address 0.
    std::size_t at = static_cast<std::size_t>((offset + i) % nv.size());
    if (write) nv[at] = bytes[i]; else bytes[i] = nv[at];
  }
  return TV_OK;
}

TV_STATUS FakeGetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  FakeService* f = FakeService::Current();
  *major = f->versionMajor;
  *minor = f->versionMinor;
  *build = f->versionBuild;
  return TV_OK;
}
TV_STATUS FakeReadFw(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n, const char* id) {
  return TransferNvram("TaviReadFirmware", h, off, buf, n, id, false);
}
TV_STATUS FakeWriteFw(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n, const char* id) {
  return TransferNvram("TaviWriteFirmware", h, off, buf, n, id, true);
}
// Reads OTP, which starts empty: until a test fills it, a read of one or more words is refused.
// Only target 2 is accepted.
TV_STATUS FakeReadFw2(std::uint32_t h, std::uint32_t off, std::uint32_t* buf, std::uint32_t n,
                      const char* id, std::uint32_t target) {
  FakeService* f = FakeService::Current();
  f->calls.push_back("TaviReadFirmware2");
  if (TV_STATUS s = f->Fault("TaviReadFirmware2")) return s;
  FakeAdapter* a = RawAdapter(h, id);
  if (a == nullptr || target != 2 || std::uint64_t{off} + std::uint64_t{n} * 4 > a->otp.size())
    return TV_ERR_INVALID_PARAM;
  std::memcpy(buf, a->otp.data() + off, std::size_t{n} * 4);
  return TV_OK;
}
// Refuses without consulting the injected faults; the log entry lets a test see that a write was
// tried.
TV_STATUS FakeWriteFw2(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t, const char*, std::uint32_t) {
  FakeService::Current()->calls.push_back("TaviWriteFirmware2");
  return TV_ERR_NOT_SUPPORTED;  // nothing may write OTP
}
TV_STATUS FakeReadReg(std::uint32_t h, std::uint32_t space, std::uint32_t off, std::uint32_t* v, const char* id) {
  FakeService* f = FakeService::Current();
  f->calls.push_back("TaviReadNicMem");
  if (TV_STATUS s = f->Fault("TaviReadNicMem")) return s;
  FakeAdapter* a = RawAdapter(h, id);
  if (a == nullptr || space != 0) return TV_ERR_INVALID_PARAM;
  // A register never written reads as 0, and reading it adds no entry to the map.
  auto it = a->regs.find(off);
  *v = it == a->regs.end() ? 0 : it->second;
  return TV_OK;
}
TV_STATUS FakeWriteReg(std::uint32_t h, std::uint32_t space, std::uint32_t off, std::uint32_t v, const char* id) {
  FakeService* f = FakeService::Current();
  f->calls.push_back("TaviWriteNicMem");
  if (TV_STATUS s = f->Fault("TaviWriteNicMem")) return s;
  FakeAdapter* a = RawAdapter(h, id);
  if (a == nullptr || space != 0) return TV_ERR_INVALID_PARAM;
  a->regs[off] = v;
  return TV_OK;
}
TV_STATUS FakeMgmtConfig(std::uint32_t, void*, std::uint32_t) { return TV_OK; }
TV_STATUS FakeAsfTable(std::uint32_t, _TV_ASF_TABLE*) {
  FakeService* f = FakeService::Current();
  f->calls.push_back("TaviGetASFTable");
  if (TV_STATUS s = f->Fault("TaviGetASFTable")) return s;
  // The answer when no fault is injected, so callers always take their path for an adapter without
  // a table.
  return TV_ERR_NO_ASF_TABLE;
}
TV_STATUS FakeSvcName(std::uint32_t h, char* buf, std::uint32_t len) {
  FakeService* f = FakeService::Current();
  f->calls.push_back("TaviGetServiceName");
  if (TV_STATUS s = f->Fault("TaviGetServiceName")) return s;
  std::snprintf(buf, len, "eth%u", h);
  return TV_OK;
}
// One function per operation name, because a slot cannot tell the function which operation it
// stands for. The handle is not checked.
template <const char* kName>
TV_STATUS FakeHandleCall(std::uint32_t) {
  FakeService* f = FakeService::Current();
  f->calls.push_back(kName);
  return f->Fault(kName);
}
// Named arrays, since a string literal cannot be a template argument.
constexpr char kInitDiag[] = "TaviInitDiag";
constexpr char kUnInitDiag[] = "TaviUnInitDiag";
constexpr char kSuspend[] = "TaviSuspendDriverEx";
constexpr char kResume[] = "TaviResumeDriverEx";
TV_STATUS FakeEnable(std::uint32_t, std::uint32_t mode) {
  FakeService* f = FakeService::Current();
  // The mode goes into the log only, as in "TaviEnableDevice 1"; faults are registered under the
  // bare name and count calls of all modes together.
  f->calls.push_back("TaviEnableDevice " + std::to_string(mode));
  return f->Fault("TaviEnableDevice");
}

int FakeOutput(unsigned short, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  FakeService::Current()->output += text;
  return static_cast<int>(text.size());
}
int FakeGetUserInput(char* buffer, char** line) {
  std::string text;
  if (!FakeService::Current()->NextInput(text)) {
    *line = nullptr;
    return kClosing;
  }
  // Copies at most 127 characters and a terminator, so the caller's buffer must hold 128 bytes.
  std::snprintf(buffer, 128, "%s", text.c_str());
  *line = buffer;
  return kOk;
}
// Shared body of the three prompt slots. The prompt is captured even when the program is closing,
// but then no queued answer is used up. On kClosing `key` is left as it was.
int VResponse(int* key, const char* format, va_list args) {
  FakeService* f = FakeService::Current();
  f->output += Format(format, args);
  if (f->flags & kFlagClosing) {
    f->output += "\r\n";
    return kClosing;
  }
  char buf[512];
  char* line = nullptr;
  // Only the first character of the answer counts; an empty line gives key 0.
  if (FakeGetUserInput(buf, &line) != kOk) return kClosing;
  *key = static_cast<unsigned char>(line[0]);
  return kOk;
}
int FakeResponse(int* key, unsigned short, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = VResponse(key, format, args);
  va_end(args);
  return r;
}
int FakeYesNo(int* key, unsigned short, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = VResponse(key, format, args);
  va_end(args);
  // Folds lower case to upper, so 'y' (0x79) becomes 'Y' (0x59); skipped on kClosing, when no key
  // was read.
  if (r == kOk && *key >= 'a' && *key <= 'z') *key -= 'a' - 'A';
  return r;
}
int FakeDispWait(unsigned short, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The key is dropped, yet the pause still takes one line from the queue, so tests must queue an
  // answer for it too.
  int key = 0;
  int r = VResponse(&key, format, args);
  va_end(args);
  return r;
}
int FakeSetColor(unsigned short) { return 1; }
void FakeDebugPrint(const char*, ...) {}

}  // namespace

FakeService::FakeService() {
  if (g_current != nullptr) throw std::logic_error("one FakeService at a time");
  g_current = this;
  // Rows must never move: Table() hands out their address and Nic() returns references. The Add
  // methods throw at full capacity rather than let the vector reallocate.
  nics_.reserve(16);
}
FakeService::~FakeService() { g_current = nullptr; }
FakeService* FakeService::Current() { return g_current; }

unsigned FakeService::AddNic(std::uint32_t handle, std::uint32_t chipRevId, std::uint32_t nvramSize) {
  _NIC_INFO row{};
  tavi::Set32(row.adapter, tavi::adapter::kVersion, 7);
  tavi::Set32(row.adapter, tavi::adapter::kFamily, 2);
  tavi::Set32(row.adapter, tavi::adapter::kHandle, handle);
  tavi::Set32(row.adapter, tavi::adapter::kIfUp, 1);
  tavi::Set32(row.adapter, tavi::adapter::kVendorId, common::values::kMakerVendorId);
  tavi::Set32(row.adapter, tavi::adapter::kChipRevId, chipRevId);
  // Each new row gets its own bus number, 2 for the first and 3 for the next; a twin instead keeps
  // the one it copies.
  tavi::Set32(row.adapter, tavi::adapter::kBusNumber, 2 + static_cast<std::uint32_t>(nics_.size()));
  tavi::SetText(row.adapter, tavi::adapter::kName, "Fake adapter " + std::to_string(handle));
  char mac[16];
  // Handle 1 gives "00105a000001". Even an eight-digit handle makes 14 characters, which fit with
  // the terminator.
  std::snprintf(mac, sizeof mac, "00105a%06x", handle);
  tavi::SetText(row.adapter, tavi::adapter::kMacText, mac);
  tavi::SetText(row.adapter, tavi::adapter::kDriverName, "vq9");
  tavi::SetText(row.adapter, tavi::adapter::kDriverVersion, "3.60.0");
  tavi::Set32(row.crvn, tavi::crvn::kVersion, 7);
  tavi::Set32(row.crvn, tavi::crvn::kChipRev, chipRevId);
  row.diagOpen = 1;
  row.useNVRAM = 1;
  if (nics_.size() == nics_.capacity()) throw std::logic_error("too many fake adapters");
  nics_.push_back(row);
  nNics_ = static_cast<unsigned>(nics_.size());
  FakeAdapter& a = adapters_[handle];
  a.nvram = std::make_shared<std::vector<std::uint8_t>>(nvramSize, 0xFF);
  return nNics_ - 1;
}

unsigned FakeService::AddTwin(unsigned twinOf, std::uint32_t handle) {
  _NIC_INFO row = nics_.at(twinOf);
  tavi::Set32(row.adapter, tavi::adapter::kHandle, handle);
  tavi::Set32(row.crvn, tavi::crvn::kPortNumber, 1);
  if (nics_.size() == nics_.capacity()) throw std::logic_error("too many fake adapters");
  nics_.push_back(row);
  nNics_ = static_cast<unsigned>(nics_.size());
  FakeAdapter& a = adapters_[handle];
  // Copying the adapter shares the NVRAM through its shared_ptr, while OTP and registers become
  // separate copies that can drift apart afterwards.
  a = adapters_.at(tavi::Get32(nics_.at(twinOf).adapter, tavi::adapter::kHandle));
  return nNics_ - 1;
}

FakeAdapter& FakeService::SelectedAdapter() {
  return adapters_.at(tavi::Get32(nics_.at(curSel_).adapter, tavi::adapter::kHandle));
}

void FakeService::FailNth(const std::string& op, int n, TV_STATUS code) {
  faults_[op].push_back({n, code});
}

// Counts down every pending fault of `op` on each call. With faults set for n = 1 and n = 3, calls
// 1 and 3 fail and call 2 succeeds. A spent fault stays at 0 and is skipped; if two fall due
// together, the later registered code wins.
TV_STATUS FakeService::Fault(const std::string& op) {
  auto it = faults_.find(op);
  if (it == faults_.end()) return TV_OK;
  TV_STATUS result = TV_OK;
  for (PendingFault& f : it->second)
    if (f.remaining > 0 && --f.remaining == 0) result = f.code;
  return result;
}

bool FakeService::NextInput(std::string& line) {
  if (input_.empty()) return false;
  line = input_.front();
  input_.pop_front();
  return true;
}

_OD1_NVM_INTERFACE_ FakeService::Table() {
  // Zeroed first, so a slot not assigned below is null.
  _OD1_NVM_INTERFACE_ t{};
  t.tv_get_version = FakeGetVersion;
  t.tv_read_fw = FakeReadFw;
  t.tv_write_fw = FakeWriteFw;
  t.tv_read_nic_mem = FakeReadReg;
  t.tv_write_nic_mem = FakeWriteReg;
  t.tv_get_mgmt_config = FakeMgmtConfig;
  t.tv_get_asf_table = FakeAsfTable;
  t.tv_get_svc_name = FakeSvcName;
  t.tv_init_diag = FakeHandleCall<kInitDiag>;
  t.tv_enable_dev = FakeEnable;
  t.tv_suspend_drv_ex = FakeHandleCall<kSuspend>;
  t.tv_resume_drv_ex = FakeHandleCall<kResume>;
  t.tv_uninit_diag = FakeHandleCall<kUnInitDiag>;
  t.Output = FakeOutput;
  t.scrn_dispWait = FakeDispWait;
  t.scrn_response = FakeResponse;
  t.scrn_yes_no = FakeYesNo;
  t.GetUserInput = FakeGetUserInput;
  t.SetCursorColor = FakeSetColor;
  t.DebugPrint = FakeDebugPrint;
  t.g_CrvnNics = nics_.data();
  // Passes addresses, not values, so a later Select(), added row or flag change shows through a
  // table already built.
  t.m_global_vars = {&hLogFile_, &nNics_, &curSel_, &flags, &memRef_, &returnCode_, &appendMac_};
  t.tv_read_fw2 = FakeReadFw2;
  t.tv_write_fw2 = FakeWriteFw2;
  return t;
}

}  // namespace od1::testing
