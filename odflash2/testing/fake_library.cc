/*
 * Plays the management library in memory: calls look up or change the FakeAdapter records in
 * `adapters`, and the device operations also leave a line in `log`. Those operations pass through
 * Note, which writes the line and then asks Fails whether a plan made with FailNth turns this call
 * into a failure. InitDiag has to succeed on an adapter before ReadFirmware or WriteFirmware will
 * touch its NVRAM, since both check `diag`. A handle that At cannot find ends in an exception, not
 * in a status.
 */
#include "odflash2/testing/fake_library.h"

#include <signal.h>

#include <cstring>
#include <stdexcept>

#include "common/values.h"
#include "platform/tavi/tavi_records.h"

namespace od2test {

// The reference points into the `adapters` vector, so it is valid only until that vector grows.
// With duplicate handles the first adapter wins.
FakeAdapter& FakeLibrary::At(std::uint32_t handle) {
  for (FakeAdapter& a : adapters) {
    if (a.handle == handle) return a;
  }
  throw std::out_of_range("no fake adapter with that handle");
}

// rfind with position 0 can match only at the start of a line, so "InitDiag" does not count
// "UnInitDiag" lines. A handle in the prefix matches by its leading digits: "InitDiag 10" also
// counts handle 100.
unsigned FakeLibrary::CallCount(const std::string& prefix) const {
  unsigned n = 0;
  for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
  return n;
}

bool FakeLibrary::Fails(const std::string& op) {
  auto it = plan_.find(op);
  if (it == plan_.end()) return false;
  // The equality makes a plan strike once: with nth 2 the calls give false, true, false. The count
  // moves only while the operation has a plan.
  return ++it->second.seen == it->second.nth;
}

TV_STATUS FakeLibrary::Note(const std::string& op, uint32_t handle, const std::string& rest) {
  // Logged before the plan is asked, so a call that is made to fail still counts in CallCount.
  log.push_back(op + " " + std::to_string(handle) + (rest.empty() ? "" : " " + rest));
  return Fails(op) ? TV_ERR_IO : TV_OK;
}

TV_STATUS FakeLibrary::GetVersion(uint32_t* a, uint32_t* b, uint32_t* c) {
  *a = version[0];
  *b = version[1];
  *c = version[2];
  return Fails("GetVersion") ? TV_ERR_IO : TV_OK;
}

TV_STATUS FakeLibrary::GetNumPhyNicEx(uint32_t* count) {
  *count = static_cast<uint32_t>(adapters.size());
  return TV_OK;
}

TV_STATUS FakeLibrary::GetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
  // Bounded by both the caller's room and the number of adapters; slots past the last adapter keep
  // their old contents.
  for (uint32_t i = 0; i < count && i < adapters.size(); ++i) handles[i] = adapters[i].handle;
  return TV_OK;
}

TV_STATUS FakeLibrary::GetPhyNic(uint32_t handle, _TV_ADAPTER_INFO_EX* info) {
  // The caller must put the structure version into the record before the call.
  if (tavi::Get32(*info, tavi::adapter::kVersion) != TV_ADAPTER_INFO_EX_VERSION) return TV_ERR_INVALID_PARAM;
  const FakeAdapter& a = At(handle);
  namespace f = tavi::adapter;
  tavi::Set32(*info, f::kFlags, a.flags);
  tavi::Set32(*info, f::kFamily, a.family);
  tavi::Set32(*info, f::kHandle, a.handle);
  // The display name gets a prefix ("Fake eth0"), while the service-name lookups below use the
  // bare "eth0".
  tavi::SetText(*info, f::kName, "Fake " + a.name);
  tavi::Set32(*info, f::kIfUp, a.up ? 1 : 0);
  tavi::SetText(*info, f::kMacText, a.mac);
  tavi::SetText(*info, f::kDriverVersion, a.driverVersion);
  tavi::Set32(*info, f::kVendorId, a.vendorId);
  tavi::Set32(*info, f::kDeviceId, a.deviceId);
  tavi::Set32(*info, f::kSubVendorId, a.subVendorId);
  tavi::Set32(*info, f::kSubDeviceId, a.subDeviceId);
  tavi::Set32(*info, f::kBusNumber, a.bus);
  tavi::Set32(*info, f::kDeviceNumber, a.device);
  tavi::Set32(*info, f::kFunction, a.function);
  // The chip number starts at bit 12: chip 0x1234 gives 0x1234100.
  tavi::Set32(*info, f::kChipId, (a.chip << 12) | 0x100);
  tavi::SetText(*info, f::kDriverName, a.driver);
  return TV_OK;
}

TV_STATUS FakeLibrary::GetCRVNNicInfoEx(uint32_t handle, _TV_CRVN_NIC_INFO_EX* info) {
  if (tavi::Get32(*info, tavi::crvn::kVersion) != TV_CRVN_NIC_INFO_EX_VERSION) return TV_ERR_INVALID_PARAM;
  const FakeAdapter& a = At(handle);
  tavi::Set32(*info, tavi::crvn::kNvramSize, static_cast<uint32_t>(a.nvram.size()));
  tavi::Set32(*info, tavi::crvn::kPortNumber, a.port);
  return TV_OK;
}

