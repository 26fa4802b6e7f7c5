/*
 * Holds one firmware image, from a file or from memory, decides whether it really is of the
 * requested kind, and lists the adapters it fits. A constructor fills mImage and mImageSize and
 * runs Validate(), which picks the content check by mFwFileType. The boot code and option ROM
 * checks also leave a variant, bus kind and version in the object, and getDevices() later hands
 * the variant and bus kind to the per-adapter tests. Most refusals go through Fail(), so the
 * reason is read from mErrorCode. Boot code checks depend on the selected adapter, so selection
 * has to come before construction.
 */
#include "odflash/programming/filter_devices.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/values.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/image_bytes.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr std::uint32_t kMaxImageBytes = 0x100000;
constexpr unsigned kHwSbCheckBytes = 544;  // header, VPD block and spare words
// The bytes 55 AA at the start of a ROM, read as a little-endian word.
constexpr std::uint16_t kRomSignature = 0xAA55;
constexpr std::uint16_t kVfBusTypeValid = 1u << 11;
// Has meaning only together with kVfBusTypeValid: flags 0x1800 mean PCI Express, 0x0800 mean PCI.
constexpr std::uint16_t kVfPciExpress = 1u << 12;
// The length at offset 16 of a record counts the body alone, so the next record starts at this
// size plus that length.
constexpr std::uint32_t kIscsiRecordHeader = 20;

bool SelectedUsesNvram() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  // With no selected adapter the NVRAM rules apply, which means a self-boot II image is not
  // accepted.
  return nic == nullptr || nic->useNVRAM != 0;
}


// One record of an iSCSI image file passes unless both its magic and its
// format version are wrong.
bool IscsiRecordPasses(const std::uint8_t* p, std::uint32_t length, std::uint64_t at) {
  return image::Le32(p, length, at) == image::kBootstrapMagic || image::Le32(p, length, at + 4) == 2;
}

}  // namespace

FilterDevices::FilterDevices(const char* path, eFwFileType kind) : mFwFileType(kind) {
  if (kind == kUnknown) {
    mValid = false;
    mErrorCode = 78;
    return;
  }
  // Validate() is not run on this branch; with mPath empty it would end in Fail(63).
  if (path == nullptr || path[0] == '\0') return;  // no file: stays valid
  // mPath has 512 bytes, so 511 characters and the terminator are the longest path that fits.
  if (std::strlen(path) >= sizeof mPath) {
    // A cut path could name another file: refuse it as unreadable.
    mValid = false;
    mErrorCode = kFileReadFailed;
    return;
  }
  std::snprintf(mPath, sizeof mPath, "%s", path);
  char* buffer = nullptr;
  if (!UtilReadFileMemAlloc(mPath, 0, 0, kMaxImageBytes, &mImageSize, &buffer, 0)) {
    mImageSize = 0;
    mValid = false;
    mErrorCode = kFileReadFailed;
    return;
  }
  // From here the object owns the buffer, and the destructor gives it to FreeWrapper.
  mImage = reinterpret_cast<std::uint8_t*>(buffer);
  mValid = Validate();
}

// Setting mFromBuffer makes Validate() skip its test of mPath. A zero length leaves mImage null,
// which the content checks refuse with their own code, while kCrvn still passes.
FilterDevices::FilterDevices(const std::uint8_t* buffer, std::uint32_t length, eFwFileType kind)
    : mFwFileType(kind), mFromBuffer(true) {
  if (kind == kUnknown) {
    mValid = false;
    mErrorCode = 78;
    return;
  }
  if (length != 0) {
    mImage = reinterpret_cast<std::uint8_t*>(AllocWrapper(length));
    if (mImage == nullptr) {
      mValid = false;
      mErrorCode = kOutOfMemory;
      return;
    }
    if (buffer != nullptr) std::memcpy(mImage, buffer, length);
    // Set only after the allocation has succeeded, so a nonzero size implies a non-null mImage.
    mImageSize = length;
  }
  mValid = Validate();
}

