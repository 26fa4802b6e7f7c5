/*
 * Holds the rules of the numbered configuration options in one constant table and reads, shows and
 * changes their values in an NVM_CFG_INFO record. Each row tells how text is parsed, which boards
 * have the option, which region a change belongs to and which NVRAM bits hold it. Showing a value
 * goes from the row through Shown to text; an update goes through the board test, the parse, the
 * accepted values and the rule between options, on a copy that replaces the record only on
 * success. Board facts are read again from the Tcl-side record on each call, so nothing is cached
 * between calls.
 */
#include "odflash2/engine/cfg_options.h"

#include <tcl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/values.h"
#include "odflash2/base/text_format.h"
#include "odflash2/engine/layout.h"

namespace od2::gbe {
namespace {

namespace caps = common::values::second::caps;

// Defaults the format leaves to this package: the maker's ids, MAC prefix
// and VPD texts.
constexpr const char* kDefaultMac = "00:1d:9f:01:02:03";
// Hexadecimal text without a prefix, shared by options 4 and 6. It has to stay within the four
// digits that ParseHex allows for a kHex16 option.
constexpr const char* kDefaultVendor = "1D9F";
// Shared by options 5 and 7, in the same unprefixed hexadecimal form as the vendor id.
constexpr const char* kDefaultDevice = "B019";
// Default of both the part number (option 9) and the spare number (option 39). Each of these keeps
// 16 characters at most, so a longer text here would be cut by SetText.
constexpr const char* kDefaultPn = "CVN5700A6";
constexpr const char* kDefaultEc = "100100-01";
// This one is a text, not a number: option 12 copies its characters as they stand, and its slot
// keeps four of them.
constexpr const char* kDefaultMn = "1d9f";

using Names = std::initializer_list<const char*>;
// In these lists the position of a name is the value of the option, so an entry can't be moved or
// dropped without changing what a stored number is called. The length matters as well: where a row
// gives no allowed bits, Accepted takes the values from 0 up to the last name. An initializer_list
// only refers to its elements, and these constants keep them alive for the rows that copy the
// list.
constexpr Names kEnable = {"Disabled", "Enabled"};
constexpr Names kDesign = {"NIC", "LOM"};
constexpr Names kPhy = {"Copper", "Fiber"};
// After Disabled each step doubles the size, so value v stands for 64k shifted left by v - 1: 5
// gives 1M, 9 gives 16M and 15 gives 1G. The sixteen names match the four bits of option 16's
// mask.
constexpr Names kBarSize = {"Disabled", "64k", "128k", "256k", "512k", "1M",   "2M",   "4M",
                            "8M",       "16M", "32M",  "64M",  "128M", "256M", "512M", "1G"};
constexpr Names kLed = {"MacMode", "PhyMode1", "PhyMode2", "PhyMode3", "PhyMode4", "PhyMode5", "PhyMode6", "PhyMode7"};
// Replaces kLed on dual-port boards, where option 13 has four bits instead of three. Value 4 is
// MacMode2 here but PhyMode4 in the shorter list, so the same number has to be read with the board
// in mind.
constexpr Names kDualLed = {"MacMode",  "PhyMode1", "PhyMode2", "PhyMode3", "MacMode2",
                            "PhyMode4", "PhyMode5", "PhyMode6", "MacMode3", "PhyMode7",
                            "PhyMode8", "PhyMode9", "MacMode4", "PhyMode10", "PhyMode11"};
// Used by options 18 and 22. For option 22 the list is only the outer limit, as check_link_value
// then narrows it to the speeds of the medium.
constexpr Names kLink = {"Auto", "10HD", "10FD", "100HD", "100FD", "1000HD", "1000FD", "2.5GHD", "2.5GFD"};
constexpr Names kWindowsWol = {"Disabled", "Magic", "IntPkt", "Both"};
// The reserved entries keep None at position 7. They are left out of option 23's allowed bits, so
// 4, 5 and 6 are refused on input and shown as Unknown.
constexpr Names kBootAgent = {"PXE", "RPL", "BOOTP", "iSCSI_boot", "reserved", "reserved", "reserved", "None"};
constexpr Names kBootType = {"Auto", "BBS", "Int18", "Int19"};
constexpr Names kHotKey = {"Ctrl-S", "Ctrl-B"};
// Doubles from 1k at value 1, so value v stands for 1k shifted left by v - 1: 7 gives 64k and 15
// gives 16M.
constexpr Names kExpRomSize = {"Disabled", "1k",   "2k",   "4k", "8k", "16k", "32k", "64k",
                               "128k",     "256k", "512k", "1M", "2M", "4M",  "8M",  "16M"};
// Indexed by the low three bits of option 49. The two Dummy names fill positions 1 and 2 so that 3
// and 4 fall on the forced speeds; the option's allowed bits keep 1 and 2 from being entered.
constexpr Names kDefaultLink = {"Autoneg", "Dummy1", "Dummy2", "Forced_1G", "Forced_2.5G"};
constexpr Names kLedApp = {"Independent", "Multicolor", "All_tied", "Dummy"};
constexpr Names kCrsDv = {"RXDV", "CRS"};
// Option 62 allows only 0 and 2 (bits 0x5) as input. The names at 1 and 3 are there to show a
// value already found in the record.
constexpr Names kFuncHide = {"None", "Reserved", "Func1", "Invalid"};
constexpr Names kMfwChoice = {"Any", "NCSI", "UMP", "IPMI", "NCSI(0)/IPMI(1)", "UMP(0)/IPMI(1)", "NCSI(0)/UMP(1)"};
constexpr Names kNcsiMethod = {"SPIO", "NVRAM"};
constexpr Names kSmbusTiming = {"100kHz", "400kHz"};
constexpr Names kPreemp = {"HW", "0dB", "3_5dB", "6_0dB"};

// The pre-emphasis code in bits 31-28 of the feature word for each option
// value 0-3.
constexpr std::uint32_t kPreempCodes[] = {0, 0xC0000000, 0xA0000000, 0xE0000000};

// Serves twice for option 33: as the text shown in place of the address, and as the reason Applies
// gives when an update is refused.
constexpr const char* kNotOnQ28 = "N/A for Q28";

// How an option's value is read from text and shown.
enum class Kind : std::uint8_t {
  kMac,            // six hex bytes "%02x:...": a MAC address of the record (slot)
  kQuad,           // "%d:%d:%d:%d", D3:D2:D1:D0: a power quadruple of the record (slot)
  kText,           // a text of the record (slot)
  kHex16,          // one hex number, shown "%04X"
  kHex32,          // one hex number, shown "%08X"
  kSmbus,          // "0x%02x" with bit 0 clear
  kBudget,         // "0x%08X" below 0x200000, shown "0x%06X"
  // Negative input wraps too: -1 is kept as 65535 and 65537 as 1.
  kVlan,           // any Tcl integer, kept modulo 65536
  kNamed,          // a decimal value shown by its name
  kLedMode,        // kNamed, with the longer list on dual-port boards
  // The accepted values come from the allowed bits alone, since these rows have no names. A row of
  // this kind with neither names nor allowed bits accepts no value at all.
  kNumber,         // a decimal value shown as the number ("Unknown(%u)" outside `allowed`)
  kGpio,           // kNumber, 0 shown as "Disabled"
  kBootProtocol,   // kNamed, "Unknown(%u)" outside `allowed`
  kLinkSetting,    // bits 2-0 name the setting, bit 4 adds "AN w/"
  kMfwLoadChoice,  // kNamed, values beyond the names shown as the number
  // The record holds the code and not the index, so the number must be turned from one to the
  // other on each way: by kPreempCodes on update and by PreempIndex on display.
  kPreemphasis,    // a value 0-3 kept as its code in bits 31-28
};

// On which boards an option exists.
enum class Where : std::uint8_t {
  kAlways,
  kNever,
  // Applies answers with its show argument here, so a caller that passes 0 passes over the option
  // while one that passes 1 can still read and change it.
  kShown,           // display, query and update, never the dump script's items
  kIscsiMac,        // kShown on boards with an iSCSI MAC
  kSerdesOptions,   // boards with the SerDes options
  kSerdesTuning,    // boards with the SerDes options, PHY not copper
  // The revision counts only on Q20 boards; other boards with the SerDes options have this option
  // whatever their revision text is.
  kPhyTiming,       // boards with the SerDes options, except a Q20 of revision A0
  kQ20,
  kCrsDvSelect,     // Q20, except revision A0
  kLedApplication,  // Q20 SerDes boards
  kForcedL1,        // Q20 of revision B0 or B1, whatever adapter index is selected
  kFibre2p5g,       // boards with the fibre 2.5G option, PHY not copper
  kRemotePhy,       // boards with a remote PHY, PHY not copper
  kDual,
  kNoL1,
};

// A rule between options, checked on a new decimal value.
enum class Rule : std::uint8_t {
  kNone,
  kNicDesign,  // option 14: NIC only while options 36 and 48 are off
  kWol,        // option 17: the board's Wake-on-LAN rule
  kNbxLink,    // option 22: the speeds of the medium
  kNeedsLom,   // options 36, 48: on only with a LOM design
};

using B = CfgBoards;
// These three helpers differ only in the block that the offset counts from. The mask picks the
// option's bits within the word there, and the shift brings them down to the value kept in the
// record. The boards argument limits a field to some boards, which lets one option live in
// different places, or two options use the same bits on different boards.
constexpr CfgField Shared(std::uint32_t at, std::uint32_t mask, unsigned shift, B boards = B::kAll) {
  return {CfgBase::kShared, at, mask, shift, boards};
}
// For a word of the selected port's own block. Several options use it as the dual-port twin of a
// Shared field, as the vendor id does: one shared word on single-port boards, a word for each port
// on dual ones.
constexpr CfgField Port(std::uint32_t at, std::uint32_t mask, unsigned shift, B boards = B::kAll) {
  return {CfgBase::kPort, at, mask, shift, boards};
}
// For a word of the feature block. Rows that use it also name kCfgFeatInfo as their region; the
// two have to agree, because the region is what update_cfg_value reports as changed.
constexpr CfgField Feat(std::uint32_t at, std::uint32_t mask, unsigned shift, B boards = B::kAll) {
  return {CfgBase::kFeat, at, mask, shift, boards};
}

// One option: its label (empty for hidden options) and default, how its
// value is read and shown, where it exists, the region its change is
// stored in, and the NVRAM bits that hold it.
struct Option {
  const char* label = "";
  const char* fallback = "0";
  Kind kind = Kind::kNumber;
  Names names = {};
  // Bit v set means that value v is taken. 0x8F for option 23 therefore takes 0 to 3 and 7, and
  // the bits for 19 and 20 in option 49 take the two settings with autonegotiation. Values of 32
  // and more can't be expressed.
  std::uint32_t allowed = 0;  // accepted decimal values as bits (0: the named ones)
  // The meaning of the number depends on the kind: it indexes kMacs, kQuads or kTexts. Slot 1 is
  // the iSCSI address for a MAC option but the part number for a text option.
  std::uint8_t slot = 0;      // kMac, kQuad, kText: which member of the record
  Where where = Where::kAlways;
  // The default suits the rows that live in the hardware block, so a new row for the feature
  // block, the VPD or the directory has to set this itself. A wrong region would mark the wrong
  // part as changed.
  std::uint8_t region = kCfgHwInfo;
  bool powerCycle = false;  // a change takes effect after a power cycle
  // Checked only for options read as decimal numbers; a rule set on a MAC, text or hexadecimal row
  // would have no effect.
  Rule rule = Rule::kNone;
  // Printed when the new value is 1, after the checks have passed. It informs only and doesn't
  // stop the change.
  const char* warning = nullptr;  // printed when the option is enabled
  // Takes the place of the value in extract_cfg_value. Where a script asks for an option read as a
  // decimal number, the number is still given instead.
  const char* notHere = nullptr;  // shown on boards without the option
  // Used entries come first and an entry with a zero mask ends the list. It is empty for options
  // without a plain bit field of their own, such as the addresses, the texts and the power values.
  std::array<CfgField, 2> fields{};
};

// The index is the option number, so rows can't be reordered. Some pairs share bits and are told
// apart by the board: 38 and 63 both use 0x7000 of the feature word, 50 and 62 both use 0x30000,
// in each case the first on single-port boards and the second on dual ones. The id words are laid
// out differently too: vendor high and device low in the main pair, the reverse in the subsystem
// pair. Hidden rows can still have fields, so their bits stay mapped although no user can set
// them.
constexpr Option kOptionRows[kCfgOptions + 1] = {
    /* 0*/ {.kind = Kind::kNumber, .where = Where::kNever},
    /* 1*/ {.label = "[P] MAC Address                                     : ", .fallback = kDefaultMac,
            .kind = Kind::kMac, .where = Where::kShown},
    /* 2*/ {.label = "[P] NIC Power Dissipated (D3:D2:D1:D0)              : ", .fallback = "10:0:0:100",
            .kind = Kind::kQuad, .powerCycle = true},
    /* 3*/ {.label = "[P] NIC Power Consumed (D3:D2:D1:D0)                : ", .fallback = "10:0:0:100",
            .kind = Kind::kQuad, .slot = 1, .powerCycle = true},
    /* 4*/ {.label = "[P] Vendor ID                                       : ", .fallback = kDefaultVendor,
            .kind = Kind::kHex16, .powerCycle = true,
            .fields = {Shared(kHwIds, 0xFFFF0000, 16, B::kSingle), Port(kPortIds, 0xFFFF0000, 16, B::kDual)}},
    /* 5*/ {.label = "[P] Vendor Device ID                                : ", .fallback = kDefaultDevice,
            .kind = Kind::kHex16, .powerCycle = true,
            .fields = {Shared(kHwIds, 0xFFFF, 0, B::kSingle), Port(kPortIds, 0xFFFF, 0, B::kDual)}},
    /* 6*/ {.label = "[P] Subsystem Vendor ID                             : ", .fallback = kDefaultVendor,
            .kind = Kind::kHex16, .powerCycle = true,
            .fields = {Shared(kHwSubsysIds, 0xFFFF, 0, B::kSingle), Port(kPortSubsysIds, 0xFFFF, 0, B::kDual)}},
    /* 7*/ {.label = "[P] Subsystem Device ID                             : ", .fallback = kDefaultDevice,
            .kind = Kind::kHex16, .powerCycle = true,
            .fields = {Shared(kHwSubsysIds, 0xFFFF0000, 16, B::kSingle), Port(kPortSubsysIds, 0xFFFF0000, 16, B::kDual)}},
    /* 8*/ {.label = "[S] Product Name                                    : ",
            .fallback = "Corvane Ondrix II Ethernet Controller", .kind = Kind::kText, .region = kCfgVpd},
    /* 9*/ {.label = "[S] Part Number                                     : ", .fallback = kDefaultPn,
            .kind = Kind::kText, .slot = 1, .region = kCfgVpd},
    /*10*/ {.label = "[S] Engineering Change                              : ", .fallback = kDefaultEc,
            .kind = Kind::kText, .slot = 2, .region = kCfgVpd},
    /*11*/ {.label = "[S] Serial Number                                   : ", .fallback = "0123456789",
            .kind = Kind::kText, .slot = 3, .region = kCfgVpd},
    /*12*/ {.label = "[S] Manufacturing ID                                : ", .fallback = kDefaultMn,
            .kind = Kind::kText, .slot = 4, .region = kCfgVpd},
    /*13*/ {.label = "[P] Led Mode { MacMode(0), PhyMode1(1), \n        PhyMode2(2),..., PhyMode7(7) }                  : ",
            .fallback = "1", .kind = Kind::kLedMode, .names = kLed,
            .fields = {Shared(kHwFeatureWord, 0x700, 8, B::kSingle), Port(kPortLink, 0xF000000, 24, B::kDual)}},
    /*14*/ {.label = "[S] Design Type: {NIC(0), LOM(1)}                   : ", .kind = Kind::kNamed, .names = kDesign,
            .rule = Rule::kNicDesign, .fields = {Shared(kHwFeatureWord, 0x1, 0)}},
    /*15*/ {.kind = Kind::kNamed, .names = kPhy, .where = Where::kNever},
    /*16*/ {.label = "[P] BAR size: {Disabled(0), 64K(1), 128K(2), \n        ...1M(5),...16M(9), ...64M(11), ...1G(15)}      : ",
            .fallback = "3", .kind = Kind::kNamed, .names = kBarSize, .region = kCfgFeatInfo, .powerCycle = true,
            .fields = {Feat(kFeatFlags, 0xF, 0)}},
    /*17*/ {.label = "[P] Magic Packet WoL { Disable(0), Enable(1) }      : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .rule = Rule::kWol, .fields = {Feat(kFeatFlags, 0x1000000, 24)}},
    /*18*/ {.label = "[P] WoL link speed { Auto(0), ...1000FD(6) }        : ", .kind = Kind::kNamed, .names = kLink,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatWol, 0xF, 0)}},
    /*19*/ {.kind = Kind::kNamed, .names = kWindowsWol, .where = Where::kNever, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatWol, 0x30, 4)}},
    /*20*/ {.kind = Kind::kNamed, .names = kEnable, .where = Where::kNever, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatWol, 0x40, 6)}},
    /*21*/ {.label = "[P] NBX { Disable(0), Enable(1) }                   : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatFlags, 0x2000000, 25)}},
    /*22*/ {.label = "[P] NBX Link Speed { Auto(0), ...1000FD(6), \n        2500FD(8)}                                      : ",
            .kind = Kind::kNamed, .names = kLink, .region = kCfgFeatInfo, .rule = Rule::kNbxLink,
            .fields = {Feat(kFeatBoot, 0x3C, 2)}},
    /*23*/ {.label = "[P] NBX Boot Protocol { PXE(0), RPL(1), BOOTP(2),  \n        iSCSI boot(3), reserved(4-6), None(7) }         : ",
            .kind = Kind::kBootProtocol, .names = kBootAgent, .allowed = 0x8F, .region = kCfgFeatInfo},
    /*24*/ {.label = "[P] NBX Boot Type { Auto(0), BBS(1), Int18(2),\n    Int19(3) }                                          : ",
            .kind = Kind::kNamed, .names = kBootType, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatBoot, 0x300000, 20)}},
    /*25*/ {.label = "[P] NBX Delay Time (0-15) (0 defaults to 4 seconds,     \n    15 is no delay, 1-14 is delay value in second)      : ",
            .fallback = "5", .kind = Kind::kNumber, .allowed = 0xFFFF, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatBoot, 0xF0000, 16)}},
    /*26*/ {.label = "[P] NBX Setup Hot Key {Ctrl-S(0), Ctrl-B(1)}        : ", .kind = Kind::kNamed, .names = kHotKey,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatBoot, 0x80, 7)}},
    /*27*/ {.label = "[P] NBX hide setup prompt {Disable(0), Enable(1)}   : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatBoot, 0x40, 6)}},
    /*28*/ {.label = "[S] Expansion ROM size { Disabled(0),  \n        ...64k(7),...16M(15) }                          : ",
            .kind = Kind::kNamed, .names = kExpRomSize, .region = kCfgFeatInfo, .fields = {Feat(kFeatBoot, 0xFF00, 8)}},
    /*29*/ {.label = "[S] Mgmt Firmware { Disable(0), Enable(1) }         : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatFlags, 0x4000000, 26)}},
    /*30*/ {.kind = Kind::kNamed, .names = kEnable, .where = Where::kNever, .region = kCfgFeatInfo},
    /*31*/ {.kind = Kind::kNumber, .where = Where::kNever},
    /*32*/ {.kind = Kind::kNumber, .where = Where::kNever},
    /*33*/ {.label = "[P] iSCSI MAC Address                               : ", .fallback = "00:00:00:00:00:00",
            .kind = Kind::kMac, .slot = 1, .where = Where::kIscsiMac, .notHere = kNotOnQ28},
    /*34*/ {.label = "[P] NBX VLAN { Disable(0), Enable(1) }              : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatVlan, 0x10000, 16)}},
    /*35*/ {.label = "[P] NBX VLAN value                                  : ", .fallback = "0x0000",
            .kind = Kind::kVlan, .region = kCfgFeatInfo, .fields = {Feat(kFeatVlan, 0xFFFF, 0)}},
    /*36*/ {.label = "[S] Vaux current overdraw { Disable(0), Enable(1) } : ", .kind = Kind::kNamed, .names = kEnable,
            .rule = Rule::kNeedsLom, .warning = "Warning: make sure the system supports LOM Vaux current overdraw\n\n",
            .fields = {Shared(kHwFeatureWord, 0x4, 2)}},
    /*37*/ {.label = "[S] UMP/NCSI uses RMII { Disable/MII only(0),\n        Enable(1) }                                     : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kSerdesOptions,
            .fields = {Shared(kHwFeatureWord, 0x8, 3)}},
    /*38*/ {.label = "GPIO to decide which mgmt FW to run { Disabled(0),\n    3-7 } (Q20 only)                                   : ",
            .kind = Kind::kGpio, .allowed = 0xFF, .where = Where::kQ20,
            .fields = {Shared(kHwFeatureWord, 0x7000, 12, B::kSingle)}},
    /*39*/ {.label = "[S] Spare Number                                    : ", .fallback = kDefaultPn,
            .kind = Kind::kText, .slot = 6, .region = kCfgDirectory},
    /*40*/ {.label = "[S] Fiber supporting 2.5G (Q20S/Q21S only)\n    { Disable(0), Enable(1) }                           : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kFibre2p5g,
            .fields = {Shared(kHwFeatureWord, 0x20, 5)}},
    /*41*/ {.label = "[S] Backplane application (Q20S/Q21S/Q28S only)\n    { Disable(0), Enable(1) }                           : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kSerdesTuning,
            .fields = {Shared(kHwFeatureWord, 0x40, 6)}},
    /*42*/ {.label = "UMP CRS/RXDV select (Q20 Bx only){RXDV(0), CRS(1)} : ", .kind = Kind::kNamed, .names = kCrsDv,
            .where = Where::kCrsDvSelect, .fields = {Shared(kHwFeatureWord, 0x80, 7)}},
    /*43*/ {.label = "[S] UMP/NCSI PHY Timing (Q20 B0 and after) \n        {Disable(0),Enable(1)}                          : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kPhyTiming,
            .fields = {Shared(kHwFeatureWord, 0x800, 11)}},
    /*44*/ {.label = "[P] SMBus Address {one byte even hex value  \n        (i.e.bit0=0)}                                   : ",
            .fallback = "0x00", .kind = Kind::kSmbus, .region = kCfgFeatInfo, .fields = {Feat(kFeatSmbus, 0xFE, 0)}},
    /*45*/ {.kind = Kind::kNamed, .names = kEnable, .where = Where::kNever, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatSmbus, 0x1, 0)}},
    /*46*/ {.label = "Serdes TxACtrl3 value (pre-emphasis, idriver, etc;\n    Q20 fiber only) { 16-bit, or Disabled(0) }         : ",
            .kind = Kind::kHex16, .where = Where::kSerdesTuning, .fields = {Port(kPortLink, 0xFFFF, 0)}},
    /*47*/ {.label = "[S] UMP Echo mode { Disabled(0), Enable(1) }        : ", .kind = Kind::kNamed, .names = kEnable,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatMgmt, 0x2, 1)}},
    /*48*/ {.label = "[S] Allow gigabit link on Vaux \n        {Disabled(0), Enable(1)}                        : ",
            .kind = Kind::kNamed, .names = kEnable, .rule = Rule::kNeedsLom,
            .warning = "Warning: make sure the system allows gigabit link on Vaux\n\n",
            .fields = {Shared(kHwFeatureWord, 0x8000, 15)}},
    /*49*/ {.label = "[P] Default link setting (serdes only) {Autoneg(0),\nforced 1G(3), forced 2.5G(4), AN w/1G(19),\n    AN w/2.5G(20)}                                      : ",
            .kind = Kind::kLinkSetting, .allowed = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 19) | (1u << 20),
            .fields = {Port(kPortLink, 0x1F0000, 16)}},
    /*50*/ {.label = "LED application (Q20S A0 and B0 only)\n    {Independent(0), Multicolor(1), All_tied(2)}        : ",
            .kind = Kind::kNamed, .names = kLedApp, .where = Where::kLedApplication,
            .fields = {Shared(kHwFeatureWord, 0x30000, 16, B::kSingle)}},
    /*51*/ {.label = "EPB Power Dissipated (D3:D2:D1:D0) (Q20 only)      : ", .fallback = "10:0:0:100",
            .kind = Kind::kQuad, .slot = 2, .where = Where::kQ20, .powerCycle = true},
    /*52*/ {.label = "EPB Power Consumed (D3:D2:D1:D0) (Q20 only)        : ", .fallback = "10:0:0:100",
            .kind = Kind::kQuad, .slot = 3, .where = Where::kQ20, .powerCycle = true},
    /*53*/ {.label = "EPB Power Budget value 0 (Q20 only)                : ", .kind = Kind::kHex32,
            .where = Where::kQ20, .powerCycle = true, .notHere = "N/A (Q20 only)"},
    /*54*/ {.label = "EPB Power Budget value 1 (Q20 only)                : ", .kind = Kind::kHex32,
            .where = Where::kQ20, .powerCycle = true, .notHere = "N/A (Q20 only)"},
    /*55*/ {.label = "EPB Power Budget value 2 (Q20 only)                : ", .kind = Kind::kHex32,
            .where = Where::kQ20, .powerCycle = true, .notHere = "N/A (Q20 only)"},
    /*56*/ {.label = "EPB Power Budget value 3 (Q20 only)                : ", .kind = Kind::kHex32,
            .where = Where::kQ20, .powerCycle = true, .notHere = "N/A (Q20 only)"},
    /*57*/ {.label = "[S] Forced L1 workaround (Q20 B1 only)\n        { Disable(0), Enable(1) }                       : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kForcedL1, .region = kCfgFeatInfo},
    /*58*/ {.label = "[S] Read only VPD Vendor Specific Data (V0)         : ", .kind = Kind::kText, .slot = 5,
            .region = kCfgVpd},
    /*59*/ {.label = "[S] Port swap { Disable(0), Enable(1) } \n        (Q21/Q28 only)                                  : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kDual, .fields = {Shared(kHwFeatureWord, 0x2, 1)}},
    /*60*/ {.label = "[S] Remote PHY (Q20S and Q21S only)\n        { Disable(0), Enable(1) }                         : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kRemotePhy, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatFlags, 0x8000000, 27)}},
    /*61*/ {.label = "[S] PCIE Gen2 (Q21/Q28 only) { Disable(0),\n        Enable(1) }                                     : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kDual,
            .fields = {Shared(kHwFeatureWord, 0x40000, 18)}},
    /*62*/ {.label = "[S] Function hide {None(0), Reserved(1), Func1(2)} \n        (Q21/Q28 only)                                  : ",
            .kind = Kind::kNamed, .names = kFuncHide, .allowed = 0x5, .where = Where::kDual,
            .fields = {Shared(kHwFeatureWord, 0x30000, 16, B::kDual)}},
    /*63*/ {.label = "[S] Mgmt FW load choice { Any(0), NCSI(1), UMP(2),\n    IPMI(3), NCSI/IPMI(4), UMP/IPMI(5), NCSI/UMP(6) }\n        (4, 5, 6 are determined by SPIO4 (0/1), Q21 \n        & Q28 only)                                    : ",
            .kind = Kind::kMfwLoadChoice, .names = kMfwChoice, .where = Where::kDual,
            .fields = {Shared(kHwFeatureWord, 0x7000, 12, B::kDual)}},
    /*64*/ {.label = "[S] NCSI Package ID assignment method { SPIO(0),\n        NVRAM(1) } (Q21/Q28 only)                       : ",
            .kind = Kind::kNamed, .names = kNcsiMethod, .where = Where::kDual, .region = kCfgFeatInfo,
            .fields = {Feat(kFeatMgmt, 0x8, 3)}},
    /*65*/ {.label = "[S] NCSI Package ID assigned value { 0-3 } (Q21/Q28): ", .kind = Kind::kNumber, .allowed = 0xF,
            .where = Where::kDual, .region = kCfgFeatInfo, .fields = {Feat(kFeatMgmt, 0x30, 4)}},
    /*66*/ {.label = "[S] SMBus Timing { 100kHz(0), 400kHz(1) } (Q21/Q28) : ", .kind = Kind::kNamed,
            .names = kSmbusTiming, .where = Where::kDual, .fields = {Shared(kHwFeatureWord, 0x80000, 19)}},
    /*67*/ {.label = "[S] PCIE power budget data 0 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*68*/ {.label = "[S] PCIE power budget data 1 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*69*/ {.label = "[S] PCIE power budget data 2 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*70*/ {.label = "[S] PCIE power budget data 3 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*71*/ {.label = "[S] PCIE power budget data 4 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*72*/ {.label = "[S] PCIE power budget data 5 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*73*/ {.label = "[S] PCIE power budget data 6 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*74*/ {.label = "[S] PCIE power budget data 7 (Bits 20-0) (Q21/Q28)  : ", .fallback = "0x0",
            .kind = Kind::kBudget, .where = Where::kDual, .powerCycle = true, .notHere = "N/A (Q21/Q28 only)"},
    /*75*/ {.label = "[S] Prevent PCIE L1-entry {Disable(0), Enable(1)} \n        (Q20, Q21/Q28 only)                          : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kNoL1, .notHere = "N/A (Q20, Q21/Q28 only)",
            .fields = {Shared(kHwFeatureWord, 0x100000, 20, B::kNoL1InFeatureWord), Shared(kHwQ20Word, 0x1000000, 24, B::kNoL1InHwWord)}},
    /*76*/ {.label = "[P] Prevent PCIE relax ordering {Disable(0), \n    Enable(1)} (Q21/Q28)                                : ",
            .kind = Kind::kNamed, .names = kEnable, .where = Where::kDual, .notHere = "N/A (Q21/Q28 only)",
            .fields = {Port(kPortLink, 0x200000, 21, B::kDual)}},
    /*77*/ {.label = "[P] Backup primary MAC address                      : ", .fallback = "00:00:00:00:00:00",
            .kind = Kind::kMac, .slot = 2, .where = Where::kShown},
    /*78*/ {.label = "[P] Force Expansion ROM advertisement { Disable(0),\n        Enable(1) }                                     : ",
            .kind = Kind::kNamed, .names = kEnable, .region = kCfgFeatInfo, .fields = {Feat(kFeatFlags, 0x800000, 23)}},
    /*79*/ {.label = "[S] PCIE Gen2 Preemphasis: { HW(0), 0dB(1),         \n        3_5dB(2), 6_0dB(3) } (Q21/Q28)                  : ",
            .kind = Kind::kPreemphasis, .names = kPreemp, .where = Where::kDual,
            .fields = {Shared(kHwFeatureWord, 0xF0000000, 0)}},
    /*80*/ {.label = "[P] NBX Boot Retry Count: {0, 1,...6, 7(Indefinite)}: ", .kind = Kind::kNumber, .allowed = 0xFF,
            .region = kCfgFeatInfo, .fields = {Feat(kFeatBoot, 0x3800000, 23)}},
};

// A number beyond the table falls back to row 0, which exists on no board and has no label or
// fields. A caller thus gets a harmless row and not a read past the end.
const Option& Row(unsigned option) { return kOptionRows[option <= kCfgOptions ? option : 0]; }

// The record's members of the options kept in forms of their own.
using Mac = std::array<std::uint8_t, 6>;
using Quad = std::array<std::uint8_t, 4>;
// The order is the slot number of the MAC rows: option 1 uses slot 0, option 33 slot 1 and option
// 77 slot 2.
constexpr Mac NVM_CFG_INFO::* kMacs[] = {&NVM_CFG_INFO::mac, &NVM_CFG_INFO::iscsi_mac, &NVM_CFG_INFO::backup_mac};
// Slots 0 and 1 serve options 2 and 3, slots 2 and 3 serve options 51 and 52. Within each
// quadruple D0 is element 0, although the text starts with D3.
constexpr Quad NVM_CFG_INFO::* kQuads[] = {&NVM_CFG_INFO::power_dissipated, &NVM_CFG_INFO::power_consumed,
                                           &NVM_CFG_INFO::epb_dissipated, &NVM_CFG_INFO::epb_consumed};
// Reaches a text through a function because a pointer to member can't name a member nested inside
// vpd, and because the character arrays are members of different structures.
struct TextSlot {
  char* (*field)(NVM_CFG_INFO&);
  std::size_t size;  // of the member
  std::size_t keep;  // characters kept
  bool whole;        // a longer text is refused, not cut
};
// Ordered by the slot of the text rows. The read-only VPD text is slot 5 (option 58) and the spare
// number slot 6 (option 39), so their slots don't follow the option numbers. Only the product name
// refuses a longer text: 48 characters fail there, while an 18-character part number is stored as
// its first 16.
const TextSlot kTexts[] = {
    {[](NVM_CFG_INFO& c) { return c.vpd.name; }, sizeof(common::VPD_INFO::name), 47, true},
    {[](NVM_CFG_INFO& c) { return c.vpd.pn; }, sizeof(common::VPD_INFO::pn), 16, false},
    {[](NVM_CFG_INFO& c) { return c.vpd.ec; }, sizeof(common::VPD_INFO::ec), 10, false},
    {[](NVM_CFG_INFO& c) { return c.vpd.sn; }, sizeof(common::VPD_INFO::sn), 16, false},
    {[](NVM_CFG_INFO& c) { return c.vpd.mn; }, sizeof(common::VPD_INFO::mn), 4, false},
    {[](NVM_CFG_INFO& c) { return c.vpd.v0; }, sizeof(common::VPD_INFO::v0), 16, false},
    {[](NVM_CFG_INFO& c) { return c.spare; }, sizeof(NVM_CFG_INFO::spare), 16, false},
};
// The text of a slot, read only.
const char* TextOf(const NVM_CFG_INFO& c, unsigned slot) { return kTexts[slot].field(const_cast<NVM_CFG_INFO&>(c)); }

// Chip id (under the mask 0xFFFF000F), device id, power consumed, power
// dissipated of each chip variant.
struct DefaultIdRow {
  std::uint32_t chip;
  const char* device;
  const char* consumed;
  const char* dissipated;
};
// Consumed stands before dissipated in each row, the reverse of the order of options 2 and 3. Of
// the fourth chip family only the low digits 0, 1 and 3 are listed, so a chip ending in 2 finds no
// row.
constexpr DefaultIdRow default_id_table[] = {
    {0x16190000, "B019", "10:0:0:90", "10:0:0:95"},   {0x16190001, "B019", "10:0:0:90", "10:0:0:95"},
    {0x16200000, "B020", "12:0:0:110", "12:0:0:115"}, {0x16200001, "B020", "12:0:0:110", "12:0:0:115"},
    {0x16200002, "B020", "12:0:0:105", "12:0:0:110"}, {0x16210000, "B121", "20:0:0:180", "20:0:0:190"},
    {0x16210001, "B121", "20:0:0:180", "20:0:0:190"}, {0x16210003, "B021", "22:0:0:200", "22:0:0:210"},
};

// The board facts of the options.
struct Facts {
  // Flags of the board model, taken from ModelCaps. A test by Has with several flags joined is
  // true when at least one of them is set.
  std::uint32_t caps;
  std::string rev, phy;
  bool dev;  // the device index can be read
  bool Has(std::uint32_t cap) const { return (caps & cap) != 0; }
  bool Copper() const { return phy == "COPPER"; }
  bool Serdes() const { return phy == "SERDES"; }
};

// Collects what the option rules need in one go, so that Applies and the checks work on plain
// values. The result of GetDev is kept as a fact and not treated as an error here;
// applicable_cfg_value is where it makes each option unavailable.
Facts FactsOf(const Rec& r) {
  unsigned dev = 0;
  return Facts{common::values::second::ModelCaps(ToeInt(r, "BOARD")), ToeText(r, "CHIP_REV"), ToeText(r, "PHY_TYPE"),
               GetDev(r, &dev)};
}

// Whether an option of `where` exists on the board; `why` (may be null)
// receives the reason where there is one.
bool Applies(Where where, const Facts& f, int show, std::string* why) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a Where value is added. The return after the switch covers a value outside the
  // enumeration.
  switch (where) {
    case Where::kAlways: return true;
    case Where::kNever: return false;
    case Where::kShown: return show != 0;
    case Where::kIscsiMac:
      // The board is tested before show, so the reason is given even when the caller asked with
      // show 0. The other cases leave the reason untouched.
      if (!f.Has(caps::kIscsiMac)) {
        if (why != nullptr) *why = kNotOnQ28;
        return false;
      }
      return show != 0;
    case Where::kSerdesOptions: return f.Has(caps::kSerdesOptions);
    case Where::kSerdesTuning: return f.Has(caps::kSerdesOptions) && !f.Copper();
    case Where::kPhyTiming: return f.Has(caps::kSerdesOptions) && !(f.Has(caps::kQ20Options) && f.rev == "A0");
    case Where::kQ20: return f.Has(caps::kQ20Options);
    case Where::kCrsDvSelect: return f.Has(caps::kQ20Options) && f.rev != "A0";
    case Where::kLedApplication: return f.Has(caps::kQ20Options) && f.Serdes();
    case Where::kForcedL1: return f.Has(caps::kQ20Options) && (f.rev == "B0" || f.rev == "B1");
    case Where::kFibre2p5g: return f.Has(caps::kFibre2p5g) && !f.Copper();
    case Where::kRemotePhy: return f.Has(caps::kRemotePhy) && !f.Copper();
    case Where::kDual: return f.Has(caps::kDualPort);
    case Where::kNoL1: return f.Has(caps::kNoL1InHwWord | caps::kNoL1InFeatureWord);
  }
  return false;
}

// A value past the end is shown with its number: Named(kEnable, 5) gives "Unknown(5)". Since v is
// unsigned, one comparison is enough to guard the access.
std::string Named(Names names, std::uint32_t v) {
  if (v < names.size()) return *(names.begin() + v);
  return Printf("Unknown(%u)", v);
}

std::string MacText(const Mac& m) {
  return Printf("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}
// Printed from element 3 down, the mirror of ParseQuad: the elements 100, 0, 0, 10 give
// "10:0:0:100".
std::string QuadText(const Quad& q) { return Printf("%d:%d:%d:%d", q[3], q[2], q[1], q[0]); }

// The way back from the stored code to the menu value, for example 0xA0000000 to 2. A code that
// isn't in the table is reported and then treated as 0, so the display continues with "HW".
unsigned PreempIndex(std::uint32_t code) {
  for (unsigned i = 0; i < std::size(kPreempCodes); ++i) {
    if (kPreempCodes[i] == code) return i;
  }
  printfWrapper("invalid gen2_tx_preemp value\n");
  return 0;
}

// The value names of an option on the board.
Names NamesOf(const Option& o, const Facts& f) { return o.kind == Kind::kLedMode && f.Has(caps::kDualPort) ? kDualLed : o.names; }

// Decides which of two paths a value takes in update_cfg_value: the common decimal checks, or
// UpdateFormed. Both switches list all kinds, and a new kind must be put on matching sides in the
// two.
bool IsDecimal(Kind kind) {
  switch (kind) {
    case Kind::kNamed: case Kind::kLedMode: case Kind::kNumber: case Kind::kGpio: case Kind::kBootProtocol:
    case Kind::kLinkSetting: case Kind::kMfwLoadChoice: case Kind::kPreemphasis:
      return true;
    case Kind::kMac: case Kind::kQuad: case Kind::kText: case Kind::kHex16: case Kind::kHex32: case Kind::kSmbus:
    case Kind::kBudget: case Kind::kVlan:
      return false;
  }
  return false;
}

// Whether a decimal value is one the option takes.
bool Accepted(const Option& o, const Facts& f, long long v) {
  // Without allowed bits the mask is built from the number of names: two names give 0x3, the eight
  // LED modes 0xFF and the fifteen dual-port ones 0x7FFF. LED mode 8 is thus taken on a dual-port
  // board only. The lists must stay shorter than 32 names, or the shift would be undefined.
  const std::uint32_t allowed = o.allowed != 0 ? o.allowed : (1u << NamesOf(o, f).size()) - 1;
  // The range test has to come before the shift, because shifting a 32-bit value by a negative
  // count or by 32 and more is undefined.
  return v >= 0 && v < 32 && (allowed >> v & 1) != 0;
}

// The display text of an option; `number` receives the value of the
// options shown from a number (for option 79 the index of its code).
std::string Shown(const Facts& f, const NVM_CFG_INFO& c, unsigned option, std::uint32_t* number) {
  // Row replaces a number beyond the table, but the value array is indexed with the number as
  // given, so the caller has to pass a valid option.
  const Option& o = Row(option);
  const std::uint32_t v = c.value[option];
  *number = v;
  // Computed for rows with allowed bits only, and used by kNumber and kBootProtocol. Protocol 4
  // has the name "reserved" in the list, yet shows as "Unknown(4)" because this test comes first.
  const bool unknown = o.allowed != 0 && !Accepted(o, f, v);
  switch (o.kind) {
    case Kind::kMac: return MacText(c.*kMacs[o.slot]);
    case Kind::kQuad: return QuadText(c.*kQuads[o.slot]);
    case Kind::kText: return TextOf(c, o.slot);
    case Kind::kHex16: return Printf("%04X", v);
    case Kind::kHex32: return Printf("%08X", v);
    case Kind::kSmbus: return Printf("0x%02x", v);
    case Kind::kBudget: return Printf("0x%06X", v);
    case Kind::kVlan: return std::to_string(v);
    case Kind::kNamed:
    case Kind::kLedMode: return Named(NamesOf(o, f), v);
    case Kind::kNumber: return unknown ? Printf("Unknown(%u)", v) : std::to_string(v);
    case Kind::kGpio: return v == 0 ? "Disabled" : std::to_string(v);
    case Kind::kBootProtocol: return unknown ? Printf("Unknown(%u)", v) : Named(o.names, v);
    // Value 20 is 0x14: bit 4 adds the prefix and the low bits 4 pick the name, which gives "AN
    // w/Forced_2.5G". Low bits 5 to 7 have no name and come out as Unknown.
    case Kind::kLinkSetting: return std::string((v & 0x10) ? "AN w/" : "") + Named(kDefaultLink, v & 7);
    case Kind::kMfwLoadChoice: return v < o.names.size() ? Named(o.names, v) : std::to_string(v);
    case Kind::kPreemphasis:
      *number = PreempIndex(v);
      // Uses the index just found, as the raw code would lie far beyond the four names. The same
      // index goes back to the caller, so a script sees 0 to 3 and can enter that number again.
      return Named(o.names, *number);
  }
  return std::to_string(v);
}

// Whole-text parses: blanks around the value are allowed, nothing else.
std::string Trim(const char* text) {
  std::string s = text;
  // Only blanks and tabs count, so a line end within the text stays and makes the parse fail. If
  // the first search finds nothing the text is empty or all blank, and the second result isn't
  // used.
  const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A decimal integer, optional sign; false for anything else or a value
// that does not fit 32 bits.
bool ParseDecimal(const char* text, long long* out) {
  const std::string s = Trim(text);
  // Steps over one sign. A text that is empty or only a sign has no digits left and fails on the
  // next line.
  std::size_t i = (s.size() > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Ten digits are enough for 4294967295, and this limit keeps the sum below well inside a long
  // long, so the range can be tested after the loop. Leading zeros count as digits.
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

// How a hexadecimal value may begin: with or without "0x", or only with a
// lower-case "0x" (the options whose form is "0x%02x" or "0x%08X").
enum class HexPrefix { kOptional, kRequired };

// A hexadecimal number of at most `digits` digits.
bool ParseHex(const std::string& text, unsigned digits, std::uint32_t* out, HexPrefix prefix = HexPrefix::kOptional) {
  // The prefix is looked at before it is stripped, because kRequired needs to know that it was
  // there and that its x was lower case. "0x" alone is too short to count as a prefix and fails
  // later on the letter x.
  std::string s = Trim(text.c_str());
  const bool lower = s.size() > 2 && s[0] == '0' && s[1] == 'x';
  if (prefix == HexPrefix::kRequired && !lower) return false;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  // The digits are counted after the prefix is gone, so "0x1D9F" fits a limit of four. Callers
  // pass at most eight, which keeps the shifts below from losing bits.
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
  // Starts with one empty group and adds one at each separator. An empty text gives one group and
  // fails the count, while two separators in a row leave an empty group that both number parsers
  // refuse.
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
        // An x is refused first because ParseHex would otherwise take "0x1d" as a valid two-digit
        // byte. One digit is enough for a byte, and capital letters are taken but shown in lower
        // case later.
        if (g.find_first_of("xX") != std::string::npos || !ParseHex(g, 2, &v)) return false;
        m[n] = static_cast<std::uint8_t>(v);
        return true;
      })) {
    // The bytes are gathered in a local array, so the caller's address stays whole when a later
    // byte fails.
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
        // The first field is D3 and goes to element 3, so "10:0:0:100" puts 10 in element 3 and
        // 100 in element 0.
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
  // Gives a script a way to enter an empty text. The quoted form is also what extract_cfg_value
  // returns for an empty text in form 1, so that output can be fed back in.
  return s == "\"\"" || s == "{}" ? std::string() : s;
}

void SetText(char* field, std::size_t size, const std::string& text, std::size_t keep) {
  // Clears the whole member first, so nothing of a longer old text stays behind the new one. The
  // limit of size - 1 in the copy leaves at least one zero as the end of the string, even if keep
  // were as large as the member.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min({text.size(), keep, size - 1}));
}

// The rule between options of a new decimal value: true when accepted.
bool CrossCheck(const Rec& r, Rule rule, const Facts& f, const NVM_CFG_INFO& c, long long v, std::string* why) {
  switch (rule) {
    case Rule::kNone: return true;
    case Rule::kNicDesign:
      // The other side of kNeedsLom. Going back to NIC while either Vaux option is on would leave
      // a pair that kNeedsLom wouldn't let in, so both options are named if both are in the way.
      if (v == 0 && (c.value[opt::kVauxOverdraw] != 0 || c.value[opt::kVauxGigabit] != 0)) {
        if (c.value[opt::kVauxOverdraw] != 0) *why += "Disable option 36 first. ";
        if (c.value[opt::kVauxGigabit] != 0) *why += "Disable option 48 first. ";
        *why += "Aborted. ";
        return false;
      }
      return true;
    // Only switching on is checked; switching off passes on any board. A refusal adds no reason
    // text.
    case Rule::kWol: return !(v == 1 && CfgWolRefused(r, c));
    case Rule::kNbxLink:
      // check_link_value answers true for a speed that is not possible, so its result is turned
      // round. The 2.5G setting used is the one now in the record, so option 40 has to be set
      // before speed 8 can be chosen on a SerDes board.
      return !check_link_value(f.phy, static_cast<std::uint8_t>(c.value[opt::kFibre2p5g]), static_cast<std::uint8_t>(v));
    case Rule::kNeedsLom:
      // Reads the design type already in the record, so option 14 must be set to LOM in an earlier
      // step. Switching the option off needs no such step.
      if (v == 1 && c.value[opt::kDesignType] != 1) {
        *why += "Set option 14 to LOM first, aborted. ";
        return false;
      }
      return true;
  }
  return true;
}

void Warn(const char* text) {
  // Tcl's own channel is preferred so that the text keeps its place among the other output of the
  // shell, and the flush makes it visible at once. Without that channel the text is passed as an
  // argument and not as the format, so a percent sign in it does no harm.
  Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
  if (out != nullptr) {
    Tcl_WriteChars(out, text, -1);
    Tcl_Flush(out);
  } else {
    printfWrapper("%s", text);
  }
}

// A value of an option of its own form: true when accepted into `c`.
bool UpdateFormed(NVM_CFG_INFO* c, const Option& o, unsigned option, const char* value) {
  std::uint32_t hex = 0;
  switch (o.kind) {
    case Kind::kMac: return ParseMac(value, &(c->*kMacs[o.slot]));
    case Kind::kQuad: return ParseQuad(value, &(c->*kQuads[o.slot]));
    case Kind::kText: {
      const TextSlot& t = kTexts[o.slot];
      const std::string text = TextValue(value);
      // Tested after the quotes or braces are taken away and before the member is cleared, so a
      // name that is too long leaves the old one in place.
      if (t.whole && text.size() > t.keep) return false;
      SetText(t.field(*c), t.size, text, t.keep);
      return true;
    }
    case Kind::kHex16:
    case Kind::kHex32:
    case Kind::kSmbus:
    case Kind::kBudget: {
      const bool prefixed = o.kind == Kind::kSmbus || o.kind == Kind::kBudget;
      // The budget is given eight digits here because its form is "0x%08X"; its real limit of 21
      // bits is the separate test below. Thus "0x001FFFFF" is taken and "0x00200000" refused.
      const unsigned digits = o.kind == Kind::kHex16 ? 4 : o.kind == Kind::kSmbus ? 2 : 8;
      if (!ParseHex(value, digits, &hex, prefixed ? HexPrefix::kRequired : HexPrefix::kOptional)) return false;
      // The SMBus address shares its NVRAM word with option 45, which owns bit 0, so an odd
      // address would not fit the mask 0xFE. "0x64" is taken and "0x65" refused.
      if ((o.kind == Kind::kSmbus && (hex & 1) != 0) || (o.kind == Kind::kBudget && hex >= 0x200000)) return false;
      c->value[option] = hex;
      return true;
    }
    case Kind::kVlan: {
      // Any Tcl integer, kept modulo 65536; anything else is refused.
      Tcl_Obj* obj = Tcl_NewStringObj(value, -1);
      // A new Tcl object starts without a reference. Taking one before the conversion and dropping
      // it afterwards frees the object on both the good and the bad path.
      Tcl_IncrRefCount(obj);
      Tcl_WideInt w = 0;
      // The null interpreter means that Tcl leaves no error message in the shell; the caller
      // learns of a bad number only through the result. Tcl's own number forms work, which is why
      // the default can be written as "0x0000".
      const bool ok = Tcl_GetWideIntFromObj(nullptr, obj, &w) == TCL_OK;
      Tcl_DecrRefCount(obj);
      if (ok) c->value[option] = static_cast<std::uint32_t>(w) & 0xFFFF;
      return ok;
    }
    case Kind::kNamed: case Kind::kLedMode: case Kind::kNumber: case Kind::kGpio: case Kind::kBootProtocol:
    case Kind::kLinkSetting: case Kind::kMfwLoadChoice: case Kind::kPreemphasis:
      return false;  // decimal values are read by update_cfg_value
  }
  return false;
}

}  // namespace

// Points into the constant table, so the text stays valid and must not be freed. A number out of
// range gives an empty text, as the hidden options do.
const char* CfgLabel(unsigned option) { return option <= kCfgOptions ? kOptionRows[option].label : ""; }
const char* CfgDefault(unsigned option) { return option <= kCfgOptions ? kOptionRows[option].fallback : ""; }

bool CfgNeedsPowerCycle(unsigned option) { return option <= kCfgOptions && Row(option).powerCycle; }
// update_cfg_value uses this to hold back changes while the VPD isn't decoded. Option 39 is a text
// too but lies in the directory region, so it isn't held back.
bool CfgIsVpdOption(unsigned option) { return option <= kCfgOptions && Row(option).region == kCfgVpd; }

std::span<const CfgField> CfgFields(unsigned option) {
  const std::array<CfgField, 2>& fields = Row(option).fields;
  // Counts the used entries and returns that many from the start, which works only while no empty
  // entry stands before a used one. The span refers to the constant table and stays valid.
  const auto used = std::count_if(fields.begin(), fields.end(), [](const CfgField& f) { return f.mask != 0; });
  return std::span<const CfgField>(fields.data(), static_cast<std::size_t>(used));
}

bool CfgWolRefused(Rec r, const NVM_CFG_INFO& c) {
  const Facts f = FactsOf(r);
  // Boards without this flag are never refused. On the others either reason is enough: a SerDes
  // board with the NIC design, or no auxiliary power reported. The design type comes from the
  // record being edited, so changing option 14 can change the answer.
  return f.Has(caps::kWolNeedsVaux) &&
         ((f.Serdes() && c.value[opt::kDesignType] == 0) || ToeInt(r, "VAUX_PRESET") == 0);
}

std::string extract_cfg_value(Rec r, const NVM_CFG_INFO* cfg, unsigned option, int form) {
  const Facts f = FactsOf(r);
  const Option& o = Row(option);
  std::uint32_t number = 0;
  std::string text = Shown(f, *cfg, option, &number);
  // Asks with show 1, so an option that is only kept out of the dump script isn't taken for one
  // the board lacks.
  if (o.notHere != nullptr && !Applies(o.where, f, 1, nullptr)) text = o.notHere;
  // Form 1 is meant to be entered again, so it gives the number and not the name: LED mode 1 comes
  // out as "1" where the other form gives "PhyMode1". This comes after the replacement above and
  // overrides it for decimal options.
  if (form == 1 && IsDecimal(o.kind)) return std::to_string(number);
  if (form == 1 && text.empty()) return "\"\"";
  return text;
}

bool check_link_value(const std::string& phyType, std::uint8_t fibre2g5, std::uint8_t value) {
  // True means refused. SerDes takes 0, 6 and, with the 2.5G option on, 8; every other medium
  // takes 0 to 6.
  if (phyType == "SERDES") return !(value == 0 || value == 6 || (value == 8 && fibre2g5 != 0));
  return value > 6;
}

bool applicable_cfg_value(Rec r, unsigned option, int show, std::string* reason) {
  const Facts f = FactsOf(r);
  // Without a readable device index no option applies, whatever the board flags say. No reason is
  // given in that case.
  if (!f.dev || option > kCfgOptions) return false;
  return Applies(Row(option).where, f, show, reason);
}

int update_cfg_value(Rec r, NVM_CFG_INFO* cfg, unsigned option, const char* value, std::string* reason,
                     std::uint8_t* changed) {
  // Cleared at the start because the later checks append to it. An empty reason with result 1 is
  // therefore normal and means a plain bad value or an option the board doesn't have.
  reason->clear();
  if (!applicable_cfg_value(r, option, 1, reason)) return 1;
  if (CfgIsVpdOption(option) && !cfg->vpd_decoded) {
    *reason = "The adapter's VPD can not be read whole; set the defaults first. ";
    return 1;
  }
  const Facts f = FactsOf(r);
  const Option& o = Row(option);
  // All changes go into this copy, so each return of 1 leaves the caller's record as it was.
  NVM_CFG_INFO next = *cfg;
  if (IsDecimal(o.kind)) {
    long long v = 0;
    // The order matters: the parse gives the number, Accepted bounds it, and only then may it be
    // used by the rules and as an index into kPreempCodes, which has four entries.
    if (!ParseDecimal(value, &v) || !Accepted(o, f, v) || !CrossCheck(r, o.rule, f, next, v, reason)) return 1;
    next.value[option] = o.kind == Kind::kPreemphasis ? kPreempCodes[v] : static_cast<std::uint32_t>(v);
    if (v == 1 && o.warning != nullptr) Warn(o.warning);
  } else if (!UpdateFormed(&next, o, option, value)) {
    return 1;
  }
  *cfg = next;
  // Regions are added to what the caller already has, so one byte can gather a whole series of
  // updates. The region is marked even when the new value equals the old one.
  if (changed != nullptr) *changed |= o.region;
  return 0;
}

const char* get_default_cfg(std::uint32_t chipId, int column) {
  for (const DefaultIdRow& row : default_id_table) {
    // The mask drops bits 4 to 15 before the comparison, so 0x16200ab2 is treated as 0x16200002
    // and finds the third B020 row.
    if (row.chip != (chipId & 0xFFFF000F)) continue;
    // Columns are 0 for the device id, 1 for power consumed and 2 for power dissipated. Another
    // column gives null, as an unknown chip does, so the caller has to test the result before
    // using it as text.
    return column == 0 ? row.device : column == 1 ? row.consumed : column == 2 ? row.dissipated : nullptr;
  }
  return nullptr;
}

}  // namespace od2::gbe
