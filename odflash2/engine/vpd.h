// The PCI VPD area of gigabit adapters (NVRAM 0x300-0x3FF, every group of
// four stream bytes held reversed in NVRAM) and the record VPD_INFO it
// decodes into.
#pragma once

#include <cstdint>
#include <span>

#include "common/vpd.h"
#include "odflash2/base/engine_io.h"

namespace od2::gbe {

using common::VPD_INFO;

inline constexpr std::size_t kVpdBytes = 256;

// Decodes a 256-byte VPD stream; problems are printed and answered with
// defaults or empty fields.
void get_vpd_info(VPD_INFO* out, std::span<const std::uint8_t> area, int flag);
// Builds the whole 256-byte stream. 0, or -1 when the texts do not fit in
// the first 128 bytes (the stream is then left cleared).
int set_vpd_info(const VPD_INFO* in, std::span<std::uint8_t> area);
void vpd_set_defaults(VPD_INFO* record, unsigned mask);

// The adapter's VPD stream from NVRAM, and back.
bool ReadVpdStream(const Rec& r, unsigned dev, std::span<std::uint8_t> stream);
std::uint32_t VpdStreamWord(std::span<const std::uint8_t> stream, std::size_t at);

}  // namespace od2::gbe
