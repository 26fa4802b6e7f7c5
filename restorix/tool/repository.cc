// The rollback repository on VES022: <id>/current holds the package being
// installed, <id>/previous what current held before. The first payload file
// of a session queues the rotation and the package description; every
// payload file queues its own copy into current.
#include <dirent.h>

#include <algorithm>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";
const std::string ves022_upper = "VES022";
const std::string ves022_lower = "ves022";
const std::string current = "current";
const std::string previous = "previous";
const std::string package_xml = "package.xml";
const std::string package_xml2 = "package.xml";

// The file name of a list path: what follows its last "/" or "\".
std::string FileNameOf(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

bool string_in_list(std::string s, std::vector<std::string> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool RollbackVesker::system_specific_list_dir(std::string dir, std::vector<std::string>& entries) {
  entries.clear();
  std::replace(dir.begin(), dir.end(), '\\', '/');
  dir += "/";
  DIR* d = opendir(CurrentHost().Local(dir).c_str());
  if (d == nullptr) {
    storeErr(QLAY_INTERROR);
    return false;
  }
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  closedir(d);
  return true;
}

// Steps 6 to 9 of the first payload file, with VES022 attached: the
// component's directories and the rotation of current into previous.
bool RollbackVesker::QueueRotation() {
  std::string mountDir;
  getPartDrive(ves022_upper, mountDir);
  const std::string id = componentId;
  const std::string base = ves022_lower + "/" + id;
  const std::string local = mountDir + "\\" + id;
  std::vector<std::string> entries;
  if (!system_specific_list_dir(mountDir, entries)) return false;
  if (!string_in_list(id, entries)) {
    QLOG("Component ID dir not there, add it and Current");
    return AddFile("", base, dirmake) && AddFile("", base + "/" + current, dirmake);
  }
  QLOG("Component ID dir already there");
  if (!system_specific_list_dir(local, entries)) return false;
  if (string_in_list(previous, entries)) {
    QLOG("Previous dir already there, delete all files");
    std::vector<std::string> old;
    if (!system_specific_list_dir(local + "\\" + previous, old)) return false;
    for (const std::string& name : old)
      if (!AddFile("", base + "/" + previous + "/" + name, filedelete)) return false;
  } else {
    QLOG("Previous dir not there, make it");
    if (!AddFile("", base + "/" + previous, dirmake)) return false;
  }
  if (!system_specific_list_dir(local, entries)) return false;
  if (string_in_list(current, entries)) {
    QLOG("Current dir already there, move files to Previous");
    std::vector<std::string> now;
    if (!system_specific_list_dir(local + "\\" + current, now)) return false;
    for (const std::string& name : now)
      if (!AddFile(base + "/" + current + "/" + name, base + "/" + previous + "/" + name, filemove)) return false;
  } else {
    QLOG("Current dir not there, make it");
    if (!AddFile("", base + "/" + current, dirmake)) return false;
  }
  return true;
}

bool RollbackVesker::AddNFile(std::string path) {
  const std::string file = FileNameOf(path);
  // The name becomes a component of storage and drop-box paths.
  if (!IsPlainName(file)) {
    QLOG("Payload file name refused");
    storeErr(QLAY_SRCFILEMISSING);
    return false;
  }
  if (firstPayload != 0) {
    QLOG("Adding subsequent N payload file");
  } else {
    firstPayload = 1;
    QLOG("Adding first N payload file");
    if (!get_comp_id(componentId)) return false;
    QLOG("Attaching VES022 and getting mount point");
    if (!AttachVeskerPartition(ves022_upper)) return false;
    if (!QueueRotation()) {
      const u8 code = getQLAYError();
      // The detach's own failure code replaces the earlier one.
      if (DetachVeskerPartition(ves022_upper)) storeErr(code);
      return false;
    }
    DetachVeskerPartition(ves022_upper);
    if (!AddFile(package_xml, ves022_lower + "/" + componentId + "/" + current + "/" + package_xml2, filecopy))
      return false;
  }
  return AddFile(path, ves022_lower + "/" + componentId + "/" + current + "/" + file, filecopy);
}

}  // namespace rstx::tool
