#include "odflash/programming/option_rom.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/crc32.h"
#include "common/pci_rom.h"
#include "common/values.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/downgrade_confirm.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/manuf_region.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr std::uint16_t kRomSignature = 0xAA55;
constexpr std::uint16_t kVfBusTypeValid = 0x0800;
constexpr std::uint16_t kVfPciExpress = 0x1000;
constexpr std::uint8_t kCodeTypeX86 = 0;
constexpr std::uint8_t kCodeTypeEfi = 3;
constexpr std::size_t kMarkerAt = 35;
constexpr std::string_view kClpMarker = "CLP HDR ";
constexpr std::string_view kIsbtMarker = "ISBT    ";
constexpr std::uint32_t kSecondImageAt = 0x8000;
constexpr std::uint32_t kRomSram = 0x10000;
constexpr std::uint32_t kClpSubVendorId = 0x103C;
constexpr unsigned kSizeClassAt = 0xC6 - kManufRegionOffset;   // region byte 82
constexpr unsigned kSizeClass2At = 0xD6 - kManufRegionOffset;  // region byte 98

bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t width) {
  return offset <= size && width <= size - offset;
}

// The vendor flags of the image at `at`: 0 without vendor data, or when the
// flags do not lie inside the file.
std::uint16_t VendorFlags(common::Bytes rom, std::uint64_t at) {
  if (!Fits(rom.size(), at, 0x1A)) return 0;
  std::uint16_t vendor = common::LoadLe16(rom, at + 8);
  if (vendor == 0 || !Fits(rom.size(), at + vendor, 2)) return 0;
  return common::LoadLe16(rom, at + vendor);
}

bool Marker(common::Bytes rom, std::string_view marker) {
  return Fits(rom.size(), kMarkerAt, marker.size()) &&
         std::memcmp(rom.data() + kMarkerAt, marker.data(), marker.size()) == 0;
}

// The device-id rule of an x86 image: 0 or 26 with the message printed.
int CheckX86DeviceId(std::uint16_t device, std::uint16_t flags, const NbxTarget& target) {
  namespace nbx = common::values::nbx;
  if (device == nbx::kRefusedRomDeviceId) {
    Print(kColorError, "Invalid PXE image!\r\n");
    return kBadFileFormat;
  }
  if ((flags & kVfBusTypeValid) && target.expressOrQ26) {
    if (device == nbx::kPciExpressRefDeviceId) return kOk;
    Print(kColorError, "Invalid PXE image!, DeviceID = 0x%x\r\n", device);
    return kBadFileFormat;
  }
  if (device == nbx::kPciRefDeviceId) return kOk;
  Print(kColorError, "Invalid PXE image!\r\n");
  return kBadFileFormat;
}

constexpr int kHeaderError = 1;

int HeaderError(const char* text) {
  Print(kColorPlain, "%s", text);
  return kHeaderError;
}

// The bus-kind checks of the image at `at`: 0 or 26.
int CheckImageBus(common::Bytes rom, std::uint64_t at, bool clp, bool expressOrQ26) {
  if (common::LoadLe16(rom, at) != kRomSignature) {
    if (at != 0) return kOk;
    Print(kColorError, "Invalid PXE image!\r\n");
    return kBadFileFormat;
  }
  // An image that exactly fills the file is checked as well.
  if (clp || !Fits(rom.size(), at, std::uint64_t{rom[at + 2]} * 512)) return kOk;
  std::uint16_t flags = VendorFlags(rom, at);
  if (flags & kVfBusTypeValid) {
    if ((flags & kVfPciExpress) && !expressOrQ26) {
      Print(kColorError, "PXE image is for PCI-E Devices only!\r\n");
      return kBadFileFormat;
    }
    if (!(flags & kVfPciExpress) && expressOrQ26) {
      Print(kColorError, "PXE image is for PCI Devices only!\r\n");
      return kBadFileFormat;
    }
    return kOk;
  }
  std::uint16_t pcir = common::LoadLe16(rom, at + 0x18);
  if (pcir != 0 && Fits(rom.size(), at + pcir, 0x14) && common::LoadLe16(rom, at + pcir + 0x12) > 0x81FF) {
    Trace("Flags does not have VF_BUS_TYPE_VALID set\n");
    return kBadFileFormat;
  }
  return kOk;
}

