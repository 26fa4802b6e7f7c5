// fwlab host: shows and sets the simulated host of a server (the machine the
// storage library of Restorix runs on): its system, root, HAL, the USB
// arbitrator, mounts, device links and the record of its commands.
#include <filesystem>

#include "platform/fwlab/commands.h"
#include "platform/fwlab/json.h"
#include "platform/host/sim_host.h"
#include "platform/sim/server.h"

namespace fwlab {
namespace fs = std::filesystem;
namespace {

// Carries out the host actions on the state that simhost keeps for a server. CmdHost checks the
// word count and that the server exists, then chooses by the action word: Show and Commands print
// text or JSON, and the other actions hand their value to a simhost setter. ParseOnOff and the
// setters for the system and HAL accept a fixed set of words, and anything else ends in a
// UsageError. A directory without a server gives a StoreError instead, so that main can tell the
// two apart in its exit code.
bool ParseOnOff(const std::string& v, std::string_view yes, std::string_view no, std::string_view what) {
  if (v == yes || v == no) return v == yes;
  throw UsageError(std::string(what) + " takes " + std::string(yes) + " or " + std::string(no));
}

std::string OsNames() {
  std::string out;
  for (const std::string& n : simhost::SimHostOsNames()) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The arbitrator counts as running when the host's "processes" file has content; a missing or
// empty file means off. On failure file_size returns the largest value, which is above 0, so the
// test of ec is needed. It must stay on the right of &&, after the call has set ec.
bool ArbitratorRuns(const fs::path& server) {
  std::error_code ec;
  return fs::file_size(simhost::SimHostDir(server) / "processes", ec) > 0 && !ec;
}

std::string LibraryOf(const fs::path& server) {
  std::error_code ec;
  const fs::path link = simhost::SimHostDir(server) / "usr/lib/libqortx.so.5";
  // Reads the link itself, so a target that does not exist is still reported. A missing link, or a
  // plain file in its place, sets ec and gives an empty string.
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? "" : target.string();
}

void Show(const fs::path& server, bool json, std::ostream& out) {
  const auto mounts = simhost::SimHostMounts(server);
  const auto links = simhost::SimHostLinks(server);
  const auto commands = simhost::SimHostCommands(server);
  if (json) {
    Json j;
    j.BeginObject()
        .Field("os", simhost::SimHostOs(server))
        .Flag("root", simhost::SimHostRoot(server))
        .Field("hal", simhost::SimHostHal(server))
        .Flag("usb_arbitrator", ArbitratorRuns(server))
        .Field("library", LibraryOf(server));
    j.Key("mounts").BeginArray();
    for (const auto& m : mounts)
      j.BeginObject().Field("dir", m.dir).Field("folder", m.folder).Flag("read_only", m.readOnly).EndObject();
    j.EndArray().Key("links").BeginArray();
    for (const auto& [link, target] : links) j.BeginObject().Field("link", link).Field("target", target).EndObject();
    // Gives the number of recorded commands; their text comes from the commands action.
    j.EndArray().Field("commands", std::uint64_t{commands.size()}).EndObject();
    out << j.Text();
    return;
  }
  // The order of these lines is part of the output: the tests search for root, hal and
  // usb_arbitrator as one run of lines.
  out << "os " << simhost::SimHostOs(server) << "\nroot " << (simhost::SimHostRoot(server) ? "yes" : "no") << "\nhal "
      << simhost::SimHostHal(server) << "\nusb_arbitrator " << (ArbitratorRuns(server) ? "on" : "off") << "\nlibrary "
      << LibraryOf(server) << "\n";
  for (const auto& m : mounts) out << "mount " << m.dir << " " << m.folder << (m.readOnly ? " ro" : " rw") << "\n";
  for (const auto& [link, target] : links) out << "link " << link << " -> " << target << "\n";
  out << "commands " << commands.size() << "\n";
}

void Commands(const fs::path& server, const Command& c, std::ostream& out) {
  const auto commands = simhost::SimHostCommands(server);
  // A reset clears the record and prints nothing, with or without --json.
  if (c.Option("reset") != nullptr) {
    simhost::ClearSimHostCommands(server);
    return;
  }
  if (c.json) {
    Json j;
    j.BeginArray();
    for (const std::string& w : commands) j.Str(w);
    out << j.EndArray().Text();
    return;
  }
  for (const std::string& w : commands) out << w << "\n";
}

}  // namespace

// Used by both "create" and "host init". The library is set after CreateSimHost has made the host,
// and just in builds that define FWLAB_QORTX_LIBRARY.
void InitSimHost(const fs::path& server) {
  simhost::CreateSimHost(server);
#ifdef FWLAB_QORTX_LIBRARY
  simhost::SetSimHostLibrary(server, FWLAB_QORTX_LIBRARY);
#endif
}

void CmdHost(const Command& c, std::ostream& out) {
  // The words start with the directory, as main has already taken off "host": DIR ACTION, and a
  // value for the actions that take one.
  RequireWords(c, 2, 3);
  const fs::path server = c.words[0];
  if (!sim::Server(server).Exists()) throw sim::StoreError(server.string() + " is not a simulated server");
  const std::string& action = c.words[1];
  const std::string* value = c.words.size() > 2 ? &c.words[2] : nullptr;
  // Called by the actions that need a value, so a missing one becomes a usage error that names the
  // action and not a null dereference.
  auto need = [&value, &action]() -> const std::string& {
    if (value == nullptr) throw UsageError("host " + action + " needs a value");
    return *value;
  };
  if (action == "show") {
    Show(server, c.json, out);
  } else if (action == "commands") {
    Commands(server, c, out);
  } else if (action == "init") {
    InitSimHost(server);
  } else if (action == "os") {
    // need() runs in the condition and throws when there is no value, so *value can be read in the
    // message.
    if (!simhost::SetSimHostOs(server, need())) throw UsageError("unknown system " + *value + " (" + OsNames() + ")");
  } else if (action == "root") {
    simhost::SetSimHostRoot(server, ParseOnOff(need(), "yes", "no", "root"));
  } else if (action == "hal") {
    if (!simhost::SetSimHostHal(server, need())) throw UsageError("hal takes none, running or stopped");
  } else if (action == "arbitrator") {
    simhost::SetSimHostArbitrator(server, ParseOnOff(need(), "on", "off", "arbitrator"));
  } else if (action == "library") {
    simhost::SetSimHostLibrary(server, need());
  } else {
    throw UsageError("unknown host action " + action);
  }
}

}  // namespace fwlab
