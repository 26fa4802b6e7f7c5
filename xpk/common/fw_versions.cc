/*
 * Reads the firmware component versions of an adapter, giving each as text and as a number. The
 * get_ functions pick a component, RecordText fetches its field from the record that fits the
 * family, and word or prefix rules cut the version out. The two newer families' records go through
 * CachedRecord, which reuses them while a VersionRecordScope is alive; first-family queries are
 * repeated on each call. When a record cannot be read, the readers return 0 and leave the caller's
 * text as it was.
 */
#include "xpk/common/fw_versions.h"

#include <cstdio>

#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"
#include "xpk/common/config.h"
#include "xpk/common/device_info.h"

namespace xpk_common {

// The version records of the adapter being read, while a
// VersionRecordScope lasts: each record is asked once per adapter.
struct RecordCache {
  // Both records belong to this one adapter, so they are dropped together when another handle is
  // asked for.
  std::uint32_t handle = 0;
  std::optional<_TV_Q19_FW_INFO> q19;
  std::optional<_TV_Q57_FW_INFO> q57;
  // Kept apart from the records so that a failed query, which leaves its record empty, also counts
  // as asked and is not repeated.
  bool q19Asked = false, q57Asked = false;
};

namespace {

enum class Component { kBootCode, kBootAgent, kNcsi, kUmp, kIpmi, kIscsi };

// Null outside a scope, in which case CachedRecord asks the library on each call.
RecordCache* gCache = nullptr;

// The record of `handle` from the cache, or asked of the library now with
// its record version set (and kept while a scope lasts).
template <typename Record, typename Field>
std::optional<Record> CachedRecord(std::uint32_t handle, std::optional<Record> RecordCache::*slot,
                                   bool RecordCache::*asked, Field versionField, std::uint32_t version,
                                   TV_STATUS (*ask)(std::uint32_t, Record*)) {
  if (gCache != nullptr && gCache->handle == handle && gCache->*asked) return gCache->*slot;
  std::optional<Record> r = Record{};
  // The record version has to be in place before the call, in a record that is otherwise zeroed.
  tavi::Set32(*r, versionField, version);
  if (ask(handle, &*r) != TV_OK) r.reset();
  if (gCache != nullptr) {
    // Clearing the whole cache matters here: replacing one slot alone would leave the other
    // record, read from the previous adapter, marked as valid for this handle.
    if (gCache->handle != handle) {
      *gCache = RecordCache{};
      gCache->handle = handle;
    }
    gCache->*slot = r;
    gCache->*asked = true;
  }
  return r;
}

std::optional<_TV_Q19_FW_INFO> Q19Record(std::uint32_t handle) {
  return CachedRecord(handle, &RecordCache::q19, &RecordCache::q19Asked, tavi::q19::kVersion,
                      TV_Q19_FW_INFO_VERSION, &TaviGetQ19FwInfo);
}

std::optional<_TV_Q57_FW_INFO> Q57Record(std::uint32_t handle) {
  return CachedRecord(handle, &RecordCache::q57, &RecordCache::q57Asked, tavi::q57::kVersion,
                      TV_Q57_FW_INFO_VERSION, &TaviGetQ57FwInfo);
}

std::optional<std::string> Gigabit2Text(std::uint32_t handle, Component c) {
  const std::optional<_TV_Q19_FW_INFO> record = Q19Record(handle);
  if (!record) return std::nullopt;
  const _TV_Q19_FW_INFO& r = *record;
  switch (c) {
    case Component::kBootCode: return tavi::GetText(r, tavi::q19::kBootCode);
    case Component::kBootAgent: return tavi::GetText(r, tavi::q19::kBootAgent);
    case Component::kNcsi: return tavi::GetText(r, tavi::q19::kNcsi);
    case Component::kUmp: return tavi::GetText(r, tavi::q19::kUmp);
    case Component::kIpmi: return tavi::GetText(r, tavi::q19::kIpmi);
    case Component::kIscsi: return tavi::GetText(r, tavi::q19::kIscsi);
  }
  return std::nullopt;
}

std::optional<std::string> TenGigText(std::uint32_t handle, Component c) {
  const std::optional<_TV_Q57_FW_INFO> record = Q57Record(handle);
  if (!record) return std::nullopt;
  const _TV_Q57_FW_INFO& r = *record;
  switch (c) {
    case Component::kBootCode: return tavi::GetText(r, tavi::q57::kBootCode);
    case Component::kBootAgent: return tavi::GetText(r, tavi::q57::kBootAgent);
    case Component::kNcsi: return tavi::GetText(r, tavi::q57::kNcsi);
    // This record answers kUmp from kExtPhy and kIpmi from kL2, so the same component means a
    // different field here than in Gigabit2Text. The kExtPhy text has its own format, which is why
    // get_ump_ver sends it through PhyText.
    case Component::kUmp: return tavi::GetText(r, tavi::q57::kExtPhy);
    case Component::kIpmi: return tavi::GetText(r, tavi::q57::kL2);
    case Component::kIscsi: return tavi::GetText(r, tavi::q57::kIscsi);
  }
  return std::nullopt;
}

std::optional<std::string> FirstFamilyText(std::uint32_t handle, Component c) {
  // The IPMI version sits in a separate table with a one-byte record version; the other
  // first-family texts come from the firmware record below.
  if (c == Component::kIpmi) {
    _TV_ASF_TABLE t{};
    t.bytes[tavi::asf::kRecordVersion] = TV_ASF_TABLE_VERSION;
    if (TaviGetASFTable(handle, &t) != TV_OK) return std::nullopt;
    return tavi::GetText(t, tavi::asf::kIpmiVersion);
  }
  _TV_FW_INFO r{};
  tavi::Set32(r, tavi::fwinfo::kVersion, TV_FW_INFO_VERSION);
  if (TaviGetFirmwareInfo(handle, &r) != TV_OK) return std::nullopt;
  if (c == Component::kBootAgent) return tavi::GetText(r, tavi::fwinfo::kBootAgent);
  if (c == Component::kIscsi) return tavi::GetText(r, tavi::fwinfo::kIscsi);
  // Boot code has no text field here, since FirstFamilyBootCode decodes it from a number; NCSI and
  // UMP end here too.
  return std::nullopt;
}

// The record text of a component, or none when the family has no such
// field or the query failed.
std::optional<std::string> RecordText(std::int32_t family, std::uint32_t handle, Component c) {
  switch (family) {
    case TV_FAMILY_FIRST: return FirstFamilyText(handle, c);
    case TV_FAMILY_GIGABIT2: return Gigabit2Text(handle, c);
    case TV_FAMILY_10G: return TenGigText(handle, c);
    default: return std::nullopt;
  }
}

// Stores `value` (cut to the field) and returns its number.
std::uint32_t Store(std::string& text, std::string value) {
  // The number is taken from the text after the cut, so the two always agree.
  text = Capped(std::move(value), kVersionChars);
  return VersionNumber(text);
}

// Readers that take one word of the record text: `word` per family
// (index 0 first, -1 the whole text).
std::uint32_t WordReader(std::int32_t family, std::uint32_t handle, std::string& text, Component c,
                         int first, int second) {
  const auto t = RecordText(family, handle, c);
  if (!t) return 0;
  // Words count from 0: for a text such as "bc 5.2.3", word 1 gives "5.2.3". A text with too few
  // words stores an empty string.
  const int word = family == TV_FAMILY_FIRST ? first : second;
  return Store(text, word < 0 ? *t : NthWord(*t, word));
}

}  // namespace

// The previous cache is remembered before it is replaced, so scopes can nest; they must end in the
// reverse order of their creation for the right one to come back.
VersionRecordScope::VersionRecordScope() : cache_(std::make_unique<RecordCache>()), outer_(gCache) {
  gCache = cache_.get();
}
// Runs before cache_ is freed, so gCache never points at a destroyed cache.
VersionRecordScope::~VersionRecordScope() { gCache = outer_; }

std::string NthWord(std::string_view text, int n) {
  std::size_t at = 0;
  for (int i = 0;; ++i) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    // No characters were left after the spaces, so the text has fewer than n + 1 words. Only the
    // space separates words; a tab stays inside one.
    if (start == at) return {};
    if (i == n) return std::string(text.substr(start, at - start));
  }
}