NbxTarget SelectedTarget() {
  NbxTarget t;
  const _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr) return t;
  t.vendorId = static_cast<std::uint16_t>(tavi::Get32(nic->adapter, tavi::adapter::kVendorId));
  t.deviceId = static_cast<std::uint16_t>(tavi::Get32(nic->adapter, tavi::adapter::kDeviceId));
  t.expressOrQ26 = tavi::Get32(nic->crvn, tavi::crvn::kBusType) == common::values::bus::kPciExpress ||
                   util_isQ26() != 0;
  return t;
}

// Presence rules: 0 to go on, else the refusal.
int CheckPresence(bool addMode) {
  unsigned index = 0;
  int rc = FwOd1DirFind(PXE_IMAGE, index);
  if (rc == kOk && addMode) {
    Print(kColorError, "NBX firmware is existing. Please use upgrade command to upgrade it\n");
    return kFirmwareExists;
  }
  if (rc == kDirEntryNotFound && !addMode && !(nvm::Flags() & kFlagEngineering)) {
    Print(kColorError, "NBX firmware is not existing. Will not proceed with NBX upgrade!.\r\n");
    return kNbxDirMismatch;
  }
  return rc == kDirEntryNotFound ? kOk : rc;
}

// The version test; with `checkOnly` a downgrade that needs the user's
// answer is left to the install.
int CheckVersion(const std::uint8_t* rom, std::uint32_t length, std::uint32_t flags, bool checkOnly) {
  if ((flags & kNbxAddMode) || (nvm::Flags() & kFlagEngineering)) return kOk;
  FilterDevices filter(rom, length, kNBX);
  bool downgrade = false;
  if (!filter.isPXEVersionDowngrade(downgrade)) {
    Print(kColorError, "Failed to get version information!\r\n");
    return kNoModuleVersion;
  }
  const bool force = (flags & kNbxForce) != 0;
  if (!downgrade || (checkOnly && DowngradeAsks(force))) return kOk;
  return ConfirmDowngrade(force, "Continue downgrading PXE? (y/n)");
}

}  // namespace

namespace {

// The walk of UpdateNbxHeaders; without `patch` it only checks the chain
// and the device ids, printing only refusals.
int WalkNbxHeaders(common::MutBytes rom, const NbxTarget& target, bool& efi, bool patch) {
  namespace pci_rom = common::pci_rom;
  efi = false;
  pci_rom::RomRules rules;
  // An image outside the file reads as a bad signature, as one that would
  // start there does.
  rules.texts.pastEnd = rules.texts.badSignature;
  int refused = kOk;
  const pci_rom::RomWalk w = pci_rom::WalkRom(rom, rules, [&](const pci_rom::RomImage& image) {
    if (image.codeType == kCodeTypeEfi) efi = true;
    if (image.codeType == kCodeTypeX86) {
      refused = CheckX86DeviceId(image.deviceId, VendorFlags(rom, image.start), target);
      if (refused != kOk) return false;
    }
    if (patch && (image.vendorId != target.vendorId || image.deviceId != target.deviceId)) {
      Print(kColorPlain, "Updating PCI ROM (type %d) header with Vendor ID = 0x%04x, Device ID = 0x%04x\n",
            image.codeType, target.vendorId, target.deviceId);
      pci_rom::PatchIds(rom, image, target.vendorId, target.deviceId);
    }
    return true;
  });
  if (w.status == pci_rom::RomStatus::kRefused) return refused;
  return w.status == pci_rom::RomStatus::kOk ? kOk : HeaderError(w.text.c_str());
}

}  // namespace

int UpdateNbxHeaders(common::MutBytes rom, const NbxTarget& target, bool& efi) {
  return WalkNbxHeaders(rom, target, efi, true);
}

int update_nbx_hdr(std::uint8_t* rom, std::uint32_t length, std::uint16_t vendorId, std::uint16_t deviceId,
                   bool& efi) {
  NbxTarget target = SelectedTarget();
  target.vendorId = vendorId;
  target.deviceId = deviceId;
  return UpdateNbxHeaders(common::MutBytes(rom, rom == nullptr ? 0 : length), target, efi);
}

unsigned PxeRomSizeClass(std::uint32_t storedLength) { return common::pci_rom::RomSizeCode(storedLength, 16, 8); }

void SetRomSizeClass(common::MutBytes region, unsigned sizeClass, bool secondWord) {
  auto put = [&](unsigned at) { region[at] = static_cast<std::uint8_t>((region[at] & 0xF0) | (sizeClass & 0x0F)); };
  put(kSizeClassAt);
  if (secondWord) put(kSizeClass2At);
}

