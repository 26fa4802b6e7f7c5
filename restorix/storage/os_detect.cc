// Recognising the host system from its release files.
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

// Identifies the host system from its release files and keeps the answer in osId for the life of
// the object. getLinuxOSVer tries the files in a fixed order and the first match wins, so moving a
// branch can change the result. An unrecognised file either ends the search or lets it continue,
// depending on the branch. Paths go through the current host's Local.
constexpr char kLogSource[] = "LxOlvoUtil";
constexpr std::size_t kLineLimit = 1023;  // a line is read into 1024 bytes

bool Has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// Whether the release file exists (its status can be read).
bool Exists(const char* path) {
  struct stat st {};
  return stat(CurrentHost().Local(path).c_str(), &st) == 0;
}

// The first line of an existing release file; empty when it cannot be read.
std::string FirstLine(const char* path) {
  std::ifstream in(CurrentHost().Local(path));
  std::string line;
  if (!std::getline(in, line)) return {};
  return line.substr(0, kLineLimit);
}

// Whether a line of the file contains `marker`.
bool AnyLineHas(const char* path, const char* marker) {
  std::ifstream in(CurrentHost().Local(path));
  std::string line;
  while (std::getline(in, line))
    if (Has(line.substr(0, kLineLimit), marker)) return true;
  return false;
}

}  // namespace

bool secureVesker::getLinuxOSVer() {
  if (osId != kNoOs) {
    QLOG("getLinuxOSVer OS Version previously set");
    return true;
  }
  // Success sets osId, so later calls return at the top without reading files.
  auto found = [this](int id, const char* text) {
    osId = id;
    QLOG(text);
    return true;
  };
  // Refusal leaves osId at kNoOs, so the next call searches again. Lack of root and an unknown
  // system store the same error code.
  auto refuse = [this](const char* text) {
    QLOG(text);
    storeErrorInfo(QLAY_UNSUPPORTEDOS);
    return false;
  };
  if (!CurrentHost().BecomeRoot()) return refuse("getLinuxOSVer:user is not root");

  // An unrecognised VMware line is only logged; the search goes on with the other files.
  if (Exists(ESXRel)) {
    const std::string line = FirstLine(ESXRel);
    if (Has(line, "VMware ESX Server 3")) return found(ESX, "getLinuxOSVer: ESX 3 Found");
    if (Has(line, "VMware ESX 4")) return found(ESX4, "getLinuxOSVer: ESX 4 Found");
    QLOG("getLinuxOSVer: Unrecognized VMWare Found");
  }
  if (Exists(RedHatRel)) {
    const std::string line = FirstLine(RedHatRel);
    if (Has(line, "Red Hat")) {
      if (Has(line, "release 4")) return found(REDHAT4, "getLinuxOSVer REDHAT 4 found");
      if (Has(line, "release 5")) return found(REDHAT5, "getLinuxOSVer REDHAT 5 found");
      if (Has(line, "release 6")) return found(REDHAT6, "getLinuxOSVer REDHAT 6 found");
      return refuse("getLinuxOSVer: Unrecognized Redhat Found");
    }
    // Systems that carry a Red Hat release file without the words "Red Hat" are sorted out here.
    // If neither test matches, the SuSE file is tried next.
    if (Has(line, "XenServer")) return found(XENSERVER, "getLinuxOSVer Xenserver found");
    if (Exists(NewWRURel) && AnyLineHas(NewWRURel, "QPK_MAJOR_VERSION"))
      return found(KBE_NEW, "getLinuxOSVer: NEW KBE(WRU) Found");
  }
  if (Exists(SuseRel)) {
    const std::string line = FirstLine(SuseRel);
    // The tests run in sequence: "SUSE Linux Enterprise Server 11 (x86_64)" contains neither "9"
    // nor "10" and so reaches the third.
    if (Has(line, "9")) return found(SUSE9, "getLinuxOSVer: SLES 9 Found");
    if (Has(line, "10")) return found(SUSE10, "getLinuxOSVer: SLES 10 Found");
    if (Has(line, "SUSE Linux Enterprise Server 11")) return found(SUSE11, "getLinuxOSVer: SLES 11 Found");
    return refuse("getLinuxOSVer: Unrecognized SLES Found");
  }
  if (Exists(QPKRel) && AnyLineHas(QPKRel, "QPK_MAJOR_VERSION")) return found(KBE, "getLinuxOSVer: KBE(QPK) Found");
  if (Exists(WRURel) && AnyLineHas(WRURel, "WRU_MAJOR_VERSION")) return found(KBE, "getLinuxOSVer: KBE(WRU) Found");
  return refuse("getLinuxOSVer: Unsupported OS");
}

}  // namespace rstx
