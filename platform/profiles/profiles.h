// Chip-line profiles of the simulated server: one entry per adapter model
// that the simulated server can hold, with its PCI identity, chip revision,
// register values, NVRAM kind and size, OTP, factory content, and a timing
// model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace profiles {

enum class NvramKind {
  kFlashBuffered,    // buffered flash (264-byte pages where the profile says so)
  kFlashUnbuffered,  // non-buffered flash
  kEeprom,           // serial EEPROM: addresses wrap around at its size
  kNone,             // no NVRAM part (size 0): the boot configuration is in OTP
};

// What a factory-fresh part holds.
enum class FactoryImage {
  kLegacy,          // bootstrap record, directory, boot code (and boot agent)
  kHwSelfBoot,      // Kiro line: hardware self-boot EEPROM image with VPD
  kSwSelfBoot,      // Vosk, Lindel, Tirza lines: software self-boot image at NVRAM 0
  kOtpSelfBootII,   // Zenta, Tirza strapped to OTP: no NVRAM, a self-boot II image in OTP
  // Legacy images with management firmware (mgmt_content.h).
  kLegacyAsf, kLegacyIpmi, kLegacyUmp, kLegacyApe,
};

struct Register {
  std::uint32_t offset;
  std::uint32_t value;
};

struct Timing {
  std::uint32_t readNsPerWord;
  std::uint32_t programNsPerPage;
  std::uint32_t eraseNsPerSector;
};

struct ChipProfile {
  std::string_view name;      // the name fwlab takes, e.g. "q26"
  std::string_view model;     // display name
  std::uint32_t family;       // library family: 2 first family
  std::uint32_t vendorId, deviceId, subVendorId, subDeviceId;
  std::uint32_t chipRevId;    // ASIC revision << 12 | major step << 8 | minor step
  std::uint32_t chipId;       // second chip id word
  std::uint32_t idWord;
  std::uint32_t variantId;    // library bond id word
  std::uint32_t mediaType;    // 4 fibre
  std::uint32_t busType;      // 3 PCI Express
  unsigned ports;             // 1, or 2 for a dual-port part sharing one NVRAM
  NvramKind nvramKind;
  std::uint32_t nvramSize;    // bytes; 0 for kNone
  std::uint32_t pageSize;     // program unit in bytes
  std::uint32_t sectorSize;   // erase unit in bytes
  std::uint32_t otpSize;      // bytes; 0 without OTP
  std::span<const Register> registers;  // space 0 register file at power-on
  Timing timing;
  FactoryImage factory;
};

std::span<const ChipProfile> Profiles();
const ChipProfile* FindProfile(std::string_view name);

// The ASIC revision of a profile (chip revision word >> 12).
constexpr std::uint32_t AsicOf(const ChipProfile& p) { return p.chipRevId >> 12; }

// What a factory-fresh adapter of a profile holds.
struct FactoryOptions {
  std::array<std::uint8_t, 6> mac{};  // port 0; port 1 takes mac + 1
  // The boot code version. A hardware self-boot image has 5-bit fields, a
  // software self-boot image a 3-bit major; a self-boot II image takes only
  // the minor (its code patch version, 0-14): its major follows from the
  // chip's stepping.
  std::uint8_t bootCodeMajor = 1;
  std::uint8_t bootCodeMinor = 0;
  // Boot agent (PXE option ROM) version major, minor, build; none when
  // unset. Only a legacy image carries one.
  std::optional<std::array<std::uint8_t, 3>> bootAgent = std::nullopt;
};
// The MAC address of a port: port 1 of a dual-port part takes mac + 1.
std::array<std::uint8_t, 6> PortMac(const std::array<std::uint8_t, 6>& mac, unsigned port);

// A valid factory NVRAM image (NVRAM byte order, nvramSize bytes) of the
// profile's factory kind: a legacy image (bootstrap record, directory,
// manufacturing region, VPD, boot code with its version string, optional
// boot agent, the rest erased), a hardware self-boot EEPROM image with VPD,
// a software self-boot image (revision 6 with the second function's
// address on a dual-port part, else revision 5), or nothing for a part
// without NVRAM. Throws std::invalid_argument when the options do not fit
// the image's version fields.
std::vector<std::uint8_t> BuildFactoryNvram(const ChipProfile& profile, const FactoryOptions& options);
// The OTP content of the profile (otpSize bytes, empty when it has none): a
// self-boot II image of the options' minor version on a part strapped to
// OTP, else a blank OTP (all bits 0). Throws std::invalid_argument for a
// minor version beyond 14.
std::vector<std::uint8_t> BuildFactoryOtp(const ChipProfile& profile, const FactoryOptions& options = {});

// The MAC address of a port as the NVRAM image holds it (legacy
// manufacturing region, hardware or software self-boot image); none when
// the image holds no address for that port.
std::optional<std::array<std::uint8_t, 6>> ReadMacAddress(const ChipProfile& profile,
                                                          std::span<const std::uint8_t> nvram,
                                                          unsigned port);

// The installed firmware as the management library reports it, read from an
// NVRAM image (what a real library reads from the adapter). Fields of
// firmware that is not installed stay empty.
struct FirmwareVersions {
  bool hasBootCode = false;
  std::uint8_t bootCodeMajor = 0, bootCodeMinor = 0;
  // The version text as the adapter shows it: the boot code's own version
  // string (factory images carry "v%u.%02u"), else "v%u.%u" of the version
  // bytes; "hwsb v%d.%02d" on a hardware self-boot part, "sb %d.%02d" for a
  // software self-boot image, "sb2 %d.%02d" for a self-boot II image in OTP.
  std::string bootCodeText;
  std::string bootAgent;     // boot-agent (option ROM) version text
  std::string iscsi;
  std::string ipmi;
  std::string ump;
  std::string ncsi;
  std::string asf;             // ASF (not IPMI) management firmware version text
  bool asfTableValid = false;  // false: TaviGetASFTable answers 57
  std::vector<std::uint8_t> asfTable;  // the stored ASF table when valid
};
// A part without NVRAM runs the self-boot II image of its OTP: its version
// is read from `otp` (OTP bytes in address order).
FirmwareVersions ReadFirmwareVersions(const ChipProfile& profile, std::span<const std::uint8_t> nvram,
                                      std::span<const std::uint8_t> otp = {});

}  // namespace profiles
