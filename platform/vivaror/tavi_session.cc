// Library version, opening and closing, and the adapter list.
#include <unistd.h>

#include <cstring>

#include "platform/vivaror/session.h"
#include "platform/tavi/tavi.h"

namespace vivaror {
namespace {

// Keeps one session for the whole process: the server directory, the adapter names read from it
// and a generation number, read and changed under the session mutex. Opening takes the directory
// from the environment and copies the name list; later calls answer from that copy until a refresh
// replaces it. Calls that need an open session go through WithOpenSession, which answers
// TV_ERR_NOT_INITIALIZED or runs the body through OnServer under the operation's name. Closing
// gives up diagnostic access first, because that step needs the directory and names, and then
// resets the session.
TV_STATUS Open(std::string_view op) {
  std::lock_guard<std::mutex> guard(SessionMutex());
  Session& s = TheSession();
  if (s.open) return TV_OK;
  const auto dir = ServerFromEnvironment();
  if (!dir || !sim::Server(*dir).Exists()) return TV_ERR_GENERAL;
  return OnServer(op, *dir, [&](ServerCall& call) -> TV_STATUS {
    std::vector<std::string> adapters = call.server.AdapterNames();
    // The session is changed only after this check, so a refused opening leaves it closed. 256
    // names pass, 257 do not.
    if (adapters.size() > 0x100) return TV_ERR_GENERAL;
    s.dir = *dir;
    s.generation = 0;
    s.adapters = std::move(adapters);
    s.open = true;
    return TV_OK;
  });
}

// Diagnostic access this process still holds ends with the session.
void ReleaseDiag(const Session& s) {
  const sim::Server server(s.dir);
  // Held over each load and save, so a process that takes the same lock cannot change a state in
  // between.
  const sim::Server::Lock lock = server.Acquire();
  for (const std::string& name : s.adapters) {
    // The list dates from the last opening or refresh, so an adapter may have gone since.
    if (!server.HasAdapter(name)) continue;
    sim::State st = server.LoadState(name);
    if (st.diagPid != static_cast<std::int64_t>(::getpid())) continue;
    st.diagPid = 0;
    server.SaveState(name, st);
  }
}

// The mutex stays locked while the body runs. A body may use the session freely but must not call
// an entry point that locks it again, since std::mutex is not recursive.
template <typename Body>
TV_STATUS WithOpenSession(std::string_view op, Body&& body) {
  std::lock_guard<std::mutex> guard(SessionMutex());
  Session& s = TheSession();
  if (!s.open) return TV_ERR_NOT_INITIALIZED;
  return OnServer(op, s.dir, [&](ServerCall& call) { return body(s, call); });
}

}  // namespace
}  // namespace vivaror

using namespace vivaror;

extern "C" {

TV_STATUS TaviGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  if (major == nullptr || minor == nullptr || build == nullptr) return TV_ERR_INVALID_PARAM;
  sim::LibraryVersion v;
  std::optional<std::filesystem::path> dir;
  {
    std::lock_guard<std::mutex> guard(SessionMutex());
    dir = TheSession().open ? std::optional(TheSession().dir) : ServerFromEnvironment();
  }
  // The server may pretend to be another library version; without one the
  // stand-in reports its own.
  try {
    // If loading throws, v keeps its default values and the call still succeeds.
    if (dir && sim::Server(*dir).Exists()) v = sim::Server(*dir).LoadSettings().library;
  } catch (const std::exception&) {
  }
  *major = v.major;
  *minor = v.minor;
  *build = v.build;
  return TV_OK;
}

TV_STATUS TaviInitialize(void) { return Open("Initialize"); }
TV_STATUS TaviInitializeEx(uint32_t) { return Open("InitializeEx"); }

TV_STATUS TaviIsInitialized(void) {
  std::lock_guard<std::mutex> guard(SessionMutex());
  return TheSession().open ? TV_OK : TV_ERR_NOT_INITIALIZED;
}

TV_STATUS TaviUninitialize(void) {
  std::lock_guard<std::mutex> guard(SessionMutex());
  Session& s = TheSession();
  if (!s.open) return TV_OK;  // closing a library never opened is harmless
  // An exception here does not keep the library open: the reset below runs either way.
  try {
    ReleaseDiag(s);
    OnServer("Uninitialize", s.dir, [](ServerCall&) { return TV_OK; });
  } catch (const std::exception&) {
  }
  s = Session{};
  return TV_OK;
}

TV_STATUS TaviRefreshData(void) {
  return WithOpenSession("RefreshData", [](Session& s, ServerCall& call) -> TV_STATUS {
    std::vector<std::string> adapters = call.server.AdapterNames();
    // A refused refresh keeps the old list and generation.
    if (adapters.size() > 0x100) return TV_ERR_GENERAL;
    s.adapters = std::move(adapters);
    if (call.server.LoadSettings().handlesChangeOnRefresh) ++s.generation;
    return TV_OK;
  });
}

TV_STATUS TaviGetNumPhyNic(uint32_t* count) {
  if (count == nullptr) return TV_ERR_INVALID_PARAM;
  return WithOpenSession("GetNumPhyNic", [&](Session& s, ServerCall&) {
    *count = static_cast<uint32_t>(s.adapters.size());
    return TV_OK;
  });
}

TV_STATUS TaviGetNumPhyNicEx(uint32_t* count) {
  if (count == nullptr) return TV_ERR_INVALID_PARAM;
  return WithOpenSession("GetNumPhyNicEx", [&](Session& s, ServerCall&) {
    *count = static_cast<uint32_t>(s.adapters.size());
    return TV_OK;
  });
}

TV_STATUS TaviGetAllPhyNicHandles(uint32_t* handles, uint32_t count) {
  return WithOpenSession("GetAllPhyNicHandles", [&](Session& s, ServerCall&) -> TV_STATUS {
    // A larger array is accepted and its extra entries stay untouched; a null array passes only
    // when there are no adapters.
    if (count < s.adapters.size() || (handles == nullptr && !s.adapters.empty())) return TV_ERR_INVALID_PARAM;
    for (std::size_t i = 0; i < s.adapters.size(); ++i) handles[i] = HandleOf(s, i);
    return TV_OK;
  });
}

TV_STATUS TaviGetHandleByServiceName(const char* serviceName, uint32_t* handle) {
  if (serviceName == nullptr || handle == nullptr) return TV_ERR_INVALID_PARAM;
  return WithOpenSession("GetHandleByServiceName", [&](Session& s, ServerCall&) -> TV_STATUS {
    for (std::size_t i = 0; i < s.adapters.size(); ++i)
      if (s.adapters[i] == serviceName) {
        *handle = HandleOf(s, i);
        return TV_OK;
      }
    // The caller's handle is left as it was.
    return TV_ERR_NOT_FOUND;
  });
}

}  // extern "C"
