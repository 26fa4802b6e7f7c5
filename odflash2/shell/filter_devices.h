// FilterDevices: loads one image file of one kind, checks its format, and
// answers which adapters it may be programmed on.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odflash2/shell/change_cur_sel.h"
#include "odflash2/shell/nvm_interface.h"

namespace od2 {

enum eFwFileType : int {
  kBootCode = 0,  // boot code (also L2 RXP firmware)
  kNBX = 1,       // boot-agent option ROM, plain or as a record; also a CLP image
  kIPMI = 2,
  kUMP = 3,
  kNCSI = 4,
  kISCSI = 5,
  kDump = 6,  // whole-NVRAM dump, plain or Atmel page layout
  kPHY = 7,
  kL2T = 8,
  kMPN = 9,
  kUnknown = 10,
};

// Identity test of dumps: all four PCI ids instead of the device id alone.
extern bool g_bIdMatchFlag;

// The chip bit of a version-2 record's chip field for a chip number (0 for
// a chip no field names).
std::uint32_t ChipBitOf(std::uint32_t chip);

// One record of an image file.
struct ImageRecord {
  std::uint32_t version = 0;  // 1 or 2
  std::uint8_t tag[4] = {};
  std::uint32_t mask = 0;  // version 2: chip (bits 16-23) and medium (bits 8-15)
  std::size_t payload = 0, length = 0;
};

class FilterDevices {
 public:
  FilterDevices(Tcl_Interp* interp, const char* path, eFwFileType kind);
  ~FilterDevices();
  FilterDevices(const FilterDevices&) = delete;
  FilterDevices& operator=(const FilterDevices&) = delete;

  bool isValid() const { return valid_; }
  int errorCode() const { return error_; }
  const std::uint8_t* getDataBuf() const { return image_.data(); }
  unsigned getBufLen() const { return length_; }
  const std::vector<ImageRecord>& records() const { return records_; }

  bool Validate();
  // Every adapter index the file suits, in order; false when the object is
  // not valid or a test could not be made (errorCode() says why).
  bool getDevices(std::vector<unsigned>& out);

  // One list per kind: every adapter its test accepts; false with the
  // kind's format code when the object holds another kind.
  bool getBCSupportedDevList(std::vector<unsigned>& out);
  bool getNBXSupportedDevList(std::vector<unsigned>& out);
  bool getIPMISupportedDevList(std::vector<unsigned>& out);
  bool getUMPSupportedDevList(std::vector<unsigned>& out);
  bool getNCSISupportedDevList(std::vector<unsigned>& out);
  bool getISCSISupportedDevList(std::vector<unsigned>& out);
  bool getDumpSupportedDevList(std::vector<unsigned>& out);
  bool getL2TSupportedDevList(std::vector<unsigned>& out);
  bool getMPNSupportedDevList(std::vector<unsigned>& out);

  // Per-adapter tests; each selects the adapter for its own duration.
  bool isRecordValidForDevice(unsigned index);
  bool isBootCodeValidForDevice(unsigned index);
  bool isNBXValidForDevice(unsigned index);
  bool isFirmwareUpgradeAllowed(unsigned index);  // IPMI, UMP, iSCSI
  bool isNCSIValidForDevice(unsigned index);
  bool isISCSIValidForDevice(unsigned index);
  bool isL2TValidForDevice(unsigned index);
  bool isMPNValidForDevice(unsigned index);
  bool isPHYValidForDevice(unsigned index);
  // Whether the file holds an iSCSI configuration program that fits the
  // selected adapter.
  bool hasIscsiCprgForCurrentDevice();
  bool isDumpValidForDevice(unsigned index);
  bool doImagesMatchWithDumpFile(unsigned index);
  bool doImageTypesMatch(unsigned index);
  bool isValidCLPFile();
  bool isDirEntryThereInFile(std::uint32_t type) const;
  // The external PHY type a PHY image is made for (0xFF00: none known).
  std::uint32_t PhyTypeOfImage() const;

 private:
  bool Fail(int code);
  using DeviceTest = bool (FilterDevices::*)(unsigned);
  bool ListDevices(eFwFileType kind, int otherKindCode, DeviceTest test, std::vector<unsigned>& out);
  // Version-2 chip and medium fields of every record (or of `only` when
  // given) against the adapter's; the selection must be the adapter's.
  bool RecordsFitAdapter(unsigned index, const char* only = nullptr);
  bool Load();
  bool WalkRecords(int formatCode);
  bool HasTag(const char* const tags[], std::size_t count) const;
  bool Installed(unsigned index, std::uint32_t type);
  bool FileIds(unsigned index, std::uint32_t* ids, std::uint32_t* sub);
  std::uint32_t FileWord(std::size_t offset) const;  // host form of a dump word

  std::string path_;
  bool valid_ = false;
  std::vector<std::uint8_t> image_;
  unsigned length_ = 0;     // rounded up to whole words; a dump's after stripping
  unsigned file_size_ = 0;  // bytes in the file
  Tcl_Interp* interp_;
  _NVM_INTERFACE_ record_;
  eFwFileType kind_;
  std::unique_ptr<SwapBufHelp> swap_;
  int error_ = 0;
  std::vector<ImageRecord> records_;
};

}  // namespace od2
