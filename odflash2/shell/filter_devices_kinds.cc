// The per-kind fit tests of FilterDevices and the adapter list of each kind.
#include <cstring>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/filter_devices.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

bool TagIs(const ImageRecord& r, const char* tag) { return std::memcmp(r.tag, tag, 4) == 0; }

bool IsTenGig(unsigned index) { return gpToolHlp->GetNicInfo(index)->Family() == values::kFamilyTenGig; }

}  // namespace

bool FilterDevices::getBCSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kBootCode, kInvalidBootCodeFile, &FilterDevices::isBootCodeValidForDevice, out);
}
bool FilterDevices::getNBXSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kNBX, kInvalidNbxImage, &FilterDevices::isNBXValidForDevice, out);
}
bool FilterDevices::getIPMISupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kIPMI, kInvalidIpmiFile, &FilterDevices::isFirmwareUpgradeAllowed, out);
}
bool FilterDevices::getUMPSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kUMP, kInvalidUmpImage, &FilterDevices::isFirmwareUpgradeAllowed, out);
}
bool FilterDevices::getNCSISupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kNCSI, kInvalidNcsiImage, &FilterDevices::isNCSIValidForDevice, out);
}
bool FilterDevices::getISCSISupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kISCSI, kInvalidIscsiImage, &FilterDevices::isFirmwareUpgradeAllowed, out);
}
bool FilterDevices::getDumpSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kDump, kInvalidFirmwareFile, &FilterDevices::isDumpValidForDevice, out);
}
bool FilterDevices::getL2TSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kL2T, kInvalidL2Image, &FilterDevices::isL2TValidForDevice, out);
}
bool FilterDevices::getMPNSupportedDevList(std::vector<unsigned>& out) {
  return ListDevices(kMPN, kInvalidIoModuleFile, &FilterDevices::isMPNValidForDevice, out);
}

bool FilterDevices::isBootCodeValidForDevice(unsigned index) {
  return kind_ == kBootCode ? isRecordValidForDevice(index) : Fail(kInvalidBootCodeFile);
}

bool FilterDevices::isNBXValidForDevice(unsigned index) {
  return kind_ == kNBX ? isRecordValidForDevice(index) : Fail(kInvalidNbxImage);
}

bool FilterDevices::isFirmwareUpgradeAllowed(unsigned index) {
  if (kind_ != kIPMI && kind_ != kUMP && kind_ != kISCSI) return Fail(kInvalidFirmwareFile);
  return isRecordValidForDevice(index);
}

// An iSCSI image replaces one the adapter holds: without one the upgrade
// gives 30, which the package front end answers with prg.
bool FilterDevices::isISCSIValidForDevice(unsigned index) {
  if (kind_ != kISCSI) return Fail(kInvalidIscsiImage);
  ChangeCurSel sel(interp_, index);
  if (!RecordsFitAdapter(index)) return false;
  return Installed(index, 0xD0000000) || Fail(kDirEntryNotFound);
}

bool FilterDevices::hasIscsiCprgForCurrentDevice() {
  const unsigned index = gpToolHlp->CurSel();
  if (kind_ != kISCSI || index >= gpToolHlp->NicCount()) return false;
  const char* tag = IsTenGig(index) ? "ibpe" : "ibcp";
  const int saved = error_;
  bool found = false;
  for (const ImageRecord& r : records_) found = found || TagIs(r, tag);
  found = found && RecordsFitAdapter(index, tag);
  error_ = saved;
  return found;
}

// NC-SI: a file of format-2 records needs a common image whose chip field
// names the adapter's chip; a file of format-1 records needs the common
// image and the library of the adapter's line (the X library on gigabit,
// the E library on 10-gigabit adapters).
bool FilterDevices::isNCSIValidForDevice(unsigned index) {
  if (kind_ != kNCSI) return Fail(kInvalidNcsiImage);
  ChangeCurSel sel(interp_, index);
  bool format2 = false;
  for (const ImageRecord& r : records_) format2 = format2 || r.version == 2;
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  if (format2) {
    bool common = false;
    for (const ImageRecord& r : records_) {
      const std::uint32_t chipField = r.mask & 0xFF0000;
      if (r.version == 2 && TagIs(r, "nccm") && (chipField == 0 || (chipField & ChipBitOf(nic->ChipNumber())) != 0)) {
        common = true;
      }
    }
    if (!common) return Fail(kInvalidNcsiImage);
  } else {
    bool common = false, library = false;
    const char* lib = IsTenGig(index) ? "ncle" : "nclx";
    for (const ImageRecord& r : records_) {
      common = common || TagIs(r, "nccm");
      library = library || TagIs(r, lib);
    }
    if (!common || !library) return Fail(kInvalidNcsiImage);
  }
  return isRecordValidForDevice(index);
}

bool FilterDevices::isL2TValidForDevice(unsigned index) {
  if (kind_ != kL2T) return Fail(kInvalidL2Image);
  return IsTenGig(index) ? isRecordValidForDevice(index) : Fail(kNotSupported);
}

bool FilterDevices::isMPNValidForDevice(unsigned index) {
  if (kind_ != kMPN) return Fail(kInvalidIoModuleFile);
  return IsTenGig(index) ? isRecordValidForDevice(index) : Fail(kNotSupported);
}

// A PHY image names its PHY type by its tag; only 10-gigabit adapters
// carry an external PHY, whose type must be the image's.
bool FilterDevices::isPHYValidForDevice(unsigned index) {
  if (kind_ != kPHY) return Fail(kInvalidPhyFile);
  const std::uint32_t type = PhyTypeOfImage();
  if (type == 0xFF00) return Fail(kInvalidPhyFile);
  if (!IsTenGig(index)) return Fail(kNotApplicable);
  ChangeCurSel sel(interp_, index);
  return CheckExtPhyType(interp_, gpToolHlp->GetNicInfo(index), type) || Fail(kImageMismatch);
}

}  // namespace od2
