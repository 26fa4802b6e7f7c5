// make_mgmt_image: writes a sample combined ASF/IPMI firmware file for the
// simulated server, for the demo and for trying `upgrade -asf/-ipmi` by
// hand. The three code images are firmware image files with one text
// segment whose version text sits where the Q18 class reads it (behind the
// SRAM address in word 2).
//
//   make_mgmt_image asf|ipmi FILE VERSION-TEXT DEVICE-BYTE [TABLE-VERSION]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace {

using Buf = std::vector<std::uint8_t>;

Buf CodeImage(const std::string& text, std::uint32_t sram) {
  constexpr std::uint32_t kTextBytes = 64;
  Buf f(76 + kTextBytes, 0);
  common::StoreLe32(f, 0, 0x45901011);  // FWIMG_HDR magic
  common::StoreLe32(f, 4, 1);
  common::StoreLe32(f, 12, sram);
  common::StoreLe32(f, 16, 76);  // text segment: file offset, SRAM address, length
  common::StoreLe32(f, 20, sram);
  common::StoreLe32(f, 24, kTextBytes);
  common::StoreBe32(f, 76 + 8, sram + 16);
  for (std::size_t i = 0; i < text.size() && i < 32; ++i) f[76 + 16 + i] = static_cast<std::uint8_t>(text[i]);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::string(argv[1]) != "asf" && std::string(argv[1]) != "ipmi")) {
    std::fprintf(stderr, "usage: make_mgmt_image asf|ipmi FILE VERSION-TEXT DEVICE-BYTE [TABLE-VERSION]\n");
    return 2;
  }
  const bool ipmi = std::string(argv[1]) == "ipmi";
  const std::string version = argv[3];
  Buf f(52, 0);
  f[0] = 'A';
  f[1] = 'S';
  f[2] = 'F';
  f[3] = 0x1A;
  f[4] = 1;
  f[8] = static_cast<std::uint8_t>(argc > 5 ? std::atoi(argv[5]) : 6);
  f[9] = ipmi ? 2 : 0;
  f[10] = static_cast<std::uint8_t>(std::atoi(argv[4]));
  f[11] = 3;  // copper and fibre
  for (std::size_t i = 0; i < version.size() && i < 16; ++i) f[12 + i] = static_cast<std::uint8_t>(version[i]);
  const Buf images[] = {CodeImage(version, 0x08000000), CodeImage("cpua", 0x08020000),
                        CodeImage("cpub", 0x08010000)};
  std::uint32_t at = 52;
  for (std::size_t i = 0; i < 3; ++i) {
    common::StoreLe32(f, 28 + 8 * i, at);
    common::StoreLe32(f, 32 + 8 * i, static_cast<std::uint32_t>(images[i].size()));
    at += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Buf& image : images) f.insert(f.end(), image.begin(), image.end());
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return out ? 0 : 1;
}
