/*
 * Turns the text of the package configuration file into rows and links adapters to them. Text
 * passes from read_config to ParseConfigText, which cuts it into lines, and on to ParseConfigRow,
 * which takes words left to right through one shared position and stops at the first bad column.
 * The rows own copies of their texts. Afterwards find_config hands out pointers into the list, and
 * fixup_config_entry, given an adapter whose config is already set, turns that row's version texts
 * into numbers once.
 */
#include "xpk/common/config.h"

#include <cstdio>
#include <limits>

#include "common/user_file.h"
#include "xpk/common/device_info.h"
#include "xpk/common/values.h"

namespace xpk_common {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsPrintable(char c) { return c > ' ' && c < 0x7F; }

// True for an empty text, so a caller that needs a word tests for emptiness itself; the optional
// columns rely on this.
template <typename Pred>
bool All(std::string_view s, Pred p) {
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

// Splits off the next word at `at` (separators before it skipped).
std::string_view NextWord(std::string_view line, std::size_t& at) {
  while (at < line.size() && IsSeparator(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && !IsSeparator(line[at])) ++at;
  return line.substr(start, at - start);
}

// A PCI id: a hexadecimal number ("0x" allowed in front, leading zeros
// too), taken by value; one that does not fit 32 bits breaks the column.
std::optional<std::uint32_t> ParseId(std::string_view w) {
  // A bare "0x" keeps its prefix, because the size must exceed 2, and then fails on the "x".
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w.remove_prefix(2);
  if (w.empty() || !All(w, IsHexDigit)) return std::nullopt;
  while (w.size() > 1 && w[0] == '0') w.remove_prefix(1);
  // Counted after the leading zeros are gone: "01d9f" counts four digits, and eight digits are the
  // most that v can hold.
  if (w.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  // Setting bit 0x20 folds upper case to lower, so 'F' gives 'f' - 'a' + 10 = 15.
  for (char c : w) v = v * 16 + static_cast<std::uint32_t>(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return v;
}

// Up to three dot-separated decimal parts of one to five digits each.
bool IsVersionWord(std::string_view w) {
  if (w.empty() || w.size() > kWordChars) return false;
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = w.find('.', start);
    const std::string_view part = w.substr(start, dot == std::string_view::npos ? w.npos : dot - start);
    if (part.empty() || part.size() > 5 || !All(part, IsDigit) || ++parts > 3) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// An image file name: letters, digits, "." and "_", not only dots, so that
// it always names a file of the package folder.
bool IsFileName(std::string_view w) {
  if (w.empty() || w.size() > kWordChars) return false;
  bool named = false;
  for (char c : w) {
    if (!IsAlnum(c) && c != '.' && c != '_') return false;
    named = named || c != '.';
  }
  return named;
}

struct Component {
  const char* name;
  std::string config_entry::*file;
  std::string config_entry::*version;
};
// In column order, 7 to 12: ParseConfigRow counts columns as it walks this table, so moving an
// entry changes which column fills it.
constexpr Component kComponents[] = {
    {"boot code", &config_entry::bc_file, &config_entry::bc_ver_text},
    {"boot agent", &config_entry::nbx_file, &config_entry::nbx_ver_text},
    {"NC-SI", &config_entry::ncsi_file, &config_entry::ncsi_ver_text},
    {"UMP/PHY", &config_entry::ump_file, &config_entry::ump_ver_text},
    {"IPMI/L2", &config_entry::ipmi_file, &config_entry::ipmi_ver_text},
    {"iSCSI", &config_entry::iscsi_file, &config_entry::iscsi_ver_text},
};

RowResult Refuse(int column, const std::string& why) {
  return {std::nullopt, "column " + std::to_string(column) + " " + why};
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsSeparator(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Takes any text, since the family column may hold any word: "4.4.2a" gives 40402, stopping at the
// letter.
std::uint32_t VersionNumber(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    std::uint32_t v = 0;
    // The bound on v in the loop stops the digits before v can overflow: v is below 1000000 when
    // the loop ends.
    std::size_t n = 0;
    while (n < text.size() && IsDigit(text[n]) && v < 100000) v = v * 10 + static_cast<std::uint32_t>(text[n++] - '0');
    if (n == 0) break;  // this part and the later ones count 0
    parts[i] = v;
    text.remove_prefix(n);
    if (text.empty() || text[0] != '.') break;
    text.remove_prefix(1);
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

RowResult ParseConfigRow(std::string_view line) {
  if (TrimEnd(line).empty()) return {};
  // Measured without trailing separators, so a line end or padding does not count. The limit also
  // keeps the free text within kExtraTextChars, which has no check of its own.
  if (TrimEnd(line).size() > kLineChars)
    return {std::nullopt, "longer than " + std::to_string(kLineChars) + " characters"};
  config_entry e;
  std::size_t at = 0;
  std::uint32_t* ids[] = {&e.vendor_id, &e.device_id, &e.subsys_vendor_id, &e.subsys_id};
  for (int i = 0; i < 4; ++i) {
    const auto v = ParseId(NextWord(line, at));
    if (!v) return Refuse(i + 1, "is not a hexadecimal PCI id");
    *ids[i] = *v;
  }
  const std::string_view rev = NextWord(line, at);
  if (rev.empty() || rev.size() > kChipRevChars || !All(rev, IsPrintable))
    return Refuse(5, "is not a chip revision of at most 15 characters");
  e.chip_rev_text = rev;
  // Any word: the family-version write judges the text itself (message 12).
  const std::string_view fam = NextWord(line, at);
  if (fam.empty() || fam.size() > kWordChars || !All(fam, IsPrintable))
    return Refuse(6, "is not a word of at most 31 characters");
  e.fam_ver_text = fam;
  int column = 7;
  for (const Component& c : kComponents) {
    const std::string_view w = NextWord(line, at);
    // Only the first comma splits the word; a second one ends up in the version and is refused
    // there. A row that ends early gives an empty word without a comma, so it is refused here too.
    const std::size_t comma = w.find(',');
    if (comma == std::string_view::npos || !IsFileName(w.substr(0, comma)) || !IsVersionWord(w.substr(comma + 1)))
      return Refuse(column, std::string("(") + c.name + ") is not file,version");
    e.*c.file = w.substr(0, comma);
    e.*c.version = w.substr(comma + 1);
    ++column;
  }
  // Both are optional: past the end of the line the word is empty, passes both checks and leaves
  // the text empty.
  for (std::string* extra : {&e.extra1, &e.extra2}) {
    const std::string_view w = NextWord(line, at);
    if (w.size() > kWordChars || !All(w, IsPrintable)) return Refuse(column, "is longer than 31 characters");
    *extra = w;
    ++column;
  }
  std::string_view rest = line.substr(at);
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  rest = TrimEnd(rest);
  if (!All(rest, [](char c) { return IsAlnum(c) || c == ' ' || c == '\t'; }))
    return Refuse(15, "holds more than letters, digits and blanks");
  e.extra_text = rest;
  return {std::move(e), ""};
}

ConfigText ParseConfigText(std::string_view text) {
  ConfigText out;
  std::size_t start = 0;
  // Counts the header and blank lines too, so a message gives the line's place in the file. A
  // final line end starts no further line.
  for (unsigned number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (number == 1) continue;  // the header
    RowResult r = ParseConfigRow(line);
    if (r.row) out.rows.push_back(std::move(*r.row));
    else if (!r.error.empty()) out.refused.push_back("line " + std::to_string(number) + ": " + r.error);
  }
  return out;
}

std::optional<config_list> read_config(const char* path) {
  // A regular file only, opened without blocking: a FIFO or folder in its
  // place is refused at once.
  std::vector<std::uint8_t> bytes;
  const common::FileError error = common::ReadUserFile(path, bytes, std::numeric_limits<std::size_t>::max());
  if (error != common::FileError::kNone) {
    std::fprintf(stderr, "%s cannot be read: %s\n", path, common::FileErrorText(error));
    return std::nullopt;
  }
  ConfigText parsed = ParseConfigText(std::string(bytes.begin(), bytes.end()));
  for (const std::string& why : parsed.refused) std::fprintf(stderr, "%s %s: row refused\n", path, why.c_str());
  // A broken row is a broken package: its adapters would go unprogrammed
  // while the run reports success.
  if (parsed.rows.empty() || !parsed.refused.empty()) return std::nullopt;
  return std::move(parsed.rows);
}

// The result points into the list, so it holds only while the list is alive and not resized. Case
// matters because discovery writes the revision in lower case: a row with "B1" does not match an
// adapter found that way.
config_entry* find_config(const device_info& dev, config_list& list) {
  for (config_entry& e : list)
    if (e.vendor_id == dev.vendor_id && e.device_id == dev.device_id &&
        e.subsys_vendor_id == dev.subsys_vendor_id && e.subsys_id == dev.subsys_id &&
        e.chip_rev_text == dev.chip_rev_text)
      return &e;
  return nullptr;
}

void fixup_config_entry(device_info& dev) {
  config_entry* e = dev.config;
  // Adapters may share a row, and the first one fixes its numbers: after a family 5 adapter,
  // ump_ver stays 0 for later ones of another family.
  if (e == nullptr || e->versions_done != 0) return;
  e->fam_ver = VersionNumber(e->fam_ver_text);
  e->bc_ver = VersionNumber(e->bc_ver_text);
  e->nbx_ver = VersionNumber(e->nbx_ver_text);
  e->ncsi_ver = VersionNumber(e->ncsi_ver_text);
  e->ump_ver = dev.family == 5 ? 0 : VersionNumber(e->ump_ver_text);
  e->ipmi_ver = VersionNumber(e->ipmi_ver_text);
  e->iscsi_ver = VersionNumber(e->iscsi_ver_text);
  e->versions_done = 1;
}

}  // namespace xpk_common