// Keeps what lies between the leading v's and the next v: "v3.1.5v6" gives "3.1.5". Without a
// second v the rest is taken whole.
std::string IscsiText(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return std::string(text.substr(0, text.find('v')));
}

PhyVersion PhyText(std::string_view text) {
  PhyVersion p;
  p.text = NthWord(text, 0);
  // A dot takes precedence over a colon and is what yields a number. Without one, "ab:1234567"
  // gives the text "12345" and the number keeps its initial value.
  if (p.text.find('.') != std::string::npos) {
    p.text = Capped(p.text, kVersionChars);
    p.number = VersionNumber(p.text);
  } else if (const std::size_t colon = p.text.find(':'); colon != std::string::npos) {
    p.text = p.text.substr(colon + 1, 5);
  }
  p.text = Capped(p.text, kVersionChars);
  return p;
}

std::uint32_t FirstFamilyBootCode(std::uint32_t handle, std::string& text, bool withThird) {
  _TV_FW_INFO r{};
  tavi::Set32(r, tavi::fwinfo::kVersion, TV_FW_INFO_VERSION);
  if (TaviGetFirmwareInfo(handle, &r) != TV_OK) return 0;
  const std::uint16_t word = common::LoadLe16(tavi::Span(r), tavi::fwinfo::kBootCodeVersion);
  // The low byte is the major part and the high byte the minor: 0x0A03 is 3 and 10, giving "3.10"
  // and 31000. withThird turns the text into "3.10.0" and leaves the number alone.
  const unsigned major = word & 0xFF, minor = word >> 8;
  char buf[24];
  std::snprintf(buf, sizeof buf, withThird ? "%u.%02u.0" : "%u.%02u", major, minor);
  text = buf;
  return major * 10000 + minor * 100;
}

