// Module-side access to the service table. Every library slot is checked
// first: a missing table or slot gives 55 and nothing is called. All raw
// calls carry the fixed access identifier; register calls use space 0 and
// OTP calls target 2.
#pragma once

#include <cstdint>

#include "odflash/shell/nvm_interface.h"

namespace od1::nvm {

// The selected adapter's row; null outside a module call or with no table.
_NIC_INFO* SelectedNic();
// The number of rows and the selected index (0 outside a module call).
unsigned NicCount();
unsigned SelectedIndex();
// The run flags g_uFlags, read afresh (0 outside a module call).
unsigned Flags();
bool Closing();

int GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build);
// NVRAM words in NVRAM byte order: buffer byte i is NVRAM byte offset + i.
int ReadFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words);
int WriteFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words);
int ReadOtp(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words);
int ReadReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t* value);
int WriteReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t value);
int GetAsfTable(std::uint32_t handle, _TV_ASF_TABLE* table);
int GetServiceName(std::uint32_t handle, char* buffer, std::uint32_t length);
int InitDiag(std::uint32_t handle);
int UnInitDiag(std::uint32_t handle);
int EnableDevice(std::uint32_t handle, std::uint32_t mode);

// The handle of a row's adapter.
std::uint32_t HandleOf(const _NIC_INFO& nic);

}  // namespace od1::nvm
