// The item actions of the secfg editor: each changes the working data, or
// asks, or shows why it does not apply.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "odflash/chip/chip.h"
#include "odflash/commands/secfg.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/store/cfg_words.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "odflash/store/utility.h"

namespace od1::secfg {
namespace {

int NotHere() { return WaitDisplay(kColorPlain, "Invalid option entered"); }

// The TTMode question of items 8, 10 and 24: 0 with `go`, or a prompt's code.
int TtQuestion(const Work& w, bool& go, const char* question) {
  // `go` stays true when there is nothing to ask. Callers test `rc || !go` and return rc, so a
  // "no" ends the item with kOk and the setting unchanged.
  go = true;
  if (!TtMode(w) || w.port != 1 || CommandLineMode()) return kOk;
  return AskQuestion(kColorNormal, go, question);
}

constexpr const char* kTtPxe = "TTMode: PXE should not be enabled on secondary port, enable anyway?(y/n)";

// Up to `count` byte values separated by ':' in `base`; an empty part keeps
// its byte. A part that is no byte refuses the whole list (2, nothing kept).
int NumberList(Work& w, unsigned at, unsigned count, const std::string& text, int base) {
  // The values are collected here and stored only after the whole list has parsed, which is what
  // keeps a bad part from leaving half a list behind. nullopt marks an empty part.
  std::vector<std::optional<std::uint32_t>> bytes;
  std::size_t pos = 0;
  // With "00:10::3" in base 16 the parts are 00, 10, empty and 3: bytes 0, 1 and 3 are written and
  // byte 2 stays. An empty text gives one empty part and writes nothing.
  for (unsigned i = 0; i < count && pos <= text.size(); ++i) {
    const std::size_t end = text.find(':', pos);
    const std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    bytes.emplace_back();
    if (!part.empty()) {
      bytes.back() = secfg::Field(part, base, 0xFF);
      if (!bytes.back()) return RefuseNumber(part.c_str());
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i]) w.image[at + i] = static_cast<std::uint8_t>(*bytes[i]);
  return kOk;
}

// MacAt picks the selected port's address in the image, 0x7E or 0xCE; the two power lists below
// have one fixed place each.
int ItemMac(Work& w, const Entry& e) { return NumberList(w, MacAt(w), 6, e.text, 16); }
int ItemPowerDissipated(Work& w, const Entry& e) { return NumberList(w, 0xBC, 4, e.text, 10); }
int ItemPowerConsumed(Work& w, const Entry& e) { return NumberList(w, 0xC0, 4, e.text, 10); }

int PciId(Work& w, const Entry& e, unsigned at) {
  const std::optional<std::uint32_t> id = secfg::Field(e.text, 16, 0xFFFF);
  if (!id) return RefuseNumber(e.text.c_str());
  const auto value = static_cast<std::uint16_t>(*id);
  // Only a real change asks for a reboot, and the flag is not cleared here, so one raised by an
  // earlier item stays.
  if (value != Be16(w, at)) w.reboot = true;
  common::StoreBe16(w.image, at, value);
  return kOk;
}

// 1 enables, 2 disables, and other numbers change nothing. Bit 1 of the port's feature word is set
// only at the very end, so a "no" or an error on the way leaves it as it was.
int ItemPxe(Work& w, const Entry& e) {
  if (e.v == 2) Fp(w) &= ~2u;
  if (e.v != 1) return kOk;
  bool go = true;
  if (int rc = TtQuestion(w, go, kTtPxe); rc || !go) return rc;
  unsigned index = 0;
  const int found = FwOd1DirFind(PXE_IMAGE, index);
  // A missing image is an ordinary answer and leads to the question below; any other code means
  // that the search itself failed and ends the item.
  if (found != kOk && found != kDirEntryNotFound) {
    Print(kColorError, "Find PXE image failed!\r\n");
    return found;
  }
  // In command-line mode the option is enabled even without an image, because no question can be
  // put.
  if (found == kDirEntryNotFound && !CommandLineMode()) {
    if (int rc = AskQuestion(kColorNormal, go, "Cannot find PXE image in directory, enable anyway?(y/n)"); rc || !go)
      return rc;
  }
  Fp(w) |= 2u;
  return kOk;
}

// The speed is a four-bit field at bit 2 of the port's feature word. Other than on fibre, 0 to 4
// are stored and larger numbers ignored. Fibre takes only 0 or 6, and any other number leads to a
// question whose answer picks one of the two.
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
  // The bit goes in before the check because illegalWoLSetting judges the words it is handed,
  // which must already hold the new setting. It is taken out again when the user refuses the
  // combination.
  Fp(w) |= 1u;
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) Fp(w) &= ~1u;
  return kOk;
}

