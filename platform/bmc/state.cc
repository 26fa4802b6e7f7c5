/*
 * Holds the controller's state in memory and converts it to and from a text file of keys and
 * values. LoadState reads the keys into a State and checks ranges as it goes, throwing
 * sim::StoreError on a bad value; SaveState writes the full set again. The two name their keys
 * separately, so a new field has to be added to both. Lists are stored under numbered keys, and
 * compound values as words in a fixed order. The State lookups search these lists directly and
 * keep no index of their own.
 */
#include "platform/bmc/state.h"

#include <algorithm>

#include "platform/sim/kv_file.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

// Passed along when the state is formatted. It describes the word order that the parsers below
// expect, so change them together.
constexpr std::string_view kStateHeader =
    "Simulated management controller.\n"
    "storage_type: 0 full, 1 lite, 2 liter, 3 none; access_state: 0 enabled, else disabled\n"
    "static.N: the label of static slot N; dropbox: index blocks label attribute\n"
    "attached.N: disk label kind digest, in attach order\n"
    "pending: sub done_at_ms status never_done";

fs::path StateFile(const fs::path& server) { return BmcDir(server) / "state"; }

// Runs of blanks count as one separator, and blanks at either end add no word: " a  b " gives "a"
// and "b". An empty field therefore cannot be represented, which is why an empty digest needs a
// placeholder.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Without a further blank, find returns npos, and min turns that into the end of the text.
    const std::size_t j = std::min(text.find(' ', i), text.size());
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// `max` is inclusive. Callers pass the largest value their field can hold, so the narrowing casts
// around the calls lose nothing.
std::uint64_t Num(const std::string& word, std::uint64_t max, std::string_view what) {
  const auto n = sim::ParseNumber(word);
  if (!n || *n > max) throw sim::StoreError("controller state: malformed " + std::string(what) + ": " + word);
  return *n;
}

// Reads a number that has to fit T, which must be an unsigned type. For std::uint8_t a stored 300
// is refused, where a plain cast would quietly make it 44.
template <typename T>
T Field(const sim::KeyValues& kv, std::string_view key, T fallback) {
  const std::uint64_t v = kv.Number(key, fallback);
  // The inner cast is needed because ~ on a type narrower than int yields a negative int; cast
  // back to T it is the largest value, 255 for std::uint8_t.
  if (v > static_cast<std::uint64_t>(static_cast<T>(~T{0})))
    throw sim::StoreError("controller state: " + std::string(key) + " out of range");
  return static_cast<T>(v);
}

std::vector<std::string> Indexed(const sim::KeyValues& kv, std::string_view prefix) {
  std::vector<std::string> values;
  for (unsigned i = 0;; ++i) {
    auto v = kv.Get(std::string(prefix) + "." + std::to_string(i));
    if (!v) return values;
    values.push_back(*v);
  }
}

// Exactly four words, so the label cannot contain a blank. Keeping the index below kDynamicSlots
// also bounds the shift in DynamicBitmap.
DropBox ParseDropBox(const std::string& text) {
  const auto w = Words(text);
  if (w.size() != 4) throw sim::StoreError("controller state: malformed dropbox: " + text);
  return DropBox{static_cast<unsigned>(Num(w[0], kDynamicSlots - 1, "drop-box index")),
                 static_cast<std::uint16_t>(Num(w[1], 0xFFFF, "drop-box size")), w[2],
                 static_cast<std::uint8_t>(Num(w[3], 0xFF, "drop-box attribute"))};
}

// "-" stands for an empty digest. Left blank, it would vanish in Words and leave three words,
// which is refused.
Attachment ParseAttachment(const std::string& text) {
  const auto w = Words(text);
  if (w.size() != 4 || (w[2] != "static" && w[2] != "dropbox"))
    throw sim::StoreError("controller state: malformed attachment: " + text);
  return Attachment{w[0], w[1], w[2] == "static" ? PartitionKind::kStatic : PartitionKind::kDropBox,
                    w[3] == "-" ? "" : w[3]};
}

// The finishing time may be any 64-bit value, while the last word must be 0 or 1.
Pending ParsePending(const std::string& text) {
  const auto w = Words(text);
  if (w.size() != 4) throw sim::StoreError("controller state: malformed pending: " + text);
  return Pending{static_cast<std::uint8_t>(Num(w[0], 0xFF, "pending sub")), Num(w[1], ~0ull, "pending time"),
                 static_cast<std::uint8_t>(Num(w[2], 0xFF, "pending status")), Num(w[3], 1, "never_done") != 0};
}

