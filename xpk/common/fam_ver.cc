#include "xpk/common/fam_ver.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/values.h"
#include "common/vpd.h"
#include "platform/tavi/tavi.h"
#include "xpk/common/fw_versions.h"
#include "xpk/common/values.h"

namespace xpk_common {
namespace {

const char* AccessId() { return common::values::kAccessId.data(); }

// Where the read-only section lies in a block in reading order.
struct RoSection {
  std::size_t tag = 0;   // the 0x90 tag byte
  std::size_t data = 0;  // first keyword
  std::size_t end = 0;   // one past the last byte of the R bytes
};

// -1 no identifier tag, -2 no read-only tag, else 0 with the section
// (its end bounded by the block).
int FindRoSection(const VpdBlock& b, RoSection& ro) {
  if (!common::vpdCheckRegion(common::kVpdTagId, b, 0xFFFF)) return -1;
  ro.tag = 3 + std::size_t{common::LoadLe16(b, 1)};
  if (ro.tag >= b.size() || !common::vpdCheckRegion(common::kVpdTagRo, common::Bytes(b).subspan(ro.tag), 0xFFFF))
    return -2;
  ro.data = ro.tag + 3;
  ro.end = std::min(b.size(), ro.data + common::LoadLe16(b, ro.tag + 1));
  return 0;
}

bool NameIs(const VpdBlock& b, std::size_t at, const char* name) {
  return b[at] == static_cast<std::uint8_t>(name[0]) && b[at + 1] == static_cast<std::uint8_t>(name[1]);
}

bool DataBegins(const VpdBlock& b, std::size_t at, std::size_t end, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (b[at + 2] < n || at + 3 + n > end) return false;
  return std::memcmp(b.data() + at + 3, prefix, n) == 0;
}

// Calls `visit(offset)` for each whole keyword of the read-only section
// until it answers a result other than `kGoOn`; -3 when the keywords run
// out first.
constexpr int kGoOn = 100;
template <typename Visit>
int WalkKeywords(const VpdBlock& b, const RoSection& ro, Visit visit) {
  int result = -3;
  common::VpdWalkKeywords(b, ro.data, ro.end, [&](std::size_t at) {
    result = visit(at);
    return result == kGoOn;
  });
  return result == kGoOn ? -3 : result;
}

bool IsSignature(const VpdBlock& b, std::size_t at, std::size_t end) {
  return b[at] == 'V' && DataBegins(b, at, end, "QRW");
}
bool IsSignedVersion(const VpdBlock& b, std::size_t at, std::size_t end) {
  return b[at] == 'V' && DataBegins(b, at, end, "FFV");
}

// The library's words and the block's bytes: each word least significant
// byte first, whatever the host's byte order.
std::vector<std::uint32_t> ToWords(const VpdBlock& b, std::size_t words) {
  std::vector<std::uint32_t> w(words, 0);
  for (std::size_t i = 0; i < words; ++i) w[i] = common::LoadLe32(b, 4 * i);
  return w;
}
VpdBlock FromWords(const std::vector<std::uint32_t>& w) {
  VpdBlock b(w.size() * 4);
  for (std::size_t i = 0; i < w.size(); ++i) common::StoreLe32(b, 4 * i, w[i]);
  return b;
}

// One bracketed raw read of `words` words at `offset`.
std::optional<VpdBlock> ReadWords(std::uint32_t handle, std::uint32_t offset, std::size_t words) {
  if (TaviInitDiag(handle) != TV_OK) return std::nullopt;
  std::vector<std::uint32_t> w(words, 0);
  const TV_STATUS r = TaviReadFirmware(handle, offset, w.data(), static_cast<std::uint32_t>(words), AccessId());
  TaviUnInitDiag(handle);
  if (r != TV_OK) return std::nullopt;
  return FromWords(w);
}

bool Reversed(std::int32_t family) { return family == TV_FAMILY_GIGABIT2 || family == TV_FAMILY_10G; }

// Writes the keyword lists of a rewrite, never past the section's end.
class KeywordWriter {
 public:
  KeywordWriter(VpdBlock& b, std::size_t at, std::size_t end) : b_(b), at_(at), end_(end) {}
  bool Put(const char* name, std::string_view data) {
    if (data.size() > 0xFF || at_ + 3 + data.size() > end_) return false;
    b_[at_] = static_cast<std::uint8_t>(name[0]);
    b_[at_ + 1] = static_cast<std::uint8_t>(name[1]);
    b_[at_ + 2] = static_cast<std::uint8_t>(data.size());
    std::memcpy(b_.data() + at_ + 3, data.data(), data.size());
    at_ += 3 + data.size();
    return true;
  }
  bool Copy(const std::uint8_t* bytes, std::size_t n) {
    if (at_ + n > end_) return false;
    std::memcpy(b_.data() + at_, bytes, n);
    at_ += n;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  VpdBlock& b_;
  std::size_t at_, end_;
};

std::string_view Data(const VpdBlock& old, std::size_t at) {
  return {reinterpret_cast<const char*>(old.data()) + at + 3, old[at + 2]};
}

// Writes the "RV" keyword at `rv` of the rewritten section for the old one
// at `at`, after the version keyword grew by `growth` bytes: the checksum
// byte stays, the reserved bytes give or take the room, and the rest of the
// old section follows where it was. False when the reserved bytes do not
// suffice.
bool PutRv(VpdBlock& block, const VpdBlock& old, std::size_t at, std::size_t end, std::size_t rv, long growth) {
  const std::size_t len = old[at + 2];
  const long newLength = static_cast<long>(len) - growth;
  if (len < 1 || newLength < 1 || newLength > 0xFF) return false;
  KeywordWriter out(block, rv, end);
  if (!out.Put("RV", std::string(static_cast<std::size_t>(newLength), '\0'))) return false;
  block[rv + 3] = common::VpdRvChecksum(common::Bytes(block).first(rv + 3));
  // Behind the checksum: the old reserved bytes less the growth; a shrink
  // leaves zero bytes at the end of the keyword.
  const std::size_t skip = growth > 0 ? static_cast<std::size_t>(growth) : 0;
  const std::size_t zeros = growth < 0 ? static_cast<std::size_t>(-growth) : 0;
  std::memcpy(block.data() + rv + 4, old.data() + at + 4 + skip, static_cast<std::size_t>(newLength) - 1 - zeros);
  const std::size_t restFrom = at + 3 + len;
  KeywordWriter rest(block, out.at(), end);
  return rest.Copy(old.data() + restFrom, end - restFrom);
}

}  // namespace

std::uint32_t VpdOffset(std::int32_t family) {
  switch (family) {
    case TV_FAMILY_FIRST: return 0x100;
    case TV_FAMILY_GIGABIT2: return 0x300;
    case TV_FAMILY_10G: return 0x540;
    default: return 0;
  }
}

void ReverseEndian(VpdBlock& block) {
  for (std::size_t i = 0; i < kVpdBlockWords && i * 4 + 4 <= block.size(); ++i)
    common::StoreLe32(block, i * 4, common::Swap32(common::LoadLe32(block, i * 4)));
}

std::optional<VpdBlock> GetVPDBuff(std::uint32_t handle, std::uint32_t offset, std::int32_t family) {
  std::optional<VpdBlock> first = ReadWords(handle, offset, kVpdBlockWords);
  if (!first) return std::nullopt;
  if (Reversed(family)) ReverseEndian(*first);
  RoSection ro;
  if (FindRoSection(*first, ro) != 0) return std::nullopt;
  const std::uint16_t n = static_cast<std::uint16_t>(common::LoadLe16(*first, 1) + common::LoadLe16(*first, ro.tag + 1) + 4);
  return ReadWords(handle, offset, std::max<std::size_t>(n, kVpdBlockWords));
}

int chkTessaroSig(const VpdBlock& block) {
  RoSection ro;
  if (int r = FindRoSection(block, ro)) return r;
  return WalkKeywords(block, ro, [&](std::size_t at) {
    if (IsSignature(block, at, ro.end)) return 1;
    return NameIs(block, at, "RV") ? 0 : kGoOn;
  });
}

int GetVpdFamVer(const VpdBlock& block) {
  const int kind = chkTessaroSig(block);
  if (kind < 0) return kind;
  RoSection ro;
  FindRoSection(block, ro);
  return WalkKeywords(block, ro, [&](std::size_t at) {
    if (kind == 0 && NameIs(block, at, "V0")) return static_cast<int>(at);
    if (kind == 1 && IsSignedVersion(block, at, ro.end)) return static_cast<int>(at);
    return NameIs(block, at, "RV") ? 0 : kGoOn;
  });
}

int RegExFamVerValidation(std::string_view text) {
  if (text.size() < 3 || text.size() > 8 || text[0] < '0' || text[0] > '9') return 1;
  int digits = 0;
  char last = 0;
  for (char c : text) {
    if (c == '.') {
      if (last == '.') return 1;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 2) return 1;
    } else {
      return 1;
    }
    last = c;
  }
  return 0;
}

int ProcessVPDReturn(const VpdBlock& block, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& third,
                     std::string& text) {
  const int at = GetVpdFamVer(block);
  if (at <= 0) return 1;
  const std::size_t len = block[static_cast<std::size_t>(at) + 2];
  if (len > 16) return 1;
  std::string data(Data(block, static_cast<std::size_t>(at)));
  data = data.substr(0, data.find('\0'));
  if (data.starts_with("FFV")) {
    const std::size_t v = data.find('V');
    data = data.substr(v + 1);
    data = data.substr(0, std::min<std::size_t>(data.find('V'), 5));
    if (data.empty()) return 1;
  }
  if (RegExFamVerValidation(data) != 0) return 1;
  text = data;
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= data.size(); ++i) {
    const std::size_t dot = std::min(data.find('.', start), data.size());
    for (std::size_t k = start; k < dot; ++k) parts[i] = parts[i] * 10 + static_cast<std::uint32_t>(data[k] - '0');
    start = dot + 1;
  }
  major = parts[0];
  minor = parts[1];
  third = parts[2];
  return 0;
}

