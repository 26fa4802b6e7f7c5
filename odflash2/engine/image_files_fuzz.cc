// Fuzz target: a gigabit image file or NVRAM dump from outside through
// nvm upgrade with every image option and through nvm prg at offset 0 (the
// whole-image checks), on a small sealed NVRAM behind the fake record, and
// through the record, firmware and option-ROM readers on their own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/testing/engine_fixture.h"

namespace {

class Harness : public gbetest::EngineTest {
 public:
  Harness() {
    SetToe("PHY_TYPE", "COPPER");
    PutImage(0x600, 0x100, 1);
    PutBootstrap(0x08000000, 0x40, 0x600);
    PutImage(0x800, 0x40, 2);
    PutEntry(0, 0, 0x11000040, 0x800);  // a boot agent
    SealFixedRegions();
    fresh_ = device_.nvram;
  }
  void TestBody() override {}
  void Reset() { device_.nvram = fresh_; }
  void Command(const std::vector<std::string>& words, bool prg) {
    Reset();
    Run(prg ? od2::gbe::toe_nvm_prg_cmd : od2::gbe::toe_nvm_upgrade_cmd, words);
  }

 private:
  gbetest::Bytes fresh_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x10000) return 0;
  static Harness* h = new Harness;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/od2_image_fuzz_%d.bin", static_cast<int>(::getpid()));
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  for (const char* option : {"-bc", "-nbx", "-ib", "-ib_ipv6", "-ib_ipv4n6", "-ump", "-ipmi", "-ncsi", "-feb"}) {
    h->Command({"upgrade", "-F", option, path}, false);
  }
  h->Command({"upgrade", "-ib", "-cp", path}, false);
  h->Command({"prg", "0", path}, true);
  h->Command({"prg", "-l", "-skip_config", "0", path}, true);
  const std::vector<std::uint8_t> bytes(data, data + size);
  od2::gbe::fw_size(bytes);
  std::vector<std::uint8_t> rom = bytes;
  od2::gbe::update_nbx_hdr(rom, 0x1D9F, 0xB019);
  std::remove(path);
  return 0;
}