FilterDevices::~FilterDevices() {
  mFwFileType = kUnknown;
  std::memset(mPath, 0, sizeof mPath);
  FreeWrapper(reinterpret_cast<char*>(mImage));
  mImage = nullptr;
  mImageSize = 0;
}

// Returns the verdict without storing it: mValid is set by the constructors, and a passing call
// does not clear an earlier mErrorCode.
bool FilterDevices::Validate() {
  if (!mFromBuffer) {
    struct stat st {};
    // The path must still exist at this point, although the checks below work on the bytes already
    // in mImage.
    if (mPath[0] == '\0' || ::stat(mPath, &st) != 0) return Fail(63);
  }
  // Gives each kind its final code, also where a checker returned false without setting one, and
  // replaces any code set deeper down.
  auto check = [this](bool ok, std::uint32_t code) { return ok ? true : Fail(code); };
  switch (mFwFileType) {
    case kBootCode: return check(isValidBootCodeFile(mImage, mImageSize, kBootCode, mBootCodeType), 75);
    case kNBX: return check(isValidNBXFile(mImage, mImageSize, mNBXType, mNBXVersion), 69);
    case kASF: return check(isValidASFFile(mImage, mImageSize), 36);
    case kMGMT: return check(isValidMGMTFile(mImage, mImageSize), 68);
    case kUMP: return check(isValidUMPFile(mImage, mImageSize), 68);
    case kISCSI: return check(isValidISCSIFile(mImage, mImageSize), 67);
    case kDump: return check(isValidDumpFile(mImage, mImageSize, mBootCodeType), 77);
    case kUnknown: return false;
    case kCrvn: return true;
  }
  return true;
}

// The order of the tests decides the variant: the hardware self-boot marker first, then software
// self-boot, then self-boot II, and the legacy layout last. The variant is reset at the start, so
// a refused image never keeps an earlier one.
bool FilterDevices::isValidBootCodeFile(const std::uint8_t* p, std::uint32_t length, eFwFileType,
                                        eBootCodeType& variant) {
  variant = kBootCodeUnknown;
  if (p == nullptr || length == 0) return Fail(75);
  using image::Byte;
  if (Byte(p, length, 2) == 0xAB && Byte(p, length, 3) == 0xCD) {
    // The EEPROM words are big-endian; verify a host-order copy.
    std::array<std::uint32_t, kHwSbCheckBytes / 4> words{};
    for (unsigned i = 0; i < words.size(); ++i) words[i] = image::Be32(p, length, 4ull * i);
    // A file shorter than 544 bytes is checked over its own length, so a 32-byte file passes 32
    // here.
    if (hw_sb_verifyContent_buff(words.data(), std::min<std::uint32_t>(length, kHwSbCheckBytes), true,
                                 true) != 0)
      return Fail(75);
    variant = kHwSelfBoot;
    return true;
  }
  bool useNvram = SelectedUsesNvram();
  if (Byte(p, length, 3) == 0xA5 || (useNvram && Byte(p, length, 0) == 0xA5)) {
    // No code is set here; Validate() supplies 75, or isValidDumpFile() 77.
    if (Byte(p, length, 0) == 0xA5) return false;  // NVRAM byte order, not a file
    // The top three bits of byte 2 are the format, and 0 is refused. Format 1 with revision 2
    // gives 0x22, and 0x22 >> 5 = 1 passes; format 0 gives 0x02, and the shift leaves 0.
    if ((Byte(p, length, 2) >> 5) == 0) return Fail(75);
    variant = kSwSelfBoot;
    return true;
  }
  // On an adapter with NVRAM the same byte falls through to the legacy test.
  if (!useNvram && Byte(p, length, 3) == 0xB5) {
    variant = kSelfBootII;
    return true;
  }
  if (!image::Legacy(p, length)) return Fail(75);
  variant = kOther;
  return true;
}

