// Adapter discovery for both front ends: one device_info per physical
// adapter the management library reports, with identity, location, the
// package (family) version from its VPD, six firmware component versions and
// the matching configuration row. Discovery brings every supported adapter's
// interface up and remembers which were down, so that restore_device_state
// can take those down again at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xpk/common/config.h"

namespace xpk_common {

// Longest texts kept (characters, without a terminator).
inline constexpr std::size_t kIfNameChars = 15;
inline constexpr std::size_t kDisplayNameChars = 79;
inline constexpr std::size_t kVersionChars = 15;

struct device_info {
  std::string if_name;
  std::string display_name;
  std::uint32_t handle = 0;
  std::int32_t family = 0;  // 2, 4 or 5; 0 for an unsupported adapter
  std::int32_t enabled_by_run = 0;
  std::uint32_t vendor_id = 0, device_id = 0, subsys_vendor_id = 0, subsys_id = 0;
  std::int32_t chip_rev = 0;
  std::string chip_rev_text;
  std::int32_t bus = 0, device = 0, function = 0;
  std::uint32_t fam_ver = 0;
  std::string fam_ver_text;
  std::string bc_ver_text;
  std::uint32_t bc_ver = 0;
  std::string nbx_ver_text;
  std::uint32_t nbx_ver = 0;
  std::string ncsi_ver_text;
  std::uint32_t ncsi_ver = 0;
  std::string ump_ver_text;  // UMP, or external PHY on 10-gigabit
  std::uint32_t ump_ver = 0;
  std::string ipmi_ver_text;  // IPMI, or L2 firmware on 10-gigabit
  std::uint32_t ipmi_ver = 0;
  std::string iscsi_ver_text;
  std::uint32_t iscsi_ver = 0;
  std::string mac_text;  // 12 lower-case hex digits
  std::int32_t if_up_at_start = 0;
  std::int32_t msg_id = 0;
  config_entry* config = nullptr;  // not owned
};

bool IsSupportedFamily(std::uint32_t family);

// Fills `devs` (one record per handle the library gives) and matches each
// supported adapter to a row of `list`: 0, or 1 when a library call failed
// (records filled so far keep their contents).
int get_device_info(std::vector<device_info>& devs, config_list& list);

// The family-version texts some parts report one step behind the package
// they carry are shown as that package's; the number stays.
void CorrectFamVerText(device_info& d);

// Takes down the interfaces that were down before discovery brought them up.
void restore_device_state(const std::vector<device_info>& devs);

// The adapter listing of a diagnostic build: prints nothing and returns
// the number of records.
std::size_t print_xpk_info(const std::vector<device_info>& devs);

// The one-byte chip revision code of a maker record's revision word: 0xA0 +
// 16 * letter plus the step, each part 0 when out of range.
std::int32_t get_chip_rev(std::int32_t family, std::uint32_t word);

// True when the library is 6.8 or later.
bool check_tavi_ver();
// Every operating system is accepted.
bool check_os_ver();

// Keeps the text of at most `chars` characters.
std::string Capped(std::string text, std::size_t chars);

}  // namespace xpk_common
