// The configuration of one 10-gigabit port: the record Q57_NVM_CONFIG
// gathered from HW_INFO, FEAT_INFO, the directory tail, the VPD and the NIC
// partitioning image; the options inside it; the numbered options; and the
// set/show services the cfg and -w commands reach through the facade.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cfg_request.h"
#include "common/vpd.h"
#include "odflash2/tengig/entries.h"
#include "odflash2/tengig/io.h"

namespace od2::tengig {

using CfgRequest = NVM_CFG_REQUEST;

// The request codes this line serves, named as the services use them; the
// codes are the second family's (common/cfg_request.h).
namespace cfgopt {
namespace code = common::cfg2;
inline constexpr std::uint32_t kMac = code::kNvmCfgMac, kNbx = code::kNvmCfgNbx, kMgmt = code::kNvmCfgMgmt,
                               kIpmi = code::kNvmCfgIpmi, kUmp = code::kNvmCfgUmp, kWol = code::kNvmCfgWol,
                               kGen2 = code::kNvmCfgGen2, kMfwWolSpeed = code::kNvmCfgMfwWolSpeed,
                               kBackupMac = code::kNvmCfgBakMac, kNbxProtocol = code::kNvmCfgNbxBootProtocol,
                               kNumbered = code::kNvmCfgNumbered, kIscsiMac = code::kNvmCfgIscsiMac,
                               kOptic = code::kNvmCfgOpticModule;
}  // namespace cfgopt
namespace cfgshow {
namespace code = common::cfg2;
inline constexpr std::uint32_t kAll = code::kShowAll, kBackupMac = code::kShowBakMac,
                               kNbxProtocol = code::kShowNbxBootProtocol, kMfwWolSpeed = code::kShowMfwWolSpeed,
                               kNumbered = code::kShowNumbered, kIscsiMac = code::kShowIscsiMac,
                               kOptic = code::kShowOpticModule;
}  // namespace cfgshow

// The record, every block in host form (each host word least significant
// byte first, as the words are held in memory).
struct Q57_NVM_CONFIG {
  std::array<std::uint8_t, 20> text{};           // directory tail 0x0E8-0x0FB
  std::array<std::uint8_t, 40> shared_hw{};      // HW_INFO + 4; first 16 bytes: the VPD PN
  std::array<std::uint8_t, 400> port_hw{};       // HW_INFO + 44 + 400 x port
  std::uint32_t shared_feat = 0;                 // FEAT_INFO + 0
  std::array<std::uint8_t, 116> port_feat{};     // FEAT_INFO + 4 + 116 x port
  common::VPD_INFO vpd{};                        // the VPD at 0x540
  std::uint32_t nicp_header = 0;                 // NIC partitioning bytes 0-3
  std::array<std::uint8_t, 24> nicp_port{};      // block of (path | port)
  std::array<std::uint8_t, 48> nicp_function{};  // block of the function number
};

// ---- Options on the record (no device) -----------------------------------
enum class MacKind { kPrimary, kBackup, kIscsi };
void SetMac(Q57_NVM_CONFIG& c, MacKind kind, const std::array<std::uint8_t, 6>& mac);
std::array<std::uint8_t, 6> GetMac(const Q57_NVM_CONFIG& c, MacKind kind);

// 1 when `value` fits numbered option `number`, 0 when it does not, -1 for
// an unknown number.
int is_valid_option_value_Q57(unsigned number, std::uint32_t value);
// Sets a numbered option: 0, or 1 (with its message in `out`) when the
// number is unknown or the value refused.
int update_cfg_value_Q57(Q57_NVM_CONFIG& c, unsigned number, std::uint32_t value, std::string& out);
// "Option #%d: value = 0x%x\n": 0, or 1 for an unknown number.
int show_cfg_value_Q57(const Q57_NVM_CONFIG& c, unsigned number, std::string& out);
// The change a request asks for: 0, or 1 when a numbered option is refused
// (the record may then be changed in part and must not be stored), or -1
// for a request the 10-gigabit line has no service for (nothing changed).
int ApplyCfgRequest(Q57_NVM_CONFIG& c, const CfgRequest& request, std::string& out);

// ---- Load and store ------------------------------------------------------
// The record of the served port with what its store needs to know: the
// VPD and NIC partitioning data as loaded, so that a store rewrites them
// only when they were changed, and whether the VPD decoded whole (if not, a
// store keeps the VPD and the HW_INFO part numbers as they are).
struct LoadedCfg {
  Q57_NVM_CONFIG cfg;
  common::VPD_INFO vpd_loaded{};
  bool vpd_whole = false;
  std::vector<std::uint8_t> mac_partition_copy;
  bool mac_partition_found = false;
};
// Both need a current record (ManagerScope). 0, or the first failure.
int common_nvm_load_cfg(LoadedCfg& loaded);
int common_nvm_store_cfg(const LoadedCfg& loaded);

// ---- The facade's services -----------------------------------------------
// 0, or 1 after a refusal or failure; a failed store is reported with 18
// through the error handler.
int set_wol_cfg_Q57(Rec record, int enable);
int set_nvm_cfg_Q57(Rec record, NVM_CFG_REQUEST* request);
int show_nvm_cfg_Q57(Rec record, NVM_CFG_REQUEST* request);

int util_hasIPMI_Q57(Rec record);
int util_hasNCSI_Q57(Rec record);
int util_hasPXE_Q57(Rec record);
int util_hasUMP_Q57(Rec record);
// 1 when the adapter and a whole-NVRAM image (host form, at least its fixed
// map of 0xC28 bytes) agree on whether the image kind is present.
int dg_doNBXMatch(Rec record, const std::uint8_t* image, unsigned adapter);
int dg_doNCSIMatch(Rec record, const std::uint8_t* image, unsigned adapter);

// Per-port NVRAM words: 1 PCI ids, 2 the word after them, 3 the external
// PHY configuration (bits 8-15; 0x0A00 reads as 0x0900), 4 port hardware
// +52, 5 the shared feature word. From `image` (a whole NVRAM image in host
// form, at least its fixed map of 0xC28 bytes) when given, else from NVRAM.
// 0 or -1.
int get_Q57_NVM_data(Rec record, unsigned item, const std::uint8_t* image, unsigned adapter, unsigned* out);
int get_Q57_NVM_offset(Rec record, unsigned item, unsigned adapter, unsigned* out);

// External PHY type of a port from the management firmware's shared memory
// (base in register 0xA2B4): bits 8-15, 0x0A00 reported as 0x0900.
inline constexpr std::uint32_t kShmemBaseRegister = 0xA2B4;
int get_Q57_ext_phy_type(Rec record, unsigned adapter, unsigned port, unsigned* type);
int check_Q57_ext_phy_type(Rec record, unsigned adapter, unsigned port, unsigned type);

// 1 with the entry's offset and length when the extended directory holds
// the VPD image, else 0. Needs a current record.
int is_vpd_image_exist(std::uint32_t* offset, std::uint32_t* length);

}  // namespace od2::tengig
