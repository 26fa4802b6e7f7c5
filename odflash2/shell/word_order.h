// How second-family NVRAM words travel between the management library and
// the engines.
//
// The library hands out every second-family word with its four bytes
// reversed, takes gigabit words in that same reversed form and 10-gigabit
// words in NVRAM byte order. The device callbacks reverse every word once,
// both ways, so the engines hold each word as its value (host form); the
// 10-gigabit manager converts its words once more before it writes, so that
// they reach the library in NVRAM byte order. These two functions are the
// one place where that conversion is written down; the reversal itself is
// common::Swap32.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace od2 {

inline std::uint32_t ReverseBytes(std::uint32_t v) { return common::Swap32(v); }

// A word as the library's buffer holds it -> host form.
inline std::uint32_t HostFromLibrary(std::uint32_t libraryWord) { return ReverseBytes(libraryWord); }

// A word the engines hand to a write callback -> the library's buffer.
inline std::uint32_t LibraryFromHost(std::uint32_t hostWord) { return ReverseBytes(hostWord); }

}  // namespace od2