int CheckNbxImage(common::Bytes rom, bool addMode, bool expressOrQ26, std::uint32_t subVendorId, bool& clp) {
  clp = Marker(rom, kClpMarker);
  if (clp && subVendorId != kClpSubVendorId) {
    Print(kColorError, "Invalid NBX image for this device!\r\n");
    return kBadFileFormat;
  }
  if (Marker(rom, kIsbtMarker)) {
    Print(kColorError, "Invalid PXE image!\r\n");
    return kBadFileFormat;
  }
  if (addMode && !clp) {
    Print(kColorError, "Feature not supported.\r\n");
    return kNotSupported;
  }
  for (std::uint32_t at : {0u, kSecondImageAt}) {
    // An image whose header ends exactly at the end of the file is checked too.
    if (!Fits(rom.size(), at, 32)) continue;
    if (int rc = CheckImageBus(rom, at, clp, expressOrQ26)) return rc;
  }
  return kOk;
}

int SetPxeExpRomSize(std::uint32_t storedLength) {
  std::array<std::uint8_t, kDirBytes> dir{};
  if (int rc = nvm::ReadOrReport(kDirOffset, dir)) return rc;
  const std::uint8_t dirChecksum = static_cast<std::uint8_t>(0x100 - dirio::Sum8(dir));
  const bool secondWord = util_isQ17() || util_isQ26();
  return StoreManufRegion(ManufSource::kNvram, [&](common::MutBytes region) {
    SetRomSizeClass(region, PxeRomSizeClass(storedLength), secondWord);
    region[kDirChecksumOffset - kManufRegionOffset] = dirChecksum;
  });
}

namespace {

// The refusals of ProgramPXECode before its first write, in its order; with
// `checkOnly` the downgrade question is left out. Without `checkOnly` the
// patched ROM with room for its CRC is left in `rom`.
int PreparePXECode(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags, bool checkOnly,
                   std::vector<std::uint8_t>& rom, bool& efi) {
  _NIC_INFO* nic = nvm::SelectedNic();
  if (nic == nullptr || gpNvm == nullptr) return kBadChipRevision;
  if (util_isKiro() || !nic->useNVRAM || sb_nvramIsSelfboot()) {
    Print(kColorError, "N/A to this device.\n");
    return kNotSupported;
  }
  const bool addMode = (flags & kNbxAddMode) != 0;
  if (image == nullptr || length == 0) {
    Print(kColorError, "Invalid PXE image!\r\n");
    return kBadFileFormat;
  }
  if (int rc = CheckPresence(addMode)) return rc;
  if (int rc = CheckVersion(image, length, flags, checkOnly)) return rc;

  const NbxTarget target = SelectedTarget();
  bool clp = false;
  if (int rc = CheckNbxImage(common::Bytes(image, length), addMode, target.expressOrQ26,
                             tavi::Get32(nic->crvn, tavi::crvn::kSubVendorId), clp))
    return rc;
  // The ROM is patched in a copy with room for its CRC.
  rom.assign(image, image + length);
  rom.resize(std::size_t{length} + 4, 0);
  // A broken chain or a refused id: nothing is written.
  if (WalkNbxHeaders(common::MutBytes(rom).first(length), target, efi, !checkOnly) != kOk) return kBadFileFormat;
  return kOk;
}

}  // namespace

int CheckPXECode(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  std::vector<std::uint8_t> rom;
  bool efi = false;
  return PreparePXECode(image, length, flags, true, rom, efi);
}

int ProgramPXECode(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags) {
  std::vector<std::uint8_t> rom;
  bool efi = false;
  int rc = PreparePXECode(image, length, flags, false, rom, efi);
  if (rc != kOk) return rc;
  common::StoreLe32(rom, length, common::Crc32(common::Bytes(rom).first(length)));

  if (nvm::Closing()) return kClosing;
  const std::uint32_t stored = length + 4;
  Print(kColorPlain, "Updating PXE-%s code (length = %d bytes ) ...\r\n", efi ? "EFI" : "UNDI16",
               static_cast<int>(stored));
  // The directory checksum is renewed with the size class in one region
  // write: until then the new entry reads as a checksum error, never as a
  // valid ROM with a stale size class.
  if ((rc = FwOd1DirWrite(PXE_IMAGE, rom.data(), stored, kRomSram, 0, 0, 0)) != kOk) return rc;
  return SetPxeExpRomSize(stored);
}

}  // namespace od1