// A VPD text of at most `max` characters; a longer one changes nothing.
bool VpdText(char* field, std::size_t max, const std::string& text) {
  if (text.size() > max) return false;
  // The terminating zero is copied as well, so `field` needs room for max + 1 bytes.
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The part number is kept twice: up to 16 characters in the VPD record and the first 15 in the
// image at 0x84. A text of exactly 16 therefore loses its last character in the image only, and a
// longer one changes neither copy.
int ItemPartNumber(Work& w, const Entry& e) {
  if (!VpdText(w.vpd.pn, 16, e.text)) return kOk;
  std::memset(&w.image[0x84], 0, 16);  // 15 characters, byte 0x93 always zero
  std::memcpy(&w.image[0x84], e.text.data(), std::min<std::size_t>(e.text.size(), 15));
  return kOk;
}

// Only two characters count, and a missing one is stored as 0: "A" gives 0x41, 0x00.
int ItemPartRevision(Work& w, const Entry& e) {
  w.image[0x94] = e.text.size() > 0 ? static_cast<std::uint8_t>(e.text[0]) : 0;
  w.image[0x95] = e.text.size() > 1 ? static_cast<std::uint8_t>(e.text[1]) : 0;
  return kOk;
}

// Which numbers are accepted depends on the part, and a number that does not apply is passed over
// without a message. The basic mode lies in bits 2-3 of the port's second word, the extended one
// of a Q38x in bits 15-16.
int ItemLedMode(Work& w, const Entry& e) {
  std::uint32_t& hp = Hp(w);
  if (!util_isQ16_or_later()) {
    if (e.v == 1 || e.v == 2) SetField(hp, 2, 3, e.v);
  } else if (util_isQ38x() && e.v >= 3 && e.v <= 5) {
    static constexpr unsigned kExtended[] = {2, 1, 3};  // 3 Quenby, 4 shared, 5 wireless
    // The table is indexed from 3: entry 4 takes kExtended[1], so bits 15-16 become 1 while the
    // basic field is set to 0.
    SetField(hp, 15, 3, kExtended[e.v - 3]);
    SetField(hp, 2, 3, 0);
  } else if (e.v <= 2) {
    // Going back to a basic mode must also clear the extended field, or the value of an earlier 3
    // to 5 would remain beside it.
    if (util_isQ38x()) SetField(hp, 15, 3, 0);
    SetField(hp, 2, 3, e.v);
  }
  return kOk;
}

// Bits 7-9 hold the value and bit 6 marks it as set. Entry 5 gives 5 << 7 = 0x280 plus 0x40, so
// 0x2C0; entry 8 clears only bit 6 and leaves the old value in place. H[0] is used whichever port
// is selected.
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
  // With ASF firmware only one port may have bit 7, so the other port's bit is cleared before this
  // one is set. The user has to agree to that first if it was on; in command-line mode it is
  // cleared without asking. The index 1 - port relies on the port being 0 or 1.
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
  // On a part without two ports IsDualPort has already shown its message, and the result of its
  // pause is passed on.
  if (int rc = IsDualPort(dual); rc || !dual) return rc;
  const bool accepted = e.v <= 4 || (e.v == 7 && (nvm::ChipRevId() == 0x2100 || util_isQ26()));
  if (!accepted) return WaitDisplay(kColorError, "Range is 0..4 or 7 (B0 only)");
  // Splits the number the way DualMacMode joins it: the low two bits go to H[0] bits 10-11, and
  // anything above 3 sets S bit 0. So 4 gives m = 0, x = 1, and 7 gives m = 3, x = 1.
  const unsigned m = e.v & 3, x = e.v > 3 ? 1 : 0;
  if (m == 3) {
    // TTMode takes the features away from one port: port 1 for entry 3, port 0 for entry 7. The
    // mask 0x83 covers bits 0, 1 and 7, which items 10, 8 and 24 set. A "no" returns before the
    // mode is written, so the old mode stays.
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
  // The bound must be tested before SetField, which masks the value: with mask 3 a 5 would be
  // stored as 1. It can also be tighter than the mask, as in item 26, where 3 would fit but is
  // refused.
  if (e.v > max) return show_Range(kColorError, static_cast<int>(max));
  SetField(word, shift, mask, e.v);
  return kOk;
}

int ItemDesignType(Work& w, const Entry& e) {
  if (e.v == 1) {
    w.f[0] |= 1u << 22;
    return kOk;
  }
  // Every number but 1 clears the bit. Only this direction is followed by the Wake-on-LAN check,
  // and a refusal sets the bit again.
  w.f[0] &= ~(1u << 22);
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) w.f[0] |= 1u << 22;
  return kOk;
}

