// The ASF 2.0 editor of a version-6 table: secure RMCP, keys, rights and
// the session timeout.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>

#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/module/result.h"
#include "odflash/programming/asf_menu_line.h"
#include "odflash/programming/asf_menus.h"
#include "odflash/store/utility.h"

namespace od1 {

using namespace asfmenu;  // NOLINT(google-build-using-namespace)

// Bits are tested in display order, not numeric order: 0x9 gives "PowerUp PowerDown". Bits above
// 0x8 have no name, so 0x10 alone gives "none".
std::string asf20rights(std::uint32_t rights) {
  std::string names;
  if (rights & 0x2) names += "Reset ";
  if (rights & 0x1) names += "PowerUp ";
  if (rights & 0x8) names += "PowerDown";
  if (rights & 0x4) names += "PowerReset";
  return names.empty() ? "none" : names;
}

// The text form stops at the first byte outside 32 to 127, so a binary key may show short or
// empty, while the hex form shows every byte: 41 42 00 43 gives "AB" or "41420043".
std::string keydump(common::Bytes key, bool hex) {
  std::string out;
  for (std::uint8_t c : key) {
    if (hex) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", c);
      out += pair;
    } else {
      if (c < 32 || c > 127) break;
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes two digits per byte and stops when `out` is full: "0a1B" writes 0A 1B and returns 2.
// strtoul turns a pair without hex digits into 0 and reports nothing, so the text must be checked
// beforehand.
unsigned hexcpy(common::MutBytes out, const std::string& text) {
  unsigned n = 0;
  for (std::size_t i = 0; i < text.size() && n < out.size(); i += 2) {
    const std::string pair = text.substr(i, 2);
    out[n++] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16));
  }
  return n;
}

namespace {

// Bit 0x40 enables secure RMCP; bit 0x80 disables ASF 1.0 compatibility, the opposite sense.
constexpr unsigned kAsf20Flags = 191;
// The blocks of 4 + 20 bytes adjoin: 464, 488, 512, and then the operator rights at 536. The table
// must reach at least byte 547, the end of the timeout word.
constexpr unsigned kKeyLengthAt[3] = {464, 488, 512};  // each followed by its 20-byte key
constexpr unsigned kKeyBytes = 20;
constexpr unsigned kOperatorRights = 536, kAdminRights = 540, kTimeout = 544;

common::MutBytes KeyArea(common::MutBytes t, unsigned k) { return t.subspan(kKeyLengthAt[k] + 4, kKeyBytes); }
// The stored length is capped at 20, so a corrupt value cannot extend the view into the next
// field.
common::Bytes Key(common::MutBytes t, unsigned k) {
  return common::Bytes(KeyArea(t, k)).first(std::min(common::LoadBe32(t, kKeyLengthAt[k]), kKeyBytes));
}

// Cuts a length above 20 down to 20 and leaves the key bytes alone. `changed` is set only when
// something was repaired and is otherwise left as it was.
void RepairKeyLengths(common::MutBytes t, int& changed) {
  bool repaired = false;
  for (unsigned at : kKeyLengthAt) {
    if (common::LoadBe32(t, at) <= kKeyBytes) continue;
    common::StoreBe32(t, at, kKeyBytes);
    repaired = true;
  }
  if (!repaired) return;
  Print(kColorPlain, "\r\n!!! Key size(s) repaired (corrupted configuration table?) !!!\r\n");
  changed = 1;
}

void ShowAsf20(common::MutBytes t) {
  static const char* const kKeyNames[3] = {"3.  Generation Key..................", "5.  Operator Auth Key...............",
                                           "7.  Administrator Auth Key.........."};
  static const char* const kHexNames[3] = {"4.                               hex", "6.                               hex",
                                           "8.                               hex"};
  Print(kColorPlain, "%s", kReturnWide);
  Print(kColorPlain, "1.  Secure RMCP.....................: %s\r\n", (t[kAsf20Flags] & 0x40) ? "Enabled" : "Disabled");
  Print(kColorPlain, "2.  ASF 1.0 Compatibility...........: %s\r\n", (t[kAsf20Flags] & 0x80) ? "Disabled" : "Enabled");
  for (unsigned k = 0; k < 3; ++k) {
    PrintSecret(std::string(kKeyNames[k]) + ": \"" + keydump(Key(t, k), false) + "\"\r\n");
    PrintSecret(std::string(kHexNames[k]) + ": " + keydump(Key(t, k), true) + "\r\n");
  }
  const std::uint32_t op = common::LoadBe32(t, kOperatorRights), admin = common::LoadBe32(t, kAdminRights);
  Print(kColorPlain, "9.  Operator Rights.................: 0x%x (%s)\r\n", op, asf20rights(op).c_str());
  Print(kColorPlain, "10. Administrator Rights............: 0x%x (%s)\r\n", admin, asf20rights(admin).c_str());
  Print(kColorPlain, "11. Session Inactivity Timeout......: %u (seconds)\r\n", common::LoadBe32(t, kTimeout));
}

// Keeps at most 20 characters. The area is cleared first so that a shorter key leaves no bytes of
// the old one behind: "secret" is stored as six characters, 14 zeros and length 6.
void SetTextKey(common::MutBytes t, unsigned k, const std::string& text) {
  const std::string key = text.substr(0, kKeyBytes);
  common::MutBytes area = KeyArea(t, k);
  std::fill(area.begin(), area.end(), 0);
  std::memcpy(area.data(), key.data(), key.size());
  common::StoreBe32(t, kKeyLengthAt[k], static_cast<std::uint32_t>(key.size()));
}

// The unsigned char parameter matters, as isxdigit is undefined for negative values. Empty text
// passes.
bool IsHexText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Keeps at most 40 digits. The stored length counts bytes, not digits: "a1b2c3" gives 3.
void SetHexKey(common::MutBytes t, unsigned k, const std::string& text) {
  const std::string hex = text.substr(0, 2 * kKeyBytes);
  common::MutBytes area = KeyArea(t, k);
  std::fill(area.begin(), area.end(), 0);
  hexcpy(area, hex);
  common::StoreBe32(t, kKeyLengthAt[k], static_cast<std::uint32_t>(hex.size() / 2));
}

}  // namespace

// Edits `t` in place and reports through `changed` only when the user leaves with option 0. On any
// other return `changed` keeps the caller's value, although `t` may already hold edits.
int cfg_asf20(int& changed, common::MutBytes t) {
  int accepted = 0;
  // A repair counts as an accepted change, so leaving at once with option 0 still reports it.
  RepairKeyLengths(t, accepted);
  for (;;) {
    ShowAsf20(t);
    Line line;
    if (int rc = Ask(kHexPrompt, line)) return rc;
    // Options 1, 2, 9, 10 and 11 take a 32-bit number.
    const std::uint32_t o = line.option;
    std::uint32_t v = 0;
    // Numbers are parsed before the switch, so a bad one ends the editor before its field is
    // touched.
    if (o == 1 || o == 2 || (o >= 9 && o <= 11)) {
      const std::optional<std::uint32_t> number = NumberValue(line.value, 0xFFFFFFFFu);
      if (!number) return RefuseNumber(line.value.c_str());
      v = *number;
    }
    switch (line.option) {
      case 0:
        changed = accepted;
        return kOk;
      case 1:
        t[kAsf20Flags] = static_cast<std::uint8_t>(v != 0 ? (t[kAsf20Flags] | 0x40) : (t[kAsf20Flags] & ~0x40));
        break;
      case 2:
        // Zero sets the bit because it means disabled: entering 1 clears 0x80 and the menu shows
        // Enabled.
        t[kAsf20Flags] = static_cast<std::uint8_t>(v == 0 ? (t[kAsf20Flags] | 0x80) : (t[kAsf20Flags] & ~0x80));
        break;
      case 3: case 5: case 7:
        if (!line.hasValue) continue;
        // Options 3, 5 and 7 map to keys 0, 1 and 2, as 4, 6 and 8 do below. Without a value the
        // menu is only shown again.
        SetTextKey(t, (line.option - 3) / 2, line.value);
        break;
      case 4: case 6: case 8:
        if (!line.hasValue) continue;
        // A typo in a hex key would be stored as a 00 byte of the key.
        if (!IsHexText(line.value)) return RefuseNumber(line.value.c_str());
        SetHexKey(t, (line.option - 4) / 2, line.value);
        break;
      // Only the four named rights are kept: 0x1F is stored as 0xF.
      case 9: common::StoreBe32(t, kOperatorRights, v & 0xF); break;
      case 10: common::StoreBe32(t, kAdminRights, v & 0xF); break;
      case 11: common::StoreBe32(t, kTimeout, v); break;
      default: Unknown(); continue;
    }
    // Reached by the options that break out of the switch; `continue` skips it, so an unknown
    // option or a missing key value does not count as a change.
    accepted = 1;
  }
}

}  // namespace od1