std::uint32_t get_fw_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  if (family == TV_FAMILY_FIRST) return FirstFamilyBootCode(handle, text, false);
  return WordReader(family, handle, text, Component::kBootCode, 1, 1);
}

std::uint32_t get_nbx_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  // The first family's boot agent field is used whole, while the others carry the version as their
  // first word.
  return WordReader(family, handle, text, Component::kBootAgent, -1, 0);
}

std::uint32_t get_ncsi_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  if (family == TV_FAMILY_FIRST) return 0;
  return WordReader(family, handle, text, Component::kNcsi, 1, 1);
}

std::uint32_t get_ump_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  // Returns without a query, as the first family has no such field; text is not touched.
  if (family == TV_FAMILY_FIRST) return 0;
  if (family != TV_FAMILY_10G) return WordReader(family, handle, text, Component::kUmp, 1, 1);
  const auto t = RecordText(family, handle, Component::kUmp);
  if (!t) return 0;
  PhyVersion p = PhyText(*t);
  // The text is set even when PhyText found no dot, so a caller can get a readable text without a
  // parsed number.
  text = p.text;
  return p.number;
}

std::uint32_t get_ipmi_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  return WordReader(family, handle, text, Component::kIpmi, 1, 1);
}

std::uint32_t get_iscsi_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  const auto t = RecordText(family, handle, Component::kIscsi);
  if (!t) return 0;
  return Store(text, IscsiText(*t));
}

}  // namespace xpk_common
