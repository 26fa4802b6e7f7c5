/*
 * Looks up the option words of the cfg command, checks and parses its MAC values and builds its
 * usage texts. One table serves both families: a code of 0 hides a word from a family, and the
 * usage builder takes its feature names from the same rows. A MAC text has to pass CheckCfgMac
 * before it goes to ParseCfgMac, which does no checking of its own.
 */
#include "common/cfg_request.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace common {
namespace {

// The refused code is not 0, so FindCfgOption still returns -asf for the second family and the
// caller can tell a refused option from an unknown one. A word that a UsageLayout explains needs a
// feature text here, because BuildUsage makes a std::string from it.
constexpr CfgOption kCfgOptions[] = {
    {"-imac", cfg1::kNvmCfgImac, cfg2::kNvmCfgImac, CfgValue::kNone, nullptr},
    {"-mac", cfg1::kNvmCfgMac, cfg2::kNvmCfgMac, CfgValue::kMac, nullptr},
    {"-nbx", cfg1::kNvmCfgNbx, cfg2::kNvmCfgNbx, CfgValue::kOnOff, "nbx firmware"},
    {"-asf", cfg1::kNvmCfgAsf, kCfgRefused, CfgValue::kOnOff, "asf firmware"},
    {"-ipmi", cfg1::kNvmCfgIpmi, cfg2::kNvmCfgIpmi, CfgValue::kOnOff, "ipmi firmware"},
    {"-ump", cfg1::kNvmCfgUmp, cfg2::kNvmCfgUmp, CfgValue::kOnOff, "ump firmware"},
    {"-mgmt", cfg1::kNvmCfgMgmt, cfg2::kNvmCfgMgmt, CfgValue::kOnOff, "mgmt firmware"},
    {"-aspm", cfg1::kNvmCfgAspm, 0, CfgValue::kOnOff, "L1 ASPM debounce feature"},
    {"-wol", cfg1::kNvmCfgWol, cfg2::kNvmCfgWol, CfgValue::kOnOff, "Wake On LAN feature"},
    {"-2p5g", 0, cfg2::kNvmCfg2p5g, CfgValue::kOnOff, "2.5G SERDES support"},
    {"-show", cfg1::kNvmCfgShow, cfg2::kNvmCfgShow, CfgValue::kShow, nullptr},
    {"-gen2", 0, cfg2::kNvmCfgGen2, CfgValue::kOnOff, nullptr},
    {"-mfw_wol_speed", 0, cfg2::kNvmCfgMfwWolSpeed, CfgValue::kNumber, nullptr},
    {"-bakmac", 0, cfg2::kNvmCfgBakMac, CfgValue::kMac, nullptr},
    {"-nbx_boot_protocol", 0, cfg2::kNvmCfgNbxBootProtocol, CfgValue::kNumber, nullptr},
    {"-noL1", 0, cfg2::kNvmCfgNoL1, CfgValue::kOnOff, nullptr},
    {"-iscsimac", 0, cfg2::kNvmCfgIscsiMac, CfgValue::kMac, nullptr},
    {"-optic_module_enforcement", 0, cfg2::kNvmCfgOpticModule, CfgValue::kNumber, nullptr},
};

// How each family's usage text is laid out: the words of its synopsis
// lines, the example line of -mac and the options it explains.
struct UsageLayout {
  const char* lead;
  // Null places in the synopsis arrays are skipped by Synopsis, so a line may have fewer than four
  // words.
  const char* synopsis2[4];
  const char* synopsis3[4];
  const char* gap;
  const char* macExample;
  // All seven places must hold words of kCfgOptions: BuildUsage passes each to Find and uses the
  // result without a null check.
  const char* explained[7];
};

constexpr UsageLayout kFirstUsage{
    "",
    {"-nbx", "-asf", "-ipmi", "-ump"},
    {"-aspm", "-wol", nullptr, nullptr},
    "\n",
    "12-digit HEX MAC address, e.g. 00105a0b1c2d.",
    {"-nbx", "-asf", "-ipmi", "-ump", "-mgmt", "-aspm", "-wol"},
};
constexpr UsageLayout kSecondUsage{
    "\r\n",
    {"-nbx", "-asf", "-ipmi", "-ump"},
    {"-mgmt", "-wol", "-2p5g", nullptr},
    "\r\n",
    "12-digit hexadecimal MAC address, for example 001D9F0A1B2C.",
    {"-nbx", "-asf", "-ipmi", "-ump", "-mgmt", "-wol", "-2p5g"},
};

// Searches the words of both families; the result points into the static table, so it stays valid.
const CfgOption* Find(const char* word) {
  for (const CfgOption& o : kCfgOptions) {
    if (std::strcmp(o.word, word) == 0) return &o;
  }
  return nullptr;
}

// Each word brings its own trailing separator, so something must follow the last one: BuildUsage
// goes on with the next line or with -show.
std::string Synopsis(const char* const (&words)[4]) {
  std::string line;
  for (const char* w : words) {
    if (w != nullptr) line += std::string(w) + " <value> | ";
  }
  return line;
}

std::string BuildUsage(const UsageLayout& u) {
  std::string t = u.lead;
  t += "Usage: cfg {-mac <MAC address to be programmed for current selected device> | \r\n";
  t += "            " + Synopsis(u.synopsis2) + "\r\n";
  t += "            " + Synopsis(u.synopsis3) + "-show} \r\n";
  t += u.gap;
  t += "    This command programs the specified configuration into NVRAM.\r\n";
  t += "    -mac\t: <MAC address for current selected device> is a \r\n";
  t += std::string("        \t  ") + u.macExample + "\r\n";
  for (const char* w : u.explained) {
    const std::string feature = Find(w)->feature;
    t += std::string("    ") + w + "\t: set <value> to '1' to enable " + feature + ".\r\n";
    t += "        \t  set <value> to '0' to disable " + feature + ".\r\n";
  }
  t += "    -show\t: display settings of configuration.\r\n";
  return t;
}

}  // namespace

