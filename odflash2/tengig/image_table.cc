/*
 * Translates between the ways an image kind is named: upgrade option, file tag and directory type.
 * The lookups scan one constant table from the top and take the first match, so row order decides
 * between rows that share a tag. Execution-environment names come from a separate list.
 */
#include "odflash2/tengig/image_table.h"

#include <cstring>

namespace od2::tengig {

// Rows must keep the order of enum Row: FCOE_B is row 15, as kFcoeB is 15. From that row on, each
// type has bit 0 set.
const IMAGE_TABLE_ENTRY image_table[kRowCount] = {
    {"BC1", "-bc1", 0x02000000, 0xF0000000, Tag("bc1")},
    {"BC2", "-bc2", 0x02000000, 0x00000000, Tag("bc2")},
    {"NBX", "-nbx", 0x01000000, 0x10000000, Tag("nbx")},
    {"NCSI_CMN", "-ncsi", 0x02000000, 0x20000000, Tag("nccm")},
    {"NCSI_ELIB", "", 0x02000000, 0x60000000, Tag("ncle")},
    {"L2T", "-l2t", 0x03000000, 0x70000000, Tag("l2t")},
    {"L2C", "-l2c", 0x04000000, 0x80000000, Tag("l2c")},
    {"L2X", "-l2x", 0x05000000, 0x90000000, Tag("l2x")},
    {"L2U", "-l2u", 0x06000000, 0xA0000000, Tag("l2u")},
    {"IPMI", "-ipmi", 0x02000000, 0x40000000, Tag("ipmi")},
    {"MODULES_PN", "-m_pn", 0x01000000, 0x30000000, Tag("ump")},
    {"ISCSI_B", "-ib", 0x01000000, 0xD0000000, Tag("ib")},
    {"I_B_CFG", "", 0x01000000, 0xC0000000, Tag("ibc")},
    {"I_B_CFG2", "", 0x01000000, 0x50000000, Tag("ibc")},
    {"I_B_CPRG", "-ibpe", 0x01000000, 0xB0000000, Tag("ibpe")},
    {"FCOE_B", "-feb", 0x01000000, 0x20000001, Tag("feb")},
    {"FEB_CFG", "", 0x01000000, 0x10000001, Tag("febc")},
    {"FEB_CFG2", "", 0x01000000, 0x30000001, Tag("febc")},
    {"FEB_CPRG", "", 0x01000000, 0x40000001, Tag("fbpe")},
    {"NIC_PRTION", "-nicp", 0x01000000, 0x50000001, Tag("nicp")},
    {"VPD", "-vpd", 0x01000000, 0xA0000001, Tag("VPD")},
    {"G3_ZR", "-g3wp", 0x07000000, 0xB0000001, Tag("g3zr")},
    {"G3_PCIE", "-g3pcie", 0x08000000, 0xC0000001, Tag("g3pe")},
};

int common_nvm_image_table_size() { return kRowCount; }

int common_nvm_find_entry_in_image_table(std::uint32_t type, int* row) {
  for (int i = 0; i < kRowCount; ++i) {
    if (image_table[i].type == type) {
      *row = i;
      return 0;
    }
  }
  return -1;
}

int FindRow(std::string_view option, std::uint32_t tag) {
  // Equal means that both keys were given or neither was.
  if (option.empty() == (tag == 0)) return -1;
  for (int i = 0; i < kRowCount; ++i) {
    // "ibc" and "febc" each stand in two rows, so Tag("ibc") gives I_B_CFG and not I_B_CFG2.
    if (!option.empty() ? option == image_table[i].option : tag == image_table[i].tag) return i;
  }
  return -1;
}

// Returns 1 when found and 0 when not, unlike the 0 and -1 of the type lookup. Type 0 is a real
// type (BC2), so callers must test the result, not *type.
int dg_find_image_type(const char* option, std::uint32_t tag, std::uint32_t* type) {
  const int row = FindRow(option != nullptr ? option : "", tag);
  if (row < 0) return 0;
  *type = image_table[row].type;
  return 1;
}

const char* ExecName(std::uint32_t exec) {
  static const char* const kNames[] = {"NONE", "HOST", "MCP", "TSTORM", "CSTORM", "XSTORM", "USTORM", "ZR", "PCIEuc"};
  const std::uint32_t n = (exec >> 24) & 0xF;
  // Four bits reach 15 but the names end at 8: 0x07000000 gives 7, "ZR", while 9 to 15 give
  // "UNKNOWN".
  return n < 9 ? kNames[n] : "UNKNOWN";
}

}  // namespace od2::tengig
