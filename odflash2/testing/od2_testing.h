// Support for odflash2's tests: second-family parts on a simulated server
// built field by field (so that each test states the identity, registers
// and NVRAM it relies on), and running the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace od2test {

// Success as the package counts it: 95 asks for a reboot of a written
// dual-function part.
inline bool Succeeded(int exitCode) { return exitCode == 0 || exitCode == 95; }

// Whether `text` holds `part`, with the whole text in the failure message.
inline testing::AssertionResult Contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << part << "\" not in:\n" << text;
}

struct PartSpec {
  std::uint32_t family = 4;  // 4 gigabit, 5 10-gigabit
  std::uint32_t chip = 0;    // chip number; 0: Q19 for family 4, Q57 for family 5
  std::uint32_t deviceId = 0;  // 0: the chip's copper device id
  std::uint32_t subVendorId = 0x1734, subDeviceId = 0x2001;
  unsigned ports = 1;
  std::uint32_t bus = 0x10;
  std::string driverName{};     // "": cod2 (family 4) or cod2x (family 5)
  std::string driverVersion{};  // "": the simulated server's version
  std::uint32_t nvramSize = 0x20000;
  std::uint32_t flags = 0;
  std::uint32_t chipRegister = 0;  // register 0x808; 0: chip << 16
  std::uint32_t dualMedia = 0x3;   // register 0x8EC (bond id 3: copper)
  std::uint32_t vauxRegister = 1u << 30;
  std::vector<std::uint8_t> nvram{};  // empty: a pattern (byte i = i * 7)
};

// Adds one part with its ports (one adapter each, interfaces "ethN") and
// returns the interface names.
std::vector<std::string> AddPart(const sim::Server& server, const PartSpec& want);

// MAC text (12 lower-case hex digits) of an adapter.
std::string MacOf(const sim::Server& server, const std::string& adapter);

// Runs the built odflash2 on `server` from `cwd`.
odtest::RunResult RunOdflash2(const sim::Server& server, const std::filesystem::path& cwd,
                              const std::vector<std::string>& args, const std::string& input = "",
                              bool terminal = false);

// An image-file record of format version 2: header (tag, chip and medium
// mask, length), then the payload.
std::vector<std::uint8_t> Record2(const char (&tag)[5], std::uint32_t mask, const std::vector<std::uint8_t>& payload);
// A boot-code file: one record "\0bc1" (mask: the chip and medium fields;
// by default the dual-function chips, copper) holding a CPU firmware image
// of one section whose name text is `name` and whose version word is
// `version`.
std::vector<std::uint8_t> BootCodeFile(const std::string& name, std::uint32_t version, std::size_t loadedBytes,
                                       std::uint32_t mask = 0x00040100);

// A boot-agent option ROM of one legacy image of `blocks` 512-byte blocks
// with the maker's vendor id and `deviceId` in its PCI data structure.
std::vector<std::uint8_t> OptionRomFile(std::uint16_t deviceId, unsigned blocks = 1);

// The number of calls of a library operation an adapter has seen.
std::uint64_t Calls(const sim::Server& server, const std::string& adapter, const std::string& op);

// An NVRAM as the server's nvram.bin holds it (every layout word least
// significant byte first) in layout order, as the programs' raw dumps hold
// it; the same function converts back.
std::vector<std::uint8_t> LayoutOrder(std::vector<std::uint8_t> bytes);

// Plans one fault (power cut or failure with code 8) at the `nth` NVRAM
// write of an adapter, replacing its plan.
void PlanWriteFault(const sim::Server& server, const std::string& adapter, sim::FaultKind kind, std::uint32_t nth);

}  // namespace od2test
