// The package (family) version kept in the read-only section of an adapter's
// PCI VPD: read for both front ends, written by xpk_programmer after a
// successful update. The VPD block is the first 64 words at the family's
// NVRAM offset; second-family blocks come from the library with every word
// byte-reversed (ReverseEndian turns them into reading order).
//
// Two kinds: a signed VPD has, before "RV", a "V" keyword whose data begins
// with the server vendor's signature "QRW", and keeps the version in a "V"
// keyword after the prefix "FFV"; an unsigned VPD keeps it in "V0".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xpk_common {

using VpdBlock = std::vector<std::uint8_t>;  // bytes as the library's words hold them

inline constexpr std::size_t kVpdBlockWords = 64;
inline constexpr std::size_t kVpdBlockBytes = kVpdBlockWords * 4;

// NVRAM offset of the VPD block of a family, 0 for an unsupported one.
std::uint32_t VpdOffset(std::int32_t family);

// Reads the block (at least 64 words, enough for the identifier string and
// read-only section) as the library gives it; none when the read fails or
// the VPD header is not there.
std::optional<VpdBlock> GetVPDBuff(std::uint32_t handle, std::uint32_t offset, std::int32_t family);

// Reverses the bytes of each of the first 64 words.
void ReverseEndian(VpdBlock& block);

// 1 signed VPD, 0 unsigned, -1 no identifier tag, -2 no read-only tag, -3
// the keywords end before the kind is decided.
int chkTessaroSig(const VpdBlock& block);

// Byte offset of the family-version keyword (> 0), 0 when "RV" comes
// first, or the negative answers of chkTessaroSig.
int GetVpdFamVer(const VpdBlock& block);

// 0 with the version split and copied as text, or 1.
int ProcessVPDReturn(const VpdBlock& block, std::uint32_t& major, std::uint32_t& minor,
                     std::uint32_t& third, std::string& text);

// 0 for a valid family version text: 3 to 8 characters, a digit first, only
// digits and dots, at most two digits in a row, never two dots in a row.
int RegExFamVerValidation(std::string_view text);

// The adapter's family version number (text in `text`): from the VPD, else
// from the boot code version; 0 when neither can be read.
std::uint32_t get_fam_ver(std::int32_t family, std::uint32_t handle, std::string& text);

// Rewrites the version keyword of `block` (in reading order) with
// `version`, renews "MN" and the "RV" checksum, and writes the first 64
// words back: 0, or 1 when the block is missing or malformed, the text is
// not a valid family version, it does not fit the reserved bytes, or the
// write fails. Nothing is written on any refusal.
int UpdateFWFamVer(std::optional<VpdBlock>& block, std::uint32_t handle, std::int32_t family,
                   std::uint32_t offset, std::string_view version);

// The rewrite alone, on memory (public for the tests): false when refused.
bool RewriteFamVer(VpdBlock& block, std::string_view version);

}  // namespace xpk_common
