// Image-file validation: loading, the format test of each kind, and the
// per-adapter tests.
#include "odflash2/shell/filter_devices.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "common/result_codes.h"
#include "common/user_file.h"
#include "odflash2/shell/atmel.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/media.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

bool g_bIdMatchFlag = false;

namespace {

constexpr std::uint32_t kRecordMagic = 0x669955AA;
constexpr std::uint32_t kCpuFwMagic = 0x45901011;

// Record tags of each kind (four bytes; a three-letter tag is preceded by a
// NUL). The 10-gigabit kinds (L2T, MPN) are checked for well-formed records
// only: their tags belong to the 10-gigabit image table.
constexpr const char* kBootCodeTags[] = {"\0bc1", "\0bc2", "l2rx"};
constexpr const char* kNbxTags[] = {"\0nbx"};
constexpr const char* kIpmiTags[] = {"\0ipc", "\0ipi", "\0ips"};
constexpr const char* kUmpTags[] = {"\0imd"};
constexpr const char* kNcsiTags[] = {"nccm", "nclx", "ncle"};
constexpr const char* kIscsiTags[] = {"\0\0ib", "\0ib6", "ib4n", "\0ibc", "ibc6", "ibcp"};

// Directory types of the image-set comparison of dumps.
constexpr std::uint32_t kTypeMask = 0xF0000001;
constexpr std::uint32_t kNbxType = 0x10000000, kUmpType = 0x30000000, kNcsiType = 0x40000000;
constexpr std::uint32_t kIpmiTypes[] = {0x70000000, 0x80000000, 0x90000000};
constexpr std::uint32_t kIscsiBoot = 0xD0000000;
constexpr std::uint32_t kIscsiTypes[] = {0xD0000000, 0xC0000000, 0xB0000000};

// PHY image tags (bytes 8-11) and the external PHY type each needs.
struct PhyTag {
  char tag[5];
  std::uint32_t type;
};
constexpr PhyTag kPhyTags[] = {{"sfph", 0x800}, {"Rv32", 0x600}, {"Rv33", 0x900},
                               {"Rv31", 0x300}, {"Rv41", 0xB00}, {"Rv42", 0xD00}};

}  // namespace

// The chip bit of a version-2 record mask for an adapter's chip number.
std::uint32_t ChipBitOf(std::uint32_t chip) {
  namespace c = values::chip;
  if (chip == c::kQ19) return 0x10000;
  if (chip == c::kQ20) return 0x20000;
  if (chip == c::kQ21 || chip == c::kQ28 || chip == c::kQ60) return 0x40000;
  if (chip == c::kQ57) return 0x80000;
  if (chip == c::kQ58) return 0x100000;
  if (chip == c::kQ59) return 0x200000;
  return 0;
}

namespace {

// Medium bit from ::toe(PHY_TYPE) of the selected adapter.
std::uint32_t MediumBit(Tcl_Interp* interp) {
  const char* t = Tcl_GetVar2(interp, "::toe", "PHY_TYPE", TCL_GLOBAL_ONLY);
  if (t == nullptr) return 0;
  if (std::strcmp(t, "COPPER") == 0) return 0x100;
  if (std::strcmp(t, "SERDES") == 0) return 0x200;
  return 0;
}

}  // namespace

FilterDevices::FilterDevices(Tcl_Interp* interp, const char* path, eFwFileType kind)
    : path_(std::string(path).substr(0, 519)),
      interp_(interp),
      record_(nvm_interface_internal(interp, nullptr)),
      kind_(kind) {
  valid_ = Load() && Validate();
}

FilterDevices::~FilterDevices() { swap_.reset(); }

bool FilterDevices::Fail(int code) {
  error_ = code;
  return false;
}

