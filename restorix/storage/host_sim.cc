/*
 * Answers host commands for a simulated server by passing them to the simulated host it holds. Run
 * and Capture first check that the host is present, then record the command's words, then work out
 * the result. Searches go through CaptureOutput in both, so a status of 0 and a nonempty text
 * always rest on the same lookup. Programs that the simulation does not answer are run for real.
 */
#include "restorix/storage/host_sim.h"

#include <cstdlib>
#include <map>
#include <memory>

#include "platform/sim/server.h"
#include "restorix/storage/host_common.h"
#include "restorix/storage/host_sim_dropbox.h"

namespace fs = std::filesystem;

namespace rstx {

SimHost::SimHost(fs::path server) : host_(std::move(server)) {}

fs::path SimHost::Local(std::string_view hostPath) { return host_.Local(hostPath); }

bool SimHost::IsMountPoint(std::string_view hostPath) { return host_.IsMountPoint(hostPath); }

bool SimHost::MakeMountDir(std::string_view hostPath, std::string_view words) {
  if (!host_.Present()) return false;
  // Recorded before the directory is tried, so a refused one still appears among the commands.
  host_.Record(std::string(words));
  return MakeOwnedDir(host_.MountDirPlace(hostPath));
}

bool SimHost::BecomeRoot() { return host_.BecomeRoot(); }

void SimHost::Sleep(unsigned seconds) { host_.Sleep(seconds); }

void* SimHost::LoadLibrary(std::string_view name) { return host_.LoadLibrary(name); }

int SimHost::Run(const HostCommand& c) {
  using K = HostCommand::Kind;
  if (!host_.Present()) return -1;
  host_.Record(c.words);
  switch (c.kind) {
    case K::kProgram: {
      // Tried first because a copy into the drop box must respect its size; any other command
      // gives no value and falls through.
      if (const auto copied = simdropbox::CopyInto(server(), c.argv)) return *copied;
      const auto status = host_.RunProgram(c.argv);
      return status ? *status : RunArgv(c.argv, c.discardOutput);
    }
    case K::kAppendFile:
    case K::kWriteFile:
    case K::kBlockdevReport:
    case K::kEsxRescan:
      return 0;  // recorded; nothing of the simulated host depends on them
    case K::kModelSearch:
    case K::kScsiHostLine:
      return CaptureOutput(c).empty() ? 1 : 0;
    case K::kRemoveLinks:
      host_.RemoveLinks(c.text);
      return 0;
    case K::kProcessSearch:
      return host_.ProcessRuns(c.text) ? 0 : 1;
  }
  return -1;
}

std::string SimHost::Capture(const HostCommand& c, std::size_t limit) {
  if (!host_.Present()) return {};
  host_.Record(c.words);
  // Cut to the limit and then at the first NUL, the same order as in the real host.
  std::string out = CaptureOutput(c).substr(0, limit);
  return out.substr(0, out.find('\0'));
}

std::string SimHost::CaptureOutput(const HostCommand& c) {
  using K = HostCommand::Kind;
  if (c.kind == K::kModelSearch) return LastModelLine(host_.ModelFiles(), c.text);
  if (c.kind == K::kScsiHostLine) return ScsiHostLines(ReadWholeFile(host_.HostFile("/proc/scsi/scsi")), c.text);
  if (c.kind != K::kProgram || c.argv.empty()) return {};
  if (auto out = host_.CaptureProgram(c.argv)) return *out;
  // Reads at most 65536 bytes whatever the caller's limit; Capture shortens the result afterwards.
  return CaptureArgv(c.argv, 1 << 16);
}

// Into the drop box only as much as its size leaves room for.
bool SimHost::WriteFile(std::string_view hostPath, std::string_view bytes) {
  return simdropbox::WriteLimited(server(), Local(hostPath), bytes);
}

Host& DefaultHost() {
  // One simulated host per server; the server is named by FWLAB_SERVER,
  // which only the stand-ins read.
  static std::map<std::string, std::unique_ptr<SimHost>> hosts;
  const char* server = std::getenv(sim::kServerEnvVar);
  const std::string dir = server != nullptr ? server : "";
  // A directory seen for the first time gets a null entry, filled on the next line through the
  // reference. Later calls with the same directory get the same host, so its state carries over.
  auto& host = hosts[dir];
  if (!host) host = std::make_unique<SimHost>(dir);
  return *host;
}

}  // namespace rstx
