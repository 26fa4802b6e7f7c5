/*
 * Reads version information from firmware images, in a file payload or in NVRAM, and formats,
 * compares and prints it. ImageSource hides where the bytes come from, so fw_ver_string and
 * get_romimg_vers run the same parsing on a new file and on an installed image. The directory
 * row's name decides where in the image the version is sought. Version codes are handled apart
 * from the text: fw_ver_code reads one, ver_str_to_code builds one from text, and
 * toe_nvm_compare_version decides whether an upgrade may go on.
 */
#include "odflash2/engine/version.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "odflash2/base/rom_versions.h"
#include "odflash2/engine/layout.h"

namespace od2::gbe {

using namespace common::result;

namespace {

// Compared with a little-endian load, so in a file the bytes run 11 10 90 45.
constexpr std::uint32_t kCpuFirmwareMagic = 0x45901011;

bool IsCpuFwName(const char* row) {
  static const char* const kRows[] = {"BC1",      "BC2",      "L2_RXP",   "UMP",      "IPMI_INIT",
                                      "IPMI_SERV", "NCSI_CMN", "NCSI_XLIB", "NCSI_ELIB"};
  for (const char* n : kRows) {
    if (std::strcmp(n, row) == 0) return true;
  }
  return false;
}

bool Is(const char* row, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::strcmp(n, row) == 0) return true;
  }
  return false;
}

std::string Printable(const std::vector<char>& chars) {
  std::string s;
  for (char c : chars) {
    if (c == '\0') break;
    s += c;
  }
  return s;
}

// The start of the loaded image in a file payload: past an append record
// header and the CPU firmware header.
std::uint32_t LoadedStart(std::span<const std::uint8_t> p) {
  std::uint32_t at = 0;
  // A version 1 record header takes 16 bytes, any other version 20. Without the bootstrap magic
  // the payload is taken to start directly with the image.
  if (p.size() >= 20 && common::LoadLe32(p, 0) == kBootstrapMagic) at = common::LoadLe32(p, 4) == 1 ? 16 : 20;
  if (p.size() >= at + 8 && common::LoadLe32(p, at) == kCpuFirmwareMagic) {
    // The word after the magic selects the longer header. A version 2 record with that word set
    // therefore starts its image at 20 + 88 = 108, a version 1 record without it at 16 + 76 = 92.
    at += common::LoadLe32(p, at + 4) != 0 ? 88 : 76;
  }
  return at;
}

}  // namespace

bool ImageSource::Word(std::uint32_t at, std::uint32_t* value) const {
  if (!from_nvram_) {
    // The position is tested before the subtraction, which would otherwise wrap for a position
    // past the end.
    if (at > payload_.size() || payload_.size() - at < 4) return false;
    *value = common::LoadLe32(payload_, at);
    return true;
  }
  if (at >= limit_ || offset_ > limit_ - 4 - at) return false;
  return ReadWord(*rec_, dev_, offset_ + at, value);
}

bool ImageSource::LeByte(std::uint32_t at, std::uint8_t* value) const {
  std::uint32_t w = 0;
  // Fetches the aligned word and picks the byte by its low two address bits: byte 5 is bits 8 to
  // 15 of the word at 4.
  if (!Word(at & ~3u, &w)) return false;
  *value = static_cast<std::uint8_t>(w >> (8 * (at & 3)));
  return true;
}