// The whole file, in a buffer of its length rounded up to whole words plus
// one word. A dump loses its Atmel pads and is held in host word order.
bool FilterDevices::Load() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return Fail(kFileMissing);
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x10000000) return Fail(kFileReadFailed);
  const auto size = static_cast<unsigned>(st.st_size);
  file_size_ = size;
  length_ = (size + 3) & ~3u;
  try {
    image_.assign(length_ + 4, 0);
  } catch (const std::bad_alloc&) {
    return Fail(kOutOfMemory);
  }
  std::FILE* f = common::FopenUserFileRead(path_, nullptr);
  if (f == nullptr) return Fail(kFileReadFailed);
  const bool read = std::fread(image_.data(), 1, size, f) == size;
  std::fclose(f);
  if (!read) return Fail(kFileReadFailed);
  if (kind_ == kDump) {
    unsigned stripped = 0;
    if (atmel_8B_strip(image_.data(), size, &stripped) == 0) return Fail(kFileReadFailed);
    length_ = (stripped + 3) & ~3u;
    swap_ = std::make_unique<SwapBufHelp>(reinterpret_cast<char*>(image_.data()), length_, true);
  }
  return true;
}

// Walks the records: each a header (magic, version 1 or 2) and a payload
// that lies inside the file, one after the other to the end of the file.
bool FilterDevices::WalkRecords(int formatCode) {
  records_.clear();
  const std::size_t end = file_size_;
  const common::Bytes file(image_.data(), end);
  std::size_t at = 0;
  while (at < end) {
    if (end - at < 16 || common::LoadLe32(file, at) != kRecordMagic) return Fail(formatCode);
    ImageRecord r;
    r.version = common::LoadLe32(file, at + 4);
    if (r.version != 1 && r.version != 2) return Fail(kWrongFirmwareVersion);
    const std::size_t header = r.version == 1 ? 16 : 20;
    if (end - at < header) return Fail(formatCode);
    std::memcpy(r.tag, &image_[at + 8], 4);
    r.mask = r.version == 2 ? common::LoadLe32(file, at + 12) : 0;
    r.length = common::LoadLe32(file, at + header - 4);
    r.payload = at + header;
    // An empty record, or a firmware image without its section table,
    // would install an image of nothing.
    if (r.length == 0 || r.length > end - r.payload) return Fail(formatCode);
    if (r.length >= 4 && common::LoadLe32(file, r.payload) == kCpuFwMagic) {
      const bool sixth = r.length >= 8 && common::LoadLe32(file, r.payload + 4) != 0;
      if (r.length <= (sixth ? 88u : 76u)) return Fail(formatCode);
    }
    records_.push_back(r);
    at = r.payload + r.length;  // the next header follows the payload at once
  }
  return !records_.empty() || Fail(formatCode);
}

bool FilterDevices::HasTag(const char* const tags[], std::size_t count) const {
  for (const ImageRecord& r : records_) {
    for (std::size_t i = 0; i < count; ++i) {
      if (std::memcmp(r.tag, tags[i], 4) == 0) return true;
    }
  }
  return false;
}

bool FilterDevices::Validate() {
  auto records = [&](int code, const char* const tags[], std::size_t count) {
    if (!WalkRecords(code)) return false;
    return count == 0 || HasTag(tags, count) || Fail(kBadFileFormat);
  };
  switch (kind_) {
    case kBootCode:
      return records(kInvalidBootCodeFile, kBootCodeTags, std::size(kBootCodeTags));
    case kNBX: {
      // A plain option ROM (ROM signature first), a CLP image (a ROM whose
      // header names it) or records.
      const bool rom = image_[0] == 0x55 && image_[1] == 0xAA;
      const bool clp = rom && length_ >= 43 && std::memcmp(&image_[35], "CLP HDR ", 8) == 0;
      if (clp) return isValidCLPFile();
      return rom || records(kInvalidNbxImage, kNbxTags, std::size(kNbxTags));
    }
    case kIPMI:
      return records(kInvalidIpmiFile, kIpmiTags, std::size(kIpmiTags));
    case kUMP:
      return common::LoadLe32(common::Bytes(image_.data(), length_), 0) != kRecordMagic ||
             records(kInvalidUmpImage, kUmpTags, std::size(kUmpTags));
    case kNCSI:
      return records(kInvalidNcsiImage, kNcsiTags, std::size(kNcsiTags));
    case kISCSI:
      return records(kInvalidIscsiImage, kIscsiTags, std::size(kIscsiTags));
    case kL2T:
      return records(kInvalidL2Image, nullptr, 0);
    case kMPN:
      return records(kInvalidIoModuleFile, nullptr, 0);
    case kDump:
      // The header words and directory the tests read must lie inside it.
      return length_ >= 0x200 || Fail(kWrongImageSize);
    case kPHY:
      return file_size_ >= 12 || Fail(kInvalidPhyFile);
    case kUnknown:
      break;
  }
  return Fail(kInvalidFormat);
}

