// Chip-line profiles of the simulated server: one entry per adapter model
// that the simulated server can hold, with its PCI identity, chip revision,
// register values, NVRAM kind and size, OTP, and a timing model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace profiles {

enum class NvramKind {
  kFlashBuffered,    // buffered flash (264-byte pages where the profile says so)
  kFlashUnbuffered,  // non-buffered flash
  kEeprom,           // serial EEPROM: addresses wrap around at its size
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
  std::uint32_t nvramSize;    // bytes
  std::uint32_t pageSize;     // program unit in bytes
  std::uint32_t sectorSize;   // erase unit in bytes
  std::uint32_t otpSize;      // bytes; 0 without OTP
  std::span<const Register> registers;  // space 0 register file at power-on
  Timing timing;
};

std::span<const ChipProfile> Profiles();
const ChipProfile* FindProfile(std::string_view name);

// What a factory-fresh adapter of a profile holds.
struct FactoryOptions {
  std::array<std::uint8_t, 6> mac;  // port 0; port 1 takes mac + 1
  std::uint8_t bootCodeMajor = 1;
  std::uint8_t bootCodeMinor = 0;
};
// A valid factory NVRAM image (NVRAM byte order, nvramSize bytes).
std::vector<std::uint8_t> BuildFactoryNvram(const ChipProfile& profile, const FactoryOptions& options);
// The OTP content of the profile; empty when it has none.
std::vector<std::uint8_t> BuildFactoryOtp(const ChipProfile& profile);

// The installed firmware as the management library reports it, read from an
// NVRAM image (what a real library reads from the adapter). Fields of
// firmware that is not installed stay empty.
struct FirmwareVersions {
  bool hasBootCode = false;
  std::uint8_t bootCodeMajor = 0, bootCodeMinor = 0;
  std::string bootCodeText;  // e.g. "5.0.6"
  std::string bootAgent;     // boot-agent (option ROM) version text
  std::string iscsi;
  std::string ipmi;
  std::string ump;
  std::string ncsi;
  bool asfTableValid = false;  // false: TaviGetASFTable answers 57
};
FirmwareVersions ReadFirmwareVersions(const ChipProfile& profile, std::span<const std::uint8_t> nvram);

}  // namespace profiles
