// make_tengig_image: writes a 10-gigabit boot-code file (one append record
// of format version 2 for a chip class) for the demo, the benchmark and
// trying `upgrade -bc` by hand. The payload is a CPU image of SIZE bytes
// whose version text stands at byte 16, each word read most significant
// byte first.
//
//   make_tengig_image FILE TAG "BC1 7.3.0" [CLASS-MASK] [SIZE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "odflash2/testing/tengig_fixture.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_tengig_image FILE TAG VERSION-TEXT [CLASS-MASK] [SIZE]\n");
    return 2;
  }
  const std::uint32_t mask = argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0)) : 0x00080000;
  const std::size_t size = argc > 5 ? std::strtoul(argv[5], nullptr, 0) : 0x2000 - 4;
  const tgtest::Bytes file = tgtest::AppendRecord(2, argv[2], mask, tgtest::CpuImage(argv[3], size, 0x3C));
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
