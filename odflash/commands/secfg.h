// The helpers of the secfg editor and its working data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vpd.h"

namespace od1 {

// "Enabled"/"Disabled" and "Yes"/"No" by a flag.
const char* enableStr(int flag);
const char* yesStr(int flag);
// "Range is 0..n" with a pause: the pause's result.
int show_Range(unsigned short colour, int n);
// out = 1 on a dual-port part (0); otherwise out = 0 and the result of the
// pause after "This option is for Q17, Q26, Q48 and Q27 only".
int IsDualPort(int& out);
// Wake-on-LAN at 100 Mb/s on both ports of a Q17 NIC: answer = 1 when the
// user refused the combination, else 0. 0 or a prompt's code.
int illegalWoLSetting(int& answer, const std::uint32_t* portWords);

namespace secfg {

// One typed entry "option=value".
struct Entry {
  std::uint32_t option = 0;
  std::string text;     // after the first '='; empty without one
  std::uint32_t v = 0;  // the text as a decimal number
};
Entry ParseEntry(std::string_view line);
std::uint32_t Decimal(std::string_view text);
std::uint32_t Hex(std::string_view text);

// The editor's working data: the 512 bytes, the five configuration words in
// host order (F and H per port, S shared), the VPD record, the ASF table
// copy, and the flags.
struct Work {
  std::array<std::uint8_t, 512> image{};
  int port = 0;
  std::array<std::uint32_t, 2> f{}, h{};
  std::uint32_t s = 0;
  common::VPD_INFO vpd{};
  std::array<std::uint8_t, 552> asf{};
  bool hasAsf = false;   // ASF or IPMI firmware with its table read
  bool asfGood = false;  // the table's size fits the copy and its checksum is right
  bool reboot = false;
};

}  // namespace secfg
}  // namespace od1
