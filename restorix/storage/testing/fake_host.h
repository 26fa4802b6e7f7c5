// A host for unit tests of the storage library: it records every command,
// answers from handlers the test sets, keeps its files under a temporary
// root, and counts sleeps instead of sleeping.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "restorix/storage/host.h"

namespace rstx::testing {

class FakeHost final : public Host {
 public:
  // Host paths live under `root` (root + the absolute path).
  explicit FakeHost(std::filesystem::path root);
  ~FakeHost() override;

  int Run(const HostCommand& command) override;
  std::string Capture(const HostCommand& command, std::size_t limit) override;
  std::optional<std::string> TryCapture(const HostCommand& command, std::size_t limit) override {
    if (!captureStarts) {
      words.push_back(command.words);
      return std::nullopt;
    }
    return Capture(command, limit);
  }
  bool BecomeRoot() override { return root_user; }
  void Sleep(unsigned seconds) override {
    sleeps.push_back(seconds);
    slept += seconds;
  }
  std::filesystem::path Local(std::string_view hostPath) override;
  bool MakeMountDir(std::string_view hostPath, std::string_view words) override;
  bool IsMountPoint(std::string_view hostPath) override { return mounted.count(std::string(hostPath)) > 0; }
  void* LoadLibrary(std::string_view name) override;

  // Writes a host file (parents made).
  void WriteFile(std::string_view hostPath, const std::string& text);

  // false: no captured command can be started.
  bool captureStarts = true;
  // Every command's words, in order.
  std::vector<std::string> words;
  std::vector<HostCommand> commands;
  // Exit status of a command run; default 0. Mount commands run through
  // `mountStatus` when it is set.
  std::function<int(const HostCommand&)> onRun;
  std::function<std::string(const HostCommand&)> onCapture;
  std::set<std::string> mounted;  // host paths that are mount points
  std::map<std::string, std::filesystem::path> libraries;  // name -> file
  bool root_user = true;
  std::vector<unsigned> sleeps;
  unsigned slept = 0;

 private:
  std::filesystem::path root_;
};

// Puts a host in place for the length of a scope.
class ScopedHost {
 public:
  explicit ScopedHost(Host& host) { UseHost(&host); }
  ~ScopedHost() { UseHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

// The words of the commands whose words start with `prefix`.
std::vector<std::string> WordsStartingWith(const std::vector<std::string>& words, std::string_view prefix);

}  // namespace rstx::testing