std::uint32_t get_fam_ver(std::int32_t family, std::uint32_t handle, std::string& text) {
  const std::uint32_t offset = VpdOffset(family);
  if (offset == 0) return 0;
  if (std::optional<VpdBlock> block = GetVPDBuff(handle, offset, family)) {
    if (Reversed(family)) ReverseEndian(*block);
    std::uint32_t major = 0, minor = 0, third = 0;
    if (ProcessVPDReturn(*block, major, minor, third, text) == 0) return major * 10000 + minor * 100 + third;
  }
  if (family == TV_FAMILY_FIRST) return FirstFamilyBootCode(handle, text, true);
  std::string bootCode;
  const std::uint32_t number = get_fw_ver(family, handle, bootCode);
  if (number != 0 || !bootCode.empty()) text = bootCode;
  return number;
}

bool RewriteFamVer(VpdBlock& block, std::string_view version) {
  RoSection ro;
  if (block.size() < kVpdBlockBytes || FindRoSection(block, ro) != 0 || RegExFamVerValidation(version) != 0)
    return false;
  // The section must lie whole inside the 256 bytes written back.
  const std::size_t end = ro.data + common::LoadLe16(block, ro.tag + 1);
  if (end > kVpdBlockBytes) return false;
  const bool isSigned = chkTessaroSig(block) == 1;
  // A signed VPD without its "FFV" keyword keeps the version in "V0": the
  // one there is rewritten, so runs never pile up more of them.
  const bool versionInV0 = !isSigned || WalkKeywords(block, ro, [&](std::size_t at) {
                             if (IsSignedVersion(block, at, ro.end)) return 0;
                             return NameIs(block, at, "RV") ? 1 : kGoOn;
                           }) != 0;
  const VpdBlock old(block.begin(), block.end());
  std::memset(block.data() + ro.data, 0, end - ro.data);

  const std::string signedData = "FFV" + std::string(version);
  char mn[8];
  std::snprintf(mn, sizeof mn, "%04x", static_cast<unsigned>(kMnVendorId & 0xFFFF));
  KeywordWriter out(block, ro.data, end);
  bool written = false, balanced = false;
  long growth = 0;
  // The walk stops at "RV" or at the first keyword that does not fit; with
  // no "RV" the section cannot be balanced.
  common::VpdWalkKeywords(old, ro.data, end, [&](std::size_t at) {
    const std::size_t len = old[at + 2];
    const char name[2] = {static_cast<char>(old[at]), static_cast<char>(old[at + 1])};
    if (versionInV0 && !written && NameIs(old, at, "V0")) {
      growth = static_cast<long>(version.size()) - static_cast<long>(len);
      written = true;
      return out.Put("V0", version);
    }
    if (NameIs(old, at, "MN") && len == 4) return out.Put("MN", mn);
    if (IsSignedVersion(old, at, end)) {
      growth = static_cast<long>(signedData.size()) - static_cast<long>(len);
      written = true;
      return out.Put(name, signedData);
    }
    if (!NameIs(old, at, "RV")) return out.Copy(old.data() + at, 3 + len);
    if (!written) {
      if (!out.Put("V0", version)) return false;
      growth = static_cast<long>(version.size()) + 3;
    }
    balanced = PutRv(block, old, at, end, out.at(), growth);
    return false;
  });
  return balanced;
}

int UpdateFWFamVer(std::optional<VpdBlock>& block, std::uint32_t handle, std::int32_t family,
                   std::uint32_t offset, std::string_view version) {
  if (!block) return 1;
  VpdBlock b = *block;
  if (!RewriteFamVer(b, version)) return 1;
  if (family == TV_FAMILY_GIGABIT2) ReverseEndian(b);
  std::vector<std::uint32_t> words = ToWords(b, kVpdBlockWords);
  if (TaviInitDiag(handle) != TV_OK) return 1;
  const TV_STATUS r = TaviWriteFirmware(handle, offset, words.data(), kVpdBlockWords, AccessId());
  TaviUnInitDiag(handle);
  if (r != TV_OK) return 1;
  *block = std::move(b);
  return 0;
}

}  // namespace xpk_common
