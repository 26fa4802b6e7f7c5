// The helpers of the secfg editor and its working data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/vpd.h"
#include "odflash/module/service.h"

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
  std::uint32_t v = 0;  // the text as a decimal number (DecimalValue), 0 when it is none
  bool isNumber = false;  // the text is a decimal number
};
Entry ParseEntry(std::string_view line);
std::uint32_t Decimal(std::string_view text);
// A value word as a decimal number: its value; 0xFFFFFFFF, above every
// bound, for a negative number or one beyond 32 bits; nullopt for a word
// that is no number (an empty one, trailing characters).
std::optional<std::uint32_t> DecimalValue(std::string_view text);
// The whole text as one number in `base` of at most `max` (the field's
// width); nullopt otherwise, so a wider value is never cut to fit.
std::optional<std::uint32_t> Field(std::string_view text, int base, std::uint32_t max);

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

// Bits and fields of the host-order configuration words.
inline std::uint32_t Field(std::uint32_t word, unsigned shift, std::uint32_t mask) { return (word >> shift) & mask; }
inline void SetField(std::uint32_t& word, unsigned shift, std::uint32_t mask, std::uint32_t value) {
  word = (word & ~(mask << shift)) | ((value & mask) << shift);
}
inline int Bit(std::uint32_t word, unsigned bit) { return static_cast<int>((word >> bit) & 1); }

// The selected port's feature and second configuration words.
inline std::uint32_t& Fp(Work& w) { return w.f[w.port]; }
inline std::uint32_t& Hp(Work& w) { return w.h[w.port]; }
inline std::uint16_t Be16(const Work& w, unsigned at) { return common::LoadBe16(w.image, at); }
inline std::uint32_t Be32(const Work& w, unsigned at) { return common::LoadBe32(w.image, at); }
inline unsigned MacAt(const Work& w) { return w.port ? 0xCE : 0x7E; }
// The dual MAC mode: H[0] bits 10-11, plus 4 for S bit 0; TTMode when both
// bits 10-11 are set.
inline unsigned DualMacMode(const Work& w) { return Field(w.h[0], 10, 3) + 4 * Bit(w.s, 0); }
inline bool TtMode(const Work& w) { return Field(w.h[0], 10, 3) == 3; }
// A fibre adapter: the media word of the library's adapter record is 4.
bool Fibre(const _NIC_INFO& nic);
// The parts with the hot-plug power items.
bool HotPlugPart();

// Shows the menu (with its two pauses): 0 or a pause's code. Where item 52
// is not shown its byte is cleared.
int ShowMenu(Work& w, const _NIC_INFO& nic);
// Runs one entry's item: 0 to show the menu again, or the result that ends
// the command.
int RunItem(Work& w, const Entry& e, const _NIC_INFO& nic);

}  // namespace secfg
}  // namespace od1