// Looks for an acceptable ROM header at 0 and at 0x8000, and lets the image chain decide if
// neither settles it. busKind and version are written as they are found, so they can be set even
// when the result is false.
bool FilterDevices::isValidNBXFile(const std::uint8_t* p, std::uint32_t length, eNBXType& busKind,
                                   std::uint32_t& version) {
  namespace nbx = common::values::nbx;
  busKind = kNBXInvalid;
  if (p == nullptr || length == 0) return Fail(69);
  // The bounds test must come first because memcmp reads the buffer directly, up to byte 42.
  bool clp = image::Has(length, 35, 8) && std::memcmp(p + 35, "CLP HDR ", 8) == 0;
  if (image::Has(length, 35, 8) && std::memcmp(p + 35, "ISBT    ", 8) == 0) {
    Print(kColorError, "Invalid PXE image!\r\n");
    return Fail(69);
  }
  for (std::uint32_t at : {0u, 0x8000u}) {
    // Also applies to the second offset: an image not accepted at 0 needs at least 0x8020 bytes,
    // or it is refused here before the chain is walked.
    if (!image::Has(length, at, 0x20)) return Fail(69);
    if (image::Le16(p, length, at) != kRomSignature) {
      if (at == 0) return Fail(69);
      // A missing second header is no error; valid_nbx_hdr() then decides.
      continue;
    }
    // Byte 2 gives the image size in 512-byte units; a value of 1 at offset 0 needs a file of at
    // least 0x200 bytes.
    if (!image::Has(length, at, std::uint64_t{image::Byte(p, length, at + 2)} * 512)) return Fail(69);
    if (clp) busKind = kClp;
    std::uint16_t flags = 0;  // a ROM without vendor data has no valid bus bit
    if (std::uint16_t vendor = image::Le16(p, length, at + 8); vendor != 0) {
      // The version is the last field read, four bytes at 0x1C, hence 0x20 bytes. Vendor data at
      // 0x1F0 would end at 0x210 and is refused in a 0x200-byte file.
      if (!image::Has(length, std::uint64_t{at} + vendor, 0x20)) return Fail(69);
      flags = image::Le16(p, length, at + vendor);
      version = image::Le32(p, length, std::uint64_t{at} + vendor + 0x1C);
      // A CLP image is accepted on its text and vendor data, without a look at the device id.
      if (clp) return true;
      if (flags & kVfBusTypeValid) busKind = (flags & kVfPciExpress) ? kPciExpress : kPci;
    }
    if (std::uint16_t pcir = image::Le16(p, length, at + 0x18); pcir != 0) {
      std::uint64_t d = std::uint64_t{at} + pcir;
      if (!image::Has(length, d, 0x16)) return Fail(69);
      std::uint16_t device = image::Le16(p, length, d + 6);
      bool busValid = (flags & kVfBusTypeValid) != 0;
      // Without a valid bus bit, 0x81FF is the highest code revision accepted; 0x8200 is refused.
      if (!busValid && image::Le16(p, length, d + 0x12) > 0x81FF) return false;
      if (busValid && ((busKind == kPciExpress && device == nbx::kPciExpressRefDeviceId) ||
                       (busKind == kPci && device == nbx::kPciRefDeviceId)))
        return true;
      if (!busValid && device == nbx::kPciRefDeviceId) {
        busKind = kPciBoth;
        return true;
      }
    }
  }
  if (!valid_nbx_hdr(p, length)) return Fail(69);
  return true;
}

