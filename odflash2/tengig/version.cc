/*
 * Decodes the versions stored in 10-gigabit images and decides whether a new image may replace the
 * installed one. NVRAM and a file in memory are both reached through an ImageReader callable, so
 * the same decoding serves either source. Boot ROM chains become eight 16-bit revisions, which are
 * joined into a text with ';' and split at ';' again for printing. The other kinds are formatted
 * as text by kind name, and the upgrade check parses such texts back into numbers. Text formats in
 * the formatter and the parser must therefore change together.
 */
#include "odflash2/tengig/version.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "odflash2/base/rom_versions.h"
#include "odflash2/base/text_format.h"
#include "odflash2/tengig/access.h"
#include "odflash2/tengig/layout.h"

namespace od2::tengig {

// The reader keeps only `base`, so the offsets given to it count from the start of the image and
// not of the NVRAM.
ImageReader NvramImage(std::uint32_t base) {
  // An image record pointing outside the NVRAM reads as nothing.
  return [base](std::uint32_t off, std::uint32_t len, std::vector<std::uint8_t>& out) {
    // The sum is taken in 64 bits: base 0xFFFFFFF0 with a length of 0x20 would wrap to 0x10 in 32
    // bits and pass the size test.
    const std::uint64_t end = std::uint64_t{base} + off + len;
    if (end > common_nvm_nvm_size()) return -1;
    return ReadBytes(base + off, len, Form::kHost, out);
  };
}

// The reader holds the span and not its bytes, so the buffer must outlive the reader.
ImageReader BufferImage(std::span<const std::uint8_t> image) {
  return [image](std::uint32_t off, std::uint32_t len, std::vector<std::uint8_t>& out) {
    // Testing `off` first keeps the subtraction from wrapping. With 100 bytes, offset 96 and
    // length 8, only 4 bytes remain and the read is refused.
    if (off > image.size() || len > image.size() - off) return -1;
    out.assign(image.begin() + off, image.begin() + off + len);
    return 0;
  };
}

namespace {

std::string TextUpToNul(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::uint8_t c : bytes) {
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Text held in CPU firmware words: each host-form word read most
// significant byte first.
std::string WordText(const ImageReader& image, std::uint32_t off, std::uint32_t len) {
  std::vector<std::uint8_t> host;
  if (image(off, len, host) != 0) return "";
  std::vector<std::uint8_t> text(host.size());
  // Each group of four is reversed: host bytes "2.7T" come out as "T7.2". Bytes after the last
  // whole word stay zero in `text` and so end it.
  for (std::size_t i = 0; i + 4 <= host.size(); i += 4) {
    common::StoreBe32(text, i, common::LoadLe32(host, i));
  }
  return TextUpToNul(text);
}

// `*w` is written only on success, and a failing reader's code becomes -1.
int Word(const ImageReader& image, std::uint32_t off, std::uint32_t* w) {
  std::vector<std::uint8_t> b;
  if (image(off, 4, b) != 0) return -1;
  *w = common::LoadLe32(b, 0);
  return 0;
}

// "<prefix>%u.%u.%u".
bool ParseTriple(const std::string& text, const std::string& prefix, unsigned* a, unsigned* b, unsigned* c) {
  // This test also proves the text is at least as long as the prefix, which keeps the pointer
  // below inside the string.
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  // Text after the third number is ignored, so "v1.2.3 x" parses, while "v1.2" yields two numbers
  // and is refused.
  return std::sscanf(text.c_str() + prefix.size(), "%u.%u.%u", a, b, c) == 3;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

// The index is the slot in RomVersions::rev, so the order here must follow the slots filled by
// RomKindRevisions.
const char* const kRomKindNames[8] = {"legacy NBX", "PCI30_CLP NBX", "PCI30 NBX", "FCODE",
                                      "EFI x86",    "EFI IPF",       "EFI EBC",   "EFI x64"};

int common_nvm_get_romimg_vers(const ImageReader& image, RomVersions* out) {
  namespace pci_rom = common::pci_rom;
  *out = RomVersions{};
  // The ROM's bytes, read as the whole words that hold them (NVRAM is read
  // in words).
  const pci_rom::RomReader read = [&image](std::uint64_t at, std::size_t n, std::uint8_t* bytes) {
    // Rounds the start down and the end up to a multiple of 4. For `at` 6 and `n` 3 the range is 4
    // to 12, and the wanted bytes start at index 2 of what was read.
    const std::uint64_t from = at & ~std::uint64_t{3}, to = (at + n + 3) & ~std::uint64_t{3};
    std::vector<std::uint8_t> got;
    // ImageReader takes 32-bit offsets, so a larger end is refused before the casts could cut it.
    if (to > std::numeric_limits<std::uint32_t>::max()) return false;
    if (image(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), got) != 0) return false;
    std::copy_n(got.begin() + static_cast<std::ptrdiff_t>(at - from), n, bytes);
    return true;
  };
  std::array<int, 8> revisions{};
  if (!RomKindRevisions(read, &revisions)) return -1;
  for (std::size_t slot = 0; slot < revisions.size(); ++slot) {
    // A negative revision leaves the slot at 0, which the formatting and the comparison below take
    // as absent.
    if (revisions[slot] >= 0) out->rev[slot] = static_cast<std::uint16_t>(revisions[slot]);
  }
  return 0;
}

std::string NbxVersionText(const RomVersions& v) {
  std::string s;
  for (int i = 0; i < 8; ++i) {
    if (v.rev[i] == 0) continue;
    // The top four bits, the next four and the low byte are the three numbers: 0x7A05 prints as
    // 7.10.5.
    s += Printf("%s %d.%d.%d;", kRomKindNames[i], v.rev[i] >> 12, (v.rev[i] >> 8) & 0xF, v.rev[i] & 0xFF);
  }
  // Drops the last separator, which print_nbx_ver_string would otherwise turn into an extra blank
  // piece.
  if (!s.empty()) s.pop_back();
  return s;
}

// Prints one piece per line, right-aligned to width 20 for the first and 74 for the rest. An empty
// text still prints one padded line.
void print_nbx_ver_string(const std::string& text) {
  std::size_t start = 0;
  for (int part = 0; part < 8; ++part) {
    const std::size_t end = text.find(';', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    printfWrapper(part == 0 ? "%20s\n" : "%74s\n", piece.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string common_nvm_fw_ver_string(const ImageReader& image, const std::string& name) {
  std::uint32_t w0 = 0;
  if (name == "NBX") {
    RomVersions v;
    return common_nvm_get_romimg_vers(image, &v) == 0 ? NbxVersionText(v) : "";
  }
  if (IsOneOf(name, {"ISCSI_B", "ISCSI_B_IPV6", "ISCSI_B_IPV4N6", "I_B_CPRG", "FCOE_B", "FEB_CPRG"})) {
    std::uint32_t w1 = 0;
    if (Word(image, 4, &w1) != 0) return "";
    std::vector<std::uint8_t> area;
    // The low 16 bits of the word at 4 give the text's offset. Reads start on a word, so 0x1236
    // reads 16 bytes from 0x1234 and skips 2. Sixteen bytes cover the largest skip of 3 plus the
    // 12 characters kept.
    if (image(w1 & 0xFFFC, 16, area) != 0) return "";
    area.push_back(0);
    std::vector<std::uint8_t> text(area.begin() + (w1 & 3), area.end());
    if (text.size() > 12) text.resize(12);
    return TextUpToNul(text);
  }
  // The kinds below need word 0 to be readable, even those that return a fixed text.
  if (Word(image, 0, &w0) != 0) return "";
  if (IsOneOf(name, {"I_B_CFG", "I_B_CFG2", "FEB_CFG", "FEB_CFG2"})) return Printf("v%d.%d", w0 >> 24, (w0 >> 16) & 0xFF);
  if (name == "NIC_PRTION") return Printf("Rev%d", w0 & 0xFF);
  if (IsOneOf(name, {"L2T", "L2C", "L2X", "L2U"})) {
    std::vector<std::uint8_t> b;
    if (image(0, 8, b) != 0) return "";
    // Bytes 05 02 0E 00 01 under "L2T" give "L2T 5.2.14 opt". ParseTriple ignores the " opt" tail
    // when the text is compared later.
    return Printf("%s %d.%d.%d%s", name.c_str(), b[0], b[1], common::LoadLe16(b, 2), (b[4] & 1) ? " opt" : "");
  }
  if (name == "MODULES_PN") return Printf("Rev %d", w0);
  if (name == "VPD") return Printf("VPD %d", w0);
  if (name == "NCSI_CMN") return WordText(image, 16, 16);
  if (name == "G3_ZR" || name == "G3_PCIE") return "N/A";
  return WordText(image, 16, 12);
}

// Takes an NVRAM offset and reads directly, without an ImageReader.
int common_nvm_fw_ver_code(std::uint32_t offset, std::uint32_t* code) {
  return ReadWord(offset + 0x1C, code) == 0 ? 0 : -1;
}

namespace {

struct Ver {
  unsigned major = 0, minor = 0, build = 0;
  // Packs the parts so that one comparison orders major, then minor, then build: 4.2.0 is
  // 0x400020000. This order needs minor and build below 65536.
  std::uint64_t value() const { return std::uint64_t{major} << 32 | std::uint64_t{minor} << 16 | build; }
};

// Parses a version text of kind `name`; false when it does not parse.
bool ParseVersion(const std::string& name, const std::string& text, bool installed, Ver* v) {
  const char* t = text.c_str();
  char c = 0;
  unsigned* const m = &v->major;
  unsigned* const n = &v->minor;
  unsigned* const b = &v->build;
  if (name == "IPMI") return ParseTriple(text, text.size() > 5 && text[5] == 'D' ? "IPMI D" : "IPMI ", m, n, b);
  if (IsOneOf(name, {"L2T", "L2U", "L2C", "L2X"})) return ParseTriple(text, name + " ", m, n, b);
  // The %c takes one character after "NCSI", so four conversions are required. In "NCSI 1.2.3" it
  // takes the space itself.
  if (name == "NCSI_CMN" || name == "NCSI_ELIB") return std::sscanf(t, "NCSI%c %u.%u.%u", &c, m, n, b) == 4;
  if (name == "BC1" || name == "BC2") {
    // The "s2p " form is accepted only for the installed BC1. A new image with it falls through to
    // the "bc1 " prefix and fails.
    if (name == "BC1" && installed && !text.empty() && text[0] == 's') return ParseTriple(text, "s2p ", m, n, b);
    // The first letter's case selects the spelling, and a 'D' at index 4 joins the prefix because
    // %u would stop at it: "BC1 D4.0.1" gives 4.0.1.
    const std::string prefix = (!text.empty() && text[0] == 'B' ? name : (name == "BC1" ? "bc1" : "bc2")) + " " +
                               (text.size() > 4 && text[4] == 'D' ? "D" : "");
    return ParseTriple(text, prefix, m, n, b);
  }
  if (IsOneOf(name, {"ISCSI_B", "I_B_CPRG", "FCOE_B"})) return ParseTriple(text, "v", m, n, b);
  // Two-part versions fill minor and build with major 0, so v1.9 still sorts below v1.10.
  if (name == "I_B_CFG" || name == "I_B_CFG2") return std::sscanf(t, "v%u.%u", &v->minor, &v->build) == 2;
  if (name == "NIC_PRTION") return std::sscanf(t, "Rev%u", &v->build) == 1;
  return true;  // other kinds carry no comparable version: 0.0.0
}

}  // namespace

int common_nvm_image_version_validation(const std::string& name, const std::string& installed,
                                        const std::string& newer) {
  Ver old, now;
  if (!ParseVersion(name, installed, true, &old) || !ParseVersion(name, newer, false, &now)) {
    printfWrapper("File has an invalid version string. Upgrade aborted for image: %s\n", name.c_str());
    return -1;
  }
  // Boot code from 4.2.0 on does not run on the first chip's revision A0.
  if ((name == "BC1" || name == "BC2") && ChipClass(DeviceId()) == 1 && ToeText(Cur(), "CHIP_REV") == "A0" &&
      now.value() >= Ver{4, 2, 0}.value()) {
    printfWrapper("ERROR: Bootcode version 4.2.0 and above do not support chip revision A0\n");
    printfWrapper("Upgrade aborted for image %s\n", name.c_str());
    return -1;
  }
  // Reached only after the chip check, so being newer does not override that refusal.
  if (now.value() > old.value()) return 0;
  printfWrapper(now.value() == old.value()
                    ? "Given version(%s) is same as NVRAM version(%s). \nUpgrade aborted for image %s.\n"
                    : "Given version(%s) is older than NVRAM version(%s). \nUpgrade aborted for image %s.\n",
                newer.c_str(), installed.c_str(), name.c_str());
  printfWrapper("Please use \"-F\" option to force upgrade.\n");
  return -1;
}

// Compares the two chains kind by kind. The first kind whose revision drops refuses the whole
// image, even if others rise.
int common_nvm_image_nbx_version_validation(std::uint32_t nvramOffset, std::span<const std::uint8_t> image) {
  RomVersions old, now;
  if (common_nvm_get_romimg_vers(NvramImage(nvramOffset), &old) != 0 ||
      common_nvm_get_romimg_vers(BufferImage(image), &now) != 0) {
    printfWrapper("NBX upgrade error.\n");
    return -1;
  }
  auto parts = [](std::uint16_t r) { return std::array<int, 3>{r >> 12, (r >> 8) & 0xF, r & 0xFF}; };
  int firstEqual = -1;
  bool allEqual = true;
  for (int i = 0; i < 8; ++i) {
    // The fields lie in falling order of weight, so the raw values compare like versions: 0x7A05
    // (7.10.5) is above 0x7900 (7.9.0).
    if (now.rev[i] < old.rev[i]) {
      const auto n = parts(now.rev[i]), o = parts(old.rev[i]);
      // Zero here with a larger installed value means the new chain lacks this kind.
      if (now.rev[i] == 0) {
        printfWrapper("This \"nvm upgrade\" operation involves removal of %s.\n", kRomKindNames[i]);
      } else {
        printfWrapper("Given version (%d.%d.%d) is older than NVRAM version(%d.%d.%d). Upgrade aborted for image %s.\n",
                      n[0], n[1], n[2], o[0], o[1], o[2], kRomKindNames[i]);
      }
      printfWrapper("Please use \"-F\" option to force downgrade.\n");
      return -1;
    }
    if (now.rev[i] != old.rev[i]) allEqual = false;
    // Kinds absent on both sides are passed over, so the message below names one that is present.
    if (now.rev[i] == old.rev[i] && now.rev[i] != 0 && firstEqual < 0) firstEqual = i;
  }
  // No revision dropped if the loop finished, so a difference can only be a rise, and one is
  // enough.
  if (!allEqual) return 0;
  // When both chains hold only zeros there is no version to name, and just the hint below is
  // printed.
  if (firstEqual >= 0) {
    const auto v = parts(now.rev[firstEqual]);
    printfWrapper("Given version (%d.%d.%d) is same as NVRAM version(%d.%d.%d). Upgrade aborted for image %s.\n", v[0],
                  v[1], v[2], v[0], v[1], v[2], kRomKindNames[firstEqual]);
  }
  printfWrapper("Please use \"-F\" option to force upgrade.\n");
  return -1;
}

}  // namespace od2::tengig