std::uint32_t FilterDevices::PhyTypeOfImage() const {
  if (file_size_ < 12) return 0xFF00;
  for (const PhyTag& t : kPhyTags) {
    if (std::memcmp(&image_[8], t.tag, 4) == 0) return t.type;
  }
  return 0xFF00;
}

// A ROM whose header names a CLP image: the adapter must carry the
// subsystem vendor id such images are built for.
bool FilterDevices::isValidCLPFile() {
  if (length_ < 43 || image_[0] != 0x55 || image_[1] != 0xAA) return Fail(kInvalidNbxImage);
  if (std::memcmp(&image_[35], "CLP HDR ", 8) != 0) {
    gpToolHlp->Output(kError, "Invalid PXE/CLP image!\r\n");
    return Fail(kInvalidNbxImage);
  }
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (nic == nullptr || nic->SubVendorId() != values::kClpSubVendorId) {
    gpToolHlp->Output(kError, "Feature not supported for this device!\r\n");
    return Fail(kNotSupported);
  }
  return true;
}

bool FilterDevices::getDevices(std::vector<unsigned>& out) {
  if (!valid_) return false;
  switch (kind_) {
    case kBootCode: return getBCSupportedDevList(out);
    case kNBX: return getNBXSupportedDevList(out);
    case kIPMI: return getIPMISupportedDevList(out);
    case kUMP: return getUMPSupportedDevList(out);
    case kNCSI: return getNCSISupportedDevList(out);
    case kISCSI: return getISCSISupportedDevList(out);
    case kDump: return getDumpSupportedDevList(out);
    case kL2T: return getL2TSupportedDevList(out);
    case kMPN: return getMPNSupportedDevList(out);
    case kPHY:
      out.clear();
      return true;
    case kUnknown: break;
  }
  return Fail(kInvalidFormat);
}

bool FilterDevices::ListDevices(eFwFileType kind, int otherKindCode, DeviceTest test, std::vector<unsigned>& out) {
  if (kind_ != kind) return Fail(otherKindCode);
  out.clear();
  for (unsigned i = 0; i < gpToolHlp->NicCount(); ++i) {
    const _NIC_INFO* nic = gpToolHlp->GetNicInfo(i);
    if (EngineFor(nic) == nullptr) {
      gpToolHlp->Output(kError, "Unsupported nic_type = %d\n", static_cast<int>(nic->Family()));
      return false;
    }
    // An adapter whose engine cannot make the test is one the file does
    // not fit; the walk goes on with the next.
    bool fits = false;
    try {
      fits = (this->*test)(i);
    } catch (const ExceptionClass& e) {
      error_ = e.err();
    }
    if (fits) out.push_back(i);
  }
  error_ = out.empty() && error_ == 0 ? kNicNotSupported : error_;
  return true;
}

bool FilterDevices::RecordsFitAdapter(unsigned index, const char* only) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  const std::uint32_t chip = ChipBitOf(nic->ChipNumber()), medium = MediumBit(interp_);
  for (const ImageRecord& r : records_) {
    if (r.version != 2 || (only != nullptr && std::memcmp(r.tag, only, 4) != 0)) continue;
    const std::uint32_t chipField = r.mask & 0xFF0000, mediumField = r.mask & 0xFF00;
    if (chipField != 0 && (chipField & chip) == 0) return Fail(kNicNotSupported);
    if (mediumField != 0 && (mediumField & medium) == 0) return Fail(kImageMismatch);
  }
  return true;
}

