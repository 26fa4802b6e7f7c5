// A fake management library for odflash2's unit tests: adapters with NVRAM
// bytes and registers, the second family's word forms (words read with
// their bytes reversed; gigabit writes take that form, 10-gigabit writes
// NVRAM order), a log of the calls and failures planned per call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "odflash2/library/library.h"

namespace od2test {

struct FakeAdapter {
  std::uint32_t handle = 0;
  std::uint32_t family = 4;
  std::uint32_t chip = 0;  // chip number
  std::uint32_t vendorId = 0x1D9F, deviceId = 0xB019, subVendorId = 0x1734, subDeviceId = 0x2001;
  std::uint32_t bus = 1, device = 0, function = 0, port = 0;
  std::uint32_t flags = 0;
  bool up = true;
  std::string mac = "001d9f000001", name = "eth0";
  std::string driver = "cod2", driverVersion = "1.9.20";
  std::vector<std::uint8_t> nvram = std::vector<std::uint8_t>(0x1000, 0);
  std::map<std::uint32_t, std::uint32_t> regs;
  bool diag = false;
};

class FakeLibrary : public od2::Library {
 public:
  std::vector<FakeAdapter> adapters;
  std::vector<std::string> log;  // one line per call: "Op handle [args]"
  uint32_t version[3] = {6, 8, 50};
  // Fails the nth call (1-based, counted from when it is planned) of an
  // operation with TV_ERR_IO.
  void FailNth(const std::string& op, unsigned nth) { plan_[op] = {nth, 0}; }
  unsigned CallCount(const std::string& prefix) const;
  FakeAdapter& At(std::uint32_t handle);

  TV_STATUS GetVersion(uint32_t* a, uint32_t* b, uint32_t* c) override;
  TV_STATUS InitializeEx(uint32_t) override { return Fails("InitializeEx") ? TV_ERR_IO : TV_OK; }
  TV_STATUS Uninitialize() override { return TV_OK; }
  TV_STATUS GetNumPhyNicEx(uint32_t* count) override;
  TV_STATUS GetAllPhyNicHandles(uint32_t* handles, uint32_t count) override;
  TV_STATUS GetPhyNic(uint32_t handle, _TV_ADAPTER_INFO_EX* info) override;
  TV_STATUS GetCRVNNicInfoEx(uint32_t handle, _TV_CRVN_NIC_INFO_EX* info) override;
  TV_STATUS GetHandleByServiceName(const char* name, uint32_t* handle) override;
  TV_STATUS GetServiceName(uint32_t handle, char* buffer, uint32_t length) override;
  TV_STATUS InitDiag(uint32_t handle) override;
  TV_STATUS UnInitDiag(uint32_t handle) override;
  TV_STATUS ReadFirmware(uint32_t h, uint32_t offset, uint32_t* words, uint32_t count, const char* id) override;
  TV_STATUS WriteFirmware(uint32_t h, uint32_t offset, uint32_t* words, uint32_t count, const char* id) override;
  TV_STATUS ReadNicMem(uint32_t h, uint32_t space, uint32_t reg, uint32_t* value, const char* id) override;
  TV_STATUS EnableDevice(uint32_t h, uint32_t mode) override;
  TV_STATUS SuspendDriverEx(uint32_t h) override { return Note("SuspendDriverEx", h); }
  TV_STATUS ResumeDriverEx(uint32_t h) override { return Note("ResumeDriverEx", h); }
  TV_STATUS GetQ57FwInfo(uint32_t h, _TV_Q57_FW_INFO*) override { return Note("GetQ57FwInfo", h); }
  TV_STATUS WritePhyFirmware(uint32_t h, const uint8_t*, uint32_t, const char*) override {
    return Note("WritePhyFirmware", h);
  }

 private:
  bool Fails(const std::string& op);
  TV_STATUS Note(const std::string& op, uint32_t handle, const std::string& rest = "");
  struct Plan {
    unsigned nth, seen;
  };
  std::map<std::string, Plan> plan_;
};

}  // namespace od2test
