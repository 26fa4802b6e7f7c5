// The component id of "package.xml": the componentID of the Device
// elements under SoftwareComponent/SupportedDevices; the byte-wise smallest
// wins.
#include <algorithm>
#include <vector>

#include "restorix/storage/debug_log.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/package_xml.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";
constexpr char package_xml[] = "package.xml";
constexpr char software_component[] = "SoftwareComponent";
constexpr char supported_devices[] = "SupportedDevices";
constexpr char device[] = "Device";
constexpr char component_id[] = "componentID";

std::vector<std::string> CandidateIds(xmlNode* root) {
  std::vector<std::string> ids;
  for (xmlNode* list = root->children; list != nullptr; list = list->next) {
    if (!NameIs(list, supported_devices)) continue;
    for (xmlNode* d = list->children; d != nullptr; d = d->next)
      if (NameIs(d, device))
        if (const xmlChar* id = GetAttribute(d, component_id)) ids.emplace_back(reinterpret_cast<const char*>(id));
  }
  return ids;
}

// The id names a directory of the repository and of the drop box: one plain
// name that no program takes for an option or a hidden entry.
bool IsSafeId(const std::string& id) { return IsPlainName(id) && !id.starts_with(".") && !id.starts_with("-"); }

}  // namespace

bool RollbackVesker::get_comp_id(std::string& id) {
  try {
    QLOG("Getting component id from package.xml");
    const XmlDoc doc = ReadXmlFile(package_xml);
    if (!doc) {
      QLOG("Could not open package.xml");
      throw QlayFailure{QLAY_PACKAGEXMLERROR};
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
      QLOG("Could not get root node");
      throw QlayFailure{QLAY_PACKAGEXMLERROR};
    }
    if (!NameIs(root, software_component)) {
      QLOG("Root node is not SoftwareComponent");
      throw QlayFailure{QLAY_PACKAGEXMLERROR};
    }
    std::vector<std::string> ids = CandidateIds(root);
    if (ids.empty()) {
      QLOG("Did not find SupportedDevices or Device or componentID");
      throw QlayFailure{QLAY_PACKAGEXMLERROR};
    }
    QLOG("Found component ID");
    std::sort(ids.begin(), ids.end());
    if (!IsSafeId(ids.front())) {
      QLOG("Component ID refused: " + ids.front());
      throw QlayFailure{QLAY_PACKAGEXMLERROR};
    }
    id = ids.front();
    return true;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
  } catch (...) {
    storeErrorInfo(QLAY_PACKAGEXMLERROR);
  }
  return false;
}

}  // namespace rstx::tool
