// Builders of first-family firmware files for tests, laid out field by field
// with the byte and CRC builders of fixture_bytes.h: a legacy boot-code file
// and option ROM images.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/testing/fixture_bytes.h"

namespace common::fixture {

struct BootCode {
  std::uint8_t major = 3;  // the version in the manufacturing region
  std::uint8_t minor = 0x50;
  std::uint16_t deviceId = 0xA040;  // the image's device id (0xA0)
  std::uint32_t codeBytes = 0x100;  // a multiple of 4, the code's CRC word included
  std::uint8_t fill = 3;            // the code byte at file offset i is i * 7 + fill
  const std::uint8_t* mac = nullptr;  // six bytes at 0x7E when set
  std::string_view text = {};         // a version text, ending in 0, at code byte 0x10
  std::uint32_t secondBytes = 0;      // a second image behind the code when set
};

// A legacy boot-code file: bootstrap (magic, SRAM address, code length in
// words, code at 0x200, CRC), an empty directory, a manufacturing region with
// the version, the device id and the MAC address when given, and its CRC,
// then the code ending in its CRC; optionally a second image behind it
// (magic, byte length, bytes ending in their CRC).
Buf BootCodeFile(const BootCode& c);

struct OptionRom {
  std::size_t size = 2048;            // a multiple of 512
  std::uint16_t device = 0xA0E0;      // 0xA0E0: a PCI Express build, 0xA0C0: a PCI build
  std::uint16_t flags = 0x1800;       // bus type valid, PCI Express
  std::uint32_t version = 14 << 16 | 3 << 8 | 0;
  bool clp = false;                   // the CLP marker at 35
  std::uint16_t pcirLength = 0;       // the image length in 512-byte blocks; 0: the size
  bool last = true;                   // the last image of its chain
  std::uint8_t codeType = 0;          // 0 x86, 3 EFI
};

// Appends one option ROM image to `rom`: signature, size/512, checksum byte 7,
// vendor data at 0x40 (flags, version at +0x1C), PCI data structure at 0x60
// (vendor, device, length, revision, code type, indicator).
void AppendOptionRom(Buf& rom, const OptionRom& r);
// A file of one option ROM image.
Buf OptionRomFile(const OptionRom& r);

}  // namespace common::fixture