// Splits at the first two blanks only, because the version text may contain blanks itself: "1
// 0x00010203 PSU 1.02.03" gives flag 1, number 0x00010203 and version "PSU 1.02.03".
PowerSupply ParsePowerSupply(const std::string& text) {
  // When there is no first blank, b takes npos from a as well; npos + 1 would wrap to 0 and search
  // from the start.
  const std::size_t a = text.find(' '), b = a == std::string::npos ? a : text.find(' ', a + 1);
  if (b == std::string::npos) throw sim::StoreError("controller state: malformed psu: " + text);
  return PowerSupply{static_cast<std::uint16_t>(Num(text.substr(0, a), 0xFFFF, "psu flag")),
                     static_cast<std::uint32_t>(Num(text.substr(a + 1, b - a - 1), 0xFFFFFFFFu, "psu number")),
                     text.substr(b + 1)};
}

}  // namespace

// Null for an empty slot. The pointer leads into `statics`, so it must not be kept across a change
// to that vector.
const StaticSlot* State::StaticByIndex(unsigned index) const {
  for (const StaticSlot& s : statics)
    if (s.index == index) return &s;
  return nullptr;
}

const StaticSlot* State::StaticByLabel(std::string_view label) const {
  for (const StaticSlot& s : statics)
    if (s.label == label) return &s;
  return nullptr;
}

// Bit N stands for slot N, so slots 0 and 6 give 0x0041. Indexes have to stay below 16 to fit the
// result.
std::uint16_t State::StaticBitmap() const {
  std::uint16_t bits = 0;
  for (const StaticSlot& s : statics) bits = static_cast<std::uint16_t>(bits | (1u << s.index));
  return bits;
}

// At most one bit is set, since the state holds at most one drop box; 0 means there is none.
std::uint16_t State::DynamicBitmap() const {
  return dropBox ? static_cast<std::uint16_t>(1u << dropBox->index) : 0;
}

// Null means the partition is not attached. The pointer is good only until `attached` changes.
const Attachment* State::AttachmentOf(std::string_view label) const {
  for (const Attachment& a : attached)
    if (a.label == label) return &a;
  return nullptr;
}

