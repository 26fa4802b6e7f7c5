/*
 * Decodes a VPD area into a VPD_INFO record and encodes a record back into an area. Decoding goes
 * through the identifier string, the read-only fields up to the RV checksum and, for families that
 * have it, the read-write part; a cursor moves from field to field by the stored lengths. When a
 * part cannot be read, the record may be filled with defaults picked by a mask. Messages and
 * questions go through the callbacks in VpdConsole, and VpdFamily selects the differences in
 * layout and behaviour. Encoding writes the same layout, so each side depends on the other's
 * offsets.
 */
#include "common/vpd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_format.h"
#include "common/values.h"

namespace common {
namespace {

// The read-only part ends at offset 0x7F, the read-write part at 0xFE.
constexpr std::size_t kRoEnd = 0x80;
constexpr std::size_t kRwStart = 0x80;
constexpr std::size_t kRwEnd = 0xFF;
// Identifier limit: a name of 48 characters is stored with its NUL as 49.
constexpr std::size_t kIdLimit = 0x31;

void ShowError(const VpdConsole& console, const char* text) {
  if (console.error != nullptr) console.error(console.context, text);
}

// A message written with "\n" line ends, shown with the family's.
void Say(const VpdConsole& console, const VpdFamily& family, const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      out += family.lineEnd;
    } else {
      out += *c;
    }
  }
  ShowError(console, out.c_str());
}

// Without a callback the answer is 0, which DecodeVpd takes as leave to go on.
int Wait(const VpdConsole& console, const char* text) {
  return console.wait != nullptr ? console.wait(console.context, text) : 0;
}

__attribute__((format(printf, 3, 4))) void SayF(const VpdConsole& console, const VpdFamily& family,
                                                const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Say(console, family, text.c_str());
}

// Copies at most `count` bytes up to a NUL (the destination stays
// terminated by the cleared record).
void CopyText(char* field, Bytes source, std::size_t count) {
  for (std::size_t i = 0; i < count && i < source.size() && source[i] != 0; ++i)
    field[i] = static_cast<char>(source[i]);
}

// The precision bounds the read, since a string_view need not end in NUL; snprintf cuts the text
// to size - 1 and terminates it.
void SetText(char* field, std::size_t size, std::string_view text) {
  std::snprintf(field, size, "%.*s", static_cast<int>(text.size()), text.data());
}

// One keyword the walk accepts. CopyText adds no NUL, so the field needs room for maximum + 1
// bytes.
struct FieldRule {
  const char* keyword;
  std::size_t maximum;
  char* field;
};

// Tries each field in turn at the cursor: true when one matched.
bool TryFields(MutBytes area, std::size_t& cursor, std::size_t end, const FieldRule* rules,
               std::size_t count, const VpdConsole& console, const VpdFamily& family) {
  for (std::size_t i = 0; i < count; ++i)
    if (vpdCheckField(area, cursor, end, rules[i].keyword, rules[i].maximum, rules[i].field,
                      console, family) == 0)
      return true;
  return false;
}

bool IsKeyword(Bytes area, std::size_t at, char a, char b) {
  return at + 1 < area.size() && area[at] == a && area[at + 1] == b;
}

// Why the read-only walk ended: kEnd means the limit was reached without an RV field, kUnknown a
// keyword that no rule took or an RV without room for its checksum byte.
enum class RoStop { kEnd, kChecksumOk, kChecksumBad, kUnknown };

