// The management-library operations odflash2 uses, behind one narrow
// interface so that unit tests can put a fake in its place. The program uses
// TaviLibrary (tavi_library.cc), which forwards to the library.
#pragma once

#include <cstdint>

#include "platform/tavi/tavi.h"

namespace od2 {

// Results come back through the pointer arguments, and the return value carries the status. Every
// operation is pure virtual, so a new one has to be defined in each concrete class, test fakes
// included, before that class can be created.
class Library {
 public:
  // Virtual so that an implementation deleted through a Library pointer runs its own destructor.
  virtual ~Library() = default;
  virtual TV_STATUS GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) = 0;
  virtual TV_STATUS InitializeEx(uint32_t flags) = 0;
  virtual TV_STATUS Uninitialize() = 0;
  virtual TV_STATUS GetNumPhyNicEx(uint32_t* count) = 0;
  virtual TV_STATUS GetAllPhyNicHandles(uint32_t* handles, uint32_t count) = 0;
  virtual TV_STATUS GetPhyNic(uint32_t handle, _TV_ADAPTER_INFO_EX* info) = 0;
  virtual TV_STATUS GetCRVNNicInfoEx(uint32_t handle, _TV_CRVN_NIC_INFO_EX* info) = 0;
  // A second way to a handle besides GetAllPhyNicHandles; the calls for one adapter take such a
  // number as their first argument.
  virtual TV_STATUS GetHandleByServiceName(const char* name, uint32_t* handle) = 0;
  virtual TV_STATUS GetServiceName(uint32_t handle, char* buffer, uint32_t length) = 0;
  virtual TV_STATUS InitDiag(uint32_t handle) = 0;
  virtual TV_STATUS UnInitDiag(uint32_t handle) = 0;
  virtual TV_STATUS ReadFirmware(uint32_t handle, uint32_t offset, uint32_t* words, uint32_t count,
                                 const char* accessId) = 0;
  // The word pointer is not const here, so constant data needs a writable copy first;
  // WritePhyFirmware takes constant bytes.
  virtual TV_STATUS WriteFirmware(uint32_t handle, uint32_t offset, uint32_t* words, uint32_t count,
                                  const char* accessId) = 0;
  virtual TV_STATUS ReadNicMem(uint32_t handle, uint32_t space, uint32_t reg, uint32_t* value,
                               const char* accessId) = 0;
  virtual TV_STATUS EnableDevice(uint32_t handle, uint32_t mode) = 0;
  virtual TV_STATUS SuspendDriverEx(uint32_t handle) = 0;
  virtual TV_STATUS ResumeDriverEx(uint32_t handle) = 0;
  virtual TV_STATUS GetQ57FwInfo(uint32_t handle, _TV_Q57_FW_INFO* info) = 0;
  virtual TV_STATUS WritePhyFirmware(uint32_t handle, const uint8_t* image, uint32_t length,
                                     const char* accessId) = 0;
};

// The library itself.
Library& TaviLibrary();

}  // namespace od2
