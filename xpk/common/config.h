// The package configuration file "cvxodfw.cfg": one row per kind of adapter
// the package serves, with the package (family) version and the image file
// and version of each firmware component. The first line is a header; every
// later line is one row of tab-separated columns:
//
//   vendor device subvendor subdevice chiprev famver
//   bc,ver nbx,ver ncsi,ver ump,ver ipmi,ver iscsi,ver [extra1 [extra2 [text]]]
//
// The file comes from outside the program: every column is checked against
// its form and width, and a row that breaks any rule is refused as a whole
// (with a message naming its line) rather than kept half read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xpk_common {

struct device_info;

// Widths of the texts (characters, without a terminator).
inline constexpr std::size_t kChipRevChars = 15;
inline constexpr std::size_t kWordChars = 31;
inline constexpr std::size_t kExtraTextChars = 255;
// Longest line taken, line end excluded.
inline constexpr std::size_t kLineChars = 254;

struct config_entry {
  std::uint32_t vendor_id = 0, device_id = 0, subsys_vendor_id = 0, subsys_id = 0;
  std::string chip_rev_text;
  std::string fam_ver_text;
  std::string bc_file, bc_ver_text;
  std::string nbx_file, nbx_ver_text;
  std::string ncsi_file, ncsi_ver_text;
  std::string ump_file, ump_ver_text;    // UMP, or external PHY on 10-gigabit
  std::string ipmi_file, ipmi_ver_text;  // IPMI, or L2 firmware on 10-gigabit
  std::string iscsi_file, iscsi_ver_text;
  std::string extra1, extra2, extra_text;
  std::uint32_t fam_ver = 0, bc_ver = 0, nbx_ver = 0, ncsi_ver = 0, ump_ver = 0, ipmi_ver = 0,
                iscsi_ver = 0;
  int versions_done = 0;
};

// The rows in file order. Adapters point at rows, so the list is never
// changed once read.
using config_list = std::vector<config_entry>;

// The result of reading one line: the row, or why it was refused.
struct RowResult {
  std::optional<config_entry> row;
  std::string error;  // empty when the row was taken
};

// Parses one line (its line end may be included). A blank line gives
// neither a row nor an error. Never reads outside `line`.
RowResult ParseConfigRow(std::string_view line);

// Version number of a text: the first three dot-separated decimal parts,
// major*10000 + minor*100 + third, a missing or unreadable part counting 0.
std::uint32_t VersionNumber(std::string_view text);

// Parses a whole file's text: the rows taken, and one message per refused
// line ("line N: why").
struct ConfigText {
  config_list rows;
  std::vector<std::string> refused;
};
ConfigText ParseConfigText(std::string_view text);

// Reads the regular file at `path`. None when it cannot be read (the reason
// on standard error), holds no row after its header, or any row is refused
// (each refused line is reported on standard error).
std::optional<config_list> read_config(const char* path);

// The first row whose ids and chip revision text (case counts) equal the
// adapter's, or null.
config_entry* find_config(const device_info& dev, config_list& list);

// Sets the row's version numbers from its texts the first time a row is
// matched (UMP 0 on a 10-gigabit adapter, whose column holds the PHY).
void fixup_config_entry(device_info& dev);

}  // namespace xpk_common
