// The host layer's simulated form: the simulated host of a simulated server
// (platform/host/sim_host.h) behind the Host interface. Commands are recorded
// by their words; the host answers for the programs and files it simulates,
// the pipelines are worked out over its files as the real form works them
// out over the real ones, and any other program runs for real.
#pragma once

#include <filesystem>
#include <string>

#include "platform/host/sim_host.h"
#include "restorix/storage/host.h"

namespace rstx {

class SimHost final : public Host {
 public:
  // An empty `server` (FWLAB_SERVER unset) is a host where nothing runs.
  explicit SimHost(std::filesystem::path server);

  int Run(const HostCommand& command) override;
  std::string Capture(const HostCommand& command, std::size_t limit) override;
  bool BecomeRoot() override;
  void Sleep(unsigned seconds) override;
  std::filesystem::path Local(std::string_view hostPath) override;
  bool MakeMountDir(std::string_view hostPath, std::string_view words) override;
  bool IsMountPoint(std::string_view hostPath) override;
  void* LoadLibrary(std::string_view name) override;
  bool WriteFile(std::string_view hostPath, std::string_view bytes) override;

  const std::filesystem::path& server() const { return host_.server(); }

 private:
  std::string CaptureOutput(const HostCommand& command);

  simhost::SimulatedHost host_;
};

}  // namespace rstx
