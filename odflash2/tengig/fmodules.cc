/*
 * Converts the list of approved SFP+ modules between its text form and a binary image of a header
 * followed by fixed-size entries. Parsing goes line by line: a revision line has to come first,
 * then each module line is split, checked and collected, and the image is built once the whole
 * text has passed. Formatting checks the image's count against its size and writes the entries
 * below a fixed comment header. The parser stores its words little-endian while the formatter
 * reads them big-endian. Failures come back as a return value with the message in `error`.
 */
#include "odflash2/tengig/fmodules.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "odflash2/base/text_format.h"
#include "odflash2/tengig/text_lines.h"

namespace od2::tengig {
namespace {

using common::Bytes;

// One parsed line. A "*" stays in the text as it is, and the flags record which of the three
// fields were really given; an OUI of "*" leaves the bytes zero.
struct Module {
  std::string vendor, part;
  std::uint8_t oui[3] = {};
  std::uint32_t flags = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F may have.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One OUI byte of one or two hexadecimal digits at `at`, moving `at` past it.
bool OuiByte(std::string_view text, std::size_t& at, std::uint8_t& byte) {
  int value = 0;
  std::size_t digits = 0;
  // Stops after two digits, so "9c" gives 0x9C and "5-" gives 5. A third digit stays in the text
  // and makes the caller's check for '-' or the end fail.
  for (; digits < 2 && at < text.size() && HexDigit(text[at]) >= 0; ++digits, ++at)
    value = value << 4 | HexDigit(text[at]);
  byte = static_cast<std::uint8_t>(value);
  return digits != 0;
}

// "*", or x-x-x with one or two hexadecimal digits per byte.
bool ParseOui(std::string_view text, Module& m) {
  if (text == "*") return true;
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // Also steps over the dash, so the next byte starts at its first digit.
    if (i != 0 && (at >= text.size() || text[at++] != '-')) return false;
    if (!OuiByte(text, at, m.oui[i])) return false;
  }
  // Refuses anything after the third byte, such as "00-01-9c-00".
  if (at != text.size()) return false;
  m.flags |= kFmoduleOuiGiven;
  return true;
}

// The revision line is the one that holds "revision" in lower case.
bool IsRevisionLine(std::string_view line) { return line.find("revision") != std::string_view::npos; }

bool TakeRevision(std::string_view line, std::string& error) {
  // Without "=" the value is empty and is refused like a wrong number.
  const std::size_t eq = line.find('=');
  const std::string value(eq == std::string_view::npos ? std::string_view{} : remove_white_spaces(line.substr(eq + 1)));
  char* end = nullptr;
  const unsigned long revision = value.empty() ? 0 : std::strtoul(value.c_str(), &end, 16);
  // The empty test must come first: `end` is still null then. The base is 16, so "1", "01" and
  // "0x1" all pass, while "1.0" stops at the dot and fails.
  if (value.empty() || *end != 0 || revision != 1) {
    error = "Module file revision is not supported\n";
    return false;
  }
  return true;
}

// Adds the module as the last step, so a refused line leaves the list unchanged.
bool TakeModule(std::string_view line, std::vector<Module>& modules, std::string& error) {
  Module m;
  std::string oui;
  if (tcl_al_parse_module_line(line, m.vendor, oui, m.part) != 0) {
    // The line is a view without a terminating NUL, so its length has to be passed along.
    error = Printf("Module file incorrect format: in line [%.*s]\n", static_cast<int>(line.size()), line.data()) +
            "Module file incorrect format: should include vendor_name, vendor_oui(xx-xx-xx) , part_number\n";
    return false;
  }
  // Keeps PutPadded inside its field; a longer name would run into the bytes that follow.
  if (m.vendor.size() > kFmoduleTextMax) {
    error = Printf("Module file error: vendor_name string length is longer than %zu\n", kFmoduleTextMax);
    return false;
  }
  if (m.part.size() > kFmoduleTextMax) {
    error = Printf("Module file error: vendor_pn string length is longer than %zu\n", kFmoduleTextMax);
    return false;
  }
  if (!ParseOui(oui, m)) {
    error = "Module file error: vendor_oui incorrect format. Should be XX-XX-XX (in hex)\n";
    return false;
  }
  if (m.vendor != "*") m.flags |= kFmoduleVendorGiven;
  if (m.part != "*") m.flags |= kFmodulePartGiven;
  // Tested before adding, so the list can reach the maximum but not pass it.
  if (modules.size() == kFmodulesMax) {
    error = "Module file exceeded number of supported modules\n";
    return false;
  }
  modules.push_back(m);
  return true;
}

// A text of full length leaves neither a blank nor a NUL behind it. The caller must have checked
// the length and sized the image.
void PutPadded(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text) {
  std::memset(image.data() + at, ' ', kFmoduleTextMax);
  std::memcpy(image.data() + at, text.data(), text.size());
}

}  // namespace

// Splits at the first two commas; a third one belongs to the part number. "JDSU, *, PLRX #x" gives
// part "PLRX". With a comma missing the outputs are untouched, but an empty field returns -1 after
// they were assigned.
int tcl_al_parse_module_line(std::string_view line, std::string& vendor, std::string& oui, std::string& part) {
  const std::size_t c1 = line.find(',');
  if (c1 == std::string_view::npos) return -1;
  const std::size_t c2 = line.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return -1;
  const std::string_view rest = remove_white_spaces(line.substr(c2 + 1));
  vendor = remove_white_spaces(line.substr(0, c1));
  oui = remove_white_spaces(line.substr(c1 + 1, c2 - c1 - 1));
  // The part number ends at the first blank: a comment may follow it.
  part = rest.substr(0, rest.find_first_of(" \t"));
  return vendor.empty() || oui.empty() || part.empty() ? -1 : 0;
}

// `image` is assigned only after all lines have passed, so on failure it keeps its earlier
// contents.
bool ParseFmodulesText(std::string_view content, std::vector<std::uint8_t>& image, std::string& error) {
  std::vector<TextLine> lines;
  std::string lineError;
  if (!SplitTextLines(content, lines, lineError)) {
    error = "Module file error: " + lineError;
    return false;
  }
  bool revision = false;
  std::vector<Module> modules;
  for (const TextLine& l : lines) {
    const std::string_view line = remove_white_spaces(l.text);
    // Comments and lines with neither "=" nor "," are no part of the list.
    if (line.empty() || line[0] == '#' || line.find_first_of("=,") == std::string_view::npos) continue;
    // Tested before the module form, so a module line containing "revision" is taken as a revision
    // line too. A repeated one is checked again.
    if (IsRevisionLine(line)) {
      if (!TakeRevision(line, error)) return false;
      revision = true;
      continue;
    }
    if (!revision) continue;  // module lines count only after the revision line
    if (!TakeModule(line, modules, error)) return false;
  }
  if (!revision) {
    error = "Module file error: no \"revision = 1\" line found\n";
    return false;
  }
  // Zero filling also sets the byte after the three OUI bytes. A text with a revision line and no
  // modules gives a bare header with count 0.
  image.assign(FmodulesImageBytes(modules.size()), 0);
  const common::MutBytes o(image);
  common::StoreLe32(o, 0, 1);
  common::StoreLe32(o, 4, static_cast<std::uint32_t>(modules.size()));
  for (std::size_t k = 0; k < modules.size(); ++k) {
    // Within an entry the flags are at 0, the vendor at 4, the OUI at 20 and the part number at
    // 24.
    const std::size_t at = kFmodulesHeaderBytes + kFmoduleEntryBytes * k;
    common::StoreLe32(o, at, modules[k].flags);
    PutPadded(image, at + 4, modules[k].vendor);
    std::memcpy(image.data() + at + 20, modules[k].oui, 3);
    PutPadded(image, at + 24, modules[k].part);
  }
  return true;
}

bool ReadFmodulesFile(const std::string& path, std::vector<std::uint8_t>& image, std::string& error) {
  return ParseTextFile(path, ParseFmodulesText, image, error);
}

namespace {

// Contains the uncommented "revision = 1" line, without which the parser would refuse the written
// file. The examples start with "#" and are skipped on reading.
const char* const kFmodulesHeader =
    "##################################################\n"
    "#           APPROVED SFP+ MODULES LIST           #\n"
    "##################################################\n"
    "# Revision for future enhancements. Currently, only revision 1 is supported\n"
    "revision = 1\n"
    "# Each Comment line starts with \"#\" \n"
    "# Enter the following 3 required fields separated by coma \",\" \n"
    "# 1) Vendor Name [module eeprom Address A0h; 0x14h-0x23h]\n"
    "# 2) OUI: 3 hex single bytes (dual nibble) numbers in xx-xx-xx format; [module eeprom Address A0h; "
    "0x25h-0x27h]\n"
    "# 3) Vendor Part Number [module eeprom Address A0h; 0x28h-0x37h]\n"
    "#\n"
    "# It is possible to replace a parameter with \"*\" to indicate any value is\n"
    "# acceptable\n"
    "#\n"
    "#examples:\n"
    "# Full description:\n"
    "#JDSU, 00-01-9c, PLRXPLSCS4321N\n"
    "# The same without explicitly stating the OUI:\n"
    "#JDSU, *, PLRXPLSCS4321N\n"
    "# All JDSU modules are acceptable:\n"
    "#JDSU, *, *\n";

// A blank-padded name without its trailing blanks (the first character is
// always kept) and up to a NUL.
std::string Unpadded(Bytes raw, std::size_t at) {
  // Cuts at a NUL first, then drops blanks from the end. A field of blanks gives a single blank,
  // one starting with NUL an empty name.
  std::size_t length = 0;
  while (length < kFmoduleTextMax && raw[at + length] != 0) ++length;
  while (length > 1 && raw[at + length - 1] == ' ') --length;
  return std::string(reinterpret_cast<const char*>(raw.data() + at), length);
}

}  // namespace

bool FormatFmodulesText(Bytes raw, std::string& text, std::string& info, std::string& error) {
  if (raw.size() < kFmodulesHeaderBytes) {
    error = "Module file error: the modules image is too short\n";
    return false;
  }
  const std::uint32_t revision = common::LoadBe32(raw, 0);
  const std::uint32_t count = common::LoadBe32(raw, 4);
  // The count comes from the image, so it is bounded first; the size test then keeps the entry
  // reads below inside `raw`.
  if (count > kFmodulesMax || kFmodulesHeaderBytes + kFmoduleEntryBytes * count > raw.size()) {
    error = Printf("Module file error: the modules image counts %u modules, more than it holds\n", count);
    return false;
  }
  // The revision is reported but not compared with 1. Assigning here replaces any text `info` held
  // before.
  info = Printf("info: modules image revision = %d\n", static_cast<int>(revision)) +
         Printf("info: module image includes %d modules \n", static_cast<int>(count));
  text = kFmodulesHeader;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = kFmodulesHeaderBytes + kFmoduleEntryBytes * k;
    const std::string vendor = Unpadded(raw, at + 4), part = Unpadded(raw, at + 24);
    const std::uint8_t* oui = raw.data() + at + 20;
    // Three zero bytes are written as "*", matching how the parser stores an OUI that was not
    // given. The flags word is not consulted.
    if (oui[0] != 0 || oui[1] != 0 || oui[2] != 0)
      text += Printf("%s , %02x-%02x-%02x , %s\n", vendor.c_str(), oui[0], oui[1], oui[2], part.c_str());
    else
      text += Printf("%s , * , %s\n", vendor.c_str(), part.c_str());
  }
  return true;
}

int WriteFmodulesFile(const std::string& path, Bytes raw, std::string& error, std::string& info) {
  // Fills `info` while formatting, so the success message below is appended after the revision and
  // count lines.
  const auto format = [&](std::string& text, std::string& e) { return FormatFmodulesText(raw, text, info, e); };
  if (WriteTextOnce(path, "Parsing modules image failed ! output file allready exists\n", format, error) != 0) return 1;
  info += "Module image was parsed succesfully into " + path + "\n";
  return 0;
}

}  // namespace od2::tengig
