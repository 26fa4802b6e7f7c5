// The device-fit tests of FilterDevices: whether the held image suits one
// adapter of the table. Each selects the adapter for its length.
#include <strings.h>

#include <array>
#include <memory>

#include "common/values.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_supported.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/programming/image_bytes.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/image_exam.h"
#include "odflash/store/installed.h"
#include "odflash/store/nvram_info.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

// Decides whether an image may go onto the adapter at a given table index, with one test per image
// kind. A test checks the index against the table, makes that adapter the selected one, and then
// compares chip, bus, medium, size and IDs. The small helpers take no adapter argument: they read
// nvm::SelectedNic(), so their answers mean nothing until ChangeCurSel has run. A dump is
// classified first, and its self-boot variants are passed on to the boot code test. Most refusals
// return through Fail with a reason code, and the first failing check decides which code that is.
bool InterfaceUp() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic != nullptr && tavi::Get32(nic->adapter, tavi::adapter::kIfUp) != 0;
}
bool UsesNvram() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic != nullptr && nic->useNVRAM != 0;
}
// Gives 0 when no adapter is selected, so a test of the form length <= NvramSize() then refuses
// any non-empty image.
std::uint32_t NvramSize() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic != nullptr ? nic->nvramSize : 0;
}
std::uint32_t CrvnWord(std::size_t field) {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic != nullptr ? tavi::Get32(nic->crvn, field) : 0;
}
bool IsFibre() { return CrvnWord(tavi::crvn::kMediaType) == common::values::media::kFibre; }

// Media byte of an ASF or UMP file: 0 copper, 1 fibre, (ASF) 3 either.
bool MediaFits(std::uint8_t media) {
  // An image too short to hold its media byte reads as 0 here and so counts as copper.
  if (media == 0) return !IsFibre();
  if (media == 1) return IsFibre();
  return true;
}

// The device byte an ASF/IPMI file must carry for the selected chip.
unsigned AsfDeviceByte() {
  // The first matching chip test wins, and 0 is returned when none matches.
  if (util_isQ26()) return 4;
  if (util_isQ44ME() || util_isQ33()) return 6;
  if (util_isZenta()) return 8;
  if (util_isTirza()) return 9;
  if (util_isOrmund() || util_isVosk()) return 5;
  if (util_isQ38x()) return 2;
  if (util_isQ18()) return 1;
  return 0;
}

// The host-order header of a hardware self-boot file.
hwselfboot_t HwHeader(const std::uint8_t* p, std::uint32_t length) {
  hwselfboot_t hw{};
  // Words past the end of a short image read as 0, so the header is filled completely whatever the
  // length.
  for (unsigned i = 0; i < kHwSbWords; ++i) hw.hw_sb_base[i] = image::Be32(p, length, 4ull * i);
  return hw;
}

}  // namespace

bool FilterDevices::isBootCodeValidForDevice(const std::uint8_t* p, std::uint32_t length, eFwFileType kind,
                                             eBootCodeType variant, unsigned index) {
  if (p == nullptr || length == 0) return Fail(kInvalidBootCodeFile);
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  // Must follow the index check and precede InterfaceUp(), NvramSize() and UsesNvram(), which look
  // at the selected adapter.
  ChangeCurSel select(index);
  if (!InterfaceUp()) return Fail(kNoNicHandle);
  bool fits = false;
  switch (variant) {
    case kHwSelfBoot: {
      hwselfboot_t hw = HwHeader(p, length);
      // The && chain runs the cheap chip and size tests first; content and device ID are examined
      // only for an image that fits in NVRAM.
      fits = util_isKiro() && length <= NvramSize() &&
             hw_sb_verifyContent_ChRev(hw.hw_sb_base.data(), true) == 0 &&
             util_validateFileDeviceId(&hw, nullptr, nullptr, 0) == 0;
      break;
    }
    case kSwSelfBoot: {
      // Breaking here leaves fits false, so the image is refused below. The marker 0xA5 is not
      // accepted at byte 0; the ID check for dumps looks for it at byte 3.
      if (image::Byte(p, length, 0) == 0xA5 || !sb_isSelfbootCapable() || length > NvramSize()) break;
      auto sb = std::make_unique<selfboot_r6_t>();
      unsigned packed = 0;
      // The load has to come first, because the ID and content checks read the structure it fills;
      // a failed load stops the chain before they run.
      fits = sb_loadimage2structure(p, length, *sb, &packed) == 0 &&
             util_validateFileDeviceId(nullptr, sb.get(), nullptr, 0) == 0 &&
             sb_verifyContent_ChRev(*sb, true) == 0 && sb_nvramIsSelfboot();
      break;
    }
    case kSelfBootII:
      // Nothing is ever written to OTP, so there is no version to protect.
      return sb_otp_isSelfbootIICapable() && length <= NvramSize() && !UsesNvram() &&
                     (sb2_otpIsSelfbootII() || sb2_otpIsSelfbootIIEmpty())
                 ? true
                 : Fail(kInvalidBootCodeFile);
    case kOther:
      // A plain image needs an adapter that uses NVRAM and whose NVRAM holds neither kind of
      // self-boot content.
      fits = !sb_nvramIsSelfboot() && !hw_sb_nvramIsSelfboot() && UsesNvram() &&
             util_validateFileDeviceId(nullptr, nullptr, p, length) == 0;
      break;
    case kBootCodeUnknown:
      break;
  }
  if (!fits) return Fail(kInvalidBootCodeFile);
  // Forced runs and dumps skip the version comparison, so an older image is accepted for them.
  if (g_bForceFlag || kind == kDump) return true;
  // Only adapters for which the image is newer are listed.
  bool downgrade = true;
  // The flag starts as true, so the adapter is listed only if the call succeeds and has also
  // cleared it.
  return isBootCodeDowngrade(downgrade) && !downgrade;
}

