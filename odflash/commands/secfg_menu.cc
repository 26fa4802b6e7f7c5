// The menu of the secfg editor: three pages of items, each line where its
// condition holds.
#include "odflash/chip/chip.h"
#include "odflash/commands/secfg.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/store/installed.h"
#include "platform/tavi/tavi_records.h"

namespace od1::secfg {

// A media word of 4 picks the short form of the PXE link speed item on the first page, which
// offers just Auto and 1000FD.
bool Fibre(const _NIC_INFO& nic) { return tavi::Get32(nic.adapter, tavi::adapter::kMediaWord) == 4; }
// Gates items 46 to 50 on the third page.
bool HotPlugPart() { return util_isQ38xCx() || util_isVosk(); }

namespace {

// Indexed by a three-bit field, so eight entries cover each value; 7 reads as Auto, like 0.
const char* const kPxeLinkSpeed[] = {"Auto", "10HD", "10FD", "100HD", "100FD", "1000HD", "1000FD", "Auto"};
// Indexed by two bits, so the two values without a known voltage still need an entry.
const char* const kVoltage[] = {"1.3V", "1.8V", "Unknown", "Unknown"};
const char* const kPhyLedOld[] = {"Unspecified", "Triple Link", "Link/Speed", "Unknown"};
// Index 0 to 3 comes from the two-bit LED field, 3 to 5 from the extended field plus 2. Keep the
// order when adding a mode, since ShowFirstPage computes the index.
const char* const kPhyLed[] = {"Mac Mode",        "Phy Mode1",           "Phy Mode2", "Shared Traffic/Link LED",
                               "Quenby Mac Mode", "Wireless Compo Mode", "Unknown"};
const char* const kPsm[] = {"No", "Yes"};

// A non-zero result from the wait is handed back before the line break is printed, and ShowMenu
// then stops.
int Pause() {
  if (int rc = WaitDisplay(kColorNormal, "Press any key to continue... (paused)")) return rc;
  Print(kColorPlain, "\r\n");
  return kOk;
}

// ---- The menu.

void ShowFirstPage(Work& w, const _NIC_INFO& nic) {
  // The raw image bytes; other items come from the unpacked words and the VPD strings, so a change
  // must reach the copy that its line reads.
  const std::uint8_t* b = w.image.data();
  const std::uint32_t fp = Fp(w), hp = Hp(w);
  Print(kColorPlain, "\r\n");
  Print(kColorPlain, " 1. MAC Address                                  : ");
  // The address has no fixed place: MacAt gives the index of the first of its six bytes.
  const unsigned m = MacAt(w);
  Print(kColorPlain, "%02x:%02x:%02x:%02x:%02x:%02x\r\n", b[m], b[m + 1], b[m + 2], b[m + 3], b[m + 4], b[m + 5]);
  // The lowest byte holds D3 and the highest D0, so the bytes print in image order: 0xBC is D3,
  // 0xBF is D0. Item 3 follows the same order from 0xC0.
  Print(kColorPlain, " 2. Power Dissipated (D3:D2:D1:D0)               : %d:%d:%d:%d\r\n", b[0xBC], b[0xBD],
        b[0xBE], b[0xBF]);
  Print(kColorPlain, " 3. Power Consumed (D3:D2:D1:D0)                 : %d:%d:%d:%d\r\n", b[0xC0], b[0xC1],
        b[0xC2], b[0xC3]);
  // In the image each device ID lies two bytes below its vendor ID, so items 4 to 7 read 0xA2,
  // 0xA0, 0xA6, 0xA4.
  Print(kColorPlain, " 4. Vendor ID                                    : %04X\r\n", Be16(w, 0xA2));
  Print(kColorPlain, " 5. Vendor Device ID                             : %04X\r\n", Be16(w, 0xA0));
  Print(kColorPlain, " 6. Subsystem Vendor ID                          : %04X\r\n", Be16(w, 0xA6));
  Print(kColorPlain, " 7. Subsystem Device ID                          : %04X\r\n", Be16(w, 0xA4));
  Print(kColorPlain, " 8. PXE (does not apply to PXE in system ROM)\r\n");
  Print(kColorPlain, "                     { Enable(1), Disable(2) }   : %s\r\n", enableStr(Bit(fp, 1)));
  // Looked up once for both forms below. The form changes just the choices offered, so a stored 5
  // still shows as 1000HD although neither form lists it.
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
  // Control bytes become blanks. A zero byte matters most: Emit passes the line on as a C string,
  // which would end there and lose its line break. Bytes 0x41 0x00 print as "A" and a blank.
  auto shown = [](std::uint8_t c) { return c < 0x20 ? ' ' : static_cast<char>(c); };
  Print(kColorPlain, "17. Part Revision                                : %c%c\r\n", shown(b[0x94]), shown(b[0x95]));
  // Item numbers are fixed text, so an item that is left out leaves a gap and the others keep
  // their numbers on each chip.
  if (util_isQ14())
    Print(kColorPlain, "18. Voltage  { 1.3V(0), 1.8V(1) }                : %s\r\n", kVoltage[w.h[0] & 3]);
  Print(kColorPlain, "19. Force PCI Mode { Enable(1),Disable(2) }      : %s\r\n", enableStr(Bit(w.f[0], 6)));
  // The LED item has three forms: older parts use their own names for the two-bit field, Q38x
  // parts add an extended field, and the rest use the two-bit field with the newer names.
  if (!util_isQ16_or_later()) {
    Print(kColorPlain, "21. Led Mode { TripleLink(1), Link/Speed(2) }    : %s\r\n", kPhyLedOld[Field(hp, 2, 3)]);
  } else if (util_isQ38x()) {
    // A non-zero extended field overrides the two-bit one: 1, 2 and 3 give indexes 3, 4 and 5, so
    // 2 shows "Quenby Mac Mode". Zero falls back to the two bits at 2.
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

// Nothing here depends on the chip, so the page has the same lines on each part.
void ShowSecondPage(Work& w) {
  const std::uint32_t fp = Fp(w);
  // Bit 6 says whether a retry count is set; the count is the three bits from 7. With h[0] =
  // 0x2C0, bit 6 is set and the field gives 5. With bit 6 clear the field is ignored and 8, for
  // auto, is shown.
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
  // The size is 64k shifted left by the value: 3 is 512k, 8 is 16M. The four-bit field can also
  // hold 9 to 15, which print as plain numbers.
  Print(kColorPlain, "                   2M(5),4M(6), 8M(7), 16M(8) }  : %d\r\n", Field(w.f[0], 8, 15));
  Print(kColorPlain, "30. Design Type: {NIC(0), LOM(1)}                : %s\r\n", Bit(w.f[0], 22) ? "LOM" : "NIC");
  Print(kColorPlain, "31. Read only VPD Vendor Specific Data (V0)      : %s\r\n", w.vpd.v0);
  Print(kColorPlain, "32. Read/Write VPD Vendor Specific Data (V1)     : %s\r\n", w.vpd.v1);
  Print(kColorPlain, "33. Reversed Nway {No(0), Yes(1)}                : %s\r\n", kPsm[Bit(w.h[0], 12)]);
  Print(kColorPlain, "34. Limit WoL Speed to 10 {No(0), Yes(1)}        : %s\r\n", yesStr(Bit(fp, 25)));
  // This word also holds the power saving bit of item 38 and the hot plug field of item 50.
  Print(kColorPlain, "35. Fiber WoL Capable {No(0), Yes(1)}            : %s\r\n", yesStr(Bit(w.s, 2)));
  Print(kColorPlain, "36. Clock-Run Setting {Disable(0), Enable(1)}    : %s\r\n", enableStr(Bit(w.h[0], 13)));
  Print(kColorPlain, "37. Enable PHY Auto Powerdown {No(0), Yes(1)}    : %s\r\n", yesStr(Bit(w.h[0], 14)));
  Print(kColorPlain, "38. Disable PowerSaving capability {No(0),Yes(1)}: %s\r\n", yesStr(Bit(w.s, 3)));
  Print(kColorPlain, "39. Hide NBX Setup Prompt {Disable(0), Enable(1)}: %s\r\n", enableStr(Bit(fp, 12)));
  Print(kColorPlain, "40. NBX Setup Hot Key {Ctrl-S(0), Ctrl-B(1)}     : %d\r\n", Bit(fp, 13));
}

// Unlike the other pages, this one can change w: the last condition may clear a byte of the image,
// so w cannot become const here.
void ShowThirdPage(Work& w) {
  if (util_isQ18_only()) {
    Print(kColorPlain, "41. Capacitive Coupling (Q18 only)\r\n");
    Print(kColorPlain, "            {Disable(0), Enable(1)}              : %s\r\n", enableStr(Bit(w.h[0], 17)));
  }
  if (util_isQ17()) {
    // Both pre-emphasis values are read from the image, while their enable bit in item 44 comes
    // from h[0]; an edit of these items touches two places.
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
    // The three-bit field has more states than the menu offers: 0 is unsupported, 1 and 2 are
    // disabled, 3 to 7 are enabled. With w.s = 0x30 the field is 3 and the line says Enable.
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
  // No line break follows, so the cursor stays behind the arrow for the answer, which the caller
  // has to read.
  Print(kColorNote2, "\r\nEnter your choice (option=paramter/save/cancel) -> ");
}

}  // namespace

// Draws the pages in order with a pause after the first and second. A non-zero pause result goes
// straight to the caller, and as the third page is then not drawn, its change to the image does
// not happen either.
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

}  // namespace od1::secfg
