// secfg: the numbered-menu editor of the settings a legacy NVRAM keeps in its
// first 512 bytes (manufacturing region and VPD area), with the SMBus
// address byte of the ASF configuration table kept in step. All edits go to
// a working copy; "save" writes the 512 bytes and then the table, "cancel"
// or "q" writes nothing.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/vpd.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/commands/secfg.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/programming/asf_table.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/chip.h"
#include "odflash/store/directory.h"
#include "odflash/store/flash.h"
#include "odflash/store/installed.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/vpd_console.h"
#include "platform/vivaror/tavi_records.h"

namespace od1 {

const char* enableStr(int flag) { return flag ? "Enabled" : "Disabled"; }
const char* yesStr(int flag) { return flag ? "Yes" : "No"; }

int show_Range(unsigned short colour, int n) {
  const std::string text = "Range is 0.." + std::to_string(n);
  return WaitDisplay(colour, text.c_str());
}

int IsDualPort(int& out) {
  out = util_isDualPorts() ? 1 : 0;
  if (out) return kOk;
  return WaitDisplay(kColorError, "This option is for Q17, Q26, Q48 and Q27 only");
}

int illegalWoLSetting(int& answer, const std::uint32_t* portWords) {
  answer = 0;
  constexpr std::uint32_t kLom = 1u << 22, kLimit10 = 1u << 25, kWol = 1u;
  const bool both100 = util_isQ17() && ((portWords[0] | portWords[1]) & (kLom | kLimit10)) == 0 &&
                       (portWords[0] & kWol) && (portWords[1] & kWol);
  if (!both100) return kOk;
  bool yes = true;
  if (int rc = AskQuestion(kColorNormal, yes, "Both WoL speed should not be 100mps in NIC, use it anyway?(y/n)"))
    return rc;
  answer = yes ? 0 : 1;
  return kOk;
}

namespace secfg {

// Decimal, as the editor reads option numbers and values: a text that is no
// number reads as 0; a negative number or one beyond 32 bits is above every
// bound.
std::uint32_t Decimal(std::string_view text) {
  const std::string s(text);
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-') return *(p + 1) >= '0' && *(p + 1) <= '9' ? 0xFFFFFFFFu : 0;
  errno = 0;
  const unsigned long long v = std::strtoull(p, nullptr, 10);
  return (errno == ERANGE || v > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Hexadecimal; the low 32 bits of what the text holds (0 for no number).
std::uint32_t Hex(std::string_view text) {
  const std::string s(text);
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), nullptr, 16);
  return errno == ERANGE ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

Entry ParseEntry(std::string_view line) {
  Entry e;
  const std::size_t eq = line.find('=');
  e.option = Decimal(line.substr(0, eq));
  if (eq != std::string_view::npos) e.text = std::string(line.substr(eq + 1));
  e.v = Decimal(e.text);
  return e;
}

}  // namespace secfg

namespace {

using secfg::Entry;
using secfg::Work;

constexpr unsigned kF0 = 0xC4, kH0 = 0xC8, kF1 = 0xD4, kH1 = 0xD8, kS = 0xDC;
constexpr unsigned kAsfCopyBytes = 552;  // 138 words

const char* const kPxeLinkSpeed[] = {"Auto", "10HD", "10FD", "100HD", "100FD", "1000HD", "1000FD", "Auto"};
const char* const kVoltage[] = {"1.3V", "1.8V", "Unknown", "Unknown"};
const char* const kPhyLedOld[] = {"Unspecified", "Triple Link", "Link/Speed", "Unknown"};
const char* const kPhyLed[] = {"Mac Mode",        "Phy Mode1",           "Phy Mode2", "Shared Traffic/Link LED",
                               "Quenby Mac Mode", "Wireless Compo Mode", "Unknown"};
const char* const kPsm[] = {"No", "Yes"};

std::uint32_t Field(std::uint32_t word, unsigned shift, std::uint32_t mask) { return (word >> shift) & mask; }
void SetField(std::uint32_t& word, unsigned shift, std::uint32_t mask, std::uint32_t value) {
  word = (word & ~(mask << shift)) | ((value & mask) << shift);
}
int Bit(std::uint32_t word, unsigned bit) { return static_cast<int>((word >> bit) & 1); }

std::uint32_t& Fp(Work& w) { return w.f[w.port]; }
std::uint32_t& Hp(Work& w) { return w.h[w.port]; }
std::uint16_t Be16(const Work& w, unsigned at) { return common::LoadBe16(w.image, at); }
std::uint32_t Be32(const Work& w, unsigned at) { return common::LoadBe32(w.image, at); }
unsigned MacAt(const Work& w) { return w.port ? 0xCE : 0x7E; }
bool Fibre(const _NIC_INFO& nic) { return tavi::Get32(nic.adapter, tavi::adapter::kMediaWord) == 4; }
bool HotPlugPart() { return util_isQ38xCx() || util_isVosk(); }
unsigned DualMacMode(const Work& w) { return Field(w.h[0], 10, 3) + 4 * Bit(w.s, 0); }
bool TtMode(const Work& w) { return Field(w.h[0], 10, 3) == 3; }

int Pause() {
  if (int rc = WaitDisplay(kColorNormal, "Press any key to continue... (paused)")) return rc;
  Print(kColorPlain, "\r\n");
  return kOk;
}

// ---- The menu.

void ShowFirstPage(Work& w, const _NIC_INFO& nic) {
  const std::uint8_t* b = w.image.data();
  const std::uint32_t fp = Fp(w), hp = Hp(w);
  Print(kColorPlain, "\r\n");
  Print(kColorPlain, " 1. MAC Address                                  : ");
  const unsigned m = MacAt(w);
  Print(kColorPlain, "%02x:%02x:%02x:%02x:%02x:%02x\r\n", b[m], b[m + 1], b[m + 2], b[m + 3], b[m + 4], b[m + 5]);
  Print(kColorPlain, " 2. Power Dissipated (D3:D2:D1:D0)               : %d:%d:%d:%d\r\n", b[0xBC], b[0xBD],
        b[0xBE], b[0xBF]);
  Print(kColorPlain, " 3. Power Consumed (D3:D2:D1:D0)                 : %d:%d:%d:%d\r\n", b[0xC0], b[0xC1],
        b[0xC2], b[0xC3]);
  Print(kColorPlain, " 4. Vendor ID                                    : %04X\r\n", Be16(w, 0xA2));
  Print(kColorPlain, " 5. Vendor Device ID                             : %04X\r\n", Be16(w, 0xA0));
  Print(kColorPlain, " 6. Subsystem Vendor ID                          : %04X\r\n", Be16(w, 0xA6));
  Print(kColorPlain, " 7. Subsystem Device ID                          : %04X\r\n", Be16(w, 0xA4));
  Print(kColorPlain, " 8. PXE (does not apply to PXE in system ROM)\r\n");
  Print(kColorPlain, "                     { Enable(1), Disable(2) }   : %s\r\n", enableStr(Bit(fp, 1)));
  const char* speed = kPxeLinkSpeed[Field(fp, 2, 7)];
  if (Fibre(nic)) {
    Print(kColorPlain, " 9. PXE Link Speed { Auto(0),1000FD(6) }     : %s\r\n", speed);
  } else {
    Print(kColorPlain, " 9. PXE Link Speed { Auto(0),10HD(1),10FD(2)\r\n");
    Print(kColorPlain, "                     100HD(3),100FD(4) }     : %s\r\n", speed);
  }
  Print(kColorPlain, "10. Magic Packet WoL { Enable(1), Disable(2) }   : %s\r\n", enableStr(Bit(fp, 0)));
  Print(kColorPlain, "11. Product Name : %s\r\n", w.vpd.name);
  Print(kColorPlain, "12. Part Number                                  : %s\r\n", w.vpd.pn);
  Print(kColorPlain, "13. Engineering Change                           : %s\r\n", w.vpd.ec);
  Print(kColorPlain, "14. Serial Number                                : %s\r\n", w.vpd.sn);
  Print(kColorPlain, "15. Manufacturing ID                             : %s\r\n", w.vpd.mn);
  Print(kColorPlain, "16. Asset Tag                                    : %s\r\n", w.vpd.ya);
  auto shown = [](std::uint8_t c) { return c < 0x20 ? ' ' : static_cast<char>(c); };
  Print(kColorPlain, "17. Part Revision                                : %c%c\r\n", shown(b[0x94]), shown(b[0x95]));
  if (util_isQ14())
    Print(kColorPlain, "18. Voltage  { 1.3V(0), 1.8V(1) }                : %s\r\n", kVoltage[w.h[0] & 3]);
  Print(kColorPlain, "19. Force PCI Mode { Enable(1),Disable(2) }      : %s\r\n", enableStr(Bit(w.f[0], 6)));
  if (!util_isQ16_or_later()) {
    Print(kColorPlain, "21. Led Mode { TripleLink(1), Link/Speed(2) }    : %s\r\n", kPhyLedOld[Field(hp, 2, 3)]);
  } else if (util_isQ38x()) {
    const unsigned extended = Field(hp, 15, 3);
    Print(kColorPlain, "21. Led Mode { Mac (0), Phy1 (1), Phy2 (2),\r\n");
    Print(kColorPlain, "               Quenby Mac (3), SharedTraffic (4),\r\n");
    Print(kColorPlain, "               Wireless Combo (5) }              : %s\r\n",
          kPhyLed[extended ? extended + 2 : Field(hp, 2, 3)]);
  } else {
    Print(kColorPlain, "21. Led Mode {Mac Mode(0) Phy Mode1 (1), Phy Mode2 (2)}\r\n");
    Print(kColorPlain, "                                                 : %s\r\n", kPhyLed[Field(hp, 2, 3)]);
  }
}

void ShowSecondPage(Work& w) {
  const std::uint32_t fp = Fp(w);
  Print(kColorPlain, "23. Max PCI Retry {0-7, 8=auto}                  : %d\r\n",
        Bit(w.h[0], 6) ? static_cast<int>(Field(w.h[0], 7, 7)) : 8);
  Print(kColorPlain, "24. Advanced Firmware Feature (ASF/IPMI/UMP) \r\n");
  Print(kColorPlain, "                       { Enable(1), Disable(2) } : %s\r\n", enableStr(Bit(fp, 7)));
  Print(kColorPlain, "25. Dual MAC mode {Normal(0), MAC_B only(1), MAC_A only(2),\n\r\n");
  Print(kColorPlain, "     XBAR(3), swap(4), swapXBAR(7) Q17 B0 only} : %d\r\n", DualMacMode(w));
  Print(kColorPlain, "26. NBX Boot Protocol {PXE(0), RPL(1), BOOTP(2)} : %d\r\n", Field(fp, 20, 3));
  Print(kColorPlain, "27. NBX Bootstrap Type {Auto(0), BBS(1), Int18(2), \r\n");
  Print(kColorPlain, "                                 Int19(3)}       : %d\r\n", Field(fp, 14, 3));
  Print(kColorPlain, "28. NBX Delay Time (0-15)                        : %d\r\n", Field(fp, 16, 15));
  Print(kColorPlain, "29. Expansion ROM size (does not apply to PXE in system ROM)\r\n");
  Print(kColorPlain, "    { 64k(0), 128k(1), 256k(2), 512k(3), 1M(4),   \r\n");
  Print(kColorPlain, "                   2M(5),4M(6), 8M(7), 16M(8) }  : %d\r\n", Field(w.f[0], 8, 15));
  Print(kColorPlain, "30. Design Type: {NIC(0), LOM(1)}                : %s\r\n", Bit(w.f[0], 22) ? "LOM" : "NIC");
  Print(kColorPlain, "31. Read only VPD Vendor Specific Data (V0)      : %s\r\n", w.vpd.v0);
  Print(kColorPlain, "32. Read/Write VPD Vendor Specific Data (V1)     : %s\r\n", w.vpd.v1);
  Print(kColorPlain, "33. Reversed Nway {No(0), Yes(1)}                : %s\r\n", kPsm[Bit(w.h[0], 12)]);
  Print(kColorPlain, "34. Limit WoL Speed to 10 {No(0), Yes(1)}        : %s\r\n", yesStr(Bit(fp, 25)));
  Print(kColorPlain, "35. Fiber WoL Capable {No(0), Yes(1)}            : %s\r\n", yesStr(Bit(w.s, 2)));
  Print(kColorPlain, "36. Clock-Run Setting {Disable(0), Enable(1)}    : %s\r\n", enableStr(Bit(w.h[0], 13)));
  Print(kColorPlain, "37. Enable PHY Auto Powerdown {No(0), Yes(1)}    : %s\r\n", yesStr(Bit(w.h[0], 14)));
  Print(kColorPlain, "38. Disable PowerSaving capability {No(0),Yes(1)}: %s\r\n", yesStr(Bit(w.s, 3)));
  Print(kColorPlain, "39. Hide NBX Setup Prompt {Disable(0), Enable(1)}: %s\r\n", enableStr(Bit(fp, 12)));
  Print(kColorPlain, "40. NBX Setup Hot Key {Ctrl-S(0), Ctrl-B(1)}     : %d\r\n", Bit(fp, 13));
}

void ShowThirdPage(Work& w) {
  if (util_isQ18_only()) {
    Print(kColorPlain, "41. Capacitive Coupling (Q18 only)\r\n");
    Print(kColorPlain, "            {Disable(0), Enable(1)}              : %s\r\n", enableStr(Bit(w.h[0], 17)));
  }
  if (util_isQ17()) {
    Print(kColorPlain, "42. SERDES TX Drvr Pre-Emp - Primary (Q17 only) : %04x\r\n", Be16(w, 0xEC));
    Print(kColorPlain, "43. SERDES TX Drvr Pre-Emp - Second  (Q17 only) : %04x\r\n", Be16(w, 0xEE));
    Print(kColorPlain, "44. SERDES TX Drvr Pre-Emp - ENABLE  (Q17 only)\r\n");
    Print(kColorPlain, "            {Disable(0), Enable(1)}              : %s\r\n", enableStr(Bit(w.h[0], 18)));
  }
  if (HotPlugPart()) {
    Print(kColorPlain, "46. Encoded Hot Plug Power Value 1 & 2 For NIC   : %08X\r\n", Be32(w, 0xE0));
    Print(kColorPlain, "47. Encoded Hot Plug Power Value 3 & 4 For NIC   : %08X\r\n", Be32(w, 0xE4));
    Print(kColorPlain, "48. Encoded Hot Plug Power Value 5 & 6 For NIC   : %08X\r\n", Be32(w, 0xF4));
    Print(kColorPlain, "49. Encoded Hot Plug Power Value 7 & 8 For NIC   : %08X\r\n", Be32(w, 0xF8));
    const unsigned hp = Field(w.s, 4, 7);
    Print(kColorPlain, "50. Hot Plug Power {Disable(0), Enable(1)}       : %s\r\n",
          hp == 0 ? "Unsupported" : (hp <= 2 ? "Disable" : "Enable"));
  }
  if (util_hasASF() || util_hasIPMI())
    Print(kColorPlain, "51. Pri. Port SMB Address (ASF/IPMI)             : %02X\r\n", w.image[0xAB]);
  // Kept as the editor always did: without the line, the byte is cleared.
  if (util_isDualPorts() && util_hasIPMI())
    Print(kColorPlain, "52. Sec. Port SMB Address (IPMI)                 : %02X\r\n", w.image[0xAA]);
  else
    w.image[0xAA] = 0;
  Print(kColorNote2, "\r\nEnter your choice (option=paramter/save/cancel) -> ");
}

int ShowMenu(Work& w, const _NIC_INFO& nic) {
  ShowFirstPage(w, nic);
  if (int rc = Pause()) return rc;
  ShowSecondPage(w);
  if (int rc = Pause()) return rc;
  ShowThirdPage(w);
  return kOk;
}

// ---- Item actions: each returns 0 to show the menu again, or the result
// that ends the command.

int NotHere() { return WaitDisplay(kColorPlain, "Invalid option entered"); }

// The TTMode question of items 8, 10 and 24: 0 with `go`, or a prompt's code.
int TtQuestion(const Work& w, bool& go, const char* question) {
  go = true;
  if (!TtMode(w) || w.port != 1 || CommandLineMode()) return kOk;
  return AskQuestion(kColorNormal, go, question);
}

constexpr const char* kTtPxe = "TTMode: PXE should not be enabled on secondary port, enable anyway?(y/n)";

// Up to `count` numbers separated by ':' in `base`; the numbers missing from
// the text keep their bytes.
void NumberList(Work& w, unsigned at, unsigned count, const std::string& text, int base) {
  std::size_t pos = 0;
  for (unsigned i = 0; i < count && pos <= text.size(); ++i) {
    const std::size_t end = text.find(':', pos);
    const std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    char* stop = nullptr;
    const unsigned long v = std::strtoul(part.c_str(), &stop, base);
    if (stop != part.c_str()) w.image[at + i] = static_cast<std::uint8_t>(v);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
}

int ItemMac(Work& w, const Entry& e) {
  NumberList(w, MacAt(w), 6, e.text, 16);
  return kOk;
}
int ItemPowerDissipated(Work& w, const Entry& e) {
  NumberList(w, 0xBC, 4, e.text, 10);
  return kOk;
}
int ItemPowerConsumed(Work& w, const Entry& e) {
  NumberList(w, 0xC0, 4, e.text, 10);
  return kOk;
}

int PciId(Work& w, const Entry& e, unsigned at) {
  const auto value = static_cast<std::uint16_t>(secfg::Hex(e.text));
  if (value != Be16(w, at)) w.reboot = true;
  common::StoreBe16(w.image, at, value);
  return kOk;
}

int ItemPxe(Work& w, const Entry& e) {
  if (e.v == 2) Fp(w) &= ~2u;
  if (e.v != 1) return kOk;
  bool go = true;
  if (int rc = TtQuestion(w, go, kTtPxe); rc || !go) return rc;
  unsigned index = 0;
  const int found = FwOd1DirFind(PXE_IMAGE, index);
  if (found != kOk && found != kDirEntryNotFound) {
    Print(kColorError, "Find PXE image failed!\r\n");
    return found;
  }
  if (found == kDirEntryNotFound && !CommandLineMode()) {
    if (int rc = AskQuestion(kColorNormal, go, "Cannot find PXE image in directory, enable anyway?(y/n)"); rc || !go)
      return rc;
  }
  Fp(w) |= 2u;
  return kOk;
}

int ItemLinkSpeed(Work& w, const Entry& e, const _NIC_INFO& nic) {
  if (!Fibre(nic)) {
    if (e.v <= 4) SetField(Fp(w), 2, 15, e.v);
    return kOk;
  }
  if (e.v == 0 || e.v == 6) {
    SetField(Fp(w), 2, 15, e.v);
    return kOk;
  }
  bool autoSpeed = true;
  if (int rc = AskQuestion(kColorNormal, autoSpeed, "Speed of target can only be auto or 1000FD. Select auto, enter Y."))
    return rc;
  SetField(Fp(w), 2, 15, autoSpeed ? 0 : 6);
  return kOk;
}

int ItemWol(Work& w, const Entry& e) {
  if (e.v == 2) Fp(w) &= ~1u;
  if (e.v != 1) return kOk;
  bool go = true;
  if (int rc = TtQuestion(w, go, "TTMode: Wol should not be enabled on secondary port, enable anyway?(y/n)");
      rc || !go)
    return rc;
  Fp(w) |= 1u;
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) Fp(w) &= ~1u;
  return kOk;
}

// A VPD text of at most `max` characters; a longer one changes nothing.
bool VpdText(char* field, std::size_t max, const std::string& text) {
  if (text.size() > max) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

int ItemPartNumber(Work& w, const Entry& e) {
  if (!VpdText(w.vpd.pn, 16, e.text)) return kOk;
  std::memset(&w.image[0x84], 0, 16);  // 15 characters, byte 0x93 always zero
  std::memcpy(&w.image[0x84], e.text.data(), std::min<std::size_t>(e.text.size(), 15));
  return kOk;
}

int ItemPartRevision(Work& w, const Entry& e) {
  w.image[0x94] = e.text.size() > 0 ? static_cast<std::uint8_t>(e.text[0]) : 0;
  w.image[0x95] = e.text.size() > 1 ? static_cast<std::uint8_t>(e.text[1]) : 0;
  return kOk;
}

int ItemLedMode(Work& w, const Entry& e) {
  std::uint32_t& hp = Hp(w);
  if (!util_isQ16_or_later()) {
    if (e.v == 1 || e.v == 2) SetField(hp, 2, 3, e.v);
  } else if (util_isQ38x() && e.v >= 3 && e.v <= 5) {
    static constexpr unsigned kExtended[] = {2, 1, 3};  // 3 Quenby, 4 shared, 5 wireless
    SetField(hp, 15, 3, kExtended[e.v - 3]);
    SetField(hp, 2, 3, 0);
  } else if (e.v <= 2) {
    if (util_isQ38x()) SetField(hp, 15, 3, 0);
    SetField(hp, 2, 3, e.v);
  }
  return kOk;
}

int ItemPciRetry(Work& w, const Entry& e) {
  if (e.v == 8) {
    w.h[0] &= ~(1u << 6);
  } else if (e.v <= 7) {
    SetField(w.h[0], 7, 7, e.v);
    w.h[0] |= 1u << 6;
  }
  return kOk;
}

int ItemAdvancedFirmware(Work& w, const Entry& e) {
  if (e.v == 2) Fp(w) &= ~0x80u;
  if (e.v != 1) return kOk;
  bool go = true;
  if (int rc = TtQuestion(w, go, kTtPxe); rc || !go) return rc;
  if (!util_hasASF() && !util_hasIPMI() && !util_hasUMP() && !CommandLineMode()) {
    if (int rc = AskQuestion(kColorNormal, go,
                             "Cannot find Advanced Firmware Feature images in directory, enable anyway?(y/n)");
        rc || !go)
      return rc;
  }
  if (util_hasASF()) {
    std::uint32_t& other = w.f[1 - w.port];
    if ((other & 0x80u) && !CommandLineMode()) {
      const std::string question = std::string(w.port == 1 ? "Primary" : "Secondary") +
                                   " device ASF is enabled. Disable that device and enable this?";
      if (int rc = AskQuestion(kColorNormal, go, question.c_str()); rc || !go) return rc;
    }
    other &= ~0x80u;
  }
  Fp(w) |= 0x80u;
  return kOk;
}

int ItemDualMac(Work& w, const Entry& e) {
  int dual = 0;
  if (int rc = IsDualPort(dual); rc || !dual) return rc;
  const bool accepted = e.v <= 4 || (e.v == 7 && (nvm::ChipRevId() == 0x2100 || util_isQ26()));
  if (!accepted) return WaitDisplay(kColorError, "Range is 0..4 or 7 (B0 only)");
  const unsigned m = e.v & 3, x = e.v > 3 ? 1 : 0;
  if (m == 3) {
    std::uint32_t& reserved = w.f[x == 0 ? 1 : 0];
    if (reserved & 0x83u) {
      bool yes = true;
      if (int rc = AskQuestion(kColorNormal, yes,
                               "WoL/PXE/ASF cannot be enabled in secondary port in TTMode, disable it?(y/n)");
          rc || !yes)
        return rc;
      reserved &= ~0x83u;
    }
  }
  SetField(w.h[0], 10, 3, m);
  SetField(w.s, 0, 1, x);
  w.reboot = true;
  return kOk;
}

// v of at most `max` goes into the field; otherwise the range message.
int Ranged(std::uint32_t& word, unsigned shift, std::uint32_t mask, std::uint32_t max, const Entry& e) {
  if (e.v > max) return show_Range(kColorError, static_cast<int>(max));
  SetField(word, shift, mask, e.v);
  return kOk;
}

int ItemDesignType(Work& w, const Entry& e) {
  if (e.v == 1) {
    w.f[0] |= 1u << 22;
    return kOk;
  }
  w.f[0] &= ~(1u << 22);
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) w.f[0] |= 1u << 22;
  return kOk;
}

int ItemLimitWolSpeed(Work& w, const Entry& e) {
  if (e.v > 1) return show_Range(kColorError, 1);
  SetField(Fp(w), 25, 1, e.v);
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) Fp(w) |= 1u << 25;
  return kOk;
}

int ItemSerdes(Work& w, const Entry& e, unsigned at) {
  if (!util_isQ17()) return NotHere();
  common::StoreBe16(w.image, at, static_cast<std::uint16_t>(secfg::Hex(e.text) & 0x7FFF));
  return kOk;
}

int ItemSerdesEnable(Work& w, const Entry& e) {
  if (!util_isQ17()) return NotHere();
  if (e.v > 1) return show_Range(kColorError, 1);
  SetField(w.h[0], 18, 1, e.v);
  SetField(w.h[1], 18, 1, e.v);
  return kOk;
}

unsigned HotPlugSetting(const Work& w) {
  // util_hotPlugValid takes the words as they lie in memory (NVRAM order).
  auto raw = [&](unsigned at) {
    std::uint32_t v = 0;
    std::memcpy(&v, &w.image[at], 4);
    return v;
  };
  return static_cast<unsigned>(util_hotPlugValid(raw(0xE0), raw(0xE4), raw(0xF4), raw(0xF8))) & 7;
}

int ItemHotPlugWord(Work& w, const Entry& e, unsigned at) {
  if (!HotPlugPart()) return NotHere();
  common::StoreBe32(w.image, at, secfg::Hex(e.text));
  SetField(w.s, 4, 7, HotPlugSetting(w));
  return kOk;
}

int ItemHotPlug(Work& w, const Entry& e) {
  if (!HotPlugPart()) return NotHere();
  if (e.v > 2) return show_Range(kColorError, 1);
  SetField(w.s, 4, 7, e.v == 0 ? 1 : (e.v == 1 ? HotPlugSetting(w) : 0));
  return kOk;
}

constexpr const char* kBadSmbus = "Invalid SMBUS address. Hit any key to continue.";

int ItemPrimarySmbus(Work& w, const Entry& e) {
  if (!util_hasASF() && !util_hasIPMI())
    return WaitDisplay(kColorPlain, "ASF/IPMI firmware is not loaded in NVRAM. Hit any key to continue.");
  if (!w.asfGood)
    return WaitDisplay(kColorPlain, "ASF/IPMI CFG CHKSUM ERROR: Please reprogram ASF/IPMI firmware. Hit any key to continue.");
  const auto a = static_cast<std::uint8_t>(secfg::Hex(e.text));
  if (a & 1) return WaitDisplay(kColorPlain, kBadSmbus);
  w.asf[1] = a;
  w.image[0xAB] = a;
  return kOk;
}

int ItemSecondarySmbus(Work& w, const Entry& e) {
  if (!util_hasIPMI())
    return WaitDisplay(kColorPlain, "IPMI firmware is not loaded in NVRAM. Hit any key to continue.");
  if (!util_isDualPorts()) return kOk;
  if (!w.asfGood)
    return WaitDisplay(kColorPlain, "IPMI CFG CHKSUM ERROR: Please reprogram IPMI firmware. Hit any key to continue.");
  const auto a = static_cast<std::uint8_t>(secfg::Hex(e.text));
  if (a & 1) return WaitDisplay(kColorPlain, kBadSmbus);
  w.image[0xAA] = a;
  return kOk;
}

int RunItem(Work& w, const Entry& e, const _NIC_INFO& nic) {
  std::uint32_t& fp = Fp(w);
  switch (e.option) {
    case 1: return ItemMac(w, e);
    case 2: return ItemPowerDissipated(w, e);
    case 3: return ItemPowerConsumed(w, e);
    case 4: return PciId(w, e, 0xA2);
    case 5: return PciId(w, e, 0xA0);
    case 6: return PciId(w, e, 0xA6);
    case 7: return PciId(w, e, 0xA4);
    case 8: return ItemPxe(w, e);
    case 9: return ItemLinkSpeed(w, e, nic);
    case 10: return ItemWol(w, e);
    case 11: VpdText(w.vpd.name, 48, e.text); return kOk;
    case 12: return ItemPartNumber(w, e);
    case 13: VpdText(w.vpd.ec, 10, e.text); return kOk;
    case 14: VpdText(w.vpd.sn, 16, e.text); return kOk;
    case 15: VpdText(w.vpd.mn, 4, e.text); return kOk;
    case 16: VpdText(w.vpd.ya, 16, e.text); return kOk;
    case 17: return ItemPartRevision(w, e);
    case 18:
      if (util_isQ14() && e.v <= 1) SetField(w.h[0], 0, 3, e.v);
      return kOk;
    case 19:
      if (e.v == 1) w.f[0] |= 1u << 6;
      if (e.v == 2) w.f[0] &= ~(1u << 6);
      return kOk;
    case 21: return ItemLedMode(w, e);
    case 23: return ItemPciRetry(w, e);
    case 24: return ItemAdvancedFirmware(w, e);
    case 25: return ItemDualMac(w, e);
    case 26: return Ranged(fp, 20, 3, 2, e);
    case 27: return Ranged(fp, 14, 3, 3, e);
    case 28: return Ranged(fp, 16, 15, 15, e);
    case 29: return Ranged(w.f[0], 8, 15, 8, e);
    case 30: return ItemDesignType(w, e);
    case 31: VpdText(w.vpd.v0, 16, e.text); return kOk;
    case 32: VpdText(w.vpd.v1, 16, e.text); return kOk;
    case 33: return Ranged(w.h[0], 12, 1, 1, e);
    case 34: return ItemLimitWolSpeed(w, e);
    case 35: return Ranged(w.s, 2, 1, 1, e);
    case 36: return Ranged(w.h[0], 13, 1, 1, e);
    case 37: return Ranged(w.h[0], 14, 1, 1, e);
    case 38: return Ranged(w.s, 3, 1, 1, e);
    case 39: return Ranged(fp, 12, 1, 1, e);
    case 40: return Ranged(fp, 13, 1, 1, e);
    case 41: return util_isQ18_only() ? Ranged(w.h[0], 17, 1, 1, e) : NotHere();
    case 42: return ItemSerdes(w, e, 0xEC);
    case 43: return ItemSerdes(w, e, 0xEE);
    case 44: return ItemSerdesEnable(w, e);
    case 46: return ItemHotPlugWord(w, e, 0xE0);
    case 47: return ItemHotPlugWord(w, e, 0xE4);
    case 48: return ItemHotPlugWord(w, e, 0xF4);
    case 49: return ItemHotPlugWord(w, e, 0xF8);
    case 50: return ItemHotPlug(w, e);
    case 51: return ItemPrimarySmbus(w, e);
    case 52: return ItemSecondarySmbus(w, e);
    default: return WaitDisplay(kColorError, "Invalid option entered");  // 20, 22, 45, above 52
  }
}

// ---- Start and save.

// The ASF table copy and whether its checksum is good. A table whose size
// does not fit the copy counts as not good: it is never written.
int LoadAsfTable(Work& w) {
  w.asfGood = false;
  if (!util_hasIPMI() && !util_hasASF()) return kOk;
  DirEntry entry;
  unsigned index = 0;
  if (int rc = FwOd1DirFindEx(ASF_CFG, entry, index)) {
    Print(kColorError, "Find ASFCFG failed!\r\n");
    return rc;
  }
  w.asf.fill(0);
  if (nvm::Read(entry.offset, w.asf) != kOk) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  w.hasAsf = true;
  w.asfGood = AsfTableValid(common::Bytes(w.asf).first(std::min<std::size_t>(entry.Bytes(), w.asf.size())));
  return kOk;
}

void StoreWords(Work& w) {
  common::StoreBe32(w.image, kF0, w.f[0]);
  common::StoreBe32(w.image, kH0, w.h[0]);
  common::StoreBe32(w.image, kF1, w.f[1]);
  common::StoreBe32(w.image, kH1, w.h[1]);
  common::StoreBe32(w.image, kS, w.s);
}

// The 512 bytes, then the table. Until the last write the region's CRC in
// NVRAM is wrong (its complement), so that a save cut short anywhere is
// reported by the checksums rather than left half-applied: the 512 bytes go
// first with that CRC, then the table (whose directory-checksum renewal
// writes the cached region), and last the region's CRC word.
int Save(Work& w, _NIC_INFO& nic) {
  StoreWords(w);
  set_vpd_info(w.vpd, &w.image[0x100]);
  RenewManufCrc(common::MutBytes(w.image).subspan(kManufRegionOffset, kManufRegionBytes));
  Print(kColorPlain, "\r\nUpdating NVRAM ... \r\n");
  std::memcpy(nic.eepromInfo, w.image.data(), kNvramCacheBytes);
  std::array<std::uint8_t, kNvramCacheBytes> pending = w.image;
  for (unsigned i = kManufCrcOffset; i < kManufCrcOffset + 4; ++i) pending[i] = static_cast<std::uint8_t>(~pending[i]);
  // A failure prints the advice, marks the adapter failed and gives 18.
  if (int rc = nvm::Write(0, pending, nvm::OnSuccess::kNoMark)) return rc;
  if (w.hasAsf && w.asfGood) {
    const unsigned size = AsfStoredSize(w.asf);
    AsfSealTable(common::MutBytes(w.asf).first(size));
    if (int rc = FwOd1DirWrite(ASF_CFG, w.asf.data(), size, 0, 0, 0, 1)) {
      Print(kColorError, "Write ASFCFG failed!\r\n");
      return rc;
    }
  }
  // The table write may have renewed the directory checksum byte in the
  // cached region: the CRC is taken from the region as the cache holds it.
  common::MutBytes region = common::MutBytes(nic.eepromInfo).subspan(kManufRegionOffset, kManufRegionBytes);
  RenewManufCrc(region);
  if (int rc = nvm::Write(kManufCrcOffset, region.last(4))) return rc;
  if (w.reboot && !CommandLineMode()) Print(kColorNote3, "This change requires system reboot.\r\n");
  return kOk;
}

int Start(Work& w, _NIC_INFO& nic) {
  std::memcpy(w.image.data(), nic.eepromInfo, kNvramCacheBytes);
  w.port = util_isSecondaryDevice() ? 1 : 0;
  w.f = {Be32(w, kF0), Be32(w, kF1)};
  w.h = {Be32(w, kH0), Be32(w, kH1)};
  w.s = Be32(w, kS);
  // The decoder may lower length bytes in place: it reads a copy.
  std::array<std::uint8_t, common::kVpdAreaBytes> area{};
  std::memcpy(area.data(), &w.image[0x100], area.size());
  if (int rc = get_vpd_info(w.vpd, area.data(), nullptr)) return rc;
  return LoadAsfTable(w);
}

}  // namespace

int CmdSeCfg(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    Print(kColorError, "Command parameter Error!\r\n");
    return kUsage;
  }
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramInfo()) return rc;
  if (int rc = CheckOldBootCode()) return rc;
  // The cache of a self-boot NVRAM does not hold the legacy layout: a save
  // would overwrite the image.
  if (hw_sb_nvramIsSelfboot() || sb_nvramIsSelfboot()) {
    Print(kColorError, "N/A to this device.\n");
    return kNotSupported;
  }
  _NIC_INFO& nic = *nvm::SelectedNic();
  Work w;
  if (int rc = Start(w, nic)) return rc;
  for (;;) {
    if (int rc = ShowMenu(w, nic)) return rc;
    std::string line;
    if (int rc = ReadUserLine(line)) return rc;
    if (line == "save") return Save(w, nic);
    if (line == "cancel" || line == "q") {
      Print(kColorPlain, "\r\nExit...without saving... \r\n");
      return kOk;
    }
    const Entry e = secfg::ParseEntry(line);
    if (e.option == 0) continue;
    if (int rc = RunItem(w, e, nic)) return rc;
  }
}

}  // namespace od1
