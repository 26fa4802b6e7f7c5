/*
 * Finds the IPMI library, binds its entry point and later undoes both. InstallIPMI tries two
 * library names and then the package directory, and runs the install script only when all three
 * fail. The open handle and the record of whether a library was already there are shared by the
 * functions below, and UnInstallIPMI relies on that record to decide whether the script must run
 * again.
 */
#include "restorix/storage/ipmi_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/ipmi_record.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "LxOlvoUtil";

void* qortxiLib = nullptr;
// True once a library was loaded without the script; it then belongs to the system and must
// survive UnInstallIPMI.
bool libraryFound = false;

// The current directory, read into 256 bytes; nothing when it is longer.
std::optional<std::string> CurrentDir() {
  char buf[256];
  if (getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// Runs the install script by its full path with `action`, waited for.
int RunInstallScript(const std::string& cwd, const std::string& action) {
  const std::string script = cwd + "/" + kInstallScript;
  // Script and action are separate arguments, so a blank in the directory name does no harm; the
  // joined text is only the command's wording.
  return CurrentHost().Run(ProgramCommand(script + " " + action, {script, action}));
}

std::string PackageLibrary() { return std::string(kPackageLibDir) + "/" + kQortxName; }

}  // namespace

int InstallIPMI() {
  Host& host = CurrentHost();
  const std::string dir = kPackageLibDir;
  if ((qortxiLib = host.LoadLibrary(kQortxName)) != nullptr) {
    QLOG("libqortx found on system");
  } else {
    QLOG("libqortx NOT found on system");
    if ((qortxiLib = host.LoadLibrary(kQortx32Name)) != nullptr) {
      QLOG("libqortx32 found on system");
    } else {
      QLOG("libqortx32 NOT found on system");
      if ((qortxiLib = host.LoadLibrary(PackageLibrary())) != nullptr)
        QLOG("libqortx found at " + dir);
      else
        QLOG("libqortx NOT found at " + dir);
    }
  }
  if (qortxiLib != nullptr) {
    QLOG("OLVO Library found");
    libraryFound = true;
  } else {
    QLOG("libqortx NOT found on system");
    const std::optional<std::string> cwd = CurrentDir();
    if (!cwd) {
      QLOG("Error! Unable to determine cwd to run xpkpelhaminstall.sh");
      return 3;
    }
    std::error_code ec;
    // The script is looked for in the current directory, so the program must be started from the
    // folder that holds it.
    if (!std::filesystem::exists(*cwd + "/" + kInstallScript, ec)) {
      QLOG("Error! Unable to find xpkpelhaminstall.sh script");
      return 3;
    }
    QLOG("OLVO not found, installing...");
    if (RunInstallScript(*cwd, "install") != 0) {
      QLOG("Error! Unable to execute xpkpelhaminstall.sh install");
      return 1;
    }
    QLOG("xpkpelhaminstall.sh install successful");
    QLOG("Loading OLVO library");
    // Only the package directory is tried after the script, not the plain names again.
    if ((qortxiLib = host.LoadLibrary(PackageLibrary())) == nullptr) {
      QLOG("OLVO NOT found at " + dir);
      return 1;
    }
    QLOG("OLVO library found at " + dir);
  }
  pfnCommand = reinterpret_cast<QortxCommandFn>(dlsym(qortxiLib, kEntryPoint));
  if (pfnCommand == nullptr) {
    QLOG("Error! Unable to bind pfnCommand");
    return 1;
  }
  return 0;
}

int FreeIPMILibrary() {
  if (qortxiLib == nullptr) return -1;
  const int r = dlclose(qortxiLib);
  qortxiLib = nullptr;
  // Cleared with the handle, because the function's address is invalid once the library is
  // unloaded.
  pfnCommand = nullptr;
  return r;
}

int UnInstallIPMI() {
  // With no library open this is -1 and is logged as an error, but the uninstall goes on.
  if (FreeIPMILibrary() != 0)
    QLOG("Error unloading OLVO Library");
  else
    QLOG("OLVO library unloaded successfully");
  if (libraryFound) return 0;
  const std::optional<std::string> cwd = CurrentDir();
  if (!cwd) {
    QLOG("Error! Unable to determine cwd to run pelhaminstall");
    return 3;
  }
  return RunInstallScript(*cwd, "uninstall");
}

// Each run binds afresh.
void ResetIpmiBinding() {
  // The result is ignored: having nothing to close is the normal case on a first run.
  FreeIPMILibrary();
  libraryFound = false;
}

}  // namespace rstx
