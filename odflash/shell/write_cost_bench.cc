// Prints what each installer writes against what it changes: NVRAM words
// written and bytes that really changed, as the simulated server counts
// them, for an update and for the restore of its save file, per kind.
// A benchmark, not a test: run build/.../odflash/shell/odflash_write_cost.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odflash/testing/program_test_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using namespace odtest::bytes;  // NOLINT(google-build-using-namespace)

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// disk before a command reads it.
void WriteFile(const std::filesystem::path& path, const Image& image) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// One command line with the label it is printed under. File names among the words are relative to
// the directory passed to Measure.
struct Step {
  std::string name;
  std::vector<std::string> words;  // after the adapter word
};

// Runs the steps on one adapter and prints the counters of each.
void Measure(const char* title, const sim::Server& server, const std::filesystem::path& cwd,
             const std::string& adapter, const std::vector<Step>& steps) {
  // The steps share one server and one adapter, so their order matters: a restore needs the save
  // file that an earlier step wrote.
  for (const Step& s : steps) {
    // The counters keep running from step to step, so the cost of one step is the difference
    // between the readings before and after it.
    const sim::Counters before = server.LoadCounters(adapter);
    std::vector<std::string> args = {adapter};
    args.insert(args.end(), s.words.begin(), s.words.end());
    const odtest::RunResult r = odtest::RunOdflash(server, cwd, args);
    const sim::Counters after = server.LoadCounters(adapter);
    // The exit code is printed, not acted on: a failing command still gets its row and the later
    // steps still run.
    std::printf("%-22s %-34s exit %3d  %7llu words written  %7llu bytes changed\n", title, s.name.c_str(),
                r.exitCode, static_cast<unsigned long long>(after.wordsWritten - before.wordsWritten),
                static_cast<unsigned long long>(after.bytesChanged - before.bytesChanged));
  }
}

}  // namespace

int main() {
  odtest::TempDir dir;
  sim::Server server = odtest::MakeDefaultServer(dir / "server");
  WriteFile(dir / "rom.bin", RomFile({}));
  // 0x10000 is 65536 bytes, the 64 KB of the step that makes the image move.
  WriteFile(dir / "rom64k.bin", RomFile({.size = 0x10000}));
  WriteFile(dir / "bc.bin", BootCodeFile({.minor = 22}));
  Image ib;
  IbRecord(ib, kIbInitiatorV4, IbInitiator("v2.7.16"));
  IbRecord(ib, kIbCfgV2, IbCfgBlock(true, false));
  WriteFile(dir / "ib.bin", ib);
  // Differs from the first package in the initiator's version text alone; the configuration block
  // is built from the same arguments.
  Image ib2;
  IbRecord(ib2, kIbInitiatorV4, IbInitiator("v2.7.17"));
  IbRecord(ib2, kIbCfgV2, IbCfgBlock(true, false));
  WriteFile(dir / "ib2.bin", ib2);

  std::printf("%-22s %-34s\n", "kind", "command");
  Measure("option ROM (Q40)", server, dir.path(), "eth0",
          {{"upgrade -nbx, same size", {"upgrade", "-noreset", "-nbx", "rom.bin", "save.bin"}},
           {"upgrade -F -nbx, the same ROM again", {"upgrade", "-noreset", "-F", "-nbx", "rom.bin", "again.bin"}},
           {"restorenvram of the first save", {"restorenvram", "save.bin"}},
           {"upgrade -nbx, 64 KB (moves)", {"upgrade", "-noreset", "-nbx", "rom64k.bin", "save64.bin"}},
           {"restorenvram of that save", {"restorenvram", "save64.bin"}},
           {"restorenvram, nothing differs", {"restorenvram", "save64.bin"}}});
  // Still eth0 on the same server, so this group starts from the NVRAM that the option ROM steps
  // left behind.
  Measure("boot code (Q40)", server, dir.path(), "eth0",
          {{"upgrade -bc", {"upgrade", "-noreset", "-bc", "bc.bin", "savebc.bin"}},
           {"restorenvram of its save", {"restorenvram", "savebc.bin"}}});
  // The package is added first so that the upgrade after it has one to replace and to save.
  Measure("iSCSI (Q40)", server, dir.path(), "eth0",
          {{"prg -ib (adds)", {"prg", "-ib", "ib.bin"}},
           {"upgrade -ib", {"upgrade", "-noreset", "-ib", "ib2.bin", "saveib.bin"}},
           {"restorenvram of its save", {"restorenvram", "saveib.bin"}}});
  return 0;
}