// Accepts VES001 to VES256. The digits are required in full, so VES1 fails on length, and VES000
// and VES257 fail on range. Three digits reach 999 at most, so `n` cannot overflow.
bool ValidStaticLabel(std::string_view label) {
  if (label.size() != 6 || !label.starts_with("VES")) return false;
  unsigned n = 0;
  for (char c : label.substr(3)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n >= 1 && n <= 256;
}

// The labels fill slots from 0 upward in the order of kDefaultStaticLabels, so reordering that
// list moves partitions to other slots and other bitmap bits.
State DefaultState() {
  State s;
  unsigned index = 0;
  for (const char* label : kDefaultStaticLabels) s.statics.push_back(StaticSlot{index++, label});
  s.powerSupplies = {PowerSupply{1, 0x00010203, "PSU 1.02.03"}, PowerSupply{1, 0x00010203, "PSU 1.02.03"}};
  return s;
}

// Keys that are absent take the fallback given beside them, so a short file is enough. Fields are
// checked one at a time; an exception leaves the caller with no State, not a half-filled one.
State LoadState(const fs::path& server) {
  const fs::path file = StateFile(server);
  const sim::KeyValues kv = sim::KeyValues::Parse(sim::ReadTextFile(file), file.string());
  State s;
  s.storageType = Field<std::uint8_t>(kv, "storage_type", s.storageType);
  s.accessState = Field<std::uint8_t>(kv, "access_state", s.accessState);
  s.session.active = kv.Flag("session_active", false);
  s.session.handle = Field<std::uint16_t>(kv, "session_handle", 0);
  s.session.timeoutS = Field<std::uint16_t>(kv, "session_timeout", 0);
  s.session.lastMs = kv.Number("session_last_ms", 0);
  s.nextHandle = Field<std::uint16_t>(kv, "next_handle", kFirstHandle);
  // Tries each slot number instead of using Indexed, because static slots may have gaps and the
  // number is the slot's identity.
  for (unsigned i = 0; i < kStaticSlots; ++i)
    if (auto label = kv.Get("static." + std::to_string(i))) {
      if (!ValidStaticLabel(*label)) throw sim::StoreError("controller state: bad static label " + *label);
      s.statics.push_back(StaticSlot{i, *label});
    }
  if (auto d = kv.Get("dropbox")) s.dropBox = ParseDropBox(*d);
  s.dropBoxSlot = Field<std::uint8_t>(kv, "dropbox_slot", 0);
  // Field only ensures that the value fits a byte; the slot count is a tighter bound.
  if (s.dropBoxSlot >= kDynamicSlots) throw sim::StoreError("controller state: dropbox_slot out of range");
  s.dropBoxLimitBlocks = Field<std::uint32_t>(kv, "dropbox_limit_blocks", kDefaultDropBoxLimitBlocks);
  // The numbering gives the attach order, so it has to survive a save and load.
  for (const std::string& a : Indexed(kv, "attached")) s.attached.push_back(ParseAttachment(a));
  if (auto p = kv.Get("pending")) s.pending = ParsePending(*p);
  s.manifestMs = kv.Number("manifest_ms", kDefaultManifestMs);
  s.createMs = kv.Number("create_ms", kDefaultCreateMs);
  s.hashHeader = kv.Flag("hash_header", false);
  s.hashText = kv.Text("hash_text", "");
  s.hashParts = Field<std::uint8_t>(kv, "hash_parts", 0);
  s.stateFlag = Field<std::uint8_t>(kv, "state_flag", 0);
  s.monolithic = kv.Flag("monolithic", true);
  s.depCheckSupported = kv.Flag("depcheck_supported", true);
  s.depCheckMajor = Field<std::uint8_t>(kv, "depcheck_major", 1);
  s.depCheckMinor = Field<std::uint8_t>(kv, "depcheck_minor", 30);
  s.systemId = kv.Text("system_id", kDefaultSystemId);
  for (const std::string& p : Indexed(kv, "psu")) s.powerSupplies.push_back(ParsePowerSupply(p));
  for (const std::string& c : Indexed(kv, "changed")) s.changedPartitions.push_back(c);
  return s;
}

// Starts from an empty set of keys, so entries that are gone leave nothing behind. After one of
// two disks is detached only attached.0 is written; an old attached.1 would otherwise bring the
// disk back on the next load.
void SaveState(const fs::path& server, const State& s) {
  sim::KeyValues kv;
  kv.SetNumber("storage_type", s.storageType);
  kv.SetNumber("access_state", s.accessState);
  kv.SetFlag("session_active", s.session.active);
  kv.SetHex("session_handle", s.session.handle);
  kv.SetNumber("session_timeout", s.session.timeoutS);
  kv.SetNumber("session_last_ms", s.session.lastMs);
  kv.SetHex("next_handle", s.nextHandle);
  for (const StaticSlot& slot : s.statics) kv.Set("static." + std::to_string(slot.index), slot.label);
  // No drop box means no key, which LoadState reads back as none. `pending` works the same way.
  if (s.dropBox)
    kv.Set("dropbox", std::to_string(s.dropBox->index) + " " + std::to_string(s.dropBox->blocks) + " " +
                          s.dropBox->label + " " + sim::Hex(s.dropBox->attribute, 2));
  kv.SetNumber("dropbox_slot", s.dropBoxSlot);
  kv.SetNumber("dropbox_limit_blocks", s.dropBoxLimitBlocks);
  // Numbers come from the position in the list, so they run from 0 without gaps, as Indexed
  // requires.
  for (std::size_t i = 0; i < s.attached.size(); ++i) {
    const Attachment& a = s.attached[i];
    kv.Set("attached." + std::to_string(i), a.disk + " " + a.label + " " + std::string(PartitionKindName(a.kind)) +
                                                " " + (a.digest.empty() ? "-" : a.digest));
  }
  if (s.pending)
    kv.Set("pending", sim::Hex(s.pending->sub, 2) + " " + std::to_string(s.pending->doneAtMs) + " " +
                          std::to_string(s.pending->status) + " " + (s.pending->neverDone ? "1" : "0"));
  kv.SetNumber("manifest_ms", s.manifestMs);
  kv.SetNumber("create_ms", s.createMs);
  kv.SetFlag("hash_header", s.hashHeader);
  kv.Set("hash_text", s.hashText);
  kv.SetNumber("hash_parts", s.hashParts);
  kv.SetNumber("state_flag", s.stateFlag);
  kv.SetFlag("monolithic", s.monolithic);
  kv.SetFlag("depcheck_supported", s.depCheckSupported);
  kv.SetNumber("depcheck_major", s.depCheckMajor);
  kv.SetNumber("depcheck_minor", s.depCheckMinor);
  kv.Set("system_id", s.systemId);
  for (std::size_t i = 0; i < s.powerSupplies.size(); ++i) {
    const PowerSupply& p = s.powerSupplies[i];
    // The version goes last because ParsePowerSupply takes everything after the second blank as
    // its text.
    kv.Set("psu." + std::to_string(i), std::to_string(p.flag) + " " + sim::Hex(p.number, 8) + " " + p.version);
  }
  for (std::size_t i = 0; i < s.changedPartitions.size(); ++i)
    kv.Set("changed." + std::to_string(i), s.changedPartitions[i]);
  // The file is written in one call, after the complete text has been built.
  sim::WriteTextFileAtomic(StateFile(server), kv.Format(kStateHeader));
}

}  // namespace bmc
