// The stand-in's per-process library session and the frame every call runs
// in: the server lock, the adapter's files loaded, the call counted against
// the counters and the fault plan, and what changed saved before returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/server.h"
#include "platform/tavi/tavi.h"

namespace vivaror {

struct Session {
  bool open = false;
  std::filesystem::path dir;
  std::uint32_t generation = 0;       // bumped on refresh when handles change
  std::vector<std::string> adapters;  // index order of the handles
};

// The process's session, guarded by SessionMutex().
Session& TheSession();
std::mutex& SessionMutex();

std::uint32_t HandleOf(const Session& s, std::size_t index);
std::optional<std::size_t> IndexOfHandle(const Session& s, std::uint32_t handle);

// The server directory named by the environment, if any.
std::optional<std::filesystem::path> ServerFromEnvironment();

// True when `pid` names a live process.
bool ProcessAlive(std::int64_t pid);

// True when `accessId` is exactly the package's access identifier.
bool AccessIdOk(const char* accessId);

// One call on one adapter.
struct AdapterCall {
  AdapterCall(const sim::Server& server, std::string name, std::string_view op);

  const sim::Server& server;
  std::string name;
  sim::Identity id;
  sim::State state;
  sim::Counters counters;
  std::vector<sim::Fault> faults;
  std::optional<sim::Fault> fault;  // the planned failure that fires on this call
  bool stateChanged = false;
  bool faultsChanged = false;
  std::string op;

  bool HoldsDiag() const;
  // For a call that was accepted: the data fault (power cut, silent write,
  // flipped read) that fires on it, if any.
  std::optional<sim::FaultKind> DataFault();
  void Save() const;
};

// Ends the process the way a power loss would: at once, without flushing,
// after the part of `what` that made it has reached the files.
[[noreturn]] void PowerCut(AdapterCall& c, std::string_view what);

// One call that names no adapter: counted in the server's own counters and
// fault plan.
struct ServerCall {
  ServerCall(const sim::Server& server, std::string_view op);

  const sim::Server& server;
  sim::Counters counters;
  std::vector<sim::Fault> faults;
  std::optional<sim::Fault> fault;
  bool faultsChanged = false;

  void Save() const;
};

// Runs `body(AdapterCall&)` for the adapter of `handle` under the server
// lock. A planned failure answers its code without running the body; a store
// error answers TV_ERR_IO.
template <typename Body>
TV_STATUS OnAdapter(std::string_view op, std::uint32_t handle, Body&& body) {
  std::lock_guard<std::mutex> guard(SessionMutex());
  Session& s = TheSession();
  if (!s.open) return TV_ERR_NOT_INITIALIZED;
  const auto index = IndexOfHandle(s, handle);
  if (!index) return TV_ERR_INVALID_HANDLE;
  try {
    const sim::Server server(s.dir);
    const sim::Server::Lock lock = server.Acquire();
    if (!server.HasAdapter(s.adapters[*index])) return TV_ERR_INVALID_HANDLE;  // removed since
    AdapterCall call(server, s.adapters[*index], op);
    TV_STATUS result;
    if (call.fault && call.fault->kind == sim::FaultKind::kFail) result = call.fault->code;
    else result = body(call);
    call.Save();
    return result;
  } catch (const std::exception&) {
    return TV_ERR_IO;
  }
}

// Runs `body(ServerCall&)` for a call that names no adapter, on the server
// in `dir`. The caller holds SessionMutex().
template <typename Body>
TV_STATUS OnServer(std::string_view op, const std::filesystem::path& dir, Body&& body) {
  try {
    const sim::Server server(dir);
    const sim::Server::Lock lock = server.Acquire();
    ServerCall call(server, op);
    TV_STATUS result;
    if (call.fault && call.fault->kind == sim::FaultKind::kFail) result = call.fault->code;
    else result = body(call);
    call.Save();
    return result;
  } catch (const std::exception&) {
    return TV_ERR_IO;
  }
}

}  // namespace vivaror
