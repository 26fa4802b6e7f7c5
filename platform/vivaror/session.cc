/*
 * Holds the per-process session and the call objects that load a simulated server's files, count
 * the call and write back the results. The constructors load and count, the body of the call edits
 * the loaded copies, and Save stores them, so an edit without Save is lost. State is stored only
 * if the body set stateChanged. PowerCut saves by itself, because it never returns to the frame
 * that would.
 */
#include "platform/vivaror/session.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/values.h"

namespace vivaror {
namespace {

// Handles look like a library's own numbers: a base, the session's
// generation and the adapter's index.
constexpr std::uint32_t kHandleBase = 0x4A00;
constexpr std::uint32_t kMaxAdapters = 0x100;

}  // namespace

Session& TheSession() {
  static Session session;
  return session;
}

std::mutex& SessionMutex() {
  static std::mutex mutex;
  return mutex;
}

// At generation 2, index 1 gives 0x4A00 + 0x200 + 1 = 0x4C01. A new generation shifts the whole
// range by 0x100, which makes handles from the previous one stale.
std::uint32_t HandleOf(const Session& s, std::size_t index) {
  return kHandleBase + s.generation * kMaxAdapters + static_cast<std::uint32_t>(index);
}

std::optional<std::size_t> IndexOfHandle(const Session& s, std::uint32_t handle) {
  const std::uint32_t first = HandleOf(s, 0);
  // The first test keeps the unsigned subtraction from wrapping. With two adapters at generation
  // 0, 0x4A01 gives index 1 and 0x4A02 gives none.
  if (handle < first || handle - first >= s.adapters.size()) return std::nullopt;
  return handle - first;
}

std::optional<std::filesystem::path> ServerFromEnvironment() {
  const char* dir = std::getenv(sim::kServerEnvVar);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  std::error_code ec;
  // Absolute, so that a program changing its directory keeps its server.
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? std::filesystem::path(dir) : absolute;
}

bool ProcessAlive(std::int64_t pid) {
  // kill treats zero and negative numbers as process groups, so they must not reach it.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool AccessIdOk(const char* accessId) {
  const std::string_view expected = common::values::kAccessId;
  // The byte after the prefix is read only once the whole prefix has matched, so a shorter string
  // is not read past its end.
  return accessId != nullptr && std::strncmp(accessId, expected.data(), expected.size()) == 0 &&
         accessId[expected.size()] == '\0';
}

AdapterCall::AdapterCall(const sim::Server& srv, std::string adapter, std::string_view operation)
    : server(srv), name(std::move(adapter)), op(operation) {
  id = server.LoadIdentity(name);
  state = server.LoadState(name);
  counters = server.LoadCounters(name);
  faults = server.LoadFaults(name);
  ++counters.calls[std::string(operation)];
  fault = sim::CountCall(faults, operation);
  // A plan with entries is marked for saving whether or not a fault fired.
  faultsChanged = !faults.empty();
}

// This counts the operation again on each use, so a body should ask once per accepted call.
std::optional<sim::FaultKind> AdapterCall::DataFault() {
  const auto f = sim::CountCall(faults, op, true);
  return f ? std::optional(f->kind) : std::nullopt;
}

bool AdapterCall::HoldsDiag() const { return state.diagPid == static_cast<std::int64_t>(::getpid()); }

void AdapterCall::Save() const {
  server.SaveCounters(name, counters);
  if (faultsChanged) server.SaveFaults(name, faults);
  if (stateChanged) server.SaveState(name, state);
}

void PowerCut(AdapterCall& c, std::string_view what) {
  ++c.counters.powerCuts;
  // The server starts again after the cut: every driver runs again.
  c.state.driverSuspended = false;
  c.stateChanged = true;
  for (const std::string& name : c.server.AdapterNames()) {
    // This adapter's state is already in memory, and c.Save() below writes it.
    if (name == c.name) continue;
    sim::State other = c.server.LoadState(name);
    if (!other.driverSuspended) continue;
    other.driverSuspended = false;
    c.server.SaveState(name, other);
  }
  c.Save();
  const std::string msg = "vivaror: simulated power cut during " + std::string(what) + " on " + c.name + "\n";
  // Written directly to the descriptor, because _exit flushes no stdio buffers.
  [[maybe_unused]] ssize_t n = ::write(2, msg.data(), msg.size());
  ::_exit(sim::kPowerCutExitStatus);
}

ServerCall::ServerCall(const sim::Server& srv, std::string_view op) : server(srv) {
  counters = server.LoadCounters("");
  faults = server.LoadFaults("");
  ++counters.calls[std::string(op)];
  fault = sim::CountCall(faults, op);
  faultsChanged = !faults.empty();
}

void ServerCall::Save() const {
  server.SaveCounters("", counters);
  if (faultsChanged) server.SaveFaults("", faults);
}

}  // namespace vivaror
