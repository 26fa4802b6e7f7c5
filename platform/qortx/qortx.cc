// The IPMI library stand-in: one entry point that hands the request record
// to the simulated management controller of the server FWLAB_SERVER names.
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/bmc/controller.h"
#include "platform/sim/server.h"

namespace qortx {
namespace {

// Copies the record in and the answer out, so the caller may pass the same
// record as both arguments. Any failure to reach the controller means the
// request was not carried out.
unsigned short Command(const void* req, void* rsp) {
  if (req == nullptr || rsp == nullptr) return 0;
  const char* server = std::getenv(sim::kServerEnvVar);
  if (server == nullptr || *server == '\0') return 0;
  bmc::Record record;
  std::memcpy(record.data(), req, record.size());
  try {
    const std::uint16_t result = bmc::Controller(server).Exchange(record);
    if (result != 0) std::memcpy(rsp, record.data(), record.size());
    return result;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace
}  // namespace qortx

extern "C" __attribute__((visibility("default"))) unsigned short QORTXCommand(void* req, void* rsp) {
  return qortx::Command(req, rsp);
}
