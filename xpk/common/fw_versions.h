// The six firmware component versions of an adapter, read from the
// management library's version record of its family. Each reader fills a
// text (at most 15 characters) and returns its number major*10000 +
// minor*100 + third; a failing query returns 0 and leaves the text as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xpk_common {

// While one lasts, the second-family version records are asked of the
// library once per adapter, not once per component (discovery reads seven
// versions from each).
struct RecordCache;
class VersionRecordScope {
 public:
  VersionRecordScope();
  ~VersionRecordScope();
  VersionRecordScope(const VersionRecordScope&) = delete;
  VersionRecordScope& operator=(const VersionRecordScope&) = delete;

 private:
  std::unique_ptr<RecordCache> cache_;
  RecordCache* outer_;
};

std::uint32_t get_fw_ver(std::int32_t family, std::uint32_t handle, std::string& text);
std::uint32_t get_nbx_ver(std::int32_t family, std::uint32_t handle, std::string& text);
std::uint32_t get_ncsi_ver(std::int32_t family, std::uint32_t handle, std::string& text);
std::uint32_t get_ump_ver(std::int32_t family, std::uint32_t handle, std::string& text);
std::uint32_t get_ipmi_ver(std::int32_t family, std::uint32_t handle, std::string& text);
std::uint32_t get_iscsi_ver(std::int32_t family, std::uint32_t handle, std::string& text);

// The first-family boot code version from its 16-bit word (low byte major,
// high byte minor): text "major.minor" (with ".0" after it when
// `withThird`), number major*10000 + minor*100; 0 and the text untouched
// when the query fails.
std::uint32_t FirstFamilyBootCode(std::uint32_t handle, std::string& text, bool withThird);

// Text rules, public for the tests: the n-th blank-separated word (0 first);
// an iSCSI text without its leading "v"s, up to the next "v"; and an external
// PHY text with the number it gives.
std::string NthWord(std::string_view text, int n);
std::string IscsiText(std::string_view text);
struct PhyVersion {
  std::string text;
  std::uint32_t number = 0;
};
PhyVersion PhyText(std::string_view text);

}  // namespace xpk_common
