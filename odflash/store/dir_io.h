// Small helpers shared by the directory, placement, checksum and listing
// code: the selected adapter's row and cache, the yes/no question, region
// CRCs and buffer allocation.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "odflash/module/service.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"

namespace od1::dirio {

// Writes one big-endian word (WriteRaw: nothing marked).
int WriteWord(std::uint32_t offset, std::uint32_t value);

// Two's complement of the 8-bit sum.
std::uint8_t Sum8(common::Bytes bytes);

// The selected adapter's row (null outside a module call).
_NIC_INFO* Nic();
// Its cached first 512 NVRAM bytes (empty span without a row).
common::MutBytes Cache();
// Its NVRAM size in bytes (0 when unknown).
std::uint32_t NvramSize();

// Asks a yes/no question. In command-line mode nothing is asked and the
// answer is no. 0 with `yes`, or the prompt's failure code.
int AskYesNo(bool& yes, const char* question);

// Allocation failure report of the store: stores 34 in gReturnCode and prints
// `text` in `colour`.
inline void ReportNoMemory(unsigned short colour, const char* text) {
  LogPrnt(kOutOfMemory, colour, "%s", text);
}

// A zero-filled buffer, or false when memory is short.
inline bool Allocate(std::vector<std::uint8_t>& buffer, std::size_t size) {
  try {
    buffer.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace od1::dirio
