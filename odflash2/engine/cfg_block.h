// The configuration of a gigabit adapter as numbered options 1-80 over its
// NVRAM: HW_INFO (shared words and the per-port block P at 0x134/0x188),
// FEAT_INFO (per-port block Q at 0x214/0x288), the spare number at the end
// of the directory region and the VPD area. load_cfg decodes the regions
// into NVM_CFG_INFO, store_cfg writes the named regions back whole with
// their CRC.
#pragma once

#include <array>
#include <cstdint>

#include "common/vpd.h"
#include "odflash2/base/engine_io.h"

namespace od2::gbe {

inline constexpr unsigned kCfgOptions = 80;

// The option numbers the codec, the editor and the services name.
namespace opt {
enum : unsigned {
  kMac = 1,
  kPowerDissipated = 2,
  kPowerConsumed = 3,
  kDeviceId = 5,
  kSubsysDeviceId = 7,
  kLedMode = 13,
  kDesignType = 14,
  kWol = 17,
  kNbx = 21,
  kBootProtocol = 23,
  kRomSize = 28,
  kMgmtFirmware = 29,
  kVauxOverdraw = 36,
  kFibre2p5g = 40,
  kUmpEcho = 47,
  kVauxGigabit = 48,
  kEpbDissipated = 51,
  kEpbConsumed = 52,
  kEpbBudget = 53,  // 53-56
  kForcedL1 = 57,
  kRemotePhy = 60,
  kPcieGen2 = 61,
  kNcsiMethod = 64,
  kNcsiId = 65,
  kPcieBudget = 67,  // 67-74
  kNoL1 = 75,
  kPreemphasis = 79,
};
}  // namespace opt

// Region bits of store_cfg (also the change mask of update_cfg_value).
enum CfgRegion : std::uint8_t {
  kCfgDirectory = 1,  // the spare number
  kCfgHwInfo = 2,
  kCfgFeatInfo = 4,
  kCfgVpd = 8,
  kCfgAllRegions = 15,
};

// The decoded configuration. Numbered options are held by option number in
// `value` (each in the width of its NVRAM field; the pre-emphasis code as
// the masked bits 31-28); the MAC addresses, power quadruples and texts
// have members of their own.
struct NVM_CFG_INFO {
  std::array<std::uint32_t, kCfgOptions + 1> value{};
  std::array<std::uint8_t, 6> mac{}, iscsi_mac{}, backup_mac{};  // options 1, 33, 77
  // Options 2, 3, 51, 52, D0 first.
  std::array<std::uint8_t, 4> power_dissipated{}, power_consumed{}, epb_dissipated{}, epb_consumed{};
  char spare[21]{};  // option 39
  common::VPD_INFO vpd{};
  // False when the adapter's VPD area did not decode whole (defaults or
  // empty fields stand in for what it holds); it is then never rewritten
  // from this record unless the defaults were asked for.
  bool vpd_decoded = false;
};

// The other port of a dual-port board for the configuration commands
// (set by "-otherfn", cleared when a command ends).
extern std::uint8_t g_other_function;

// True when the second port's blocks are the ones edited.
bool CfgSecondPort(const Rec& r);

// 0 after filling `out` from NVRAM; 1 when the device index is missing or
// the other-port flag is set on a single-port board.
int load_cfg(Rec r, NVM_CFG_INFO* out);
// Writes back the regions of `mask` (CfgRegion bits) that differ from
// NVRAM; 0, or 1 as for load_cfg, or for a VPD that does not fit its area.
// Write failures leave by the record's error handler.
int store_cfg(Rec r, const NVM_CFG_INFO* in, std::uint8_t mask);

}  // namespace od2::gbe
