// The editors of the ASF configuration table's blocks, opened from the
// asfcfg menu. Each shows its block, reads lines "option=value", changes the
// table in memory and sets `changed` when an assignment was accepted. Each
// returns 0 when the user chose option 0, or the failing input's code
// (12 at the end of input) without touching `changed`.
//
// Every editor gets its block as a span of exactly the block's bytes, so
// that no input can reach outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"

namespace od1 {

// Block offsets and sizes in the table.
inline constexpr unsigned kAsfInfoAt = 4, kAsfInfoBytes = 8;
inline constexpr unsigned kAsfAlertAt = 16, kAsfAlertBytes = 100;
inline constexpr unsigned kAsfRctlAt = 116, kAsfRctlBytes = 36;
inline constexpr unsigned kAsfRmcpAt = 152, kAsfRmcpBytes = 19;
inline constexpr unsigned kAsfCapsAt = 152, kAsfCapsBytes = 7;
inline constexpr unsigned kAsfAddrAt = 172, kAsfAddrBytes = 16;
inline constexpr unsigned kAsfSmbInitEntries = 50;  // 4 bytes each
inline constexpr unsigned kAsfAlertCountAt = 18, kAsfAlertLengthAt = 19;
inline constexpr unsigned kAsfRctlCountAt = 116, kAsfRctlLengthAt = 117;
inline constexpr unsigned kAsfAlertElementBytes = 12, kAsfRctlElementBytes = 4;

int cfg_asfinfo(int& changed, common::MutBytes block);
int cfg_asfalert(int& changed, common::MutBytes block);
int cfg_editAlertData(int& changed, common::MutBytes entry, unsigned index);
int cfg_asfrctl(int& changed, common::MutBytes block);
int cfg_editControlData(int& changed, common::MutBytes entry, unsigned index);
int cfg_asfrmcp(int& changed, common::MutBytes block);
int cfg_asfcaps(int& changed, common::MutBytes block);
int cfg_asfaddr(int& changed, common::MutBytes block);
// The settings: bytes 1 and 188-263 of `table` (version in byte 0), byte 54
// and 55 of the manufacturing-region copy `region` (140 bytes).
int cfg_asfmisc(int& changed, common::MutBytes table, common::MutBytes region, bool dualPort);
// ASF 2.0 of a version-6 table (552 bytes): flags, keys, rights, timeout.
int cfg_asf20(int& changed, common::MutBytes table);
int cfg_smbInitData(int& changed, common::MutBytes sequence);
int showSmbInitData(common::Bytes sequence);

// Support routines.
const char* rctl_func_desc(unsigned function);
// Names of the capability bits; a set secure bit clears its plain
// counterpart in `caps` first.
std::string asf_sys_caps(std::uint8_t& caps);
void prAsfSpeed(std::uint8_t speed);
int getAsfSpeed(std::uint8_t& out, std::uint8_t current);
std::string asf20rights(std::uint32_t rights);
std::string keydump(common::Bytes key, bool hex);
// Hex text, two characters a byte (a last single character is a byte on
// its own), into at most `out.size()` bytes: the count stored.
unsigned hexcpy(common::MutBytes out, const std::string& text);

namespace asfmenu {

// One line of an editor: the option before the first '=', the value after.
struct Line {
  std::uint32_t option = 0;
  bool hasValue = false;
  std::string value;
};
Line ParseLine(const std::string& text);
// A number in C notation (decimal, 0x hex, leading-0 octal); 0 for none.
std::uint32_t AnyNumber(const std::string& text);
// Up to `out.size()` hex bytes separated by blanks, each a whole word; the
// places the text does not supply are left alone. 0 with the count read, or
// 2 after refusing a word that is no hex byte (nothing is stored then).
int HexList(common::MutBytes out, const std::string& text, unsigned& count);
// The value of a line as a whole number in C notation of at most `max`;
// refused (nullopt) otherwise, an empty value included.
std::optional<std::uint32_t> NumberValue(const std::string& text, std::uint32_t max);

}  // namespace asfmenu
}  // namespace od1
