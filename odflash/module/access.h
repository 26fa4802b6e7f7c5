// Module-side access to the service table. Every library slot is checked
// first: a missing table or slot gives 55 and nothing is called. All raw
// calls carry the fixed access identifier; register calls use space 0 and
// OTP calls target 2.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "odflash/module/service.h"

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
// The raw library slots. NVRAM words travel in NVRAM byte order: buffer byte
// i is NVRAM byte offset + i. The rest of the module reaches the NVRAM
// through the span-based Read and Write below, never through these.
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
// The selected adapter's chip revision id; 0 without one.
std::uint32_t ChipRevId();
// The other row at the selected adapter's PCI bus and device: true with its
// index.
bool RowAtSamePciDevice(unsigned& index);
// The row that shares the selected adapter's NVRAM (the other port of a
// dual-port part): the chip layer knows which parts are dual-port and
// installs its finder here (SetSharedRowFinder); without one, none.
using SharedRowFinder = int (*)(unsigned& index);
void SetSharedRowFinder(SharedRowFinder finder);
bool SharedNvramRow(unsigned& index);

// ---- NVRAM of the selected adapter, in NVRAM byte order (byte i of the span
// is NVRAM byte offset + i). Every NVRAM read and write of the module goes
// through these.

// `bytes` from NVRAM `offset` (a trailing part word is read whole): the
// library result, 55 without a table or adapter.
int Read(std::uint32_t offset, common::MutBytes bytes);
// As Read, but a failure prints "Failed to read NVRAM!" and gives 4.
int ReadOrReport(std::uint32_t offset, common::MutBytes bytes);
// Writes `bytes` (a trailing part word is padded with zeros): the library
// result; nothing is marked or printed.
int WriteRaw(std::uint32_t offset, common::Bytes bytes);
// Writes `bytes` and, with kMarkUpdated, marks the adapter updated (the quit
// step restarts it). A failure prints the write-failure advice, marks the
// adapter failed (UtilUpdateFWFail) and gives 18.
enum class OnSuccess { kMarkUpdated, kNoMark };
int Write(std::uint32_t offset, common::Bytes bytes, OnSuccess onSuccess = OnSuccess::kMarkUpdated);
// Words in host order, stored big-endian in NVRAM: the library result.
int ReadWords(std::uint32_t offset, std::span<std::uint32_t> words);
int WriteWords(std::uint32_t offset, std::span<const std::uint32_t> words);
// Words of the OTP (target 2), host order as the library gives them.
int ReadOtpWords(std::uint32_t offset, std::span<std::uint32_t> words);

}  // namespace od1::nvm

namespace od1 {

// Prints the write-failure advice and marks the selected adapter (and its
// dual-port twin, which shares the NVRAM) failed.
void UtilUpdateFWFail();
// Marks the selected adapter and its twin updated.
void UtilUpdateFWPassed();

}  // namespace od1