int ItemLimitWolSpeed(Work& w, const Entry& e) {
  if (e.v > 1) return show_Range(kColorError, 1);
  SetField(Fp(w), 25, 1, e.v);
  // The check needs the new value in the word, so the field is written first. A refusal ends with
  // bit 25 set.
  int refused = 0;
  if (int rc = illegalWoLSetting(refused, w.f.data())) return rc;
  if (refused) Fp(w) |= 1u << 25;
  return kOk;
}

int ItemSerdes(Work& w, const Entry& e, unsigned at) {
  if (!util_isQ17()) return NotHere();
  const std::optional<std::uint32_t> word = secfg::Field(e.text, 16, 0xFFFF);
  if (!word) return RefuseNumber(e.text.c_str());
  // Bit 15 is always stored as zero: FFFF is accepted and becomes 7FFF.
  common::StoreBe16(w.image, at, static_cast<std::uint16_t>(*word & 0x7FFF));
  return kOk;
}

int ItemSerdesEnable(Work& w, const Entry& e) {
  if (!util_isQ17()) return NotHere();
  if (e.v > 1) return show_Range(kColorError, 1);
  // Both ports' words get the same value, whichever port is selected.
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
  // The field in S is three bits wide, hence the mask. The result comes from the image and not
  // from an entry, so a changed word must be stored there before this is called.
  return static_cast<unsigned>(util_hotPlugValid(raw(0xE0), raw(0xE4), raw(0xF4), raw(0xF8))) & 7;
}

int ItemHotPlugWord(Work& w, const Entry& e, unsigned at) {
  if (!HotPlugPart()) return NotHere();
  const std::optional<std::uint32_t> word = secfg::Field(e.text, 16, 0xFFFFFFFF);
  if (!word) return RefuseNumber(e.text.c_str());
  // The order matters: HotPlugSetting reads the image, so the new word has to be in it before bits
  // 4-6 of S are worked out again.
  common::StoreBe32(w.image, at, *word);
  SetField(w.s, 4, 7, HotPlugSetting(w));
  return kOk;
}

int ItemHotPlug(Work& w, const Entry& e) {
  if (!HotPlugPart()) return NotHere();
  if (e.v > 2) return show_Range(kColorError, 1);
  // The stored setting is not the number typed: 0 stores 1, 1 stores whatever the four words in
  // the image yield, and 2 stores 0.
  SetField(w.s, 4, 7, e.v == 0 ? 1 : (e.v == 1 ? HotPlugSetting(w) : 0));
  return kOk;
}

constexpr const char* kBadSmbus = "Invalid SMBUS address. Hit any key to continue.";