// Record kinds: every version-2 record must name the adapter's chip and
// medium (a zero field names all), the optical-module list is for
// 10-gigabit adapters only, and, for the kinds that replace an installed
// image, the adapter must hold an image of that type.
bool FilterDevices::isRecordValidForDevice(unsigned index) {
  ChangeCurSel sel(interp_, index);
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  if (kind_ == kMPN && !IsTenGig(nic)) return Fail(kNotSupported);
  if (!RecordsFitAdapter(index)) return false;
  std::uint32_t type = 0;
  switch (kind_) {
    case kNBX: type = kNbxType; break;
    case kIPMI: type = kIpmiTypes[0]; break;
    case kUMP: type = kUmpType; break;
    case kNCSI: type = kNcsiType; break;
    case kISCSI: type = kIscsiBoot; break;
    default: return true;
  }
  if (kind_ == kISCSI && gpToolHlp->CanIbAddedForThisDevice()) return true;
  return Installed(index, type) || Fail(kDirEntryNotFound);
}

// Whether the adapter's directory holds an image of `type` (through the
// gigabit engine's directory search).
bool FilterDevices::Installed(unsigned, std::uint32_t type) {
  unsigned found = 0;
  // The answer is 0 with the entry index (which may be 0) when one exists.
  return gpIFwUpgOd2->nvm_find_dir_entry_internal(record_, type, &found) == 0;
}

std::uint32_t FilterDevices::FileWord(std::size_t offset) const {
  // The dump is held in host form: each word's value sits in the buffer
  // least significant byte first.
  return common::LoadLe32(common::Bytes(image_.data(), length_), offset);
}

bool FilterDevices::isDirEntryThereInFile(std::uint32_t type) const {
  for (unsigned i = 0; i < 16; ++i) {
    const std::size_t at = 4 * (6 + 3 * i);
    if (at + 4 <= length_ && (FileWord(at) & kTypeMask) == type) return true;
  }
  return false;
}

// The file's vendor/device id word and subsystem word for an adapter's
// port: the gigabit layout at fixed offsets; the 10-gigabit layout through
// the 10-gigabit manager, which gives one word holding the two device ids
// of the part. False when they cannot be had.
bool FilterDevices::FileIds(unsigned index, std::uint32_t* ids, std::uint32_t* sub) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  if (IsTenGig(nic)) {
    // The manager reads the ids in the file's fixed map (everything before
    // the image area of a G2 chip): a shorter file has none.
    constexpr std::size_t kTenGigFixedMap = 0xC28;
    if (length_ < kTenGigFixedMap || gpIFwUpgOd2->get_Q57_NVM_data(record_, 1, image_.data(), index, ids) != 0 ||
        gpIFwUpgOd2->get_Q57_NVM_data(record_, 2, image_.data(), index, sub) != 0) {
      gpToolHlp->Output(kError, "Failed to read NVRAM\n");
      return false;
    }
    return true;
  }
  const std::size_t at = !gpToolHlp->IsQ21(*nic) ? 0x104 : nic->Port() == 0 ? 0x154 : 0x1A8;
  *ids = FileWord(at);
  *sub = FileWord(at + 4);
  return true;
}

