// Construction and destruction of the storage object, its error store and
// the small utilities of the storage library.
#include <cstring>

#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/ipmi_binding.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/signals.h"

namespace rstx {
namespace {

// Source name for the log lines of this file.
constexpr char kLogSource[] = "SecureVesker";

// grep -q yields only an exit status, so a Run result of 0 means a match. grep -v grep first drops
// the search's own process line, which could otherwise match itself.
bool UsbArbitratorRunning() {
  return CurrentHost().Run(SearchCommand(HostCommand::Kind::kProcessSearch,
                                         "ps aux | grep -v grep | grep -q vmware-usbarbitrator > /dev/null",
                                         "vmware-usbarbitrator")) == 0;
}

}  // namespace

// Reports failures through ready and lastError, so a caller has to test ready before using the
// object. An unsupported system or a failed udev and HAL installation is only logged here and
// leaves ready as it is.
secureVesker::secureVesker() {
  try {
    InitPartCatalogue();
    ResetIpmiBinding();
    ClearRecord(IPMIReqBuf);
    ClearRecord(PollReqBuf);
    if (OpenDebugLogIfMarked()) QLOG("Debug message logging started.");
    // Taken before udevhalInstall, so it records HAL as the program found it.
    halWasRunning = IsHalDaemonRunning() ? 1 : 0;
    CSignalHandler().setupSignalHandlers();
    if (secureVeskerInitIPMI() != 1) {
      QLOG("QLAY Library initialization failed");
      return;
    }
    // GetVeskerType, called inside secureVeskerInitIPMI, may have stored an error although that
    // method returned 1. The code is cleared here, before getLinuxOSVer runs.
    lastError = QLAY_OK_CODE;
    getLinuxOSVer();
    if (osId == kNoOs) QLOG("Unsupported OS");
    if ((osId == ESX || osId == ESX4) && UsbArbitratorRunning()) {
      QLOG("usbarbitrator serice is running.. please stop it");
      storeErrorInfo(QLAY_ESX_USBARBITRATOR_SERVICE_RUNNING);
      ready = 0;
      return;
    }
    if (!udevhalInstall()) QLOG("Udev and Hal Installation failed");
  } catch (...) {
    QLOG("QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
    ready = 0;
  }
}

// Returns 1 once InstallIPMI succeeds, even when GetVeskerType then finds no storage.
u32 secureVesker::secureVeskerInitIPMI() {
  ready = 0;
  switch (InstallIPMI()) {
    case 0:
      ready = 1;
      veskerType = GetVeskerType();
      return 1;
    case 3:
      QLOG("loadOlvoLib failed");
      storeErrorInfo(QLAY_OLVONOTPRES);
      return 0;
    default:
      QLOG("loadOlvoLib failed");
      storeErrorInfo(QLAY_OLVOINSTALLERROR);
      return 0;
  }
}

secureVesker::~secureVesker() {
  try {
    pendingOps.clear();
    // A session begun with handle 0 is still a session to end.
    if (session.handle != 0 || session.active != 0) {
      if (EndVeskerSession() != 1) QLOG("EndVeskerSession failed");
    }
    session = sessionHandle{};
    // Follows the end of the session, whose request still needs the IPMI library.
    if (UnInstallIPMI() != 0) QLOG("UnInstallIPMI failed");
    if (!udevhalUninstall()) QLOG("Udev and Hal Uninstallation failed");
  } catch (...) {
    QLOG("QLAY internal error");
  }
  // Stands last and outside the try block, so the steps above can still log and the log is closed
  // after an exception too.
  CloseDebugLog();
}

u8 secureVesker::getQLAYError(const secureVesker* object) {
  if (object == nullptr) {
    QLOG("secureVesker object does not exist");
    return QLAY_NOINSTANCE;
  }
  return object->lastError;
}

u32 cm_sleep(u32 seconds) {
  CurrentHost().Sleep(seconds);
  return seconds;
}

char* strcpy_s(char* destination, u32 size, const char* source) {
  if (size == 0) return destination;
  // One byte is kept for the terminator: size 4 with "abcdef" copies 3 characters and gives "abc".
  const std::size_t n = strnlen(source, size - 1);
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return destination;
}

char* strcat_s(char* destination, u32 size, const char* source) {
  if (size == 0) return destination;
  const std::size_t at = std::strlen(destination);
  const std::size_t n = strnlen(source, size);
  std::memcpy(destination + at, source, n);
  destination[at + n] = '\0';
  return destination;
}

}  // namespace rstx