TV_STATUS FakeLibrary::GetHandleByServiceName(const char* name, uint32_t* handle) {
  for (const FakeAdapter& a : adapters) {
    if (a.name == name) {
      *handle = a.handle;
      return TV_OK;
    }
  }
  return TV_ERR_NOT_FOUND;
}

TV_STATUS FakeLibrary::GetServiceName(uint32_t handle, char* buffer, uint32_t length) {
  const FakeAdapter& a = At(handle);
  // The terminating NUL needs room too: "eth0" takes a length of at least 5.
  if (a.name.size() + 1 > length) return TV_ERR_INVALID_PARAM;
  std::memcpy(buffer, a.name.c_str(), a.name.size() + 1);
  return TV_OK;
}

TV_STATUS FakeLibrary::InitDiag(uint32_t handle) {
  TV_STATUS rc = Note("InitDiag", handle);
  // A planned failure leaves `diag` as it was.
  if (rc == TV_OK) At(handle).diag = true;
  return rc;
}

TV_STATUS FakeLibrary::UnInitDiag(uint32_t handle) {
  TV_STATUS rc = Note("UnInitDiag", handle);
  if (rc == TV_OK) At(handle).diag = false;
  return rc;
}

TV_STATUS FakeLibrary::ReadFirmware(uint32_t h, uint32_t offset, uint32_t* words, uint32_t count, const char* id) {
  TV_STATUS rc = Note("ReadFirmware", h, std::to_string(offset) + " " + std::to_string(count));
  FakeAdapter& a = At(h);
  // A planned failure, a closed diag session and a wrong id all come back as the same status.
  if (rc != TV_OK || !a.diag || id != common::values::kAccessId) return TV_ERR_ACCESS_DENIED;
  // The 64-bit product keeps a huge count from wrapping: 0x40000000 words would be 0 bytes in 32
  // bits and pass the check.
  if (offset % 4 != 0 || offset + 4ull * count > a.nvram.size()) return TV_ERR_INVALID_PARAM;
  for (uint32_t i = 0; i < count; ++i) {
    std::uint8_t b[4];
    // NVRAM bytes 01 02 03 04 become 04 03 02 01 in memory, which a little-endian host reads as
    // 0x01020304.
    for (int k = 0; k < 4; ++k) b[k] = a.nvram[offset + 4 * i + 3 - k];  // reversed in the buffer
    std::memcpy(&words[i], b, 4);
  }
  return TV_OK;
}

TV_STATUS FakeLibrary::WriteFirmware(uint32_t h, uint32_t offset, uint32_t* words, uint32_t count, const char* id) {
  sigset_t now;
  // With a null set sigprocmask changes nothing and only reports the current mask. The log line
  // ends in "signals-open" unless both SIGINT and SIGTERM are blocked, so a test can tell from it
  // whether a write was interruptible.
  sigprocmask(SIG_BLOCK, nullptr, &now);
  const bool held = sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGTERM) == 1;
  TV_STATUS rc = Note("WriteFirmware", h, std::to_string(offset) + " " + std::to_string(count) +
                                              (held ? "" : " signals-open"));
  FakeAdapter& a = At(h);
  if (rc != TV_OK || !a.diag || id != common::values::kAccessId) return TV_ERR_ACCESS_DENIED;
  if (offset % 4 != 0 || offset + 4ull * count > a.nvram.size()) return TV_ERR_INVALID_PARAM;
  // For family 4 this undoes the reversal in ReadFirmware, so 0x01020304 reads back unchanged. For
  // other families the buffer's bytes are stored as they stand, and the same word reads back as
  // 0x04030201.
  const bool reversed = a.family == 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::uint8_t b[4];
    std::memcpy(b, &words[i], 4);
    for (int k = 0; k < 4; ++k) a.nvram[offset + 4 * i + k] = reversed ? b[3 - k] : b[k];
  }
  return TV_OK;
}

TV_STATUS FakeLibrary::ReadNicMem(uint32_t h, uint32_t space, uint32_t reg, uint32_t* value, const char* id) {
  TV_STATUS rc = Note("ReadNicMem", h, std::to_string(reg));
  if (rc != TV_OK || space != 3 || id != common::values::kAccessId) return TV_ERR_INVALID_PARAM;
  const FakeAdapter& a = At(h);
  // A register the test never set reads as 0, and looking it up adds no entry.
  auto it = a.regs.find(reg);
  *value = it == a.regs.end() ? 0 : it->second;
  return TV_OK;
}

// Only the log records the mode; the adapter's `up` does not change.
TV_STATUS FakeLibrary::EnableDevice(uint32_t h, uint32_t mode) { return Note("EnableDevice", h, std::to_string(mode)); }

}  // namespace od2test