bool ImageSource::Le16(std::uint32_t at, std::uint16_t* value) const {
  std::uint8_t lo = 0, hi = 0;
  // Two byte reads rather than one word, so a value may straddle words: at 3 it takes the top byte
  // of word 0 and the low byte of word 4.
  if (!LeByte(at, &lo) || !LeByte(at + 1, &hi)) return false;
  *value = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

int get_romimg_vers(const ImageSource& rom, RomVersions* out) {
  namespace pci_rom = common::pci_rom;
  *out = RomVersions{};
  // The ROM's bytes, read a word at a time.
  const pci_rom::RomReader read = [&rom](std::uint64_t at, std::size_t n, std::uint8_t* bytes) {
    // Refuses positions that do not fit in 32 bits before they are narrowed below.
    if (at + n > std::numeric_limits<std::uint32_t>::max()) return false;
    std::uint32_t word = 0, wordAt = 1;  // 1: no word read yet
    for (std::size_t i = 0; i < n; ++i) {
      const auto byteAt = static_cast<std::uint32_t>(at + i);
      // The assignment inside the condition remembers the word just fetched, so neighbouring bytes
      // share one read. Four bytes from position 2 cost two reads, at 0 and 4.
      if ((byteAt & ~3u) != wordAt && !rom.Word(wordAt = byteAt & ~3u, &word)) return false;
      bytes[i] = static_cast<std::uint8_t>(word >> (8 * (byteAt & 3)));
    }
    return true;
  };
  std::array<int, 8> revisions{};
  if (!RomKindRevisions(read, &revisions)) return 1;
  for (std::size_t slot = 0; slot < revisions.size(); ++slot) {
    // A negative revision means the ROM has no image of that kind. Its version stays 0, which
    // fw_ver_string skips.
    if (revisions[slot] < 0) continue;
    out->version[slot] = static_cast<std::uint16_t>(revisions[slot]);
    out->name[slot] = kRomKindNames[slot];
  }
  return 0;
}

int fw_ver_string(const Rec& r, const std::uint8_t* image, std::uint32_t imageLength, std::uint32_t offset,
                  const char* row, std::string* text) {
  text->clear();
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return 1;
  const std::span<const std::uint8_t> payload(image, image != nullptr ? imageLength : 0);
  const std::uint32_t start = image != nullptr && IsCpuFwName(row) ? LoadedStart(payload) : 0;
  // LoadedStart can point past a truncated payload, since it needs only the first 8 bytes of the
  // firmware header. Clamping leaves an empty span, on which the first Word call fails, where
  // subspan beyond the end would be undefined.
  const ImageSource src = image != nullptr ? ImageSource(payload.subspan(std::min<std::size_t>(start, payload.size())))
                                           : ImageSource(r, dev, offset, nvm_size(r));
  auto fail = [&] {
    text->clear();
    // Only NVRAM failures are recorded here. For a file the caller just gets 1 and an empty text.
    if (image == nullptr) Fail(r, kNvramReadFailed, "Failed to read NVRAM.");
    return 1;
  };
  if (std::strcmp(row, "NBX") == 0) {
    RomVersions v;
    if (get_romimg_vers(src, &v) != 0) return fail();
    for (int i = 0; i < 8; ++i) {
      if (v.version[i] == 0) continue;
      char part[64];
      // A revision packs 4, 4 and 8 bits, so 0x1203 prints as 1.2.3.
      std::snprintf(part, sizeof part, "%s %d.%d.%d;", v.name[i], v.version[i] >> 12, (v.version[i] >> 8) & 0xF,
                    v.version[i] & 0xFF);
      *text += part;
    }
    if (!text->empty()) text->pop_back();
    return 0;
  }
  if (Is(row, {"ISCSI_B", "ISB_CPRG", "FCOE_B", "FEB_CPRG"})) {
    std::uint32_t p = 0;
    if (!src.Word(4, &p)) return fail();
    std::vector<char> chars;
    for (std::uint32_t i = 0; i < 12; ++i) {
      std::uint8_t b = 0;
      // The two masks together keep the low 16 bits of the pointer, so the string may start at any
      // byte, not just on a word. Twelve characters are read and cut at the first NUL.
      if (!src.LeByte((p & 0xFFFC) + (p & 3) + i, &b)) return fail();
      chars.push_back(static_cast<char>(b));
    }
    *text = Printable(chars);
    return 0;
  }
  if (Is(row, {"ISB_CFG", "ISB_CFG2", "FEB_CFG", "FEB_CFG2"})) {
    std::uint32_t w = 0;
    if (!src.Word(0, &w)) return fail();
    char v[16];
    // The version is in the upper half of word 0, above the signature: an iSCSI block of version
    // 0x0200 gives v2.0.
    std::snprintf(v, sizeof v, "v%u.%u", w >> 24, (w >> 16) & 0xFF);
    *text = v;
    return 0;
  }
  if (std::strcmp(row, "USR_BLK") == 0) return 0;
  if (std::strcmp(row, "IPMI_CFG") == 0) {
    std::uint32_t w = 0;
    if (!src.Word(0, &w)) return fail();
    *text = std::to_string((w >> 24) & 0xF);
    return 0;
  }
  std::vector<char> chars;
  for (std::uint32_t i = 0; i < 16; i += 4) {
    std::uint32_t w = 0;
    if (!src.Word(16 + i, &w)) return fail();
    // Characters come high byte first within each word. The fourth word, at 28, is also the
    // version code, so a name needs a NUL in its first 12 characters to end before it.
    for (int k = 3; k >= 0; --k) chars.push_back(static_cast<char>(w >> (8 * k)));
  }
  *text = Printable(chars);
  if (Is(row, {"IPMI_INIT", "IPMI_SERV"})) {
    std::uint32_t v = 0;
    if (!src.Word(28, &v)) return fail();
    const std::size_t blank = text->find(' ');
    // Keeps the name up to and including the first blank and drops the rest, or everything if
    // there is no blank. The version is then written from the code: "IPMI x" with 0x01140300
    // becomes "IPMI 1.20c", the 3 turning into the third letter.
    text->resize(blank == std::string::npos ? 0 : blank + 1);
    char suffix[32];
    if (((v >> 8) & 0xFF) != 0) {
      std::snprintf(suffix, sizeof suffix, "%d.%02d%c", v >> 24, (v >> 16) & 0xFF,
                    static_cast<char>(((v >> 8) & 0xFF) + 96));
    } else {
      std::snprintf(suffix, sizeof suffix, "%d.%02d", v >> 24, (v >> 16) & 0xFF);
    }
    *text += suffix;
  }
  return 0;
}

long long fw_ver_code(const Rec& r, std::uint32_t offset) {
  unsigned dev = 0;
  std::uint32_t w = 0;
  if (!GetDev(r, &dev) || !ReadWord(r, dev, offset + 28, &w)) return -1;
  // The result is wider than the code, so -1 for a failed read cannot be mistaken for a code of
  // 0xFFFFFFFF.
  return w;
}

int toe_nvm_compare_version(const Rec& r, std::uint32_t newCode, std::uint32_t installed, const char tag[4]) {
  if (newCode > installed) return 0;
  // Compared by length because these tags begin with NUL, where a string comparison would stop.
  const bool wide = std::memcmp(tag, "\0feb", 4) == 0 || std::memcmp(tag, "\0\0ib", 4) == 0;
  auto text = [&](std::uint32_t c) {
    char s[40];
    if (wide) {
      std::snprintf(s, sizeof s, "%u.%u.%u", c >> 24, (c >> 16) & 0xFF, c & 0xFFFF);
    } else {
      // Uses the low three bytes, so 0x010907 reads 1.9.7. The wide form above takes 8, 8 and 16
      // bits, the packing ver_str_to_code produces.
      std::snprintf(s, sizeof s, "%u.%u.%u", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    return std::string(s);
  };
  printfWrapper(newCode == installed ? "New version(%s) is same as NVRAM version(%s). Upgrade aborted.\n"
                                     : "New version(%s) is older than NVRAM version(%s). Upgrade aborted.\n",
                text(newCode).c_str(), text(installed).c_str());
  printfWrapper("Please use \"-F\" option to force upgrade.\n");
  Fail(r, kWrongFirmwareVersion, "Upgrade aborted.");
  return 1;
}

int ver_str_to_code(const std::string& full, const std::string& prefix, std::uint32_t* code) {
  const std::string text = full.substr(0, 79);
  if (text.find(prefix) == std::string::npos || text.size() < prefix.size()) return -1;
  std::uint32_t f[3] = {};
  std::size_t at = prefix.size();
  for (int i = 0; i < 3; ++i) {
    // The third number runs to the end of the text, so anything after it that is not a digit gives
    // -1, as does an empty part. With prefix "v", "v1.2.3" yields 0x01020003.
    const std::size_t end = i < 2 ? text.find('.', at) : text.size();
    if (end == std::string::npos || end == at) return -1;
    std::uint64_t v = 0;
    for (std::size_t k = at; k < end; ++k) {
      if (text[k] < '0' || text[k] > '9') return -1;
      // Clamped after each digit, so a long run of digits saturates instead of wrapping.
      v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(text[k] - '0'), 0xFFFFFFFFu);
    }
    f[i] = static_cast<std::uint32_t>(v);
    at = end + 1;
  }
  *code = (f[0] & 0xFF) << 24 | (f[1] & 0xFF) << 16 | f[2];
  return 0;
}

int print_nbx_ver_string(const std::string& text) {
  std::size_t at = 0;
  for (int part = 0; part < 8 && at <= text.size(); ++part) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    // The first part follows a label in a 20-character column; later ones are right-aligned to 74
    // on lines of their own. An empty text still prints one padded line.
    printfWrapper(part == 0 ? "%20s\n" : "%74s\n", text.substr(at, end - at).c_str());
    if (end == text.size()) break;
    at = end + 1;
  }
  return 1;
}

int gen2_tx_preemp_val_index(std::uint32_t* value, std::uint32_t* index, unsigned direction) {
  // The position is the index, so 0xA0000000 and 2 translate into each other. A nonzero low byte
  // of direction turns value into index, zero the reverse. Invalid input prints a message, leaves
  // the output untouched and still returns 1.
  static constexpr std::uint32_t kValues[] = {0, 0xC0000000, 0xA0000000, 0xE0000000};
  if ((direction & 0xFF) != 0) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (kValues[i] == *value) {
        *index = i;
        return 1;
      }
    }
    printfWrapper("invalid gen2_tx_preemp value\n");
    return 1;
  }
  if (*index < 4) {
    *value = kValues[*index];
  } else {
    printfWrapper("invalid gen2_tx_preemp index\n");
  }
  return 1;
}

}  // namespace od2::gbe
