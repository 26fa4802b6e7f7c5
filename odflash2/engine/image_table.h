// image_table: the images of the gigabit NVRAM by display name, upgrade
// option, execution environment, directory type and file tag.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace od2::gbe {

struct IMAGE_TABLE_ENTRY {
  const char* name;
  const char* option;  // "" when no upgrade option installs it
  std::uint32_t exec;
  std::uint32_t type;
  std::array<char, 4> tag;
};

inline constexpr unsigned kImageRows = 20;
inline constexpr IMAGE_TABLE_ENTRY image_table[kImageRows] = {
    {"BC1", "-bc1", 0x07000000, 0xF0000000, {'\0', 'b', 'c', '1'}},
    {"BC2", "-bc2", 0x07000000, 0x00000000, {'\0', 'b', 'c', '2'}},
    {"NBX", "-nbx", 0x01000000, 0x10000000, {'\0', 'n', 'b', 'x'}},
    {"L2_RXP", "-rxp", 0x05000000, 0x20000000, {'l', '2', 'r', 'x'}},
    {"ISCSI_B", "-ib", 0x01000000, 0xD0000000, {'\0', '\0', 'i', 'b'}},
    {"ISB_CFG", "", 0x01000000, 0xC0000000, {'\0', 'i', 'b', 'c'}},
    {"ISB_CFG2", "", 0x01000000, 0xE0000000, {'\0', 'i', 'b', 'c'}},
    {"ISB_CPRG", "", 0x01000000, 0xB0000000, {'i', 'b', 'c', 'p'}},
    {"IPMI_CFG", "", 0x07000000, 0x70000000, {'\0', 'i', 'p', 'c'}},
    {"IPMI_INIT", "", 0x07000000, 0x80000000, {'\0', 'i', 'p', 'i'}},
    {"IPMI_SERV", "", 0x07000000, 0x90000000, {'\0', 'i', 'p', 's'}},
    {"UMP", "-ump", 0x07000000, 0x30000000, {'\0', 'i', 'm', 'd'}},
    {"NCSI_CMN", "", 0x07000000, 0x40000000, {'n', 'c', 'c', 'm'}},
    {"NCSI_XLIB", "", 0x07000000, 0x50000000, {'n', 'c', 'l', 'x'}},
    {"NCSI_ELIB", "", 0x07000000, 0x60000000, {'n', 'c', 'l', 'e'}},
    {"USR_BLK", "", 0x01000000, 0xA0000000, {'u', 'r', 'b', '\x60'}},
    {"FCOE_B", "-feb", 0x01000000, 0x20000001, {'\0', 'f', 'e', 'b'}},
    {"FEB_CFG", "", 0x01000000, 0x10000001, {'f', 'e', 'b', 'c'}},
    {"FEB_CFG2", "", 0x01000000, 0x30000001, {'f', 'e', 'b', 'c'}},
    {"FEB_CPRG", "", 0x01000000, 0x00000001, {'f', 'e', 'b', 'p'}},
};

enum ImageRow : unsigned {
  kRowBc1 = 0, kRowBc2 = 1, kRowNbx = 2, kRowIscsiB = 4, kRowIpmiInit = 9, kRowNcsiCmn = 12, kRowUsrBlk = 15,
};

// The first row whose name contains `upperName`; kImageRows when none
// (from row `first`).
unsigned FindRowByNamePart(std::string_view upperName, unsigned first = 0);

}  // namespace od2::gbe
