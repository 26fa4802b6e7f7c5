#include "odflash2/tengig/vpd.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/values.h"

namespace od2::tengig {
namespace {

using common::Bytes;
using common::MutBytes;

void SetText(char* field, std::size_t size, std::string_view text) {
  std::snprintf(field, size, "%.*s", static_cast<int>(text.size()), text.data());
}

void Append(std::string* messages, const std::string& text) {
  if (messages != nullptr) *messages += text;
}

std::uint8_t Sum8(Bytes bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// The data of a field up to its first NUL.
std::string FieldText(Bytes data) {
  std::string text;
  for (std::uint8_t b : data) {
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

struct Field {
  const char* keyword;
  std::size_t maximum;
  char* text;
};

// The field at `at` when it is one of `fields`: its data (cut to the
// field's maximum, with a message) is copied and `at` moves past the whole
// stored field. False when the keyword is none of them.
bool TakeField(Bytes area, std::size_t& at, std::size_t end, Field* fields, std::size_t count,
               std::string* messages) {
  for (std::size_t i = 0; i < count; ++i) {
    Field& f = fields[i];
    if (area[at] != f.keyword[0] || area[at + 1] != f.keyword[1]) continue;
    const std::size_t length = area[at + 2];
    const std::size_t data = at + 3;
    const std::size_t stored = std::min(length, end - data);
    std::size_t copy = stored;
    if (length > f.maximum) {
      char text[120];
      std::snprintf(text, sizeof text,
                    "** Error: The max length for field %c%c is %zu,\nbut found %zu instead. Truncated\n",
                    f.keyword[0], f.keyword[1], f.maximum, length);
      Append(messages, text);
      copy = std::min(copy, f.maximum);
    }
    SetText(f.text, f.maximum + 1, FieldText(area.subspan(data, copy)));
    at = data + stored;
    return true;
  }
  return false;
}

void DefaultsAfterError(VPD_INFO& record) {
  dg_vpd_set_defaults(record, common::kVpdDefPn | common::kVpdDefEc | common::kVpdDefSn | common::kVpdDefMn |
                                  common::kVpdDefV0);
}

// Walks the read-only keywords in [from, end) up to RV.
VpdDecoded WalkReadOnly(VPD_INFO& record, Bytes area, std::size_t roTag, std::size_t from, std::size_t end,
                  std::string* messages) {
  Field fields[] = {{"PN", 16, record.pn}, {"EC", 10, record.ec}, {"SN", 16, record.sn},
                    {"MN", 4, record.mn},  {"V0", 16, record.v0}};
  std::size_t at = from;
  while (at + 3 <= end) {
    if (TakeField(area, at, end, fields, std::size(fields), messages)) continue;
    if (area[at] == 'R' && area[at + 1] == 'V') {
      const std::size_t checksum = at + 3;
      const bool ok = checksum < end && (Sum8(area.first(checksum + 1)) == 0 ||
                                         Sum8(area.subspan(roTag, checksum + 1 - roTag)) == 0);
      if (!ok) {
        Append(messages, "** Error: Invalid checksum in RV field\n");
        DefaultsAfterError(record);
        return VpdDecoded::kDefaulted;
      }
      return VpdDecoded::kValid;
    }
    char text[64];
    std::snprintf(text, sizeof text, "** Error: unknow field %c%c found\n", area[at], area[at + 1]);
    Append(messages, text);
    DefaultsAfterError(record);
    return VpdDecoded::kDefaulted;
  }
  return VpdDecoded::kValid;
}

// Appends one keyword field; false when it would reach `limit`.
bool PutField(MutBytes area, std::size_t& at, std::size_t limit, const char* keyword, const char* text,
              std::size_t maximum) {
  const std::size_t length = strnlen(text, maximum);
  if (at + 3 + length > limit) return false;
  area[at] = static_cast<std::uint8_t>(keyword[0]);
  area[at + 1] = static_cast<std::uint8_t>(keyword[1]);
  area[at + 2] = static_cast<std::uint8_t>(length);
  std::memcpy(area.data() + at + 3, text, length);
  at += 3 + length;
  return true;
}

}  // namespace

void dg_vpd_set_defaults(VPD_INFO& record, unsigned mask) {
  namespace v = common::values;
  if (mask & common::kVpdDefName) SetText(record.name, sizeof record.name, kVpdDefaultName);
  if (mask & common::kVpdDefPn) SetText(record.pn, sizeof record.pn, kVpdDefaultPn);
  if (mask & common::kVpdDefEc) SetText(record.ec, sizeof record.ec, v::kVpdDefaultEngChange);
  if (mask & common::kVpdDefSn) SetText(record.sn, sizeof record.sn, common::kVpdDefaultSn);
  if (mask & common::kVpdDefMn) SetText(record.mn, sizeof record.mn, v::kVpdDefaultManufacturerId);
  if (mask & common::kVpdDefYa) SetText(record.ya, sizeof record.ya, common::kVpdDefaultYa);
  if (mask & common::kVpdDefV0) record.v0[0] = 0;
  if (mask & common::kVpdDefV1) record.v1[0] = 0;
}

VpdDecoded DecodeVpdArea(VPD_INFO& record, Bytes area, bool report, std::string* messages) {
  record = VPD_INFO{};
  if (area.size() < kVpdAreaBytes || !common::vpd_check_region(common::kVpdTagId, area, kVpdNameMax)) {
    if (report) Append(messages, "** Error: No valid VPD header found\n");
    return VpdDecoded::kNoHeader;
  }
  const std::size_t nameLength = common::LoadLe16(area, 1);
  SetText(record.name, sizeof record.name, FieldText(area.subspan(3, nameLength)));
  // The read-only resource must end within the first 128 bytes.
  const std::size_t roTag = 3 + nameLength;
  if (!common::vpd_check_region(common::kVpdTagRo, area.subspan(roTag), 128 - 6 - nameLength))
    return VpdDecoded::kNameOnly;
  const std::size_t from = roTag + 3;
  return WalkReadOnly(record, area, roTag, from, from + common::LoadLe16(area, roTag + 1), messages);
}

int dg_set_vpd_info(const VPD_INFO& record, MutBytes area) {
  if (area.size() < kVpdAreaBytes) return -1;
  std::uint8_t out[kVpdAreaBytes] = {};
  const MutBytes o(out);
  // The decoder takes an identifier of at most 48 bytes, the NUL included.
  const std::size_t nameLength = strnlen(record.name, kVpdNameMax - 1) + 1;
  o[0] = common::kVpdTagId;
  common::StoreLe16(o, 1, static_cast<std::uint16_t>(nameLength));
  std::memcpy(out + 3, record.name, nameLength - 1);
  const std::size_t roTag = 3 + nameLength;
  o[roTag] = common::kVpdTagRo;
  common::StoreLe16(o, roTag + 1, static_cast<std::uint16_t>(kVpdRoEnd - roTag - 3));
  std::size_t at = roTag + 3;
  // RV needs its three header bytes and the checksum byte before byte 127.
  const std::size_t limit = kVpdRoEnd - 4;
  bool fits = PutField(o, at, limit, "PN", record.pn, 16) && PutField(o, at, limit, "EC", record.ec, 10) &&
              PutField(o, at, limit, "SN", record.sn, 16) && PutField(o, at, limit, "MN", record.mn, 4);
  if (fits && record.v0[0] != 0) fits = PutField(o, at, limit, "V0", record.v0, 16);
  if (!fits) return -1;
  o[at] = 'R';
  o[at + 1] = 'V';
  o[at + 2] = static_cast<std::uint8_t>(kVpdRoEnd - (at + 3));
  o[at + 3] = static_cast<std::uint8_t>(0x100 - Sum8(o.first(at + 3)));
  o[kVpdRoEnd] = common::kVpdTagEnd;
  std::memcpy(area.data(), out, kVpdAreaBytes);
  return 0;
}

namespace {

// "VPD (XY): data" for each field `keyword` in [from, end) before `stop`.
void ShowFields(Bytes vpd, std::size_t from, std::size_t end, const char* stop, const char* keyword,
                bool lineEnd, std::string& out) {
  end = std::min(end, vpd.size());
  for (std::size_t at = from; at + 3 <= end;) {
    if (vpd[at] == stop[0] && vpd[at + 1] == stop[1]) return;
    const std::size_t length = std::min<std::size_t>(vpd[at + 2], end - (at + 3));
    const std::string data = FieldText(vpd.subspan(at + 3, length));
    if (vpd[at] == keyword[0] && vpd[at + 1] == keyword[1] && !data.empty()) {
      char text[160];
      std::snprintf(text, sizeof text, "VPD (%c%c): %s", vpd[at], vpd[at + 1], data.c_str());
      out += text;
      if (lineEnd) out += '\n';
    }
    at += 3 + length;
  }
}

}  // namespace

std::string dg_show_vpd_info(Bytes vpd, const char* keyword) {
  std::string out;
  if (vpd.size() < 3 || vpd[0] != common::kVpdTagId) return out;
  const std::size_t nameLength = common::LoadLe16(vpd, 1);
  const std::size_t roTag = 3 + nameLength;
  if (nameLength > 506 || roTag >= vpd.size() ||
      !common::vpd_check_region(common::kVpdTagRo, vpd.subspan(roTag), 506 - nameLength))
    return out;
  ShowFields(vpd, roTag + 3, roTag + 3 + common::LoadLe16(vpd, roTag + 1), "RV", keyword, true, out);
  if (vpd.size() > 512 && vpd[512] == common::kVpdTagRw)
    ShowFields(vpd, 515, 512 + 126, "RW", keyword, false, out);
  return out;
}

}  // namespace od2::tengig
