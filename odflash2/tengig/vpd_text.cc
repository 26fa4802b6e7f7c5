/*
 * Converts between an editable VPD text file and the binary VPD image, in both directions. When
 * reading, TakeLine routes each line to a handler that fills one VpdText, and BuildImage lays out
 * the bytes only after the last line has been accepted, so a refused file leaves the caller's
 * image as it was. When writing, FormatVpdText walks the tags of an image and produces text in the
 * same syntax. Both directions rest on the same size arithmetic, so a change to the layout in
 * BuildImage must be matched in FormatVpdText.
 */
#include "odflash2/tengig/vpd_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/vpd.h"
#include "odflash2/base/text_format.h"
#include "odflash2/tengig/text_lines.h"

namespace od2::tengig {
namespace {

using common::Bytes;

// A text shorter than the prefix compares unequal, because substr clamps the count to what is
// there.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Lined(const char* what, std::size_t line) {
  return Printf("VPD file parsing error: %s (line %zu)\n", what, line);
}

// One read-only field that has passed the checks: the keyword is exactly two characters and the
// data 1 to 120 bytes. BuildImage relies on both when it indexes the keyword and stores the data
// length in a single byte.
struct VpdField {
  std::string keyword;  // two characters, as written
  std::string data;
};

// What the lines read so far have established. The saw flags tell a missing or repeated item from
// one whose value happens to be zero or empty; without a revision line the revision word stays 0.
struct VpdText {
  bool sawRevision = false;
  std::uint32_t revision = 0;
  bool sawReadOnly = false;
  // VPD-R size from the title: a multiple of 4, at most 512. It counts from the identifier tag
  // through the end tag and leaves out the revision word.
  long declared = 0;
  enum class Region { kNone, kReadOnly, kWritable } region = Region::kNone;
  bool sawName = false;
  std::string name;
  std::vector<VpdField> fields;
};

// An unsigned number of `base` filling `text` (after blanks).
bool WholeNumber(std::string_view text, int base, unsigned long* value) {
  const std::string t(remove_white_spaces(text));
  // strtoul itself accepts a sign and would wrap "-1" to a huge value, so signs are refused first.
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(t.c_str(), &end, base);
  // errno catches overflow. The end test catches trailing characters and also text without digits,
  // where end stays at the first character.
  return errno == 0 && end != nullptr && *end == 0;
}

bool TakeRevision(VpdText& v, std::string_view line, std::size_t number, std::string& error) {
  const std::size_t eq = line.find('=');
  unsigned long value = 0;
  // The number is read in base 16, so "Revision = 10" stores 16. The upper bound matters where
  // unsigned long is 64 bits wide, since the image has room for 32.
  if (eq == std::string_view::npos || !WholeNumber(line.substr(eq + 1), 16, &value) || value > 0xFFFFFFFFul) {
    error = Lined("the revision is not a hexadecimal number", number);
    return false;
  }
  if (v.sawRevision) {
    error = Lined("a second revision line", number);
    return false;
  }
  v.sawRevision = true;
  v.revision = static_cast<std::uint32_t>(value);
  return true;
}

bool TakeTitle(VpdText& v, std::string_view upper, std::size_t number, std::string& error) {
  if (upper.find("REGION") == std::string_view::npos) {
    error = Lined("a title other than [REGION=...]", number);
    return false;
  }
  // Expects the upper-cased line, so the searches ignore the case used in the file. Only the VPD-R
  // title needs a size; for VPD-W nothing after the name is examined.
  if (upper.find("VPD-R") != std::string_view::npos) {
    if (v.sawReadOnly) {
      error = Lined("a second [REGION=VPD-R] title", number);
      return false;
    }
    const std::size_t comma = upper.find(','), close = upper.find(']');
    unsigned long size = 0;
    // The order of these tests matters: both positions must exist and be in order before the
    // subtraction, which would otherwise wrap. "[REGION=VPD-R, 256]" yields 256.
    if (comma == std::string_view::npos || close == std::string_view::npos || close < comma ||
        !WholeNumber(upper.substr(comma + 1, close - comma - 1), 10, &size)) {
      error = "VPD file parsing error: VPD-R size invalid\n";
      return false;
    }
    // A size of 0 passes here and is refused later by BuildImage as too small for the contents.
    if (size % 4 != 0) {
      error = "VPD file parsing error: VPD-R size should be a multiple of 4\n";
      return false;
    }
    if (size > kVpdRMaxSize) {
      error = Printf("VPD file parsing error: VPD-R size exceed maximum allowed size %zu\n", kVpdRMaxSize);
      return false;
    }
    v.sawReadOnly = true;
    v.declared = static_cast<long>(size);
    v.region = VpdText::Region::kReadOnly;
    return true;
  }
  if (upper.find("VPD-W") != std::string_view::npos) {
    v.region = VpdText::Region::kWritable;
    return true;
  }
  error = "VPD file parsing error: Unknown region title, should be either VPD-R or VPD-W\n";
  return false;
}

// name "=" type "," "data": false when the line does not split so.
bool SplitField(std::string_view line, std::string_view& name, std::string_view& type, std::string_view& data) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  // The split is at the first comma after the "=", so the data may itself hold commas:
  // PN=Text,"A,B" gives PN, Text and A,B. The three results are views into the line and live no
  // longer than it does.
  const std::size_t comma = line.find(',', eq + 1);
  if (comma == std::string_view::npos) return false;
  name = remove_white_spaces(line.substr(0, eq));
  type = remove_white_spaces(line.substr(eq + 1, comma - eq - 1));
  const std::string_view quoted = remove_white_spaces(line.substr(comma + 1));
  // The size test refuses a lone quote, which would match as both front and back. Empty data ("")
  // does split, and TakeField refuses it with its own message.
  if (name.empty() || quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  data = quoted.substr(1, quoted.size() - 2);
  return true;
}

// The name must not be empty, which SplitField ensures. RV is not among the accepted names,
// because BuildImage adds that field itself.
bool CheckFieldName(std::string_view name, const std::string& upper, std::string& error) {
  if (name.size() > kVpdFieldNameMax) {
    error = Printf("VPD file parsing error: field name string length is longer than %zu\n", kVpdFieldNameMax);
    return false;
  }
  const bool productName = upper == "PRODUCT NAME";
  // A keyword is two characters in the image, so "V" alone is no keyword.
  const bool known = productName || upper == "PN" || upper == "EC" || upper == "MN" || upper == "SN" ||
                     (upper[0] == 'V' && upper.size() != 1);
  if (!known) {
    error = Printf("VPD file parsing error: field name %.*s is incorrect\n", static_cast<int>(name.size()),
                   name.data()) +
            "VPD file parsing error: field name should be PRODUCT NAME/PN/EC/MN/SN/Vx\n";
    return false;
  }
  // Only names starting with V can get here with more than two characters; "PNX" has already
  // failed as unknown, while "VXY" stops here.
  if (!productName && upper.size() > 2) {
    error = "VPD file parsing error: field name string length is longer than 2\n";
    return false;
  }
  return true;
}

bool TakeField(VpdText& v, std::string_view line, std::size_t number, std::string& error) {
  std::string_view name, type, data;
  if (!SplitField(line, name, type, data)) {
    // The message quotes the line up to its first blank, or the whole line when it has none, since
    // substr accepts npos as a count.
    const std::string_view first = line.substr(0, line.find_first_of(" \t"));
    error = Printf("VPD file incorrect format: in line [%.*s]\n", static_cast<int>(first.size()), first.data()) +
            "Should include field_name=field_type(Text/Binary), \"field_data\" \n";
    return false;
  }
  const std::string upper = strtoupr(name);
  if (!CheckFieldName(name, upper, error)) return false;
  if (strtoupr(type) != "TEXT") {
    error = Printf("VPD file parsing error: field type %.*s is incorrect\n", static_cast<int>(type.size()),
                   type.data()) +
            "VPD file parsing error: field type should be Text\n";
    return false;
  }
  // This limit also covers the product name, and it keeps a field's length within the one byte the
  // image gives it.
  if (data.size() > kVpdFieldDataMax) {
    error = Printf("VPD file parsing error: field data string length is longer than %zu\n", kVpdFieldDataMax);
    return false;
  }
  if (data.empty()) {
    error = "VPD file parsing error: field data is empty\n";
    return false;
  }
  // A later product name replaces an earlier one; other fields are kept in
  // file order, a repeated keyword included.
  if (upper == "PRODUCT NAME") {
    v.sawName = true;
    v.name = data;
    return true;
  }
  // The product name has returned above, so it does not count towards the limit.
  if (v.fields.size() == kVpdMaxFields) {
    error = Lined("more than 20 fields", number);
    return false;
  }
  v.fields.push_back({std::string(name), std::string(data)});
  return true;
}

bool TakeLine(VpdText& v, std::string_view raw, std::size_t number, std::string& error) {
  const std::string_view line = remove_white_spaces(raw);
  // Comments and lines with neither "=" nor "," say nothing to the reader.
  if (line.empty() || line[0] == '#' || line[0] == ';' || line.find_first_of("=,") == std::string_view::npos)
    return true;
  // The upper-cased copy serves to recognise the line and to parse titles. Fields get the original
  // line, so their data keeps its case.
  const std::string upper = strtoupr(line);
  // Revision and title lines are tested before the region, so they are handled wherever they
  // stand. A title may also lack its opening bracket.
  if (StartsWith(upper, "REVISION")) return TakeRevision(v, line, number, error);
  if (StartsWith(upper, "[") || StartsWith(upper, "REGION")) return TakeTitle(v, upper, number, error);
  switch (v.region) {
    case VpdText::Region::kNone:
      return true;  // a field line outside a region is passed over
    case VpdText::Region::kWritable:
      // A VPD-W title alone is accepted; the first field line under it ends the parse.
      error = "VPD-W fields are not supported\n";
      return false;
    case VpdText::Region::kReadOnly:
      return TakeField(v, line, number, error);
  }
  return false;
}

bool BuildImage(const VpdText& v, std::vector<std::uint8_t>& image, std::string& error) {
  // Fields are collected only after a VPD-R title, so this test also covers a missing title, and
  // past it the declared size is known to be set.
  if (v.fields.empty()) {
    error = "VPD file parsing error: either empty or doesn't include [REGION=VPD-R] title\n";
    return false;
  }
  if (!v.sawName) {
    error = "VPD file parsing error: Missing Product Name\n";
    return false;
  }
  // The stored name length includes a terminating NUL.
  const std::size_t n = v.name.size() + 1;
  std::size_t fieldBytes = 0;
  for (const VpdField& f : v.fields) fieldBytes += 3 + f.data.size();
  // Identifier, read-only header, fields, RV with its checksum, end tag.
  const std::size_t required = 3 + n + 3 + fieldBytes + 4 + 1;
  const std::size_t size = static_cast<std::size_t>(v.declared);
  if (size < required) {
    error = Printf("VPD image size required (%zu) is less than declared size in file (%zu)\n", required, size);
    return false;
  }
  // RV absorbs whatever the declared size leaves over. With size 20, n = 2 and 4 field bytes it is
  // 20 - 2 - 7 - 4 - 3 = 4: the checksum and three zero bytes. The size check above keeps it at 1
  // or more, so the subtraction cannot wrap.
  const std::size_t rv = size - n - 7 - fieldBytes - 3;
  // RV's length is one byte, so a large declared size with little data is refused: 512 with the
  // same name and field would leave 496.
  if (rv > 255) {
    error = "VPD file parsing error: remaining length at RV TAG exceeds 255\n";
    return false;
  }
  // The zero fill supplies the NUL after the name and the padding in RV, neither of which is
  // written below. The 4 extra bytes hold the revision word.
  image.assign(size + 4, 0);
  const common::MutBytes o(image);
  common::StoreLe32(o, 0, v.revision);
  o[4] = common::kVpdTagId;
  common::StoreLe16(o, 5, static_cast<std::uint16_t>(n));
  std::memcpy(image.data() + 7, v.name.data(), v.name.size());
  o[7 + n] = common::kVpdTagRo;
  // The resource length runs from the first field to the end of RV; the 7 covers two three-byte
  // headers and the end tag.
  common::StoreLe16(o, 8 + n, static_cast<std::uint16_t>(size - n - 7));
  std::size_t at = 10 + n;
  for (const VpdField& f : v.fields) {
    o[at] = static_cast<std::uint8_t>(f.keyword[0]);
    o[at + 1] = static_cast<std::uint8_t>(f.keyword[1]);
    o[at + 2] = static_cast<std::uint8_t>(f.data.size());
    std::memcpy(image.data() + at + 3, f.data.data(), f.data.size());
    at += 3 + f.data.size();
  }
  o[at] = 'R';
  o[at + 1] = 'V';
  o[at + 2] = static_cast<std::uint8_t>(rv);
  // The checksum covers the identifier tag through the RV length byte, offsets 4 to at + 2, so it
  // must be computed after those bytes are written. The revision word is left out.
  o[at + 3] = common::VpdRvChecksum(o.subspan(4, at - 1));
  o[size + 3] = common::kVpdTagEnd;
  return true;
}

}  // namespace

