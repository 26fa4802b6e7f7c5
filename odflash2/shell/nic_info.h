// _NIC_INFO: this program's record of one supported adapter, holding the
// library's two records (fields read at fixed byte offsets) and the tool's
// per-adapter state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

namespace od2 {

struct _NIC_INFO {
  _TV_CRVN_NIC_INFO_EX crvn{};
  _TV_ADAPTER_INFO_EX adapter{};
  std::uint32_t diag = 0;           // diagnostic access open
  std::uint32_t nvm_size = 0;       // bytes, multiple of 4096
  std::uint32_t buffered = 0;       // exactly one of these two is 1 after GetNvmSize
  std::uint32_t non_buffered = 0;
  std::uint32_t write_failed = 0;   // an NVRAM write failed
  std::uint32_t written = 0;        // an NVRAM write succeeded
  std::uint32_t restart_requested = 0;
  std::uint8_t no_reset = 0;
  std::uint8_t driver_suspended = 0;
  std::uint32_t ext_phy_type = 0;

  // Adapter record fields.
  std::uint32_t Flags() const { return tavi::Get32(adapter, tavi::adapter::kFlags); }
  std::uint32_t Family() const { return tavi::Get32(adapter, tavi::adapter::kFamily); }
  std::uint32_t Handle() const { return tavi::Get32(adapter, tavi::adapter::kHandle); }
  std::string Name() const { return tavi::GetText(adapter, tavi::adapter::kName); }
  bool IfUp() const { return tavi::Get32(adapter, tavi::adapter::kIfUp) != 0; }
  std::string MacText() const { return tavi::GetText(adapter, tavi::adapter::kMacText); }
  std::string DriverVersion() const { return tavi::GetText(adapter, tavi::adapter::kDriverVersion); }
  std::string DriverName() const { return tavi::GetText(adapter, tavi::adapter::kDriverName); }
  std::uint32_t VendorId() const { return tavi::Get32(adapter, tavi::adapter::kVendorId); }
  std::uint32_t DeviceId() const { return tavi::Get32(adapter, tavi::adapter::kDeviceId); }
  std::uint32_t SubVendorId() const { return tavi::Get32(adapter, tavi::adapter::kSubVendorId); }
  std::uint32_t SubDeviceId() const { return tavi::Get32(adapter, tavi::adapter::kSubDeviceId); }
  std::uint32_t Bus() const { return tavi::Get32(adapter, tavi::adapter::kBusNumber); }
  std::uint32_t Device() const { return tavi::Get32(adapter, tavi::adapter::kDeviceNumber); }
  std::uint32_t Function() const { return tavi::Get32(adapter, tavi::adapter::kFunction); }
  std::uint32_t ChipIdWord() const { return tavi::Get32(adapter, tavi::adapter::kChipId); }
  std::uint32_t ChipNumber() const { return ChipIdWord() >> 12; }

  // Maker-NIC record fields.
  std::uint32_t NvramSizeWord() const { return tavi::Get32(crvn, tavi::crvn::kNvramSize); }
  void SetNvramSizeWord(std::uint32_t v) { tavi::Set32(crvn, tavi::crvn::kNvramSize, v); }
  std::uint32_t Port() const { return tavi::Get32(crvn, tavi::crvn::kPortNumber); }
  std::uint32_t WordAfterPort() const { return tavi::Get32(crvn, tavi::crvn::kWordAfterPort); }
  std::uint32_t Connection() const { return tavi::Get32(crvn, tavi::crvn::kConnection); }
};

}  // namespace od2
