#include "odflash2/engine/vpd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "odflash2/engine/layout.h"

namespace od2::gbe {

namespace {

// Default texts of the record (the part number, engineering change and
// manufacturer id are this package's own).
constexpr const char* kDefaultName = "Corvane Ondrix II Ethernet Controller";
constexpr const char* kDefaultPn = "OD2-GB-0001";
constexpr const char* kDefaultEc = "EC000001";
constexpr const char* kDefaultSn = "0123456789";
constexpr const char* kDefaultMn = "1D9F";
constexpr const char* kDefaultYa = "XYZ01234567";

constexpr std::size_t kVpdRSectionEnd = 127;  // the end tag's offset
constexpr std::size_t kHalf = 128;

void Copy(char* dst, std::size_t capacity, const char* text) {
  const std::size_t n = std::min(std::strlen(text), capacity - 1);
  std::memcpy(dst, text, n);
  dst[n] = '\0';
}

struct Keyword {
  const char* name;
  std::size_t max;
  char* field;
};

std::uint8_t Sum(std::span<const std::uint8_t> b, std::size_t from, std::size_t to) {
  std::uint8_t s = 0;
  for (std::size_t i = from; i <= to && i < b.size(); ++i) s = static_cast<std::uint8_t>(s + b[i]);
  return s;
}

}  // namespace

void vpd_set_defaults(VPD_INFO* v, unsigned mask) {
  if (mask & 0x01) Copy(v->name, sizeof v->name, kDefaultName);
  if (mask & 0x02) Copy(v->pn, sizeof v->pn, kDefaultPn);
  if (mask & 0x04) Copy(v->ec, sizeof v->ec, kDefaultEc);
  if (mask & 0x08) Copy(v->sn, sizeof v->sn, kDefaultSn);
  if (mask & 0x10) Copy(v->mn, sizeof v->mn, kDefaultMn);
  if (mask & 0x20) Copy(v->ya, sizeof v->ya, kDefaultYa);
  if (mask & 0x40) v->v0[0] = '\0';
  if (mask & 0x80) v->v1[0] = '\0';
}

void get_vpd_info(VPD_INFO* v, std::span<const std::uint8_t> a, int) {
  *v = VPD_INFO{};
  if (a.size() < kVpdBytes || a[0] != 0x82 || common::LoadLe16(a, 1) > 48) {
    printfWrapper("** Error: No valid VPD header found\n");
    return;
  }
  const std::size_t L = common::LoadLe16(a, 1);
  std::memcpy(v->name, a.data() + 3, L);
  v->name[L] = '\0';
  const std::size_t r = 3 + L;
  if (a[r] != 0x90 || common::LoadLe16(a, r + 1) > 122 - L) {
    printfWrapper("rRegion vpd_check_region failed\n");
    return;
  }
  Keyword keys[] = {{"PN", 16, v->pn}, {"EC", 10, v->ec}, {"SN", 16, v->sn}, {"MN", 4, v->mn}, {"V0", 16, v->v0}};
  std::size_t at = r + 3;
  while (at < kHalf) {
    bool matched = false;
    for (Keyword& k : keys) {
      if (at + 3 > kHalf || a[at] != k.name[0] || a[at + 1] != k.name[1]) continue;
      const std::size_t len = a[at + 2];
      std::size_t copy = len;
      if (len > k.max) {
        printfWrapper("** Error: The max length for field %c%c is %d,\nbut found %d instead. Truncated\n", k.name[0],
                      k.name[1], static_cast<int>(k.max), static_cast<int>(len));
        copy = k.max;
      }
      copy = std::min(copy, kHalf - (at + 3));
      std::memcpy(k.field, a.data() + at + 3, copy);
      k.field[copy] = '\0';
      // The walk goes on after the whole stored field.
      at += 3 + len;
      matched = true;
      break;
    }
    if (matched) continue;
    if (at + 3 < kHalf && a[at] == 'R' && a[at + 1] == 'V') {
      if (Sum(a, 0, at + 3) == 0 || Sum(a, r, at + 3) == 0) return;
      printfWrapper("** Error: Invalid checksum in RV field\n");
    } else {
      printfWrapper("** Error: unknow field %c%c found\n", a[at], at + 1 < a.size() ? a[at + 1] : ' ');
    }
    vpd_set_defaults(v, 0x5E);
    return;
  }
}

int set_vpd_info(const VPD_INFO* v, std::span<std::uint8_t> a) {
  std::fill(a.begin(), a.end(), 0);
  const std::size_t L = std::strlen(v->name) + 1;
  std::vector<std::pair<const char*, std::string>> fields = {{"PN", v->pn}, {"EC", v->ec}, {"SN", v->sn}, {"MN", v->mn}};
  if (v->v0[0] != '\0') fields.emplace_back("V0", v->v0);
  std::size_t used = L;
  for (const auto& f : fields) used += f.second.size() + 3;
  if (a.size() < kVpdBytes || L > 49 || used > 117) return -1;
  a[0] = 0x82;
  common::StoreLe16(a, 1, static_cast<std::uint16_t>(L));
  std::memcpy(a.data() + 3, v->name, L);
  std::size_t at = 3 + L;
  a[at] = 0x90;
  common::StoreLe16(a, at + 1, static_cast<std::uint16_t>(121 - L));
  at += 3;
  for (const auto& [key, text] : fields) {
    a[at] = static_cast<std::uint8_t>(key[0]);
    a[at + 1] = static_cast<std::uint8_t>(key[1]);
    a[at + 2] = static_cast<std::uint8_t>(text.size());
    std::memcpy(a.data() + at + 3, text.data(), text.size());
    at += 3 + text.size();
  }
  const std::size_t R = kVpdRSectionEnd - (at + 3);
  a[at] = 'R';
  a[at + 1] = 'V';
  a[at + 2] = static_cast<std::uint8_t>(R);
  a[kVpdRSectionEnd] = 0x78;
  a[at + 3] = static_cast<std::uint8_t>(-Sum(a, 0, at + 2));
  return 0;
}

bool ReadVpdStream(const Rec& r, unsigned dev, std::span<std::uint8_t> stream) {
  std::vector<std::uint32_t> words(kVpdBytes / 4);
  if (!ReadBlock(r, dev, kVpdOffset, words)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreLe32(stream, 4 * i, words[i]);
  return true;
}

std::uint32_t VpdStreamWord(std::span<const std::uint8_t> stream, std::size_t at) {
  return common::LoadLe32(stream, at);
}

}  // namespace od2::gbe
