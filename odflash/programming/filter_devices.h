// FilterDevices: checks that an image file (or an image in memory) really is
// of its firmware kind, and answers which adapters of the table it fits; it
// also carries the downgrade tests and the dump-against-adapter image match.
#pragma once

#include <cstdint>
#include <vector>

#include "odflash/programming/change_cur_sel.h"
#include "odflash/programming/fw_file_type.h"
#include "platform/tavi/tavi.h"

namespace od1 {

// Software self-boot revision word: byte 0 minor, byte 1 bits 0-2 major,
// bits 3-7 build.
struct revision_t {
  std::uint8_t minor = 0;
  std::uint8_t majorBuild = 0;
  unsigned Major() const { return majorBuild & 0x7; }
  unsigned Build() const { return majorBuild >> 3; }
};

class FilterDevices {
 public:
  enum eBootCodeType { kHwSelfBoot = 0, kSwSelfBoot = 1, kSelfBootII = 2, kOther = 3, kBootCodeUnknown = 4 };
  enum eNBXType { kPciExpress = 0, kPci = 1, kPciBoth = 2, kClp = 3, kNBXInvalid = 5 };

  // Reads the file (at most 1 MiB) and validates it; a null or empty path
  // leaves the object valid with no image (the kCrvn kind).
  FilterDevices(const char* path, eFwFileType kind);
  // Validates a private copy of `length` bytes.
  FilterDevices(const std::uint8_t* buffer, std::uint32_t length, eFwFileType kind);
  ~FilterDevices();
  FilterDevices(const FilterDevices&) = delete;
  FilterDevices& operator=(const FilterDevices&) = delete;

  bool isValid() const { return mValid; }
  std::uint32_t errorCode() const { return mErrorCode; }
  eBootCodeType bootCodeType() const { return mBootCodeType; }
  eNBXType nbxType() const { return mNBXType; }
  std::uint32_t nbxVersion() const { return mNBXVersion; }

  bool Validate();
  // The indexes of the adapters the image fits, in table order; false when
  // the object is invalid, an adapter's NVRAM cannot be identified (5) or the
  // kind has no list.
  bool getDevices(std::vector<unsigned>& devices);

  // Kind checks of an image in memory.
  bool isValidBootCodeFile(const std::uint8_t* image, std::uint32_t length, eFwFileType kind,
                           eBootCodeType& variant);
  bool isValidNBXFile(const std::uint8_t* image, std::uint32_t length, eNBXType& busKind,
                      std::uint32_t& version);
  bool valid_nbx_hdr(const std::uint8_t* image, std::uint32_t length);
  bool isValidISCSIFile(const std::uint8_t* image, std::uint32_t length);
  bool GetISCSIVersion(const std::uint8_t* image, std::uint32_t length, std::uint32_t& major,
                       std::uint32_t& minor, std::uint32_t& build);
  bool isValidMGMTFile(const std::uint8_t* image, std::uint32_t length);
  bool isValidUMPFile(const std::uint8_t* image, std::uint32_t length);
  bool isValidASFFile(const std::uint8_t* image, std::uint32_t length);
  bool isValidDumpFile(const std::uint8_t* image, std::uint32_t length, eBootCodeType& variant);

  // Device-fit tests for table row `index`; each selects it for its length.
  bool isBootCodeValidForDevice(const std::uint8_t* image, std::uint32_t length, eFwFileType kind,
                                eBootCodeType variant, unsigned index);
  bool isPXEValidForDevice(const std::uint8_t* image, std::uint32_t length, eNBXType busKind,
                           unsigned index);
  bool isISCSIValidForDevice(const std::uint8_t* image, std::uint32_t length, unsigned index);
  bool isMGMTValidForDevice(const std::uint8_t* image, std::uint32_t length, unsigned index);
  bool isUMPValidForDevice(const std::uint8_t* image, std::uint32_t length, unsigned index);
  bool isASFValidForDevice(const std::uint8_t* image, std::uint32_t length, unsigned index);
  bool isDumpValidForDevice(unsigned index);
  bool isDumpValidForDevice(eFwFileType kind, unsigned index);
  bool isValidForCrvnDevice(eFwFileType kind, unsigned index);

  // Downgrade tests on the held image and the selected adapter: true when
  // decided (the answer in `downgrade`), false with a code when not.
  bool isBootCodeDowngrade(bool& downgrade);
  static bool isSelfBootDowngrade(revision_t installed, revision_t image);
  static bool isOtherBootCodeDowngrade(std::uint16_t installed, std::uint16_t image);
  bool isPXEVersionDowngrade(bool& downgrade);
  bool GetCurrentISCSIVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build);
  bool isISCSIDowngrade(bool& downgrade);
  // Management firmware (mgmt_downgrade.cc); no caller in the program.
  bool isASFVersionDowngrade(bool& downgrade);
  bool isUMPVersionDowngrade(bool& downgrade);

  // Image matching of a legacy dump against the selected adapter.
  bool GetAsfTypeVersion(const std::uint8_t* image, std::uint32_t length, char* text);
  bool isImageThere(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant,
                    unsigned& answer, unsigned type);
  bool doImagesMatch(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant);
  bool doIscsiImageMatch(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant,
                         bool& matches);
  bool doAsfTypesImageMatch(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant,
                            bool& matches);
  bool doApeImageMatch(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant,
                       bool& matches);

  // First-family membership: ASIC revision 0xC or less, or one of the seven
  // later line codes. Reads only the record; needs no selection.
  static bool isDeviceSupported(const _TV_ADAPTER_INFO_EX& record);

 private:
  bool Fail(std::uint32_t code) {
    mErrorCode = code;
    return false;
  }
  bool getBCSupportedDevList(std::vector<unsigned>& devices);
  bool getNBXSupportedDevList(std::vector<unsigned>& devices);
  bool getASFSupportedDevList(std::vector<unsigned>& devices);
  bool getMGMTSupportedDevList(std::vector<unsigned>& devices);
  bool getUMPSupportedDevList(std::vector<unsigned>& devices);
  bool getISCSISupportedDevList(std::vector<unsigned>& devices);
  bool getDumpSupportedDevList(std::vector<unsigned>& devices);
  bool getCrvnSupportedDevList(std::vector<unsigned>& devices);
  // In both or neither (or `allowDumpOnly` and in the dump only); prints and
  // sets `code` otherwise.
  bool SamePresence(const std::uint8_t* image, std::uint32_t length, eBootCodeType variant,
                    unsigned type, const char* name, std::uint32_t code, bool allowDumpOnly = false);
  bool SelfBootDowngrade(bool& downgrade);
  bool HwSelfBootDowngrade(bool& downgrade);

  char mPath[512] = {};
  bool mValid = true;
  std::uint8_t* mImage = nullptr;
  std::uint32_t mImageSize = 0;
  eBootCodeType mBootCodeType = kBootCodeUnknown;
  eNBXType mNBXType = kNBXInvalid;
  eFwFileType mFwFileType = kUnknown;
  std::uint32_t mNBXVersion = 0;
  std::uint32_t mErrorCode = 0;
  bool mFromBuffer = false;
};

}  // namespace od1