bool FilterDevices::isPXEValidForDevice(const std::uint8_t*, std::uint32_t, eNBXType busKind, unsigned index) {
  // Refused before the index is looked at, and without going through Fail.
  if (busKind == kNBXInvalid) return false;
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  ChangeCurSel select(index);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  if (util_isKiro() || !UsesNvram() || sb_nvramIsSelfboot()) return Fail(kDirNotSupported);
  // Q26 is treated as Express whatever its bus type word says: there a kPciExpress image passes
  // and a kPci one is refused. Any other valid bus kind passes both tests.
  bool express = CrvnWord(tavi::crvn::kBusType) == common::values::bus::kPciExpress;
  if (busKind == kPciExpress && !(express || util_isQ26())) return Fail(kNotSupported);
  if (busKind == kPci && (express || util_isQ26())) return Fail(kNotSupported);
  return true;
}

bool FilterDevices::isISCSIValidForDevice(const std::uint8_t*, std::uint32_t, unsigned index) {
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  ChangeCurSel select(index);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  if (util_isKiro() || !UsesNvram() || sb_nvramIsSelfboot()) return Fail(kIscsiNotSupported);
  return true;
}

bool FilterDevices::isMGMTValidForDevice(const std::uint8_t* p, std::uint32_t length, unsigned index) {
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  ChangeCurSel select(index);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  // The image must begin with the four bytes 'C', 'V', 'X', 0x1A; fewer than four bytes never
  // match. A refusal here is a plain false with no reason code.
  return util_hasAPE() && image::Magic(p, length, 0, "CVX\x1A");
}

bool FilterDevices::isUMPValidForDevice(const std::uint8_t* p, std::uint32_t length, unsigned index) {
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  ChangeCurSel select(index);
  // Tested ahead of the interface state, so an adapter failing both reports kUmpNotSupported. The
  // ASF test uses the opposite order.
  if (!ump_supported()) return Fail(kUmpNotSupported);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  std::uint8_t media = image::Byte(p, length, 11);
  // A UMP file is either copper or fibre; no "either" value.
  if ((media == 0 && IsFibre()) || (media == 1 && !IsFibre())) return Fail(kUnknownMedium);
  return true;
}

bool FilterDevices::isASFValidForDevice(const std::uint8_t* p, std::uint32_t length, unsigned index) {
  if (index >= nvm::NicCount()) return Fail(kNoNicHandle);
  ChangeCurSel select(index);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  if (!asf_supported()) return Fail(kAsfNotInHardware);
  if (!MediaFits(image::Byte(p, length, 11))) return Fail(kUnknownMedium);
  std::uint8_t codeType = image::Byte(p, length, 9);
  std::uint8_t device = image::Byte(p, length, 10);
  unsigned wanted = AsfDeviceByte();
  // A file with device byte 2 on a chip that wants 5 is turned down without a reason code; a file
  // with byte 6 on the same chip reports kImageMismatch.
  if (wanted == 5 && device == 2) return false;
  if (device != wanted) return Fail(kImageMismatch);
  // Chips wanting device byte 2 take code types 2 and 3 only if they are also Q31.
  if (wanted == 2 && (codeType == 2 || codeType == 3) && !util_isQ31()) return Fail(kIpmiDirMismatch);
  return true;
}