const CfgOption* FindCfgOption(const char* word, CfgFamily family) {
  const CfgOption* o = Find(word);
  if (o == nullptr) return nullptr;
  // The whole row is returned, with the codes of both families; the caller must read the field of
  // its own family.
  return (family == CfgFamily::kFirst ? o->first : o->second) != 0 ? o : nullptr;
}

std::string CheckCfgMac(const char* text) {
  // A null text counts as length 0 and gets the length message instead of reaching strlen.
  const std::size_t length = text == nullptr ? 0 : std::strlen(text);
  // Large enough for both messages: the longer one takes at most 52 characters, with 11 for the
  // number.
  char why[64];
  if (length != 12) {
    std::snprintf(why, sizeof why, "Incorrect MAC address length %d entered.\r\n\n", static_cast<int>(length));
    return why;
  }
  for (std::size_t i = 0; i < length; ++i) {
    // The cast matters for bytes above 0x7F: where char is signed they would be negative, which
    // isxdigit does not allow.
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      std::snprintf(why, sizeof why, "Invalid MAC address format '%c' entered.\r\n\n", text[i]);
      return why;
    }
  }
  return "";
}

// Reads 12 characters without looking at the length, so a shorter text would be read past its end.
// Byte i comes from characters 2i and 2i + 1: "001D9F0A1B2C" gives 0x1D for i = 1.
std::array<std::uint8_t, 6> ParseCfgMac(const char* text) {
  std::array<std::uint8_t, 6> mac{};
  for (unsigned i = 0; i < mac.size(); ++i) {
    // The added NUL makes strtoul stop after two digits instead of running on into the next pair.
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    mac[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
  }
  return mac;
}

const char* CfgUsageText(CfgFamily family) {
  // Both texts are built on the first call, whichever family it asks for, and live until the
  // program ends, so the returned pointers stay valid.
  static const std::string first = BuildUsage(kFirstUsage), second = BuildUsage(kSecondUsage);
  return family == CfgFamily::kFirst ? first.c_str() : second.c_str();
}

}  // namespace common
