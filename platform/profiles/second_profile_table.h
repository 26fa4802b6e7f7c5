// The second-family chip-line profiles of the simulated server: gigabit
// Q19, Q20, Q21, Q28, Q60 (library family 4) and 10-gigabit Q57, Q58, Q59
// (family 5), with their register files in space 3. Included once, by
// profile_table.cc, which lists them after the first-family lines.
//
// Registers:
//   0x808   chip id: chip number << 16 | revision letter << 12 | step << 4 |
//           variant; bit 0 of the variant is set on a SERDES part (not on
//           Q21, whose medium comes from the bond id in 0x8EC)
//   0x8EC   dual-media control: bond id 3 copper, 9 SERDES (Q21 only)
//   0x40C   bit 30: auxiliary power preset (gigabit)
//   0x6414  0x2000003 on a 264-byte-page buffered flash
//   0xA2B4  10-gigabit: base of the shared memory, in which the external
//           PHY type words of ports 0 and 1 stand at base + 400 * port + 436
//           (second PHY at + 412, none here)
#pragma once

#include <array>

#include "common/values.h"
#include "platform/profiles/profiles.h"
#include "platform/records/tavi_records.h"

namespace profiles::second_table {

namespace values = common::values;
namespace sv = common::values::second;
namespace reg = tavi::reg2;

inline constexpr std::uint32_t kKiB = 1024;
inline constexpr Timing kSpiTiming = {1500, 1'400'000, 25'000'000};
inline constexpr Timing kAt45Timing = {2000, 14'000'000, 0};

// Chip revision word: chip number << 12 | letter << 8 | step.
constexpr std::uint32_t Rev(std::uint32_t chip, char letter, std::uint32_t step) {
  return chip << 12 | static_cast<std::uint32_t>(letter - 'A') << 8 | step;
}

constexpr std::uint32_t ChipIdRegister(std::uint32_t rev, bool serdes) {
  return (rev >> 12) << 16 | ((rev >> 8) & 0xF) << 12 | (rev & 0xFF) << 4 | (serdes ? 1u : 0u);
}

constexpr std::array<Register, 4> GigRegisters(std::uint32_t rev, bool serdes, bool buffered) {
  const bool q21 = rev >> 12 == sv::chip::kQ21;
  return {{
      {reg::kChipId, ChipIdRegister(rev, serdes && !q21)},
      {reg::kDualMedia, q21 ? (serdes ? 9u : 3u) : 0u},
      {reg::kVauxPreset, 1u << 30},
      {reg::kNvmConfig, buffered ? reg::kNvmConfigBuffered : 0u},
  }};
}

constexpr std::array<Register, 7> TenGigRegisters(std::uint32_t rev, std::uint32_t phyType) {
  const std::uint32_t base = values::second::kSimShmemBase;
  return {{
      {reg::kChipId, ChipIdRegister(rev, true)},
      {reg::kNvmConfig, 0},
      {reg::kShmemBase, base},
      {base + reg::kShmemExtPhy1, phyType | 0x2},  // low bits carry other PHY flags
      {base + reg::kShmemExtPhy2, 0},
      {base + reg::kShmemPortStride + reg::kShmemExtPhy1, phyType | 0x2},
      {base + reg::kShmemPortStride + reg::kShmemExtPhy2, 0},
  }};
}

inline constexpr std::uint32_t kRevQ19 = Rev(sv::chip::kQ19, 'A', 3);
inline constexpr std::uint32_t kRevQ20 = Rev(sv::chip::kQ20, 'B', 1);
inline constexpr std::uint32_t kRevQ21 = Rev(sv::chip::kQ21, 'C', 0);
inline constexpr std::uint32_t kRevQ28 = Rev(sv::chip::kQ28, 'A', 1);
inline constexpr std::uint32_t kRevQ60 = Rev(sv::chip::kQ60, 'A', 0);
inline constexpr std::uint32_t kRevQ57 = Rev(sv::chip::kQ57, 'B', 1);
inline constexpr std::uint32_t kRevQ58 = Rev(sv::chip::kQ58, 'B', 0);
inline constexpr std::uint32_t kRevQ59 = Rev(sv::chip::kQ59, 'A', 1);

inline constexpr std::uint32_t kPhySfp = 0x0900;     // written in up to 3 minutes
inline constexpr std::uint32_t kPhyBaseT = 0x0800;   // written in up to 10 minutes

inline constexpr auto kRegsQ19 = GigRegisters(kRevQ19, false, true);
inline constexpr auto kRegsQ20 = GigRegisters(kRevQ20, false, false);
inline constexpr auto kRegsQ20S = GigRegisters(kRevQ20, true, false);
inline constexpr auto kRegsQ21 = GigRegisters(kRevQ21, false, false);
inline constexpr auto kRegsQ21S = GigRegisters(kRevQ21, true, false);
inline constexpr auto kRegsQ28 = GigRegisters(kRevQ28, false, false);
inline constexpr auto kRegsQ28S = GigRegisters(kRevQ28, true, false);
inline constexpr auto kRegsQ60 = GigRegisters(kRevQ60, false, false);
inline constexpr auto kRegsQ57 = TenGigRegisters(kRevQ57, kPhySfp);
inline constexpr auto kRegsQ58 = TenGigRegisters(kRevQ58, kPhyBaseT);
inline constexpr auto kRegsQ59 = TenGigRegisters(kRevQ59, 0);

struct Line {
  std::string_view name, model;
  std::uint32_t family, deviceId, subDeviceId, rev;
  bool fibre;
  unsigned ports;
  bool buffered;
  std::uint32_t nvramSize;
  std::span<const Register> registers;
  std::uint32_t extPhyType;
};

constexpr ChipProfile ProfileOf(const Line& l) {
  return ChipProfile{
      .name = l.name,
      .model = l.model,
      .family = l.family,
      .vendorId = values::kMakerVendorId,
      .deviceId = l.deviceId,
      .subVendorId = values::kServerVendorSubVendorId,
      .subDeviceId = l.subDeviceId,
      .chipRevId = l.rev,
      .chipId = l.rev,
      .idWord = 0,
      .variantId = 0,
      .mediaType = l.fibre ? values::media::kFibre : values::media::kCopper,
      .busType = values::bus::kPciExpress,
      .ports = l.ports,
      .nvramKind = l.buffered ? NvramKind::kFlashBuffered : NvramKind::kFlashUnbuffered,
      .nvramSize = l.nvramSize,
      .pageSize = l.buffered ? 264u : 256u,
      .sectorSize = l.buffered ? 264u : 4 * kKiB,
      .otpSize = 0,
      .registers = l.registers,
      .timing = l.buffered ? kAt45Timing : kSpiTiming,
      .factory = l.family == 4 ? FactoryImage::kGigabit2 : FactoryImage::kTenGig,
      .extPhyType = l.extPhyType,
  };
}

namespace dev = sv::device;
namespace sub = sv::subdevice;

inline constexpr std::array kLines = {
    Line{"q19", "Q19", 4, dev::kQ19, sub::kQ19, kRevQ19, false, 1, true, 256 * kKiB, kRegsQ19, 0},
    Line{"q20", "Q20", 4, dev::kQ20, sub::kQ20, kRevQ20, false, 1, false, 256 * kKiB, kRegsQ20, 0},
    Line{"q20s", "Q20S", 4, dev::kQ20S, sub::kQ20S, kRevQ20, true, 1, false, 256 * kKiB, kRegsQ20S, 0},
    Line{"q21", "Q21", 4, dev::kQ21, sub::kQ21, kRevQ21, false, 2, false, 512 * kKiB, kRegsQ21, 0},
    Line{"q21s", "Q21S", 4, dev::kQ21S, sub::kQ21S, kRevQ21, true, 2, false, 512 * kKiB, kRegsQ21S, 0},
    Line{"q28", "Q28", 4, dev::kQ28, sub::kQ28, kRevQ28, false, 2, false, 512 * kKiB, kRegsQ28, 0},
    Line{"q28s", "Q28S", 4, dev::kQ28S, sub::kQ28S, kRevQ28, true, 2, false, 512 * kKiB, kRegsQ28S, 0},
    Line{"q60", "Q60", 4, dev::kQ60, sub::kQ60, kRevQ60, false, 2, false, 512 * kKiB, kRegsQ60, 0},
    Line{"q57", "Q57", 5, dev::kQ57S, sub::kQ57, kRevQ57, true, 2, false, 1024 * kKiB, kRegsQ57, kPhySfp},
    Line{"q58", "Q58", 5, dev::kQ58, sub::kQ58, kRevQ58, false, 2, false, 1024 * kKiB, kRegsQ58, kPhyBaseT},
    Line{"q59", "Q59", 5, dev::kQ59, sub::kQ59, kRevQ59, false, 2, false, 1024 * kKiB, kRegsQ59, 0},
};

inline constexpr auto kProfiles = [] {
  std::array<ChipProfile, kLines.size()> profiles{};
  for (std::size_t i = 0; i < kLines.size(); ++i) profiles[i] = ProfileOf(kLines[i]);
  return profiles;
}();

}  // namespace profiles::second_table
