// How second-family NVRAM words travel between the management library and
// the engines.
//
// The library hands every second-family word with its four bytes reversed in
// the 32-bit buffer it fills; on this little-endian host the word's value is
// then already the value of the big-endian NVRAM word, which is the form the
// engines work in (host form). A gigabit write takes words in that same form;
// a 10-gigabit write takes them in NVRAM byte order, and the 10-gigabit
// manager converts its words to that order itself before it writes. So the
// device callbacks pass words through both ways; these two functions are the
// one place where that conversion is written down, in terms of the bytes of
// the library's buffer so that it holds on any host.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/bytes.h"

namespace od2 {

// A word as the library's buffer holds it -> host form.
inline std::uint32_t HostFromLibrary(std::uint32_t libraryWord) {
  std::uint8_t b[4];
  std::memcpy(b, &libraryWord, 4);
  return common::LoadLe32(b, 0);
}

// A word the engines hand to a write callback -> the library's buffer.
inline std::uint32_t LibraryFromHost(std::uint32_t hostWord) {
  std::uint8_t b[4];
  common::StoreLe32(b, 0, hostWord);
  std::uint32_t w;
  std::memcpy(&w, b, 4);
  return w;
}

}  // namespace od2