int ItemPrimarySmbus(Work& w, const Entry& e) {
  if (!util_hasASF() && !util_hasIPMI())
    return WaitDisplay(kColorPlain, "ASF/IPMI firmware is not loaded in NVRAM. Hit any key to continue.");
  if (!w.asfGood)
    return WaitDisplay(kColorPlain, "ASF/IPMI CFG CHKSUM ERROR: Please reprogram ASF/IPMI firmware. Hit any key to continue.");
  const std::optional<std::uint32_t> address = secfg::Field(e.text, 16, 0xFF);
  if (!address) return RefuseNumber(e.text.c_str());
  const auto a = static_cast<std::uint8_t>(*address);
  // In an SMBus address byte bit 0 is the read/write bit, so the address must be even: A4 is
  // accepted, A5 is refused.
  if (a & 1) return WaitDisplay(kColorPlain, kBadSmbus);
  // The address is held in the ASF table copy and in the image, and both must change together.
  w.asf[1] = a;
  w.image[0xAB] = a;
  return kOk;
}

int ItemSecondarySmbus(Work& w, const Entry& e) {
  if (!util_hasIPMI())
    return WaitDisplay(kColorPlain, "IPMI firmware is not loaded in NVRAM. Hit any key to continue.");
  // On a part with one port the entry is passed over without a message.
  if (!util_isDualPorts()) return kOk;
  if (!w.asfGood)
    return WaitDisplay(kColorPlain, "IPMI CFG CHKSUM ERROR: Please reprogram IPMI firmware. Hit any key to continue.");
  const std::optional<std::uint32_t> address = secfg::Field(e.text, 16, 0xFF);
  if (!address) return RefuseNumber(e.text.c_str());
  const auto a = static_cast<std::uint8_t>(*address);
  if (a & 1) return WaitDisplay(kColorPlain, kBadSmbus);
  // Unlike the primary address, this one is written to the image alone.
  w.image[0xAA] = a;
  return kOk;
}

}  // namespace

// The options whose value is a decimal number (the others take texts, hex
// fields or lists of their own).
bool TakesDecimal(std::uint32_t option) {
  // These are the options whose actions read e.v; the rest work from e.text. A new item that uses
  // e.v has to be listed here, because e.v is 0 for a word that is no number and the item would
  // act on that 0.
  static constexpr std::uint32_t kDecimal[] = {8,  9,  10, 18, 19, 21, 23, 24, 25, 26, 27, 28, 29, 30,
                                               33, 34, 35, 36, 37, 38, 39, 40, 41, 44, 50};
  return std::find(std::begin(kDecimal), std::end(kDecimal), option) != std::end(kDecimal);
}

int RunItem(Work& w, const Entry& e, const _NIC_INFO& nic) {
  // A value that is no decimal number is refused, never read as 0.
  if (TakesDecimal(e.option) && !e.isNumber) return RefuseNumber(e.text.c_str());
  // A reference into the working data, so the Ranged cases given `fp` change the selected port's
  // word directly. Cases that name w.f[0], w.h[0] or w.s act on the same word for either port.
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
    // The result of VpdText is dropped here and in the other text cases: a text that is too long
    // leaves the field alone and the menu is shown again.
    case 11: VpdText(w.vpd.name, 48, e.text); return kOk;
    case 12: return ItemPartNumber(w, e);
    case 13: VpdText(w.vpd.ec, 10, e.text); return kOk;
    case 14: VpdText(w.vpd.sn, 16, e.text); return kOk;
    case 15: VpdText(w.vpd.mn, 4, e.text); return kOk;
    case 16: VpdText(w.vpd.ya, 16, e.text); return kOk;
    case 17: return ItemPartRevision(w, e);
    case 18:
      // On other parts, or for a value above 1, nothing changes and no message appears.
      if (util_isQ14() && e.v <= 1) SetField(w.h[0], 0, 3, e.v);
      return kOk;
    case 19:
      // 1 sets and 2 clears, as in items 8, 10 and 24; 0 is not "off" but leaves the bit alone.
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
    // Options 46 to 49 each replace one of the four words that HotPlugSetting reads, so each of
    // them also renews the setting in S.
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

}  // namespace od1::secfg