bool ParseVpdText(std::string_view content, std::vector<std::uint8_t>& image, std::string& error) {
  std::vector<TextLine> lines;
  std::string lineError;
  if (!SplitTextLines(content, lines, lineError)) {
    error = "VPD file parsing error: " + lineError;
    return false;
  }
  VpdText v;
  // The first refused line ends the parse, and its message is the one reported.
  for (const TextLine& l : lines)
    if (!TakeLine(v, l.text, l.number, error)) return false;
  return BuildImage(v, image, error);
}

bool ReadVpdTextFile(const std::string& path, std::vector<std::uint8_t>& image, std::string& error) {
  return ParseTextFile(path, ParseVpdText, image, error);
}

namespace {

// Each line with text opens with "#" or ";", so TakeLine skips it when the file is read back. Some
// of these lines contain "=", and without the mark they would be parsed as content.
const char* const kVpdTextHeader =
    "#############################################################################\n"
    ";                                                                            \n"
    ";  Example VPD text file                                                     \n"
    ";                                                                            \n"
    ";                                                                            \n"
    ";  Notes:                                                                    \n"
    ";  1. Each Comment line starts with either \"#\" or ;                        \n"
    ";  2. Text file include VPD-R, VPD-W regions                                 \n"
    ";  3. Each region starts with the title [REGION=VPD-R] or [REGION=VPD-W]     \n"
    ";  4. Each line includes: Field name=Field_type (Text/Binary), \"Field data\"\n"
    ";  5. Supports both upper and lower case.                                    \n"
    "#############################################################################\n\n"
    "# Revision for future enhancements. Currently, only revision 1 is supported  \n";

// The text of `length` bytes at `at` up to a NUL, kept inside the image.
std::string TextAt(Bytes image, std::size_t at, std::size_t length) {
  std::string text;
  for (std::size_t i = at; i < image.size() && i < at + length && image[i] != 0; ++i)
    text += static_cast<char>(image[i]);
  return text;
}

bool CheckDumpLength(std::size_t length, std::string& error) {
  if (length % 4 != 0) {
    error = "VPD file dumping error: VPD-R size should be a multiple of 4\n";
    return false;
  }
  // A stored image holds the revision word, the VPD-R area and the CRC word.
  if (length > kVpdRMaxSize + 8) {
    error = Printf("VPD file dumping error: VPD-R size exceed maximum allowed size %zu\n", kVpdRMaxSize);
    return false;
  }
  return true;
}

}  // namespace

