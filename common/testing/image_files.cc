/*
 * Lays out boot-code files and option ROM images in zeroed buffers. Bytes that are not set stay 0,
 * and each CRC or checksum is stored only after the bytes it covers, so a new field must be
 * written before the sum over it.
 */
#include "common/testing/image_files.h"

namespace common::fixture {

namespace {

constexpr std::uint32_t kImageMagic = 0x669955AA;
constexpr std::size_t kCode = 0x200;

void PutSecondImage(Buf& f, std::size_t at, std::uint32_t bytes) {
  Be32(f, at, kImageMagic);
  Be32(f, at + 4, bytes);
  for (std::size_t i = 0; i + 4 < bytes; ++i) f.at(at + 8 + i) = static_cast<std::uint8_t>(0x2D + i);
  PutCrc32(f, at + 8, at + 8 + bytes - 4);
}

}  // namespace

Buf BootCodeFile(const BootCode& c) {
  // secondBytes includes that image's CRC but not its 8-byte header: 0x100 code bytes and 0x20
  // second bytes make a file of 0x328.
  const std::size_t second = c.secondBytes != 0 ? c.secondBytes + 8 : 0;
  Buf f(kCode + c.codeBytes + second, 0);
  Be32(f, 0x00, kImageMagic);
  Be32(f, 0x04, 0x08003800);
  Be32(f, 0x08, c.codeBytes / 4);
  Be32(f, 0x0C, kCode);
  PutCrc32(f, 0x00, 0x10);
  if (c.mac != nullptr)
    for (std::size_t i = 0; i < 6; ++i) f.at(0x7E + i) = c.mac[i];
  f.at(0x96) = c.major;
  f.at(0x97) = c.minor;
  Be16(f, 0xA0, c.deviceId);
  PutCrc32(f, 0x74, 0xFC);
  const std::size_t end = kCode + c.codeBytes - 4;
  for (std::size_t i = kCode; i < end; ++i) f.at(i) = static_cast<std::uint8_t>(i * 7 + c.fill);
  if (!c.text.empty()) {
    // Overwrites part of the pattern, so it must come before the code CRC. The text and its 0 must
    // end before `end`, or the CRC lands on them.
    Text(f, kCode + 0x10, c.text);
    f.at(kCode + 0x10 + c.text.size()) = 0;
  }
  PutCrc32(f, kCode, end);
  if (second != 0) PutSecondImage(f, kCode + c.codeBytes, c.secondBytes);
  return f;
}

void AppendOptionRom(Buf& rom, const OptionRom& r) {
  const std::size_t at = rom.size();
  rom.resize(at + r.size, 0);
  rom.at(at) = 0x55;
  rom.at(at + 1) = 0xAA;
  rom.at(at + 2) = static_cast<std::uint8_t>(r.size / 512);
  Le16(rom, at + 0x08, 0x40);
  Le16(rom, at + 0x18, 0x60);
  if (r.clp) Text(rom, at + 35, "CLP HDR ");
  Le16(rom, at + 0x40, r.flags);
  Le32(rom, at + 0x40 + 0x1C, r.version);
  Text(rom, at + 0x60, "PCIR");
  Le16(rom, at + 0x64, 0x1D9F);
  Le16(rom, at + 0x66, r.device);
  // A length given here may contradict the real size, which lets tests build faulty chains.
  Le16(rom, at + 0x70, r.pcirLength != 0 ? r.pcirLength : static_cast<std::uint16_t>(r.size / 512));
  Le16(rom, at + 0x72, 0x0100);
  rom.at(at + 0x74) = r.codeType;
  rom.at(at + 0x75) = r.last ? 0x80 : 0;
  for (std::size_t i = 0x80; i < r.size; ++i) rom.at(at + i) = static_cast<std::uint8_t>(i * 13 + 5);
  // Must come last, while byte 7 is still 0: a sum of 0x35 stores 0xCB, and the image then adds up
  // to 0.
  rom.at(at + 7) = static_cast<std::uint8_t>(0x100 - Sum8(rom, at, at + r.size));
}

Buf OptionRomFile(const OptionRom& r) {
  Buf rom;
  AppendOptionRom(rom, r);
  return rom;
}

}  // namespace common::fixture