// Entry for callers that have already set the file kind; it insists on kDump and leaves the work
// to the overload below.
bool FilterDevices::isDumpValidForDevice(unsigned index) {
  if (mFwFileType != kDump) return Fail(kInvalidFirmwareFile);
  return isDumpValidForDevice(mFwFileType, index);
}

bool FilterDevices::isDumpValidForDevice(eFwFileType kind, unsigned index) {
  const std::uint8_t* p = mImage;
  std::uint32_t length = mImageSize;
  if (p == nullptr || length == 0) return Fail(kInvalidFirmwareFile);
  if (index >= nvm::NicCount()) return Fail(kAdapterNotFound);
  ChangeCurSel select(index);
  eBootCodeType variant = kBootCodeUnknown;
  // The variant found here steers the rest: which header offsets hold the IDs, and which fit test
  // finishes the job.
  if (!isValidBootCodeFile(p, length, kind, variant)) return Fail(kInvalidBootCodeFile);
  if (g_bIdMatchFlag) {
    // The order must match the four comparisons below. The fields sit elsewhere in each layout: in
    // a hardware self-boot image the device ID precedes the vendor ID, so bytes 12 34 at 0x1A give
    // vendor 0x1234.
    std::array<std::uint32_t, 4> ids{};  // vendor, device, subsystem vendor, subsystem
    if (variant == kHwSelfBoot) {
      ids = {image::Be16(p, length, 0x1A), image::Be16(p, length, 0x18), image::Be16(p, length, 0x1E),
             image::Be16(p, length, 0x1C)};
    } else if (image::Byte(p, length, 3) == 0xA5) {
      // This layout is little-endian and its vendor is not read from the image, so the constant
      // stands in for it.
      ids = {common::values::kMakerVendorId, image::Le16(p, length, 0x0E), image::Le16(p, length, 0x08),
             image::Le16(p, length, 0x0A)};
    } else if (image::Legacy(p, length)) {
      // Big-endian like the hardware layout and in the same device-then-vendor order, but starting
      // at 0xA0.
      ids = {image::Be16(p, length, 0xA2), image::Be16(p, length, 0xA0), image::Be16(p, length, 0xA6),
             image::Be16(p, length, 0xA4)};
    } else {
      if (gpNvm != nullptr) Print(kColorError, "Invalid nvram image file.\n");
      return Fail(kBadMagic);
    }
    if (ids[0] != CrvnWord(tavi::crvn::kVendorId) || ids[1] != CrvnWord(tavi::crvn::kDeviceId) ||
        ids[2] != CrvnWord(tavi::crvn::kSubVendorId) || ids[3] != CrvnWord(tavi::crvn::kSubDeviceId))
      return Fail(kImageMismatch);
  }
  switch (variant) {
    case kBootCodeUnknown: return Fail(kInvalidBootCodeFile);
    case kHwSelfBoot:
    case kSwSelfBoot:
    // Passing kDump makes the boot code test skip its version comparison. It selects the same
    // index again for its own duration.
    case kSelfBootII: return isBootCodeValidForDevice(p, length, kDump, variant, index);
    case kOther: break;
  }
  if (util_validateFileDeviceId(nullptr, nullptr, p, length) != 0) return Fail(kImageMismatch);
  if (!InterfaceUp()) return Fail(kInterfaceDown);
  // Only kOther gets this far. Such a dump must be exactly as long as the size reported for the
  // part; a shorter one is refused too.
  if (length != GetSeepromSize(0)) return Fail(kWrongImageSize);
  return doImagesMatch(p, length, variant);
}

bool FilterDevices::isValidForCrvnDevice(eFwFileType, unsigned index) {
  if (index >= nvm::NicCount()) return Fail(kAdapterNotFound);
  // Reads the table entry by index, so this test needs no selection and leaves the current one
  // alone.
  const _NIC_INFO& nic = gpNvm->g_CrvnNics[index];
  return tavi::Get32(nic.adapter, tavi::adapter::kFamily) == 2;
}

}  // namespace od1
