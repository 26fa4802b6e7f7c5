#include "odflash/programming/filter_devices.h"

#include <algorithm>

#include "common/values.h"
#include "odflash/shell/nvm_access.h"
#include "platform/vivaror/tavi_records.h"

namespace od1 {

bool FilterDevices::isDeviceSupported(const _TV_ADAPTER_INFO_EX& record) {
  std::uint32_t asic = tavi::Get32(record, tavi::adapter::kChipRevId) >> 12;
  const auto& codes = common::values::asic::kLineCodes;
  return asic <= common::values::asic::kKiro ||
         std::find(codes.begin(), codes.end(), asic) != codes.end();
}

bool FilterDevices::getDevicesFor(const char*, eFwFileType kind, std::vector<unsigned>& devices) {
  devices.clear();
  if (kind != kCrvn) {
    // Image validation of the other kinds is not part of this build.
    gpNvm->Output(kColorError, "Checking images of this kind is not available in this version.\r\n");
    return false;
  }
  for (unsigned i = 0; i < nvm::NicCount(); ++i)
    if (tavi::Get32(gpNvm->g_CrvnNics[i].adapter, tavi::adapter::kFamily) == 2) devices.push_back(i);
  return true;
}

}  // namespace od1
