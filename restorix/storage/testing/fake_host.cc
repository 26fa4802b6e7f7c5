/*
 * Carries host calls out under a temporary root. Run and Capture log a command before calling the
 * test's handler, so the handler already finds its own command in the lists. MakeMountDir adds to
 * the word list but not to the command list, so indexes in the two can differ.
 */
#include "restorix/storage/testing/fake_host.h"

#include <dlfcn.h>

#include <fstream>

#include "restorix/storage/host_common.h"

namespace fs = std::filesystem;

namespace rstx::testing {

FakeHost::FakeHost(fs::path root) : root_(std::move(root)) {}
FakeHost::~FakeHost() = default;

int FakeHost::Run(const HostCommand& command) {
  words.push_back(command.words);
  commands.push_back(command);
  return onRun ? onRun(command) : 0;
}

std::string FakeHost::Capture(const HostCommand& command, std::size_t limit) {
  words.push_back(command.words);
  commands.push_back(command);
  std::string out = onCapture ? onCapture(command) : std::string();
  // The limit applies before the cut at the first zero byte; with no zero byte, find gives npos
  // and the text stays whole.
  out = out.substr(0, limit);
  return out.substr(0, out.find('\0'));
}

// Joining root_ with an absolute path would yield that path alone, outside the root, so the
// leading slash is dropped first.
fs::path FakeHost::Local(std::string_view hostPath) { return root_ / fs::path(hostPath).relative_path(); }

bool FakeHost::MakeMountDir(std::string_view hostPath, std::string_view w) {
  words.emplace_back(w);
  std::error_code ec;
  fs::create_directories(Local(hostPath).parent_path(), ec);
  return MakeOwnedDir(Local(hostPath));
}

void* FakeHost::LoadLibrary(std::string_view name) {
  const auto it = libraries.find(std::string(name));
  return it == libraries.end() ? nullptr : dlopen(it->second.c_str(), RTLD_NOW);
}

void FakeHost::WriteFile(std::string_view hostPath, const std::string& text) {
  const fs::path p = Local(hostPath);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> WordsStartingWith(const std::vector<std::string>& words, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& w : words)
    if (w.starts_with(prefix)) out.push_back(w);
  return out;
}

}  // namespace rstx::testing
