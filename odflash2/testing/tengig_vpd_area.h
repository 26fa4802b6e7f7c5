// A 10-gigabit VPD area (256 bytes, in the order the VPD reads) laid down
// byte by byte: the name tag, a read-only resource with the given fields,
// the RV checksum and the end tag at byte 127.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace tgtest {

using VpdFields = std::vector<std::pair<std::string, std::string>>;

// `rvFromRo` puts the RV checksum over the read-only resource only.
inline common::fixture::Buf VpdArea(const std::string& name, const VpdFields& fields, bool rvFromRo = false) {
  common::fixture::Buf a(256, 0);
  const std::size_t n = name.size() + 1;
  a.at(0) = 0x82;
  common::fixture::Le16(a, 1, static_cast<std::uint16_t>(n));
  common::fixture::Text(a, 3, name);
  const std::size_t ro = 3 + n;
  a.at(ro) = 0x90;
  common::fixture::Le16(a, ro + 1, static_cast<std::uint16_t>(121 - n));
  std::size_t at = ro + 3;
  for (const auto& [k, v] : fields) {
    common::fixture::Text(a, at, k);
    a.at(at + 2) = static_cast<std::uint8_t>(v.size());
    common::fixture::Text(a, at + 3, v);
    at += 3 + v.size();
  }
  common::fixture::Text(a, at, "RV");
  a.at(at + 2) = static_cast<std::uint8_t>(127 - (at + 3));
  a.at(127) = 0x78;
  a.at(at + 3) = static_cast<std::uint8_t>(-common::fixture::Sum8(a, rvFromRo ? ro : 0, at + 3));
  return a;
}

}  // namespace tgtest
