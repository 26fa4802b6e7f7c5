// Fuzz target: 10-gigabit image files and NVRAM contents from outside. The
// first input byte picks an upgrade option and a chip; the rest is the
// image file, walked by nvm upgrade into a factory-like NVRAM; the same
// bytes laid over the NVRAM's directory and slot-15 image are then listed
// by nvm dir and nvm crc. Nothing may read or write outside its buffers.
#include <tcl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "odflash2/tengig/entries.h"
#include "odflash2/testing/tengig_fixture.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kOptions[] = {"-bc", "-nbx", "-ib", "-ib_ipv6", "-ncsi", "-feb", "-nicp", "-bc1", "-ibpe", "-l2t"};
  static const unsigned kChips[] = {0xB157, 0xB058, 0xB059, 0xB359};
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::vector<std::uint8_t> file(data + 1, data + size);
  Tcl_Interp* interp = Tcl_CreateInterp();
  tgtest::Facts facts;
  facts.did = kChips[(pick >> 4) & 3];
  tgtest::FakeAdapter adapter;
  tgtest::Layout layout;
  layout.g2 = facts.did == 0xB059 || facts.did == 0xB359;
  adapter.nv = tgtest::FactoryNvram(layout, facts.nvmSize);
  tgtest::g_adapter = &adapter;
  tgtest::PublishFacts(interp, facts);

  const std::string path = "/tmp/od2x_fuzz_" + std::to_string(::getpid()) + ".bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    tgtest::RunCommand(od2::tengig::tcl_al_nvm_upgrade_cmd, interp, {"upgrade", "-F", kOptions[pick % 10], path});
    std::remove(path.c_str());
  }
  // The same bytes as directory, slot 15 and extended directory.
  for (std::size_t i = 0; i < file.size() && 0x14 + i < 0xFC; ++i) adapter.nv.b[0x14 + i] = file[i];
  adapter.nv.Slot(15, 0, 0xE1000000 | 396, 0x9000);
  for (std::size_t i = 0; i < file.size() && i < 396; ++i) adapter.nv.b[0x9000 + i] = file[i];
  tgtest::RunCommand(od2::tengig::tcl_al_nvm_dir_cmd, interp, {"dir"});
  tgtest::RunCommand(od2::tengig::tcl_al_nvm_crc_cmd, interp, {"crc"});
  tgtest::g_adapter = nullptr;
  Tcl_DeleteInterp(interp);
  return 0;
}
