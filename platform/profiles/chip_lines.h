// Chip-line classification of a profile by its ASIC revision, shared by the
// profile table, the factory images and the version reader. (odflash has its
// own predicates; these only serve the simulated server.)
#pragma once

#include <cstdint>

#include "common/values.h"
#include "platform/profiles/profiles.h"

namespace profiles::lines {

namespace asic = common::values::asic;

// Parts of the Q18 class: the lines whose management firmware keeps its
// version text at an SRAM address (all but Q14, Q16, Q17, Q45 and Q47).
constexpr bool IsQ18Class(std::uint32_t a) {
  switch (a) {
    case asic::kQ18: case asic::kQ38: case asic::kQ26: case asic::kQ40:
    case asic::kQ26A3: case asic::kQ26Late: case asic::kOrmund: case asic::kVosk:
    case asic::kKiro: case asic::kLindel: case asic::kMarvo: case asic::kQV:
    case asic::kOrlec: case asic::kZenta: case asic::kTirza:
      return true;
    default:
      return false;
  }
}
constexpr bool IsQ26Line(std::uint32_t a) {
  return a == asic::kQ26 || a == asic::kQ26A3 || a == asic::kQ26Late;
}
constexpr bool IsKiro(std::uint32_t a) { return a == asic::kKiro; }
// Dual-port lines: both ports are adapters sharing one NVRAM.
constexpr bool IsDualPort(std::uint32_t a) {
  return a == asic::kQ17 || IsQ26Line(a) || a == asic::kLindel;
}
// Lines that may keep a software self-boot image in NVRAM: the Vosk class
// (Vosk, Q47, QV, Orlec, Zenta), Lindel and Tirza.
constexpr bool IsSwSelfBootLine(std::uint32_t a) {
  switch (a) {
    case asic::kVosk: case asic::kQ47: case asic::kQV: case asic::kOrlec: case asic::kZenta:
    case asic::kLindel: case asic::kTirza:
      return true;
    default:
      return false;
  }
}
// Lines that may keep their boot configuration in OTP, and its size: the
// self-boot II image ends at OTP byte 160 (Zenta) or 256 (Tirza).
constexpr std::uint32_t OtpBytes(std::uint32_t a) {
  return a == asic::kZenta ? 160 : a == asic::kTirza ? 256 : 0;
}
// The mask that gives the library's bond id from the misc-configuration
// register 0x6804.
constexpr std::uint32_t BondMask(std::uint32_t a) {
  if (a == asic::kOrmund) return 0xC8018000u;
  if (a == asic::kMarvo) return 0xD801E000u;
  if (a == asic::kQV || a == asic::kOrlec || a == asic::kZenta || a == asic::kTirza) return 0x801E000u;
  return 0x1E000u;
}

// A buffered flash with 264-byte pages: the bootstrap record keeps the boot
// code offset as a physical flash address there.
constexpr bool Has264BytePages(const ChipProfile& p) {
  return p.nvramKind == NvramKind::kFlashBuffered && p.pageSize == 264;
}
constexpr std::uint32_t LogicalToPhysical(std::uint32_t offset) {
  return offset / 264 * 512 + offset % 264;
}
constexpr std::uint32_t PhysicalToLogical(std::uint32_t address) {
  return (address >> 9) * 264 + (address & 0x1FF);
}

}  // namespace profiles::lines