// Follows the chain from offset 0 until an image carries the last-image bit. Each step moves at
// least 512 bytes forward and each header is bounds-checked, so the walk ends for any input.
bool FilterDevices::valid_nbx_hdr(const std::uint8_t* p, std::uint32_t length) {
  std::uint64_t at = 0;
  for (;;) {
    // A chain that runs past the end of the file has no header there.
    if (!image::Has(length, at, 0x1A) || image::Le16(p, length, at) != kRomSignature) {
      Print(kColorPlain, "Error: Invalid Expansion ROM (incorrect header signature).\n");
      return false;
    }
    std::uint16_t pcir = image::Le16(p, length, at + 0x18);
    if (pcir == 0 || !image::Has(length, at + pcir, 0x16)) {
      Print(kColorPlain, "Error: ROM hdr exists, but no ROM image\n");
      return false;
    }
    if (image::Byte(p, length, at + pcir + 0x15) & 0x80) return true;
    // Image length in 512-byte units: 0x41 moves the walk on by 0x8200 bytes.
    std::uint64_t step = std::uint64_t{image::Le16(p, length, at + pcir + 0x10)} * 512;
    if (step == 0) {  // would name itself as the next image for ever
      Print(kColorPlain, "Error: ROM hdr exists, but no ROM image\n");
      return false;
    }
    at += step;
  }
}

// Bytes 2 and 3 equal to "ib" are enough by themselves. Otherwise the file is a chain in which
// each record must have a complete header and pass IscsiRecordPasses().
bool FilterDevices::isValidISCSIFile(const std::uint8_t* p, std::uint32_t length) {
  if (p == nullptr || length == 0) return Fail(67);
  if (image::Byte(p, length, 2) == 'i' && image::Byte(p, length, 3) == 'b') return true;
  for (std::uint64_t at = 0; at < length;
       at += kIscsiRecordHeader + image::Le32(p, length, at + 16)) {
    if (!image::Has(length, at, kIscsiRecordHeader) || !IscsiRecordPasses(p, length, at)) return Fail(67);
  }
  return true;
}

// The first passing record with the wanted tag decides, and the outputs are written only when all
// three numbers were read.
bool FilterDevices::GetISCSIVersion(const std::uint8_t* p, std::uint32_t length, std::uint32_t& major,
                                    std::uint32_t& minor, std::uint32_t& build) {
  if (!isValidISCSIFile(p, length)) return false;
  for (std::uint64_t at = 0; image::Has(length, at, kIscsiRecordHeader);
       at += kIscsiRecordHeader + image::Le32(p, length, at + 16)) {
    // In file order the tag is two zero bytes followed by "ib".
    if (!IscsiRecordPasses(p, length, at) || image::Le32(p, length, at + 8) != 0x62690000) continue;
    std::uint64_t body = at + kIscsiRecordHeader;
    // The text offset counts from the start of the body, not of the record.
    std::uint64_t text = body + image::Le16(p, length, body + 4);
    char copy[32] = {};
    // Stops at 31 characters, so the last byte stays zero and ends the string for sscanf.
    for (unsigned i = 0; i + 1 < sizeof copy; ++i) copy[i] = static_cast<char>(image::Byte(p, length, text + i));
    unsigned a = 0, b = 0, c = 0;
    if (!image::Has(length, text, 1) || std::sscanf(copy, "v%u.%u.%u", &a, &b, &c) != 3) return false;
    major = a;
    minor = b;
    build = c;
    return true;
  }
  return false;
}

bool FilterDevices::isValidMGMTFile(const std::uint8_t* p, std::uint32_t length) {
  if (p == nullptr || length == 0) return Fail(68);
  // A wrong magic returns false without a code; Validate() adds 68.
  return image::Magic(p, length, 0, "CVX\x1A");
}

bool FilterDevices::isValidUMPFile(const std::uint8_t* p, std::uint32_t length) {
  if (p == nullptr || length == 0) return Fail(68);
  return image::Magic(p, length, 0, "UMP\x1A") ? true : Fail(68);
}

bool FilterDevices::isValidASFFile(const std::uint8_t* p, std::uint32_t length) {
  if (p == nullptr || length == 0) return Fail(36);
  return image::Magic(p, length, 0, "ASF\x1A") ? true : Fail(36);
}