bool FormatVpdText(Bytes img, std::string& text, std::string& error) {
  if (!CheckDumpLength(img.size(), error)) return false;
  const unsigned idTag = img.size() > 4 ? img[4] : 0;
  // The 12-byte minimum also makes the two-byte load at offset 5 valid; an empty image passes the
  // length check and is refused here.
  if (idTag != common::kVpdTagId || img.size() < 12) {
    error = Printf("VPD file dumping error: Expected ID TAG 0x%x is missing (read 0x%x)\n", common::kVpdTagId, idTag);
    return false;
  }
  const std::size_t n = common::LoadLe16(img, 5);
  const std::size_t roTag = 7 + n;
  const unsigned ro = roTag < img.size() ? img[roTag] : 0;
  // Besides the three header bytes, one more must remain for the end tag, which keeps the
  // subtraction for room from wrapping.
  if (ro != common::kVpdTagRo || roTag + 4 > img.size()) {
    error = Printf("VPD file dumping error: Expected VPD-R TAG 0x%x is missing (read 0x%x)\n", common::kVpdTagRo, ro);
    return false;
  }
  const std::size_t roLength = common::LoadLe16(img, roTag + 1);
  const std::size_t room = img.size() - (roTag + 4);  // the end tag follows the resource
  if (roLength > room) {
    error = Printf("VPD file dumping error: VPD-R length (0x%zx) > image size (0x%zx)\n", roLength, room);
    return false;
  }
  text = kVpdTextHeader;
  text += Printf("Revision = %d\n\n", static_cast<int>(common::LoadLe32(img, 0)));
  // Reverses the sum in BuildImage: n = 2 and a resource length of 11 give back a declared size of
  // 20.
  text += Printf("[REGION=VPD-R, %zu]\n", n + 7 + roLength);
  text += "Product Name=Text,\"" + TextAt(img, 7, n) + "\"\n";
  const std::size_t end = roTag + 3 + roLength;
  for (std::size_t at = roTag + 3; at + 3 <= end;) {
    // RV is not written out, since BuildImage creates it afresh from the declared size.
    if (img[at] == 'R' && img[at + 1] == 'V') break;
    const std::size_t length = img[at + 2];
    text += std::string(1, static_cast<char>(img[at])) + static_cast<char>(img[at + 1]) + "=Text,\"" +
            TextAt(img, at + 3, std::min(length, end - (at + 3))) + "\"\n";
    at += 3 + length;
  }
  return true;
}

int WriteVpdTextFile(const std::string& path, Bytes image, std::string& error, std::string& info) {
  // A bad length is refused before WriteTextOnce is called with the path at all.
  if (!CheckDumpLength(image.size(), error)) return 1;
  const auto format = [&](std::string& text, std::string& e) { return FormatVpdText(image, text, e); };
  if (WriteTextOnce(path, "Dumping VPD image failed ! output file allready exists\n", format, error) != 0) return 1;
  info = "VPD image was parsed succesfully into " + path + "\n";
  return 0;
}

}  // namespace od2::tengig