// Walks the read-only fields from the resource at `roTag` up to `limit`. The
// RV sums are taken over the area as it was before cut fields had their
// length bytes lowered.
RoStop WalkReadOnly(VPD_INFO& record, MutBytes area, std::size_t roTag, std::size_t limit,
                    int* checksumFlag, std::size_t& stop, const VpdConsole& console,
                    const VpdFamily& family) {
  std::vector<std::uint8_t> original(area.begin(), area.end());
  const FieldRule rules[] = {{"PN", 16, record.pn}, {"EC", 10, record.ec}, {"SN", 16, record.sn},
                             {"MN", 4, record.mn},  {"V0", 16, record.v0}};
  // Skips the tag and its two length bytes.
  std::size_t cursor = roTag + 3;
  while (cursor < limit && TryFields(area, cursor, limit, rules, std::size(rules), console, family)) {
  }
  stop = cursor;
  // The cursor can lie beyond the limit, because a cut field is skipped by its whole stored
  // length: a PN at 0x50 that claims 0x40 bytes moves it to 0x93.
  if (cursor >= limit) return RoStop::kEnd;
  if (!IsKeyword(area, cursor, 'R', 'V') || cursor + 3 >= area.size()) return RoStop::kUnknown;
  Bytes all = original;
  // Both sums include the checksum byte at cursor + 3, so a correct one brings the total to 0
  // modulo 256. The first starts at the read-only tag, the second at the start of the area. Either
  // is accepted, but only the first sets the flag.
  std::uint8_t fromRo = VpdSum8(all.subspan(roTag, cursor + 4 - roTag));
  std::uint8_t fromStart = VpdSum8(all.first(cursor + 4));
  if (fromRo == 0 && checksumFlag != nullptr) *checksumFlag = 1;
  return fromRo != 0 && fromStart != 0 ? RoStop::kChecksumBad : RoStop::kChecksumOk;
}

// Copies the identifier string; false when the header is not valid.
bool ReadIdentifier(VPD_INFO& record, Bytes area, std::size_t& roTag, std::size_t idLimit = kIdLimit) {
  if (!vpdCheckRegion(kVpdTagId, area, idLimit)) return false;
  std::size_t n = LoadLe16(area, 1);
  CopyText(record.name, area.subspan(3), n < 48 ? n : 48);
  // The next tag follows the 3-byte header and the string: a length of 0x31 puts it at 0x34.
  roTag = 3 + n;
  return true;
}

bool CheckReadOnly(Bytes area, std::size_t roTag) {
  // The comparison comes first because 0x7D - roTag is unsigned and would wrap. The limit keeps
  // header and content within 0x80 bytes.
  return roTag < 0x7D && vpdCheckRegion(kVpdTagRo, area.subspan(roTag), 0x7D - roTag);
}

// Stores one keyword field; false when it does not fit before `end`.
bool PutField(std::uint8_t* out, std::size_t& at, std::size_t end, const char* keyword,
              const char* text, std::size_t length) {
  // Keyword and length byte take three bytes. On refusal neither the buffer nor the position has
  // changed.
  if (at + 3 + length > end) return false;
  out[at] = static_cast<std::uint8_t>(keyword[0]);
  out[at + 1] = static_cast<std::uint8_t>(keyword[1]);
  out[at + 2] = static_cast<std::uint8_t>(length);
  std::memcpy(out + at + 3, text, length);
  at += 3 + length;
  return true;
}

}  // namespace

