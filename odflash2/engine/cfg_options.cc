#include "odflash2/engine/cfg_options.h"

#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/values.h"
#include "odflash2/base/text_format.h"

namespace od2::gbe {
namespace {

namespace model = common::values::second::model;

// Defaults the format leaves to this package: the maker's ids, MAC prefix
// and VPD texts.
constexpr const char* kDefaultMac = "00:1d:9f:01:02:03";
constexpr const char* kDefaultVendor = "1D9F";
constexpr const char* kDefaultDevice = "B019";
constexpr const char* kDefaultPn = "CVN5700A6";
constexpr const char* kDefaultEc = "100100-01";
constexpr const char* kDefaultMn = "1d9f";

struct OptionText {
  const char* label;
  const char* fallback;
};

// Label and default of each option; hidden options have no label.
constexpr OptionText kOptions[kCfgOptions + 1] = {
    /* 0*/ {"", "0"},
    /* 1*/ {"[P] MAC Address                                     : ", kDefaultMac},
    /* 2*/ {"[P] NIC Power Dissipated (D3:D2:D1:D0)              : ", "10:0:0:100"},
    /* 3*/ {"[P] NIC Power Consumed (D3:D2:D1:D0)                : ", "10:0:0:100"},
    /* 4*/ {"[P] Vendor ID                                       : ", kDefaultVendor},
    /* 5*/ {"[P] Vendor Device ID                                : ", kDefaultDevice},
    /* 6*/ {"[P] Subsystem Vendor ID                             : ", kDefaultVendor},
    /* 7*/ {"[P] Subsystem Device ID                             : ", kDefaultDevice},
    /* 8*/ {"[S] Product Name                                    : ", "Corvane Ondrix II Ethernet Controller"},
    /* 9*/ {"[S] Part Number                                     : ", kDefaultPn},
    /*10*/ {"[S] Engineering Change                              : ", kDefaultEc},
    /*11*/ {"[S] Serial Number                                   : ", "0123456789"},
    /*12*/ {"[S] Manufacturing ID                                : ", kDefaultMn},
    /*13*/ {"[P] Led Mode { MacMode(0), PhyMode1(1), \n        PhyMode2(2),..., PhyMode7(7) }                  : ", "1"},
    /*14*/ {"[S] Design Type: {NIC(0), LOM(1)}                   : ", "0"},
    /*15*/ {"", "0"},
    /*16*/ {"[P] BAR size: {Disabled(0), 64K(1), 128K(2), \n        ...1M(5),...16M(9), ...64M(11), ...1G(15)}      : ", "3"},
    /*17*/ {"[P] Magic Packet WoL { Disable(0), Enable(1) }      : ", "0"},
    /*18*/ {"[P] WoL link speed { Auto(0), ...1000FD(6) }        : ", "0"},
    /*19*/ {"", "0"},
    /*20*/ {"", "0"},
    /*21*/ {"[P] NBX { Disable(0), Enable(1) }                   : ", "0"},
    /*22*/ {"[P] NBX Link Speed { Auto(0), ...1000FD(6), \n        2500FD(8)}                                      : ", "0"},
    /*23*/ {"[P] NBX Boot Protocol { PXE(0), RPL(1), BOOTP(2),  \n        iSCSI boot(3), reserved(4-6), None(7) }         : ", "0"},
    /*24*/ {"[P] NBX Boot Type { Auto(0), BBS(1), Int18(2),\n    Int19(3) }                                          : ", "0"},
    /*25*/ {"[P] NBX Delay Time (0-15) (0 defaults to 4 seconds,     \n    15 is no delay, 1-14 is delay value in second)      : ", "5"},
    /*26*/ {"[P] NBX Setup Hot Key {Ctrl-S(0), Ctrl-B(1)}        : ", "0"},
    /*27*/ {"[P] NBX hide setup prompt {Disable(0), Enable(1)}   : ", "0"},
    /*28*/ {"[S] Expansion ROM size { Disabled(0),  \n        ...64k(7),...16M(15) }                          : ", "0"},
    /*29*/ {"[S] Mgmt Firmware { Disable(0), Enable(1) }         : ", "0"},
    /*30*/ {"", "0"},
    /*31*/ {"", "0"},
    /*32*/ {"", "0"},
    /*33*/ {"[P] iSCSI MAC Address                               : ", "00:00:00:00:00:00"},
    /*34*/ {"[P] NBX VLAN { Disable(0), Enable(1) }              : ", "0"},
    /*35*/ {"[P] NBX VLAN value                                  : ", "0x0000"},
    /*36*/ {"[S] Vaux current overdraw { Disable(0), Enable(1) } : ", "0"},
    /*37*/ {"[S] UMP/NCSI uses RMII { Disable/MII only(0),\n        Enable(1) }                                     : ", "0"},
    /*38*/ {"GPIO to decide which mgmt FW to run { Disabled(0),\n    3-7 } (Q20 only)                                   : ", "0"},
    /*39*/ {"[S] Spare Number                                    : ", kDefaultPn},
    /*40*/ {"[S] Fiber supporting 2.5G (Q20S/Q21S only)\n    { Disable(0), Enable(1) }                           : ", "0"},
    /*41*/ {"[S] Backplane application (Q20S/Q21S/Q28S only)\n    { Disable(0), Enable(1) }                           : ", "0"},
    /*42*/ {"UMP CRS/RXDV select (Q20 Bx only){RXDV(0), CRS(1)} : ", "0"},
    /*43*/ {"[S] UMP/NCSI PHY Timing (Q20 B0 and after) \n        {Disable(0),Enable(1)}                          : ", "0"},
    /*44*/ {"[P] SMBus Address {one byte even hex value  \n        (i.e.bit0=0)}                                   : ", "0x00"},
    /*45*/ {"", "0"},
    /*46*/ {"Serdes TxACtrl3 value (pre-emphasis, idriver, etc;\n    Q20 fiber only) { 16-bit, or Disabled(0) }         : ", "0"},
    /*47*/ {"[S] UMP Echo mode { Disabled(0), Enable(1) }        : ", "0"},
    /*48*/ {"[S] Allow gigabit link on Vaux \n        {Disabled(0), Enable(1)}                        : ", "0"},
    /*49*/ {"[P] Default link setting (serdes only) {Autoneg(0),\nforced 1G(3), forced 2.5G(4), AN w/1G(19),\n    AN w/2.5G(20)}                                      : ", "0"},
    /*50*/ {"LED application (Q20S A0 and B0 only)\n    {Independent(0), Multicolor(1), All_tied(2)}        : ", "0"},
    /*51*/ {"EPB Power Dissipated (D3:D2:D1:D0) (Q20 only)      : ", "10:0:0:100"},
    /*52*/ {"EPB Power Consumed (D3:D2:D1:D0) (Q20 only)        : ", "10:0:0:100"},
    /*53*/ {"EPB Power Budget value 0 (Q20 only)                : ", "0"},
    /*54*/ {"EPB Power Budget value 1 (Q20 only)                : ", "0"},
    /*55*/ {"EPB Power Budget value 2 (Q20 only)                : ", "0"},
    /*56*/ {"EPB Power Budget value 3 (Q20 only)                : ", "0"},
    /*57*/ {"[S] Forced L1 workaround (Q20 B1 only)\n        { Disable(0), Enable(1) }                       : ", "0"},
    /*58*/ {"[S] Read only VPD Vendor Specific Data (V0)         : ", "0"},
    /*59*/ {"[S] Port swap { Disable(0), Enable(1) } \n        (Q21/Q28 only)                                  : ", "0"},
    /*60*/ {"[S] Remote PHY (Q20S and Q21S only)\n        { Disable(0), Enable(1) }                         : ", "0"},
    /*61*/ {"[S] PCIE Gen2 (Q21/Q28 only) { Disable(0),\n        Enable(1) }                                     : ", "0"},
    /*62*/ {"[S] Function hide {None(0), Reserved(1), Func1(2)} \n        (Q21/Q28 only)                                  : ", "0"},
    /*63*/ {"[S] Mgmt FW load choice { Any(0), NCSI(1), UMP(2),\n    IPMI(3), NCSI/IPMI(4), UMP/IPMI(5), NCSI/UMP(6) }\n        (4, 5, 6 are determined by SPIO4 (0/1), Q21 \n        & Q28 only)                                    : ", "0"},
    /*64*/ {"[S] NCSI Package ID assignment method { SPIO(0),\n        NVRAM(1) } (Q21/Q28 only)                       : ", "0"},
    /*65*/ {"[S] NCSI Package ID assigned value { 0-3 } (Q21/Q28): ", "0"},
    /*66*/ {"[S] SMBus Timing { 100kHz(0), 400kHz(1) } (Q21/Q28) : ", "0"},
    /*67*/ {"[S] PCIE power budget data 0 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*68*/ {"[S] PCIE power budget data 1 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*69*/ {"[S] PCIE power budget data 2 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*70*/ {"[S] PCIE power budget data 3 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*71*/ {"[S] PCIE power budget data 4 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*72*/ {"[S] PCIE power budget data 5 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*73*/ {"[S] PCIE power budget data 6 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*74*/ {"[S] PCIE power budget data 7 (Bits 20-0) (Q21/Q28)  : ", "0x0"},
    /*75*/ {"[S] Prevent PCIE L1-entry {Disable(0), Enable(1)} \n        (Q20, Q21/Q28 only)                          : ", "0"},
    /*76*/ {"[P] Prevent PCIE relax ordering {Disable(0), \n    Enable(1)} (Q21/Q28)                                : ", "0"},
    /*77*/ {"[P] Backup primary MAC address                      : ", "00:00:00:00:00:00"},
    /*78*/ {"[P] Force Expansion ROM advertisement { Disable(0),\n        Enable(1) }                                     : ", "0"},
    /*79*/ {"[S] PCIE Gen2 Preemphasis: { HW(0), 0dB(1),         \n        3_5dB(2), 6_0dB(3) } (Q21/Q28)                  : ", "0"},
    /*80*/ {"[P] NBX Boot Retry Count: {0, 1,...6, 7(Indefinite)}: ", "0"},
};

using Names = std::initializer_list<const char*>;
constexpr Names kEnable = {"Disabled", "Enabled"};
constexpr Names kDesign = {"NIC", "LOM"};
constexpr Names kPhy = {"Copper", "Fiber"};
constexpr Names kBarSize = {"Disabled", "64k", "128k", "256k", "512k", "1M",   "2M",   "4M",
                            "8M",       "16M", "32M",  "64M",  "128M", "256M", "512M", "1G"};
constexpr Names kLed = {"MacMode", "PhyMode1", "PhyMode2", "PhyMode3", "PhyMode4", "PhyMode5", "PhyMode6", "PhyMode7"};
constexpr Names kDualLed = {"MacMode",  "PhyMode1", "PhyMode2", "PhyMode3", "MacMode2",
                            "PhyMode4", "PhyMode5", "PhyMode6", "MacMode3", "PhyMode7",
                            "PhyMode8", "PhyMode9", "MacMode4", "PhyMode10", "PhyMode11"};
constexpr Names kLink = {"Auto", "10HD", "10FD", "100HD", "100FD", "1000HD", "1000FD", "2.5GHD", "2.5GFD"};
constexpr Names kWindowsWol = {"Disabled", "Magic", "IntPkt", "Both"};
constexpr Names kBootAgent = {"PXE", "RPL", "BOOTP", "iSCSI_boot", "reserved", "reserved", "reserved", "None"};
constexpr Names kBootType = {"Auto", "BBS", "Int18", "Int19"};
constexpr Names kHotKey = {"Ctrl-S", "Ctrl-B"};
constexpr Names kExpRomSize = {"Disabled", "1k",   "2k",   "4k", "8k", "16k", "32k", "64k",
                               "128k",     "256k", "512k", "1M", "2M", "4M",  "8M",  "16M"};
constexpr Names kDefaultLink = {"Autoneg", "Dummy1", "Dummy2", "Forced_1G", "Forced_2.5G"};
constexpr Names kLedApp = {"Independent", "Multicolor", "All_tied", "Dummy"};
constexpr Names kCrsDv = {"RXDV", "CRS"};
constexpr Names kFuncHide = {"None", "Reserved", "Func1", "Invalid"};
constexpr Names kMfwChoice = {"Any", "NCSI", "UMP", "IPMI", "NCSI(0)/IPMI(1)", "UMP(0)/IPMI(1)", "NCSI(0)/UMP(1)"};
constexpr Names kNcsiMethod = {"SPIO", "NVRAM"};
constexpr Names kSmbusTiming = {"100kHz", "400kHz"};
constexpr Names kPreemp = {"HW", "0dB", "3_5dB", "6_0dB"};

// The pre-emphasis code in bits 31-28 of the feature word for each option
// value 0-3.
constexpr std::uint32_t kPreempCodes[] = {0, 0xC0000000, 0xA0000000, 0xE0000000};

// Chip id (under the mask 0xFFFF000F), device id, power consumed, power
// dissipated of each chip variant.
struct DefaultIdRow {
  std::uint32_t chip;
  const char* device;
  const char* consumed;
  const char* dissipated;
};
constexpr DefaultIdRow default_id_table[] = {
    {0x16190000, "B019", "10:0:0:90", "10:0:0:95"},   {0x16190001, "B019", "10:0:0:90", "10:0:0:95"},
    {0x16200000, "B020", "12:0:0:110", "12:0:0:115"}, {0x16200001, "B020", "12:0:0:110", "12:0:0:115"},
    {0x16200002, "B020", "12:0:0:105", "12:0:0:110"}, {0x16210000, "B121", "20:0:0:180", "20:0:0:190"},
    {0x16210001, "B121", "20:0:0:180", "20:0:0:190"}, {0x16210003, "B021", "22:0:0:200", "22:0:0:210"},
};

// The board facts of the options.
struct Facts {
  unsigned model;
  std::string rev, phy;
  bool dev;  // the device index can be read
  bool Is(std::initializer_list<unsigned> models) const {
    for (unsigned m : models) {
      if (m == model) return true;
    }
    return false;
  }
  bool Q20Rev(const char* r) const { return model == model::kQ20 && rev == r; }
  bool Copper() const { return phy == "COPPER"; }
  bool Serdes() const { return phy == "SERDES"; }
};

Facts FactsOf(const Rec& r) {
  unsigned dev = 0;
  return Facts{ToeInt(r, "BOARD"), ToeText(r, "CHIP_REV"), ToeText(r, "PHY_TYPE"), GetDev(r, &dev)};
}

std::string Named(Names names, std::uint32_t v) {
  if (v < names.size()) return *(names.begin() + v);
  return Printf("Unknown(%u)", v);
}

std::string MacText(const std::array<std::uint8_t, 6>& m) {
  return Printf("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}
std::string QuadText(const std::array<std::uint8_t, 4>& q) { return Printf("%d:%d:%d:%d", q[3], q[2], q[1], q[0]); }

unsigned PreempIndex(std::uint32_t code) {
  for (unsigned i = 0; i < std::size(kPreempCodes); ++i) {
    if (kPreempCodes[i] == code) return i;
  }
  printfWrapper("invalid gen2_tx_preemp value\n");
  return 0;
}

bool OnOff(unsigned option) {
  static constexpr unsigned kOnOff[] = {17, 20, 21, 27, 29, 30, 34, 36, 37, 40, 41,
                                        43, 45, 47, 48, 57, 59, 60, 61, 75, 76, 78};
  return std::find(std::begin(kOnOff), std::end(kOnOff), option) != std::end(kOnOff);
}

// The value of an option shown from a number, and its name; false for the
// options shown as text.
bool NumberShown(const Facts& f, const NVM_CFG_INFO& c, unsigned option, std::uint32_t* number, std::string* text) {
  const std::uint32_t v = c.value[option];
  *number = v;
  const bool dual = f.Is({model::kQ21, model::kQ28, model::kQ60});
  if (OnOff(option)) {
    *text = Named(kEnable, v);
    if (option == 75 && !f.Is({model::kQ20, model::kQ21, model::kQ28})) *text = "N/A (Q20, Q21/Q28 only)";
    if (option == 76 && !dual) *text = "N/A (Q21/Q28 only)";
    return true;
  }
  switch (option) {
    case 13: *text = dual ? Named(kDualLed, v) : Named(kLed, v); return true;
    case 14: *text = Named(kDesign, v); return true;
    case 15: *text = Named(kPhy, v); return true;
    case 16: *text = Named(kBarSize, v); return true;
    case 18:
    case 22: *text = Named(kLink, v); return true;
    case 19: *text = Named(kWindowsWol, v); return true;
    case 23: *text = (v >= 4 && v <= 6) ? Printf("Unknown(%u)", v) : Named(kBootAgent, v); return true;
    case 24: *text = Named(kBootType, v); return true;
    case 26: *text = Named(kHotKey, v); return true;
    case 28: *text = Named(kExpRomSize, v); return true;
    case 38: *text = v == 0 ? "Disabled" : std::to_string(v); return true;
    case 42: *text = Named(kCrsDv, v); return true;
    case 49:
      *text = std::string((v & 0x10) ? "AN w/" : "") + Named(kDefaultLink, v & 7);
      return true;
    case 50: *text = Named(kLedApp, v); return true;
    case 62: *text = Named(kFuncHide, v); return true;
    case 63: *text = v < kMfwChoice.size() ? Named(kMfwChoice, v) : std::to_string(v); return true;
    case 64: *text = Named(kNcsiMethod, v); return true;
    case 65: *text = v > 3 ? Printf("Unknown(%u)", v) : std::to_string(v); return true;
    case 66: *text = Named(kSmbusTiming, v); return true;
    case 79:
      *number = PreempIndex(v);
      *text = Named(kPreemp, *number);
      return true;
    case 80: *text = v > 7 ? Printf("Unknown(%u)", v) : std::to_string(v); return true;
    default: return false;
  }
}

std::string TextShown(const Facts& f, const NVM_CFG_INFO& c, unsigned option) {
  const std::uint32_t v = c.value[option];
  switch (option) {
    case 1: return MacText(c.mac);
    case 33: return f.model == model::kQ28 ? "N/A for Q28" : MacText(c.iscsi_mac);
    case 77: return MacText(c.backup_mac);
    case 2: return QuadText(c.power_dissipated);
    case 3: return QuadText(c.power_consumed);
    case 51: return QuadText(c.epb_dissipated);
    case 52: return QuadText(c.epb_consumed);
    case 4: case 5: case 6: case 7: case 46: return Printf("%04X", v);
    case 44: return Printf("0x%02x", v);
    case 25: case 35: return std::to_string(v);
    case 53: case 54: case 55: case 56: return f.model == model::kQ20 ? Printf("%08X", v) : "N/A (Q20 only)";
    case 8: return c.vpd.name;
    case 9: return c.vpd.pn;
    case 10: return c.vpd.ec;
    case 11: return c.vpd.sn;
    case 12: return c.vpd.mn;
    case 58: return c.vpd.v0;
    case 39: return c.spare;
    default:
      if (option >= 67 && option <= 74) {
        return f.Is({model::kQ21, model::kQ28, model::kQ60}) ? Printf("0x%06X", v) : "N/A (Q21/Q28 only)";
      }
      return std::to_string(v);
  }
}

// Whole-text parses: blanks around the value are allowed, nothing else.
std::string Trim(const char* text) {
  std::string s = text;
  const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A decimal integer, optional sign; false for anything else or a value
// that does not fit 32 bits.
bool ParseDecimal(const char* text, long long* out) {
  const std::string s = Trim(text);
  std::size_t i = (s.size() > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || s.size() - i > 10) return false;
  long long v = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    v = v * 10 + (s[k] - '0');
  }
  if (v > 0xFFFFFFFFLL) return false;
  *out = s[0] == '-' ? -v : v;
  return true;
}

// A hexadecimal number of at most `digits` digits, "0x" allowed.
bool ParseHex(const std::string& text, unsigned digits, std::uint32_t* out) {
  std::string s = Trim(text.c_str());
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  if (s.empty() || s.size() > digits) return false;
  std::uint32_t v = 0;
  for (char ch : s) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    v = v << 4 | static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
  }
  *out = v;
  return true;
}

// Fields separated by `sep`, each parsed by `part`; false unless exactly
// `count` fields parse.
template <typename Part>
bool ParseGroups(const char* text, char sep, std::size_t count, Part part) {
  const std::string s = Trim(text);
  std::vector<std::string> groups(1);
  for (char ch : s) {
    if (ch == sep) {
      groups.emplace_back();
    } else {
      groups.back() += ch;
    }
  }
  if (groups.size() != count) return false;
  for (std::size_t n = 0; n < count; ++n) {
    if (!part(n, groups[n])) return false;
  }
  return true;
}

bool ParseMac(const char* text, std::array<std::uint8_t, 6>* mac) {
  std::array<std::uint8_t, 6> m{};
  if (!ParseGroups(text, ':', 6, [&](std::size_t n, const std::string& g) {
        std::uint32_t v = 0;
        if (g.find_first_of("xX") != std::string::npos || !ParseHex(g, 2, &v)) return false;
        m[n] = static_cast<std::uint8_t>(v);
        return true;
      })) {
    return false;
  }
  *mac = m;
  return true;
}

// D3:D2:D1:D0, each a byte.
bool ParseQuad(const char* text, std::array<std::uint8_t, 4>* quad) {
  std::array<std::uint8_t, 4> q{};
  if (!ParseGroups(text, ':', 4, [&](std::size_t n, const std::string& g) {
        long long v = 0;
        if (!ParseDecimal(g.c_str(), &v) || v < 0 || v > 255) return false;
        q[3 - n] = static_cast<std::uint8_t>(v);
        return true;
      })) {
    return false;
  }
  *quad = q;
  return true;
}

// Text options: one pair of quotes or braces alone means the empty text.
std::string TextValue(const char* value) {
  const std::string s = value;
  return s == "\"\"" || s == "{}" ? std::string() : s;
}

void SetText(char* field, std::size_t size, const std::string& text, std::size_t keep) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min({text.size(), keep, size - 1}));
}

struct Range {
  long long lo, hi;
};

// The decimal range of an option whose value is one number; false for the
// options with their own form.
bool DecimalRange(const Facts& f, unsigned option, Range* range) {
  const bool dual = f.Is({model::kQ21, model::kQ28, model::kQ60});
  switch (option) {
    case 13: *range = {0, dual ? 14 : 7}; return true;
    case 16: case 25: case 28: *range = {0, 15}; return true;
    case 18: *range = {0, 8}; return true;
    case 19: case 24: case 50: case 65: *range = {0, 3}; return true;
    case 38: case 80: *range = {0, 7}; return true;
    case 22: *range = {0, 8}; return true;
    case 23: *range = {0, 7}; return true;
    case 49: *range = {0, 20}; return true;
    case 62: *range = {0, 2}; return true;
    case 63: *range = {0, 6}; return true;
    case 79: *range = {0, 3}; return true;
    default:
      if (OnOff(option) || option == 14 || option == 15 || option == 26 || option == 42 || option == 64 ||
          option == 66) {
        *range = {0, 1};
        return true;
      }
      return false;
  }
}

std::uint8_t RegionOf(unsigned option) {
  static constexpr unsigned kFeat[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                       30, 34, 35, 44, 45, 47, 57, 60, 64, 65, 78, 80};
  if (option == 39) return kCfgDirectory;
  if (CfgIsVpdOption(option)) return kCfgVpd;
  return std::find(std::begin(kFeat), std::end(kFeat), option) != std::end(kFeat) ? kCfgFeatInfo : kCfgHwInfo;
}

// The rules between options of one numeric value: true when accepted.
bool CrossCheck(const Rec& r, const Facts& f, const NVM_CFG_INFO& c, unsigned option, long long v, std::string* why) {
  switch (option) {
    case 14:
      if (v == 0 && (c.value[36] != 0 || c.value[48] != 0)) {
        if (c.value[36] != 0) *why += "Disable option 36 first. ";
        if (c.value[48] != 0) *why += "Disable option 48 first. ";
        *why += "Aborted. ";
        return false;
      }
      return true;
    case 17:
      return !(v == 1 && f.Is({model::kQ19, model::kQ20, model::kQ21, model::kQ28, model::kQ60}) &&
               ((f.Serdes() && c.value[14] == 0) || ToeInt(r, "VAUX_PRESET") == 0));
    case 22: return !check_link_value(f.phy, static_cast<std::uint8_t>(c.value[40]), static_cast<std::uint8_t>(v));
    case 23: return v <= 3 || v == 7;
    case 36:
    case 48:
      if (v == 1 && c.value[14] != 1) {
        *why += "Set option 14 to LOM first, aborted. ";
        return false;
      }
      return true;
    case 49: return v == 0 || v == 3 || v == 4 || v == 19 || v == 20;
    case 62: return v == 0 || v == 2;
    default: return true;
  }
}

void WarnOnEnable(const Rec& r, unsigned option, long long v) {
  if (v != 1 || (option != 36 && option != 48)) return;
  Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
  const char* text = option == 36 ? "Warning: make sure the system supports LOM Vaux current overdraw\n\n"
                                  : "Warning: make sure the system allows gigabit link on Vaux\n\n";
  if (out != nullptr) {
    Tcl_WriteChars(out, text, -1);
    Tcl_Flush(out);
  } else {
    printfWrapper("%s", text);
  }
  (void)r;
}

// The options of their own form: true when accepted.
bool UpdateFormed(NVM_CFG_INFO* c, unsigned option, const char* value, std::string* why) {
  std::uint32_t hex = 0;
  switch (option) {
    case 1: return ParseMac(value, &c->mac);
    case 33: return ParseMac(value, &c->iscsi_mac);
    case 77: return ParseMac(value, &c->backup_mac);
    case 2: return ParseQuad(value, &c->power_dissipated);
    case 3: return ParseQuad(value, &c->power_consumed);
    case 51: return ParseQuad(value, &c->epb_dissipated);
    case 52: return ParseQuad(value, &c->epb_consumed);
    case 4: case 5: case 6: case 7: case 46:
      if (!ParseHex(value, 4, &hex)) return false;
      c->value[option] = hex;
      return true;
    case 44:
      if (!ParseHex(value, 2, &hex) || (hex & 1) != 0) return false;
      c->value[option] = hex;
      return true;
    case 53: case 54: case 55: case 56:
      if (!ParseHex(value, 8, &hex)) return false;
      c->value[option] = hex;
      return true;
    case 35: {
      // Any Tcl integer, kept modulo 65536; anything else is refused.
      Tcl_Obj* obj = Tcl_NewStringObj(value, -1);
      Tcl_IncrRefCount(obj);
      Tcl_WideInt w = 0;
      const bool ok = Tcl_GetWideIntFromObj(nullptr, obj, &w) == TCL_OK;
      Tcl_DecrRefCount(obj);
      if (ok) c->value[35] = static_cast<std::uint32_t>(w) & 0xFFFF;
      return ok;
    }
    case 8: {
      const std::string t = TextValue(value);
      if (t.size() >= 48) return false;
      SetText(c->vpd.name, sizeof c->vpd.name, t, 47);
      return true;
    }
    case 9: SetText(c->vpd.pn, sizeof c->vpd.pn, TextValue(value), 16); return true;
    case 10: SetText(c->vpd.ec, sizeof c->vpd.ec, TextValue(value), 10); return true;
    case 11: SetText(c->vpd.sn, sizeof c->vpd.sn, TextValue(value), 16); return true;
    case 12: SetText(c->vpd.mn, sizeof c->vpd.mn, TextValue(value), 4); return true;
    case 58: SetText(c->vpd.v0, sizeof c->vpd.v0, TextValue(value), 16); return true;
    case 39: SetText(c->spare, sizeof c->spare, TextValue(value), 16); return true;
    default:
      if (option >= 67 && option <= 74) {
        if (!ParseHex(value, 8, &hex) || hex >= 0x200000) return false;
        c->value[option] = hex;
        return true;
      }
      (void)why;
      return false;
  }
}

}  // namespace

const char* CfgLabel(unsigned option) { return option <= kCfgOptions ? kOptions[option].label : ""; }
const char* CfgDefault(unsigned option) { return option <= kCfgOptions ? kOptions[option].fallback : ""; }

bool CfgNeedsPowerCycle(unsigned option) {
  return (option >= 2 && option <= 7) || option == 16 || (option >= 51 && option <= 56) || (option >= 67 && option <= 74);
}
bool CfgIsVpdOption(unsigned option) { return (option >= 8 && option <= 12) || option == 58; }

std::string extract_cfg_value(Rec r, const NVM_CFG_INFO* cfg, unsigned option, int form) {
  const Facts f = FactsOf(r);
  std::uint32_t number = 0;
  std::string text;
  if (NumberShown(f, *cfg, option, &number, &text)) return form == 1 ? std::to_string(number) : text;
  text = TextShown(f, *cfg, option);
  if (form == 1 && text.empty()) return "\"\"";
  return text;
}

bool check_link_value(const std::string& phyType, std::uint8_t fibre2g5, std::uint8_t value) {
  if (phyType == "SERDES") return !(value == 0 || value == 6 || (value == 8 && fibre2g5 != 0));
  return value > 6;
}

bool applicable_cfg_value(Rec r, unsigned option, int show, std::string* reason) {
  const Facts f = FactsOf(r);
  if (!f.dev) return false;
  const bool dual = f.Is({model::kQ21, model::kQ28, model::kQ60});
  switch (option) {
    case 0: case 15: case 19: case 20: case 30: case 31: case 32: case 45: return false;
    case 1: case 77: return show != 0;
    case 33:
      if (f.model == model::kQ28) {
        if (reason != nullptr) *reason = "N/A for Q28";
        return false;
      }
      return show != 0;
    case 37: return f.Is({model::kQ20, model::kQ21, model::kQ28, model::kQ60});
    case 38: case 51: case 52: case 53: case 54: case 55: case 56: return f.model == model::kQ20;
    case 40: return f.Is({model::kQ20, model::kQ21}) && !f.Copper();
    case 41: case 46: return f.Is({model::kQ20, model::kQ21, model::kQ28, model::kQ60}) && !f.Copper();
    case 42: return !f.Is({model::kQ19, model::kQ21, model::kQ28, model::kQ60}) && !f.Q20Rev("A0");
    case 43: return f.model != model::kQ19 && !f.Q20Rev("A0");
    case 50: return f.model == model::kQ20 && f.Serdes();
    // The forced-L1 workaround exists on Q20 B0 and B1 whatever adapter
    // index is selected.
    case 57: return f.Q20Rev("B0") || f.Q20Rev("B1");
    case 60: return f.model != model::kQ19 && !f.Copper() && !(f.model == model::kQ28 && f.Serdes());
    case 75: return f.Is({model::kQ20, model::kQ21, model::kQ28});
    default:
      if (option > kCfgOptions) return false;
      if (option == 59 || (option >= 61 && option <= 74) || option == 76 || option == 79) return dual;
      return true;
  }
}

int update_cfg_value(Rec r, NVM_CFG_INFO* cfg, unsigned option, const char* value, std::string* reason,
                     std::uint8_t* changed) {
  reason->clear();
  if (!applicable_cfg_value(r, option, 1, reason)) return 1;
  if (CfgIsVpdOption(option) && !cfg->vpd_decoded) {
    *reason = "The adapter's VPD can not be read whole; set the defaults first. ";
    return 1;
  }
  const Facts f = FactsOf(r);
  NVM_CFG_INFO next = *cfg;
  Range range{};
  if (DecimalRange(f, option, &range)) {
    long long v = 0;
    if (!ParseDecimal(value, &v) || v < range.lo || v > range.hi || !CrossCheck(r, f, next, option, v, reason)) return 1;
    next.value[option] = option == 79 ? kPreempCodes[v] : static_cast<std::uint32_t>(v);
    WarnOnEnable(r, option, v);
  } else if (!UpdateFormed(&next, option, value, reason)) {
    return 1;
  }
  *cfg = next;
  if (changed != nullptr) *changed |= RegionOf(option);
  return 0;
}

const char* get_default_cfg(std::uint32_t chipId, int column) {
  for (const DefaultIdRow& row : default_id_table) {
    if (row.chip != (chipId & 0xFFFF000F)) continue;
    return column == 0 ? row.device : column == 1 ? row.consumed : column == 2 ? row.dissipated : nullptr;
  }
  return nullptr;
}

}  // namespace od2::gbe