bool FilterDevices::isValidDumpFile(const std::uint8_t* p, std::uint32_t length, eBootCodeType& variant) {
  if (p == nullptr || length == 0) return Fail(77);
  // The inner check leaves 75 on most refusals; a dump reports 77 instead.
  return isValidBootCodeFile(p, length, kDump, variant) ? true : Fail(77);
}

bool FilterDevices::getDevices(std::vector<unsigned>& devices) {
  if (!mValid) return false;
  // The first-family list reads only the adapter records; each command run on
  // its adapters makes its own NVRAM checks, so one unreadable NVRAM does not
  // hold back the others, and no adapter is opened for nothing.
  for (unsigned i = 0; mFwFileType != kCrvn && i < nvm::NicCount(); ++i) {
    ChangeCurSel select(i);
    // Leaves before the clear below, so the caller's list is unchanged on this failure.
    if (!HasEEPROMInfo()) return Fail(kNvramSizeFailed);
  }
  devices.clear();
  switch (mFwFileType) {
    case kBootCode: return getBCSupportedDevList(devices);
    case kNBX: return getNBXSupportedDevList(devices);
    case kASF: return getASFSupportedDevList(devices);
    case kMGMT: return getMGMTSupportedDevList(devices);
    case kUMP: return getUMPSupportedDevList(devices);
    case kISCSI: return getISCSISupportedDevList(devices);
    case kDump: return getDumpSupportedDevList(devices);
    case kCrvn: return getCrvnSupportedDevList(devices);
    case kUnknown: return false;
  }
  return false;
}

// The list functions share one shape: refuse another kind with its code,
// else test every adapter in table order.
#define OD1_DEV_LIST(Name, Kind, Code, Test)                            \
  bool FilterDevices::Name(std::vector<unsigned>& devices) {            \
    if (mFwFileType != (Kind)) return Fail(Code);                       \
    devices.clear();                                                    \
    for (unsigned i = 0; i < nvm::NicCount(); ++i)                      \
      if (Test) devices.push_back(i);                                   \
    return true;                                                        \
  }

// A failed test only leaves its adapter out: the function still returns true, perhaps with an
// empty list, and mErrorCode may hold the code of a rejected adapter.
OD1_DEV_LIST(getNBXSupportedDevList, kNBX, 26,
             mNBXType != kNBXInvalid ? isPXEValidForDevice(mImage, mImageSize, mNBXType, i) : Fail(26))
OD1_DEV_LIST(getASFSupportedDevList, kASF, 36, isASFValidForDevice(mImage, mImageSize, i))
OD1_DEV_LIST(getMGMTSupportedDevList, kMGMT, 68, isMGMTValidForDevice(mImage, mImageSize, i))
OD1_DEV_LIST(getUMPSupportedDevList, kUMP, 68, isUMPValidForDevice(mImage, mImageSize, i))
OD1_DEV_LIST(getISCSISupportedDevList, kISCSI, 67, isISCSIValidForDevice(mImage, mImageSize, i))
OD1_DEV_LIST(getDumpSupportedDevList, kDump, 77, isDumpValidForDevice(kDump, i))
OD1_DEV_LIST(getCrvnSupportedDevList, kCrvn, 77, isValidForCrvnDevice(kCrvn, i))
OD1_DEV_LIST(getBCSupportedDevList, kBootCode, 26,
             mBootCodeType != kBootCodeUnknown
                 ? isBootCodeValidForDevice(mImage, mImageSize, kBootCode, mBootCodeType, i)
                 : Fail(75))

#undef OD1_DEV_LIST

bool FilterDevices::isDeviceSupported(const _TV_ADAPTER_INFO_EX& record) {
  // The bits above the low 12 select the chip line: 0x5100 gives 5, and 0xC000 gives 0xC, the last
  // value the range test accepts.
  std::uint32_t asic = tavi::Get32(record, tavi::adapter::kChipRevId) >> 12;
  const auto& codes = common::values::asic::kLineCodes;
  return asic <= common::values::asic::kKiro ||
         std::find(codes.begin(), codes.end(), asic) != codes.end();
}

}  // namespace od1
