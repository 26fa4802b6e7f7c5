// Journal-log records: the record set "input.xml" of one component, and
// its hand-over to the controller through the drop box.
#include <libxml/tree.h>

#include <array>
#include <memory>

#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/tool/drop_box_scope.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/manifest.h"
#include "restorix/tool/package_xml.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {

std::vector<cfgEntry> JrlRequest;

namespace {

constexpr char kLogSource[] = "SecureVesker";
constexpr char kRecordDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr char kAgentId[] = "3";
constexpr u32 kRecordRoom = 32768;  // added to the record set's length for the drop box
constexpr DropBoxCleanupTexts kJournalCleanup{nullptr, "DetachPartition Failed.", nullptr,
                                              "Delete Drop Box Failed."};

std::string Attribute(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + EscapeAttribute(value) + "\"";
}

// A record set, and whether it holds a record of the component.
struct RecordSet {
  std::string text;
  bool describesComponent = false;
};

// The Device element composed from the package description; `described`
// tells whether the description gave the component's name, type or
// version (a record of none of them describes nothing).
std::string ComposedDevice(const std::string& componentId, bool& described) {
  std::string display, type, version;
  const std::string compatibilities = getPkgInfo(getSysID(), display, type, version);
  described = !display.empty() || !type.empty() || !version.empty();
  return "<Device AgentID=\"3\" " + Attribute("componentID", componentId) + " " + Attribute("display", display) +
         " >" + "<Application " + Attribute("componentType", type) + " " + Attribute("version", version) + " " +
         Attribute("display", display) + " />" + compatibilities + "</Device>";
}

struct XmlBufferFree {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

std::string DumpedDevice(xmlDoc* doc, xmlNode* device, std::size_t inputLength) {
  if (xmlHasProp(device, reinterpret_cast<const xmlChar*>("AgentID")) == nullptr)
    xmlSetProp(device, reinterpret_cast<const xmlChar*>("AgentID"), reinterpret_cast<const xmlChar*>(kAgentId));
  const std::unique_ptr<xmlBuffer, XmlBufferFree> buffer(xmlBufferCreateSize(2 * inputLength));
  if (!buffer || xmlNodeDump(buffer.get(), doc, device, 0, 1) <= 0) return {};
  return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
}

// The Device elements of caller-given XML: the root itself, or the Device
// elements one level below the first element that is not one.
std::string CopiedDevices(const std::string& deviceXml) {
  const XmlDoc doc = ReadXmlMemory(deviceXml);
  xmlNode* node = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  std::string out;
  for (; node != nullptr; node = node->next) {
    if (NameIs(node, "text")) continue;
    if (!NameIs(node, "Device")) {
      if (node->children == nullptr) continue;
      node = node->children;
    }
    if (NameIs(node, "Device")) out += DumpedDevice(doc.get(), node, deviceXml.size());
  }
  return out;
}

RecordSet RecordSetOf(const std::string& id, const std::string& deviceXml) {
  RecordSet set;
  std::string devices;
  if (deviceXml.empty()) {
    devices = ComposedDevice(id, set.describesComponent);
  } else {
    QLOG("Device Input XML: " + deviceXml);
    devices = CopiedDevices(deviceXml);
    set.describesComponent = !devices.empty();
  }
  set.text = std::string(kRecordDeclaration) + "<Records>" + devices + "</Records>";
  return set;
}

}  // namespace

std::string RollbackVesker::getJRLXml(const std::string& id, const std::string& deviceXml) {
  return RecordSetOf(id, deviceXml).text;
}

bool RollbackVesker::UpdateJRL(std::string id, exmlMode mode, std::string deviceXml) {
  static md5wrapper hasher;
  const RecordSet set = RecordSetOf(id, deviceXml);
  const std::string& record = set.text;
  QLOG("JRL entry: " + record);
  const auto fail = [](const char* message, qlay_error code) {
    if (message != nullptr) QLOG(message);
    return QlayFailure{code};
  };
  DropBoxScope box(*this, kJournalCleanup);
  try {
    if (!IsSessionActive()) throw fail("UpdateJRL called with NO Active Session", QLAY_NOVESKERSESS);
    // Given XML that yields no Device element (malformed, or none in it),
    // or a package description that names nothing of the component, would
    // hand over a record of nothing (replacing a good one) and report it
    // written.
    if (!set.describesComponent)
      throw fail(deviceXml.empty() ? "No component in package.xml" : "No Device element in the input XML",
                 QLAY_INVJRLREQ);
    if (mode != jrl_update_records && mode != jrl_update_entire_inventory)
      throw fail("Invalid update JRL request.", QLAY_INVJRLREQ);
    JrlRequest.clear();
    cfgEntry request;
    request.order = 1;
    request.mode = mode;
    request.hashAlgorithm = 1;
    request.source = updInvFileName;
    request.hash = hasher.getHashFromString(record);
    JrlRequest.push_back(request);
    std::ostringstream manifest;
    CreateJRLConfigFile(&manifest, JrlRequest);

    const u32 wanted = static_cast<u32>(record.size()) + kRecordRoom;
    u32 granted = 0;
    if (!box.Create(wanted, &granted)) {
      QLOG("CreateDropBox failed");
      QLOG("UpdateJRL failed");
      return false;
    }
    if (granted < wanted) throw fail("PartitionSize obtained is small", QLAY_PARTSIZESMALL);
    if (!box.Attach()) throw fail("AttachPartition failed.", QLAY_NODYNPRESENT);
    QLOG("AttachPartition succeeded.");
    QLOG("Finding where the dynamic partition was attached.");
    std::array<char, 1024> dir{};
    if (!getDynPartDrive(dynDriveName, dir.data(), dir.size()))
      throw fail("Unable to find dynamic partition mount point.", QLAY_FINDMOUNTERR);
    const std::string mountDir = dir.data();
    QLOG("Dynamic partition mount point found");
    QLOG(mountDir);
    QLOG("Constructing the target file name");
    if (veskerPartInfo[dynPartSlot].label.empty()) throw fail(nullptr, QLAY_FINDMOUNTERR);
    const std::string recordPath = PathInMountDir(mountDir, updInvFileName);
    const std::string manifestPath = PathInMountDir(mountDir, updFileName);
    const std::string text = manifest.str();
    const std::string hash = hasher.getHashFromString(text);
    QLOG("update.xml File Hash: ");
    QLOG(hash);
    QLOG("update.xml Contents: ");
    QLOG(text);
    // The controller checks only the manifest's hash: both files must be
    // there whole before it is handed over.
    WriteInDropBox(manifestPath, text, updFileName);
    RunSync();
    WriteInDropBox(recordPath, record, updInvFileName);
    RunSync();
    HandOver(box, mountDir, hash, veskerPartInfo[dynPartSlot].label.c_str());
    if (!box.Delete()) throw fail("DeleteDropBox failed", QLAY_DELETEDROPBOXERR);
    QLOG("DeleteDropBox succeeded");
    return true;
  } catch (const QlayFailure& f) {
    storeErr(f.code);
  } catch (...) {
    QLOG("QLAY internal error");
    storeErr(QLAY_INTERROR);
  }
  box.Close();
  QLOG("UpdateJRL Failed.");
  return false;
}

}  // namespace rstx::tool
