// The configuration words and MAC addresses of the manufacturing region of
// a legacy first-family NVRAM (0x74-0xFF): the feature bits of `cfg`, the
// MAC address of each port, the SMBus address of the management firmware,
// the VPD checksum after programming, and what a whole image must keep of
// the adapter it replaces (MAC address, iSCSI configuration).
//
// Every change goes to the selected adapter's cached NVRAM head first; the
// region's CRC is renewed there and the 35 words from 0x74 are written.
#pragma once

#include <array>
#include <cstdint>

#include "common/cfg_request.h"
#include "odflash/module/result.h"
#include "odflash/store/manuf_region.h"

namespace od1 {

// Region fields (NVRAM offsets, big-endian words).
inline constexpr unsigned kCfgSharedWord = 0xDC;
inline constexpr unsigned kMacBlockPort0 = 0x7C;  // 8 bytes, MAC in bytes 2-7
inline constexpr unsigned kMacBlockPort1 = 0xCC;
inline constexpr unsigned kSmbAddrOffset = 0xAB;

// Feature bits of the port words and of the shared word.
enum : unsigned {
  kCfgWol = 0x01,
  kCfgNbx = 0x02,
  kCfgMgmt = 0x80,
  kCfgAspm = 0x02,  // shared word
};

// Configuration requests of `cfg`: the option's feature code (low 16 bits),
// its operation (1 enables, anything else disables) and, for kNvmCfgMac,
// the new address.
using NvmCfgRequest = common::NvmCfgRequest;
using namespace common::cfg1;

// Runs one request: the operation's result (2 without a request). *changed
// is 1 when it succeeded and was not a display request, else 0.
int Update_nvmcfg(const NvmCfgRequest* request, int* changed);
// Prints the feature bits of the selected port: 0 or 4.
int display_nvmcfg();
// Sets (op 1) or clears `mask` in the selected port's feature word:
// 0, 4, 18, 65, 87, 91, 92, 93 or 97.
int Update_fcfg(unsigned op, unsigned mask, const char* name);
// The same for the shared word: 0, 4, 18, 60 or 87.
int Update_scfg(unsigned op, unsigned mask, const char* name);
// Writes the request's MAC address for the selected port: 0, 4, 18 or 87.
int Update_mac(const NvmCfgRequest* request);
// Reads a port's 8-byte MAC block from NVRAM (MAC in bytes 2-7): 0 or 4.
int GetMacAddr(int secondPort, std::uint8_t* buffer);
// 12 hexadecimal digits; otherwise prints why and answers false.
bool IsValidMacAddr(const char* text);
// The hot-plug setting of four stored words: n - 1 for n = 4..8 leading
// nonzero 16-bit halves, else 1.
int util_hotPlugValid(unsigned w0, unsigned w1, unsigned w2, unsigned w3);
// 8-bit sum of the bytes, or with `negate` its two's complement.
std::uint8_t util_2s_complement(const std::uint8_t* data, unsigned length, std::uint8_t negate);

// Keeps the SMBus address of the ASF configuration table and of the region
// equal: 0, 4, 18, 21 or the directory search's result.
int util_syncSMBaddr();
// With `act` nonzero renews a wrong VPD checksum: 0, 4 or 18.
int util_vpdchksumupdate(int act);
// Copies the adapter's iSCSI configuration entries into a whole-NVRAM image
// of `size` bytes (NVRAM order): 0, 4, 26 or 34.
int util_preserveIscsiCfgData(std::uint8_t* image, unsigned size);

// Image kinds of util_RestoreMacAddr.
enum : unsigned {
  kRestoreHwSelfBoot = 1,
  kRestoreSelfBoot = 2,
  kRestoreLegacy = 3,
};
// Gives a new image the adapter's current MAC address, from `source` (an
// image of the same kind) or from the adapter. `image` is a hwselfboot_t
// (kind 1), a selfboot_r6_t (kind 2) or a legacy NVRAM image of at least
// 256 bytes (any other kind). 0, or the failure that left the image's own
// address in place.
int util_RestoreMacAddr(void* image, unsigned kind, const void* source);

}  // namespace od1
