/*
 * Fills one record per adapter in two passes over the library. The first reads identity and
 * interface state and brings supported adapters up; after a data refresh, handles are looked up
 * again by interface name, and the second pass reads MAC, revision and versions and matches the
 * configuration row. enabled_by_run and if_up_at_start carry the state from discovery to
 * restore_device_state, which undoes the bring-up.
 */
#include "xpk/common/device_info.h"

#include <cstdio>

#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"
#include "xpk/common/fam_ver.h"
#include "xpk/common/fw_versions.h"
#include "xpk/common/values.h"

namespace xpk_common {
namespace {

namespace A = tavi::adapter;

// The adapter record's name field as the library fills it; 80 bytes are
// taken, of which 79 characters are kept.
constexpr tavi::TextField kDisplayName = {A::kName.offset, 80};

bool ReadAdapter(std::uint32_t handle, _TV_ADAPTER_INFO_EX& r) {
  r = {};
  tavi::Set32(r, A::kVersion, TV_ADAPTER_INFO_EX_VERSION);
  return TaviGetPhyNic(handle, &r) == TV_OK;
}

// First pass: identity, location, interface name and state; a supported
// adapter's interface is brought up. False when a library call fails.
bool FirstPass(std::uint32_t handle, device_info& d) {
  _TV_ADAPTER_INFO_EX r;
  if (!ReadAdapter(handle, r)) return false;
  d.handle = handle;
  d.vendor_id = tavi::Get32(r, A::kVendorId);
  d.device_id = tavi::Get32(r, A::kDeviceId);
  d.subsys_vendor_id = tavi::Get32(r, A::kSubVendorId);
  d.subsys_id = tavi::Get32(r, A::kSubDeviceId);
  d.bus = static_cast<std::int32_t>(tavi::Get32(r, A::kBusNumber));
  d.device = static_cast<std::int32_t>(tavi::Get32(r, A::kDeviceNumber));
  d.function = static_cast<std::int32_t>(tavi::Get32(r, A::kFunction));
  d.display_name = Capped(tavi::GetText(r, kDisplayName), kDisplayNameChars);
  char name[16] = {};
  if (TaviGetServiceName(handle, name, sizeof name) != TV_OK) return false;
  name[sizeof name - 1] = '\0';
  d.if_name = name;
  // Taken from the record read before the interface is brought up; restore_device_state depends on
  // this earlier state.
  d.if_up_at_start = static_cast<std::int32_t>(tavi::Get32(r, A::kIfUp));
  const std::uint32_t family = tavi::Get32(r, A::kFamily);
  // An unsupported adapter is no failure: it stays in the list with family 0 and enabled_by_run 0,
  // which keeps it out of the second pass and the restore.
  if (!IsSupportedFamily(family)) return true;
  d.family = static_cast<std::int32_t>(family);
  // Set before the call, so that restore_device_state still takes down an interface that was down
  // at the start when bringing it up reports a failure.
  d.enabled_by_run = 1;
  return TaviEnableDevice(handle, TV_DEVICE_UP) == TV_OK;
}

// Second pass, on a supported adapter with its current handle: MAC, chip
// revision, versions and configuration row.
bool SecondPass(device_info& d, config_list& list) {
  _TV_ADAPTER_INFO_EX r;
  if (!ReadAdapter(d.handle, r)) return false;
  _TV_CRVN_NIC_INFO_EX m{};
  tavi::Set32(m, tavi::crvn::kVersion, TV_CRVN_NIC_INFO_EX_VERSION);
  if (TaviGetCRVNNicInfoEx(d.handle, &m) != TV_OK) return false;
  char mac[16];
  const std::uint8_t* b = m.bytes + tavi::crvn::kMac;
  std::snprintf(mac, sizeof mac, "%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  d.mac_text = mac;
  d.chip_rev = get_chip_rev(d.family, tavi::Get32(m, tavi::crvn::kChipRev));
  char rev[16];
  std::snprintf(rev, sizeof rev, "%02x", static_cast<unsigned>(d.chip_rev));
  d.chip_rev_text = rev;
  const std::int32_t family = static_cast<std::int32_t>(tavi::Get32(r, A::kFamily));
  const std::uint32_t h = tavi::Get32(r, A::kHandle);
  const VersionRecordScope once;
  d.fam_ver = get_fam_ver(family, h, d.fam_ver_text);
  d.bc_ver = get_fw_ver(family, h, d.bc_ver_text);
  d.nbx_ver = get_nbx_ver(family, h, d.nbx_ver_text);
  d.ncsi_ver = get_ncsi_ver(family, h, d.ncsi_ver_text);
  d.ump_ver = get_ump_ver(family, h, d.ump_ver_text);
  d.ipmi_ver = get_ipmi_ver(family, h, d.ipmi_ver_text);
  d.iscsi_ver = get_iscsi_ver(family, h, d.iscsi_ver_text);
  // Needs the ids from the first pass and the chip_rev_text set above. Without a matching row
  // config is null, and the adapter still counts as read.
  d.config = find_config(d, list);
  // Placed after the version reads because it compares both the family and the iSCSI text.
  CorrectFamVerText(d);
  if (d.config != nullptr) fixup_config_entry(d);
  return true;
}

}  // namespace

void CorrectFamVerText(device_info& d) {
  if ((d.device_id == DEVID_GIG_ISCSI_A || d.device_id == DEVID_GIG_ISCSI_B) && d.fam_ver_text == "4.4.1" &&
      d.iscsi_ver_text == "2.7.15")
    d.fam_ver_text = "4.4.2";
  if (d.device_id == DEVID_FAMVER_FIX && d.fam_ver_text == "3.09" && d.iscsi_ver_text == "2.7.15")
    d.fam_ver_text = "3.10";
}

bool IsSupportedFamily(std::uint32_t family) {
  return family == TV_FAMILY_FIRST || family == TV_FAMILY_GIGABIT2 || family == TV_FAMILY_10G;
}

std::string Capped(std::string text, std::size_t chars) {
  if (text.size() > chars) text.resize(chars);
  return text;
}

int get_device_info(std::vector<device_info>& devs, config_list& list) {
  // The caller sets the number of adapters through the size of devs; an empty list skips the
  // handle call.
  std::vector<std::uint32_t> handles(devs.size(), 0);
  if (!devs.empty() && TaviGetAllPhyNicHandles(handles.data(), static_cast<std::uint32_t>(handles.size())) != TV_OK)
    return 1;
  // A failure leaves adapters already brought up as they are; taking them down is left to
  // restore_device_state.
  for (std::size_t i = 0; i < devs.size(); ++i)
    if (!FirstPass(handles[i], devs[i])) return 1;
  if (TaviRefreshData() != TV_OK) return 1;
  for (device_info& d : devs) {
    // The handle from the first pass is replaced after the refresh, for unsupported adapters too.
    if (TaviGetHandleByServiceName(d.if_name.c_str(), &d.handle) != TV_OK) return 1;
    if (d.enabled_by_run != 0 && !SecondPass(d, list)) return 1;
  }
  return 0;
}

void restore_device_state(const std::vector<device_info>& devs) {
  for (const device_info& d : devs)
    if (d.enabled_by_run != 0 && d.if_up_at_start == 0) TaviEnableDevice(d.handle, TV_DEVICE_DOWN);
}

std::size_t print_xpk_info(const std::vector<device_info>& devs) { return devs.size(); }

std::int32_t get_chip_rev(std::int32_t family, std::uint32_t word) {
  if (!IsSupportedFamily(static_cast<std::uint32_t>(family))) return 0;
  const std::uint32_t letter = (word >> 8) & 0xF, step = word & 0xFF;
  // For word 0x0101 the letter is 1 and the step 1: 0xA0 + 16 + 1 = 0xB1, shown as "b1". A letter
  // above 5 or a step above 9 adds 0.
  const std::uint32_t code = (letter <= 5 ? 0xA0 + 16 * letter : 0) + (step <= 9 ? step : 0);
  return static_cast<std::int32_t>(code);
}

bool check_tavi_ver() {
  std::uint32_t major = 0, minor = 0, build = 0;
  TaviGetVersion(&major, &minor, &build);
  // A higher major passes with any minor: 7.0 is accepted, 6.7 is not.
  return major > kLibraryMajor || (major == kLibraryMajor && minor >= kLibraryMinor);
}

bool check_os_ver() { return true; }

}  // namespace xpk_common
