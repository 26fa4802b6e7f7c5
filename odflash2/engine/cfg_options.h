// The vocabulary of the numbered configuration options 1-80: labels and
// defaults, the names of enumerated values, the display and numeric text
// of each option, the parse and range check of a new value, and whether an
// option exists on the selected board.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "odflash2/engine/cfg_block.h"

namespace od2::gbe {

// The label shown for an option ("" for hidden options and numbers outside
// 1-80) and its default text.
const char* CfgLabel(unsigned option);
const char* CfgDefault(unsigned option);

// Form 0 is the display text, form 1 the numeric text of queries and of the
// dump script.
std::string extract_cfg_value(Rec r, const NVM_CFG_INFO* cfg, unsigned option, int form);

// 0 when `value` was accepted and stored in the record (the option's region
// bit ORed into *changed), 1 when refused; `reason` receives the refusal
// text where there is one. A refused value changes nothing.
int update_cfg_value(Rec r, NVM_CFG_INFO* cfg, unsigned option, const char* value, std::string* reason,
                     std::uint8_t* changed);

// Whether the option exists on the selected board; `show` is non-zero for
// display, query and update, 0 for the item list of the dump script.
bool applicable_cfg_value(Rec r, unsigned option, int show, std::string* reason);

// True when the boot-agent link speed `value` is not allowed for the medium.
bool check_link_value(const std::string& phyType, std::uint8_t fibre2g5, std::uint8_t value);

// Column 0 device id, 1 power consumed, 2 power dissipated of the default
// row of a chip id (register 0x808); null when there is none.
const char* get_default_cfg(std::uint32_t chipId, int column);

// Options whose change needs a power cycle, and the VPD options.
bool CfgNeedsPowerCycle(unsigned option);
bool CfgIsVpdOption(unsigned option);

// True when the board cannot take a Wake-on-LAN enable with the record's
// design type (SerDes NIC designs, or no Vaux).
bool CfgWolRefused(Rec r, const NVM_CFG_INFO& cfg);

// Where an option held in bits of one word lies: a shared word at its
// NVRAM offset, or a word of the edited port's HW_INFO block P or
// FEAT_INFO block Q; the value is (word & mask) >> shift.
enum class CfgBase : std::uint8_t { kShared, kPort, kFeat };
// The boards a field is on.
enum class CfgBoards : std::uint8_t { kAll, kSingle, kDual, kNoL1InHwWord, kNoL1InFeatureWord };
struct CfgField {
  CfgBase base = CfgBase::kShared;
  std::uint32_t offset = 0, mask = 0;
  unsigned shift = 0;
  CfgBoards boards = CfgBoards::kAll;
};
// The fields of an option (none for the options the codec keeps in other
// forms: MAC addresses, power words, texts, the boot protocol, forced L1).
std::span<const CfgField> CfgFields(unsigned option);

// The resource item of the resource editor.
inline constexpr const char* kResLabel = "ISCSI number of pending tasks                       :";
inline constexpr unsigned kResDefault = 0x20;

}  // namespace od2::gbe