// A dump fits an adapter of the second family whose identity it carries
// (the device id, or all four PCI ids with g_bIdMatchFlag), whose image set
// it matches and whose NVRAM size is its length.
bool FilterDevices::isDumpValidForDevice(unsigned index) {
  if (kind_ != kDump) return Fail(kInvalidFirmwareFile);
  ChangeCurSel sel(interp_, index);
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  std::uint32_t ids = 0, sub = 0;
  if (!FileIds(index, &ids, &sub)) return Fail(kImageMismatch);
  if (ids == 0 && sub == 0) return Fail(kInvalidFirmwareFile);
  const bool tenGig = IsTenGig(nic);
  const bool device = (ids & 0xFFFF) == nic->DeviceId() || (tenGig && (ids >> 16) == nic->DeviceId());
  if (!device) return Fail(kImageMismatch);
  if (g_bIdMatchFlag &&
      ((ids >> 16) != nic->VendorId() || (tenGig && (ids & 0xFFFF) != nic->DeviceId()) ||
       (sub & 0xFFFF) != nic->SubVendorId() || (sub >> 16) != nic->SubDeviceId())) {
    return Fail(kImageMismatch);
  }
  if (!doImagesMatchWithDumpFile(index)) return false;
  if (nic->nvm_size != length_) return Fail(kWrongImageSize);
  error_ = 0;
  return true;
}

bool FilterDevices::doImagesMatchWithDumpFile(unsigned index) {
  if (kind_ != kDump) return Fail(kInvalidFirmwareFile);
  const bool tenGig = IsTenGig(gpToolHlp->GetNicInfo(index));
  if (!gpToolHlp->IsEngMode()) {
    auto same = [&](std::uint32_t type) { return isDirEntryThereInFile(type) == Installed(index, type); };
    const bool nbx = tenGig ? gpIFwUpgOd2->dg_doNBXMatch(record_, image_.data(), index) != 0 : same(kNbxType);
    if (!nbx) return Fail(kNbxDirMismatch);
    if (!same(kUmpType)) return Fail(kUmpDirMismatch);
    for (std::uint32_t t : kIpmiTypes) {
      if (!same(t)) return Fail(kIpmiDirMismatch);
    }
    const bool addable = gpToolHlp->CanIbAddedForThisDevice() && isDirEntryThereInFile(kIscsiBoot) &&
                         !Installed(index, kIscsiBoot);
    if (!addable) {
      for (std::uint32_t t : kIscsiTypes) {
        if (!same(t)) return Fail(kIscsiDirMismatch);
      }
    }
    const bool ncsi = tenGig ? gpIFwUpgOd2->dg_doNCSIMatch(record_, image_.data(), index) != 0 : same(kNcsiType);
    if (!ncsi) return Fail(kNcsiDirMismatch);
  }
  return doImageTypesMatch(index) || Fail(kUnknownMedium);
}

// Design type (bit 0 of word 0x124; equal by definition on 10-gigabit
// adapters) and fibre medium of the file against the adapter's.
bool FilterDevices::doImageTypesMatch(unsigned index) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(index);
  std::uint32_t ids = 0, sub = 0;
  if (!FileIds(index, &ids, &sub)) return false;
  const bool fileFibre = IsMediaTypeFiber(static_cast<std::uint16_t>(ids & 0xFFFF));
  bool sameDesign = true;
  if (IsGigabit(nic)) {
    unsigned words[10] = {};
    if (record_.td_read_nv_mem_blk(index, 0x10C, 40, words, nullptr) != 0) return false;
    sameDesign = ((words[(0x124 - 0x10C) / 4] ^ FileWord(0x124)) & 1) == 0;
  }
  const char* phy = Tcl_GetVar2(interp_, "::toe", "PHY_TYPE", TCL_GLOBAL_ONLY);
  if (phy == nullptr || (std::strcmp(phy, "SERDES") != 0 && std::strcmp(phy, "COPPER") != 0)) return false;
  // ::toe(PHY_TYPE) reads "SERDES" on every 10-gigabit adapter, copper
  // parts included: their medium comes from the device id.
  const bool adapterFibre = IsTenGig(nic)
                                ? IsMediaTypeFiber(static_cast<std::uint16_t>(nic->DeviceId()))
                                : std::strcmp(phy, "SERDES") == 0;
  return sameDesign && fileFibre == adapterFibre;
}

}  // namespace od2