std::uint8_t VpdSum8(Bytes bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// Chosen so that the covered bytes plus this one sum to 0 modulo 256: a sum of 0x3C gives 0xC4. A
// sum of 0 gives 0x100, which narrows to 0.
std::uint8_t VpdRvChecksum(Bytes covered) { return static_cast<std::uint8_t>(0x100 - VpdSum8(covered)); }

// Returns true when the visitor stopped the walk by returning false, and false when the fields ran
// out or one did not fit before the end. An empty value still advances by 3.
bool VpdWalkKeywords(Bytes area, std::size_t from, std::size_t end, const std::function<bool(std::size_t at)>& visit) {
  end = std::min(end, area.size());
  for (std::size_t at = from; at + 3 <= end && at + 3 + area[at + 2] <= end; at += 3 + area[at + 2])
    if (!visit(at)) return true;
  return false;
}

// Compares the declared length with the limit, not with the size of the span, so the caller's
// limit has to keep the resource inside the area.
bool vpdCheckRegion(std::uint8_t tag, Bytes resource, std::size_t limit) {
  if (resource.size() < 3 || resource[0] != tag) return false;
  return LoadLe16(resource, 1) <= limit;
}

// Returns 0 when the field was taken and 1 when the keyword differs or the value overruns the end;
// on 1 the cursor stays where it was. A PN stored with 20 bytes is reported, copied as 16, and
// moves the cursor by 23.
int vpdCheckField(MutBytes area, std::size_t& cursor, std::size_t end, const char* keyword,
                  std::size_t maximum, char* field, const VpdConsole& console,
                  const VpdFamily& family) {
  if (end > area.size()) end = area.size();
  if (cursor + 3 > end || area[cursor] != static_cast<std::uint8_t>(keyword[0]) ||
      area[cursor + 1] != static_cast<std::uint8_t>(keyword[1]))
    return 1;
  std::size_t stored = area[cursor + 2];
  std::size_t length = stored;
  if (length > maximum) {
    SayF(console, family, "** Error: The max length for field %c%c is %d,\nbut found %d instead. Truncated\n",
         keyword[0], keyword[1], static_cast<int>(maximum), static_cast<int>(stored));
    length = maximum;
    if (family.lowerCutLength) {
      Wait(console, "Press any key to continue... (paused)");
      // This changes the caller's buffer, which is why the area is passed as mutable.
      area[cursor + 2] = static_cast<std::uint8_t>(maximum);
    }
  }
  // The test uses the cut length, so an over-long field is still taken when its permitted part
  // fits.
  if (cursor + 3 + length > end) return 1;
  CopyText(field, Bytes(area).subspan(cursor + 3), length);
  // Skip the whole stored value: resuming inside a cut field would read its
  // tail as keywords.
  cursor += stored + 3;
  return 0;
}

// Overwrites the fields whose mask bit is set, even if they were already decoded, and leaves the
// others alone. V0 and V1 have no default text and become empty.
void SetVpdDefaults(VPD_INFO& record, unsigned mask, const VpdFamily& family) {
  if (mask & kVpdDefName) SetText(record.name, sizeof record.name, family.defaultName);
  if (mask & kVpdDefPn) SetText(record.pn, sizeof record.pn, family.defaultPartNumber);
  if (mask & kVpdDefEc) SetText(record.ec, sizeof record.ec, values::kVpdDefaultEngChange);
  if (mask & kVpdDefSn) SetText(record.sn, sizeof record.sn, kVpdDefaultSn);
  if (mask & kVpdDefMn) SetText(record.mn, sizeof record.mn, values::kVpdDefaultManufacturerId);
  if (mask & kVpdDefYa) SetText(record.ya, sizeof record.ya, kVpdDefaultYa);
  if (mask & kVpdDefV0) record.v0[0] = 0;
  if (mask & kVpdDefV1) record.v1[0] = 0;
}

int vpd_set_defaults(VPD_INFO& record, unsigned mask, const VpdConsole& console) {
  SetVpdDefaults(record, mask, kVpdFirstFamily);
  // The defaults are already in the record when the question is put; the answer is only passed
  // back and undoes nothing.
  return Wait(console, "Using Default VPD value?(y/n)\r\n");
}

namespace {

int Defaults(VPD_INFO& record, unsigned mask, const VpdConsole& console, const VpdFamily& family) {
  SetVpdDefaults(record, mask, family);
  return family.askDefaults ? Wait(console, "Using Default VPD value?(y/n)\r\n") : 0;
}

// The read-write resource of the first family: YA and V1.
int DecodeReadWrite(VPD_INFO& record, MutBytes area, const VpdConsole& console, const VpdFamily& family) {
  // 0x80 + 3 + 0x7C is 0xFF, so a resource within this limit ends at kRwEnd at the latest. Without
  // a valid header YA and V1 stay as they were, and that is no error.
  if (!vpdCheckRegion(kVpdTagRw, Bytes(area).subspan(kRwStart), 0x7C)) return 0;
  const FieldRule rules[] = {{"YA", 16, record.ya}, {"V1", 16, record.v1}};
  std::size_t cursor = kRwStart + 3;
  while (cursor < kRwEnd) {
    if (TryFields(area, cursor, kRwEnd, rules, std::size(rules), console, family)) continue;
    // Steps over the RW filler and other Y fields by their stored length. A YA that TryFields
    // refused for overrunning the end also comes here and ends the loop.
    if (cursor + 2 < kRwEnd && (IsKeyword(area, cursor, 'R', 'W') || area[cursor] == 'Y')) {
      cursor += area[cursor + 2] + 3u;
      continue;
    }
    SayF(console, family, "** Error: Unknow field %c%c found\n", area[cursor], area[cursor + 1]);
    return Defaults(record, 0xA0, console, family);
  }
  return 0;
}

}  // namespace

VpdDecoded DecodeVpd(VPD_INFO& record, MutBytes area, int* checksumFlag, const VpdConsole& console,
                     const VpdFamily& family) {
  // CopyText relies on these zeros for its terminators.
  std::memset(&record, 0, sizeof record);
  if (area.size() > kVpdAreaBytes) area = area.first(kVpdAreaBytes);
  VpdDecoded out;
  std::size_t roTag = 0;
  // The size test must come first: the later steps index the area at fixed offsets.
  if (area.size() < kVpdAreaBytes || !ReadIdentifier(record, area, roTag, family.idLimit)) {
    Say(console, family, "** Error: No valid VPD header found\n");
    out.status = VpdStatus::kNoHeader;
    if (family.noHeaderDefaults != 0) out.answer = Defaults(record, family.noHeaderDefaults, console, family);
    return out;
  }
  if (CheckReadOnly(area, roTag)) {
    std::size_t stop = 0;
    RoStop how = WalkReadOnly(record, area, roTag, kRoEnd, checksumFlag, stop, console, family);
    if (how == RoStop::kChecksumBad) {
      Say(console, family, "** Error: Invalid checksum in RV field\n");
    } else if (how == RoStop::kUnknown) {
      SayF(console, family, "** Error: unknow field %c%c found\n", area[stop], area[stop + 1]);
    }
    if (how == RoStop::kChecksumBad || how == RoStop::kUnknown) {
      out.status = VpdStatus::kDefaulted;
      out.answer = Defaults(record, 0x5E, console, family);
      // A nonzero answer ends decoding; with 0 the read-write part is still read, and the status
      // stays kDefaulted.
      if (out.answer != 0) return out;
    }
  } else if (family.reportReadOnlyHeader) {
    Say(console, family, "rRegion vpd_check_region failed\n");
    out.status = VpdStatus::kNoReadOnly;
    return out;
  }
  if (family.readWrite) out.answer = DecodeReadWrite(record, area, console, family);
  return out;
}

// Passes on the answer alone, so the caller does not see the status.
int get_vpd_info(VPD_INFO& record, MutBytes area, int* checksumFlag, const VpdConsole& console) {
  return DecodeVpd(record, area, checksumFlag, console, kVpdFirstFamily).answer;
}

// Reads a 128-byte block that has no read-write part, at offset 40 of `second` or, when that is
// empty, at offset 32 of `hwImage`. No defaults are filled in: on a return of 1 the record holds
// whatever was read before the failure.
int get_sb_vpd_info(VPD_INFO& record, MutBytes second, MutBytes hwImage, const VpdConsole& console) {
  std::memset(&record, 0, sizeof record);
  std::size_t at = second.empty() ? 32 : 40;
  MutBytes image = second.empty() ? hwImage : second;
  std::size_t roTag = 0;
  if (image.size() < at + 128 || !ReadIdentifier(record, image.subspan(at, 128), roTag) ||
      !CheckReadOnly(image.subspan(at, 128), roTag)) {
    ShowError(console, "** Error: No valid VPD header found\r\n");
    return 1;
  }
  MutBytes block = image.subspan(at, 128);
  std::size_t stop = 0;
  switch (WalkReadOnly(record, block, roTag, 128, nullptr, stop, console, kVpdFirstFamily)) {
    case RoStop::kEnd:
    case RoStop::kChecksumOk:
      return 0;
    case RoStop::kChecksumBad:
      ShowError(console, "** Error: Invalid checksum in RV field\r\n");
      return 1;
    case RoStop::kUnknown:
      SayF(console, kVpdFirstFamily, "** Error: unknown field %c%c found\n", block[stop],
                 stop + 1 < block.size() ? block[stop + 1] : 0);
      return 1;
  }
  return 1;
}

// Builds the image in a local buffer and copies it out at the end, so a return of 1 leaves the
// area untouched. It fails on a short area or when the read-only fields do not fit: a 48-character
// name with full PN, EC, SN and MN reaches offset 113, which leaves V0 room for 8 characters
// before RV when the part ends at 0x80.
int EncodeVpd(const VPD_INFO& record, MutBytes area, const VpdFamily& family) {
  if (area.size() < kVpdAreaBytes) return 1;
  // The read-only resource ends at 0x7F, or at 0x7E where the end tag
  // follows it at once.
  const std::size_t roEnd = family.readWrite ? kRoEnd : kRoEnd - 1;
  std::uint8_t out[kVpdAreaBytes] = {};
  // The stored length counts the NUL, which is already there because the buffer starts zeroed.
  std::size_t n = strnlen(record.name, family.idLimit - 1) + 1;
  out[0] = kVpdTagId;
  StoreLe16(out, 1, static_cast<std::uint16_t>(n));
  std::memcpy(out + 3, record.name, n - 1);
  std::size_t roTag = 3 + n;
  out[roTag] = kVpdTagRo;
  // The length always stretches the resource to roEnd, whatever the fields use: the name "ABC"
  // puts the tag at 7 and, with roEnd 0x80, gives 0x76.
  StoreLe16(out, roTag + 1, static_cast<std::uint16_t>(roEnd - roTag - 3));
  std::size_t at = roTag + 3;
  bool fits = PutField(out, at, roEnd, "PN", record.pn, strnlen(record.pn, 16)) &&
              PutField(out, at, roEnd, "EC", record.ec, strnlen(record.ec, 10)) &&
              PutField(out, at, roEnd, "SN", record.sn, strnlen(record.sn, 16)) &&
              PutField(out, at, roEnd, "MN", record.mn, strnlen(record.mn, 4));
  std::size_t v0 = strnlen(record.v0, 16);
  if (fits && v0 != 0) fits = PutField(out, at, roEnd, "V0", record.v0, v0);
  // RV needs its header and at least the checksum byte.
  if (!fits || at + 4 > roEnd) return 1;
  out[at] = 'R';
  out[at + 1] = 'V';
  // RV takes all the space left, the checksum byte followed by zeros: at 0x60 with roEnd 0x80 its
  // length is 0x1D.
  out[at + 2] = static_cast<std::uint8_t>(roEnd - at - 3);
  // Must follow the length byte, which it covers. It sums from the start of the area, the second
  // of the two ranges that WalkReadOnly accepts.
  out[at + 3] = VpdRvChecksum(Bytes(out, at + 3));

  if (family.readWrite) {
    out[kRwStart] = kVpdTagRw;
    StoreLe16(out, kRwStart + 1, 0x7C);
    at = kRwStart + 3;
    // The results can be ignored: two full fields end at 0xA9, well before kRwEnd.
    PutField(out, at, kRwEnd, "YA", record.ya, strnlen(record.ya, 16));
    if (std::size_t v1 = strnlen(record.v1, 16); v1 != 0) PutField(out, at, kRwEnd, "V1", record.v1, v1);
    out[at] = 'R';
    out[at + 1] = 'W';
    // Fills the rest of the part, so that the decoder's skip over RW lands exactly on kRwEnd.
    out[at + 2] = static_cast<std::uint8_t>(kRwEnd - at - 3);
    out[kRwEnd] = kVpdTagEnd;
  } else {
    out[roEnd] = kVpdTagEnd;
  }
  std::memcpy(area.data(), out, kVpdAreaBytes);
  return 0;
}

int set_vpd_info(const VPD_INFO& record, MutBytes area) { return EncodeVpd(record, area, kVpdFirstFamily); }

}  // namespace common
