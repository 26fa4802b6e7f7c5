// Console, trace and NVRAM word access shared by the self-boot sources.
// NVRAM words travel in NVRAM byte order (most significant byte first); these
// helpers hand host-order values to the callers and never change the
// caller's buffer on the way out.
#pragma once

#include <cstdint>

namespace od1::sb_io {

// Console line through Output (nothing without a table).
void Say(unsigned short colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Debug trace through DebugPrint.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The -debug bit of g_uFlags.
bool Verbose();
// The selected adapter's handle and chip revision id; 0 without one.
std::uint32_t Handle();
std::uint32_t ChipRevId();

// `count` NVRAM words from byte `offset`, converted to host order: the
// library's result (0 success).
int ReadWords(std::uint32_t offset, std::uint32_t* words, unsigned count);
// Writes `count` host-order words at byte `offset` from a converted copy.
int WriteWords(std::uint32_t offset, const std::uint32_t* words, unsigned count);

}  // namespace od1::sb_io
