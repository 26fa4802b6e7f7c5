// The settings editor of the ASF table (cfg_asfmisc) and the link speed
// menu.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/user_number.h"
#include "common/values.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/module/result.h"
#include "odflash/programming/asf_menu_line.h"
#include "odflash/programming/asf_menus.h"
#include "odflash/store/utility.h"

namespace od1 {

using namespace asfmenu;  // NOLINT(google-build-using-namespace)

// The low three bits pick the rate, and codes 5 to 7 print no rate name. Bit 0x40 works in
// reverse: set means not pause capable. For example, 0x82 prints "Speed 100 full Forced, Pause
// Capable".
void prAsfSpeed(std::uint8_t speed) {
  static const char* const kSpeeds[] = {"Speed 10/100", "Speed 10", "Speed 100", "Speed 1000", "All Speed"};
  if ((speed & 7) <= 4) Print(kColorPlain, "%s", kSpeeds[speed & 7]);
  Print(kColorPlain, " %s", (speed & 0x20) ? "half" : "full");
  Print(kColorPlain, " %s", (speed & 0x80) ? "Forced" : "Auto");
  Print(kColorPlain, ", %sPause Capable\n", (speed & 0x40) ? "not " : "");
}

// Works on its own copy of the setting and stores it in `out` only on choice 0, so a failing
// prompt leaves the caller's byte as it was.
int getAsfSpeed(std::uint8_t& out, std::uint8_t current) {
  // The menu order is not the code order: choice 2 (all speeds) is code 4, while choices 3 to 5
  // are codes 1 to 3.
  static constexpr std::uint8_t kSpeedBits[] = {0, 4, 1, 2, 3};  // choices 1-5
  for (;;) {
    Print(kColorPlain, "\r\nCurrent setting: ");
    prAsfSpeed(current);
    Print(kColorPlain,
          "\r\n0. Return to previous menu\r\n1. Speed 10/100 (default)\r\n2. Speed ALL\r\n3. Speed 10\r\n"
          "4. Speed 100\r\n5. Speed 1000\r\n6. Duplex\r\n7. Auto Mode\r\n8. Pause Capability\r\n");
    int key = 0;
    if (int rc = AskKey(kColorPlain, key, "\r\nEnter your choice: ")) return rc;
    switch (key) {
      case '0':
        out = current;
        return kOk;
      case '1': case '2': case '3': case '4': case '5':
        // Replaces only the rate bits and keeps duplex, forced and pause: 0x82 with choice 5
        // becomes 0x80 | 3 = 0x83.
        current = static_cast<std::uint8_t>((current & ~7u) | kSpeedBits[key - '1']);
        break;
      case '6':
        current ^= 0x20;
        break;
      case '7':
        current ^= 0x80;
        // Forced 10/100 or all speeds is no setting: forced 100, full
        // duplex, pause capable.
        if ((current & 0x80) && ((current & 7) == 0 || (current & 7) == 4)) current = 0x82;
        break;
      case '8':
        current ^= 0x40;
        break;
      default:
        break;
    }
  }
}

namespace {

constexpr unsigned kFlags = 188, kGuid = 192, kHeartbeat = 208, kDelayFirstPoll = 212, kSpeed = 213,
                   kRetransmit = 214, kLegacyPoll = 215, kNicIp = 216, kCommunity = 232;
// The field has 32 bytes, but option 16 takes at most 19 characters.
constexpr unsigned kCommunityBytes = 32, kCommunityMax = 19;
// The manufacturing-region copy: NVRAM 0xAA and 0xAB.
constexpr unsigned kRegionSecondarySmb = 0xAA - 0x74, kRegionPrimarySmb = 0xAB - 0x74;

std::string Community(common::Bytes t) {
  const char* text = reinterpret_cast<const char*>(&t[kCommunity]);
  // The bounded length keeps the read inside the field when all 32 bytes are nonzero.
  return std::string(text, strnlen(text, kCommunityBytes));
}

void SetCommunity(common::MutBytes t, const std::string& name) {
  // Clearing the whole field first removes the tail of a longer old name. The copy stops at 31
  // bytes, so a zero always ends the text.
  std::fill_n(&t[kCommunity], kCommunityBytes, 0);
  std::memcpy(&t[kCommunity], name.data(), std::min<std::size_t>(name.size(), kCommunityBytes - 1));
}

// "%d.%d.%d.%d": the octets given replace the leading ones, each a whole
// decimal byte. 0 with `any` telling whether the text held an octet, or 2
// after refusing one that is no byte (nothing is stored then).
int Address(common::MutBytes ip, const std::string& text, bool& any) {
  any = false;
  if (text.empty()) return kOk;
  std::uint8_t octets[4] = {};
  unsigned n = 0;
  std::size_t at = 0;
  for (; n < 4; ++n) {
    const std::size_t dot = text.find('.', at);
    const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    const auto v = common::ParseUnsigned(part, 10, 0xFF);
    if (!v) return RefuseNumber(part.c_str());
    octets[n] = static_cast<std::uint8_t>(*v);
    if (dot == std::string::npos) {
      // The break skips the loop's own increment, so the octet just stored is counted here.
      ++n;
      break;
    }
    at = dot + 1;
  }
  std::copy_n(octets, n, ip.begin());
  any = n > 0;
  return kOk;
}

// The table is writable here because displaying it can also fill in a missing community name.
// `changed` is only ever set, never cleared.
void ShowMisc(common::MutBytes t, int& changed) {
  auto flag = [&](unsigned bit) { return (t[kFlags] & bit) ? "Enabled" : "Disabled"; };
  Print(kColorPlain, "%s", kReturnWide);
  Print(kColorPlain, "1.  Receive RMCP Packets......: %s\r\n", flag(0x04));
  Print(kColorPlain, "2.  Transmit PET Packets......: %s\r\n", flag(0x08));
  Print(kColorPlain, "3.  Transmit PET Heartbeats...: %s\r\n", flag(0x02));
  Print(kColorPlain, "4.  PET Heartbeat Interval....: %u seconds\r\n", common::LoadBe16(t, kHeartbeat));
  Print(kColorPlain, "5.  PET Retransmit Interval...: %u seconds\r\n", t[kRetransmit]);
  static const char* const kIps[] = {"6.  NIC (client) IP Address...", "7.  Management Console Address",
                                     "8.  Gateway IP Address........", "9.  Subnet Mask..............."};
  for (unsigned i = 0; i < 4; ++i) {
    // The four addresses lie back to back at 216 to 231, in the order of options 6 to 9, and end
    // just before the community name.
    const std::uint8_t* ip = &t[kNicIp + 4 * i];
    Print(kColorPlain, "%s: %d.%d.%d.%d\r\n", kIps[i], ip[0], ip[1], ip[2], ip[3]);
  }
  Print(kColorPlain, "10. Link Speed................: ");
  prAsfSpeed(t[kSpeed]);
  Print(kColorPlain, "11. UuidGuid..................: ");
  for (unsigned i = 0; i < 16; ++i) Print(kColorPlain, "%02x ", t[kGuid + i]);
  Print(kColorPlain, "\r\n");
  Print(kColorPlain, "12. SMBus Legacy Poll Interval: %u seconds\r\n", t[kLegacyPoll]);
  Print(kColorPlain, "13. Delay First Legacy poll...: %u seconds\r\n", t[kDelayFirstPoll]);
  Print(kColorPlain, "14. NIC SMBus Addr (Pri Port).: 0x%02X\r\n", t[1]);
  Print(kColorPlain, "15. WoL on ASF traffic........: %s\r\n", flag(0x10));
  // Version 4 keeps its SMBus initialisation sequence where later versions
  // keep the community name: there is no line 16.
  if (t[0] >= 5) {
    // An empty name is replaced before it is shown. This counts as a change, so leaving at once
    // with 0 still reports the table as modified.
    if (Community(t).empty()) {
      SetCommunity(t, std::string(common::values::kAsfDefaultSnmpCommunity));
      changed = 1;
    }
    PrintSecret("16. SNMP Community Name.......: " + Community(t) + "\r\n");
  }
}

// Options 1, 2, 3 and 15: a value gives the bit its lowest bit, no value
// toggles it. 0, or 2 after refusing a value that is no 32-bit number.
int FlagOption(common::MutBytes t, unsigned bit, const Line& line) {
  // Toggling is the default. With a value only its lowest bit counts, so 2 clears the flag and 3
  // sets it.
  bool on = (t[kFlags] & bit) == 0;
  if (line.hasValue) {
    const std::optional<std::uint32_t> v = NumberValue(line.value, 0xFFFFFFFFu);
    if (!v) return RefuseNumber(line.value.c_str());
    on = (*v & 1) != 0;
  }
  t[kFlags] = static_cast<std::uint8_t>(on ? (t[kFlags] | bit) : (t[kFlags] & ~bit));
  return kOk;
}

// The value of options 4, 5, 10, 12 and 13 in the width of its field.
std::uint32_t MiscWidth(std::uint32_t option) { return option == 4 ? 0xFFFF : 0xFF; }

// 0 with `accepted` set when the option changed the table, or the code of
// a failing prompt.
int MiscOption(common::MutBytes t, common::MutBytes region, bool dualPort, const Line& line, int& accepted) {
  std::uint32_t v = 0;
  const std::uint32_t o = line.option;
  // Option 10 without a value opens the speed menu instead, so an empty text must not be parsed as
  // a number for it.
  if (o == 4 || o == 5 || o == 12 || o == 13 || (o == 10 && line.hasValue)) {
    // Too wide for the field is a refused number and returns here, before `accepted` is set. A
    // number that fits but lies outside the allowed interval gets the range message at the end.
    const std::optional<std::uint32_t> number = NumberValue(line.value, MiscWidth(o));
    if (!number) return RefuseNumber(line.value.c_str());
    v = *number;
  }
  // Assumes success; the paths that return kOk without a change must set this back to 0.
  accepted = 1;
  switch (line.option) {
    case 1: return FlagOption(t, 0x04, line);
    case 2: return FlagOption(t, 0x08, line);
    case 3: return FlagOption(t, 0x02, line);
    case 15: return FlagOption(t, 0x10, line);
    case 4:
      // 0 to 600 is allowed. The break leads to the range message below, as it does for option 5.
      if (v > 600) break;
      common::StoreBe16(t, kHeartbeat, static_cast<std::uint16_t>(v));
      return kOk;
    case 5:
      if (v < 1 || v > 29) break;
      t[kRetransmit] = Low(v);
      return kOk;
    case 6: case 7: case 8: case 9: {
      bool any = false;
      // Option 6 maps to offset 216 and option 9 to 228. The four-byte span keeps the write within
      // that one address.
      if (int rc = Address(t.subspan(kNicIp + 4 * (line.option - 6), 4), line.value, any)) return rc;
      accepted = any ? 1 : 0;
      return kOk;
    }
    case 10:
      if (line.hasValue) {
        t[kSpeed] = Low(v);
        return kOk;
      }
      // Passing the same byte twice works because the current value is taken by copy. Leaving the
      // menu with 0 counts as a change even if the byte is the same.
      return getAsfSpeed(t[kSpeed], t[kSpeed]);
    case 11: {
      unsigned count = 0;
      if (int rc = HexList(t.subspan(kGuid, 16), line.value, count)) return rc;
      accepted = count > 0 ? 1 : 0;
      return kOk;
    }
    case 12: t[kLegacyPoll] = Low(v); return kOk;
    case 13: t[kDelayFirstPoll] = Low(v); return kOk;
    case 14: {
      const std::optional<std::uint8_t> address = HexByteValue(line.value);
      if (!address) return RefuseNumber(line.value.c_str());
      const std::uint8_t a = *address;
      // In this eight-bit form bit 0 is the SMBus read/write bit, so an address must be even: 0x64
      // is taken, 0x65 is not.
      if (a & 1) {
        accepted = 0;
        return WaitDisplay(kColorPlain, "Invalid SMBUS address. Hit any key to continue.");
      }
      t[1] = a;
      // The address is kept in two places, and both must change together. A single-port adapter
      // also gets its secondary address cleared, while a dual-port one keeps it.
      region[kRegionPrimarySmb] = a;
      if (!dualPort) region[kRegionSecondarySmb] = 0;
      return kOk;
    }
    case 16: {
      accepted = 0;
      // In a version 4 table these bytes belong to the SMBus sequence, so storing a name would
      // overwrite its first eight entries.
      if (t[0] < 5) {
        Trace("Invalid input!\r\n");
        return kOk;
      }
      std::string name = line.value;
      // The length is tested before the text is cut at the first blank, so characters after the
      // blank count too.
      if (name.size() > kCommunityMax) {
        Print(kColorPlain, "Community Name too long, max=20\r\n");
        return kOk;
      }
      if (name.empty()) name = std::string(common::values::kAsfDefaultSnmpCommunity);
      SetCommunity(t, name.substr(0, name.find_first_of(" \t")));
      accepted = 1;
      return kOk;
    }
    default:
      accepted = 0;
      Unknown();
      return kOk;
  }
  // Reached only by the breaks of options 4 and 5. It returns kOk so that the menu is shown again.
  accepted = 0;
  Print(kColorPlain, "\r\nIllegal range!\r\n");
  return kOk;
}

}  // namespace

// Edits go straight into `table` and `region`, and no checksum is computed here. `changed` is
// written only when the user leaves with 0, so after a failure it says nothing about edits already
// made.
int cfg_asfmisc(int& changed, common::MutBytes table, common::MutBytes region, bool dualPort) {
  int any = 0;
  for (;;) {
    ShowMisc(table, any);
    Line line;
    if (int rc = Ask(kHexPrompt, line)) return rc;
    if (line.option == 0) {
      changed = any;
      return kOk;
    }
    int accepted = 0;
    // A refused number comes back as a nonzero code and ends the editor.
    if (int rc = MiscOption(table, region, dualPort, line, accepted)) return rc;
    any |= accepted;
  }
}

}  // namespace od1
