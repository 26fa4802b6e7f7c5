// Prints what a restore writes against what it must change: the words the
// simulated server saw written and the words that differ between the
// NVRAM before and after, for restorenvram and _prg 0 of the save file an
// upgrade took, and for a restore of an identical image.
// A benchmark, not a test: run build/.../odflash2/testing/od2_restore_cost.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

// Counts a word once however many of its bytes differ. Only the length common to both images is
// compared, and an incomplete last word is left out.
std::uint64_t DifferingWords(const Image& a, const Image& b) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
  }
  return n;
}

int Run(const sim::Server& server, const fs::path& cwd, const std::string& eth, std::vector<std::string> words) {
  // The engine option and the interface go in front of the command, giving "-eng eth0 restorenvram
  // FILE" for an adapter eth0.
  words.insert(words.begin(), {"-eng", eth});
  return od2test::RunOdflash2(server, cwd, words).exitCode;
}

void Measure(const char* title, const sim::Server& server, const fs::path& cwd, const std::string& eth,
             const std::vector<std::string>& words) {
  // The image and the counters must be taken before the run. The counters accumulate over the
  // adapter's life, so only their difference belongs to this command.
  const Image before = odtest::AdapterNvram(server, eth);
  const sim::Counters c0 = server.LoadCounters(eth);
  const int exit = Run(server, cwd, eth, words);
  const sim::Counters c1 = server.LoadCounters(eth);
  const std::uint64_t written = c1.wordsWritten - c0.wordsWritten;
  const std::uint64_t differing = DifferingWords(before, odtest::AdapterNvram(server, eth));
  // 300 words written for 100 differing print 3.000. When nothing differs there is nothing to
  // divide by, and the ratio column shows the plain number of words written.
  std::printf("%-34s exit %3d  %7llu words written  %7llu words differing  ratio %.3f\n", title, exit,
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(differing),
              differing == 0 ? static_cast<double>(written) : static_cast<double>(written) / static_cast<double>(differing));
}

}  // namespace

int main() {
  odtest::TempDir dir;
  sim::Server server = sim::Server::Create(dir / "server");
  const fs::path cwd = dir / "work";
  fs::create_directory(cwd);
  sim::AddOptions o;
  // The adapter starts at 1.9.6, below the 1.9.7 of the image built next, so the first upgrade has
  // a newer version to install.
  o.bootCodeMajor = 1, o.bootCodeMinor = 9, o.bootCodeBuild = 6;
  const std::string eth = sim::AddAdapter(server, *profiles::FindProfile("q20"), o).front();
  const Image bc = od2test::BootCodeFile("BC1 1.9.7", 0x01090700, 0x1000, 0x00020100);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program reads it.
  std::ofstream(cwd / "bc.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bc.data()), static_cast<std::streamsize>(bc.size()));
  const std::string save = (cwd / "save.bin").string();
  // The order matters, as each run starts from the NVRAM the previous one left. This run creates
  // the save file that the restores need, the second restore finds its image already in place, and
  // the repeated upgrade gives `_prg 0` something to undo.
  Measure("upgrade -bc with a save file", server, cwd, eth, {"upgrade", "-bc", (cwd / "bc.bin").string(), save});
  Measure("restorenvram of the save", server, cwd, eth, {"restorenvram", save});
  Measure("restorenvram of an identical image", server, cwd, eth, {"restorenvram", save});
  Measure("upgrade -F -bc again", server, cwd, eth, {"upgrade", "-F", "-bc", (cwd / "bc.bin").string()});
  Measure("_prg 0 of the save", server, cwd, eth, {"_prg", "0", save});
  // The exit codes of the runs are only printed; a failed run does not change the result of the
  // benchmark.
  return 0;
}
