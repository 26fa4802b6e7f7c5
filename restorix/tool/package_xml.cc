#include "restorix/tool/package_xml.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/user_file.h"
#include "restorix/storage/host.h"
#include "restorix/tool/manifest.h"

namespace rstx::tool {
namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr std::size_t kOutputLimit = 1024;
constexpr char kSystemIdLabel[] = "\nSystem ID";
constexpr std::size_t kIdLength = 4;
// Far above any package description; a larger file is refused.
constexpr std::size_t kXmlFileLimit = std::size_t{64} << 20;

std::string Text(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

// The text of a node's first child (plain text or character data).
std::string FirstChildText(const xmlNode* node) {
  return node->children == nullptr ? std::string() : Text(node->children->content);
}

bool HasElementChild(const xmlNode* node) {
  for (const xmlNode* c = node->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

// A verCompat rebuilt from its four attributes, without its children.
std::string RebuiltVerCompat(xmlNode* node) {
  static constexpr std::array<const char*, 4> kNames = {"type", "componentType", "componentID", "min_version"};
  std::string out = "<verCompat ";
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const xmlChar* value = getAttr(node, kNames[i]);
    if (value == nullptr) continue;
    out += std::string(kNames[i]) + "=\"" + EscapeAttribute(Text(value)) + "\"" + (i + 1 < kNames.size() ? " " : "");
  }
  return out + "></verCompat>";
}

// Whether a verCompat names `systemId` in a versionSupportedSystems list,
// once per naming.
int TimesNamed(const xmlNode* verCompat, const std::string& systemId) {
  int times = 0;
  for (const xmlNode* list = verCompat->children; list != nullptr; list = list->next) {
    if (!NameIs(list, "versionSupportedSystems")) continue;
    for (const xmlNode* id = list->children; id != nullptr; id = id->next) {
      const std::string text = NameIs(id, "versionSystemID") ? FirstChildText(id) : std::string();
      if (!text.empty() && text == systemId) ++times;
    }
  }
  return times;
}

// The versionCompatibilities fragment. A verCompat without child elements
// applies to every server; one with children only to the systems it lists.
// Child elements are found by name, so a file without indentation reads
// like an indented one.
std::string Fragment(const xmlNode* compatibilities, const std::string& systemId) {
  std::string out = "<versionCompatibilities>";
  for (xmlNode* v = compatibilities->children; v != nullptr; v = v->next) {
    if (!NameIs(v, "verCompat")) continue;
    const int times = HasElementChild(v) ? TimesNamed(v, systemId) : 1;
    for (int i = 0; i < times; ++i) out += RebuiltVerCompat(v);
  }
  return out + "</versionCompatibilities>";
}

}  // namespace

// Read through the user-file rules: a FIFO or directory is no document.
XmlDoc ReadXmlFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (common::ReadUserFile(path, bytes, kXmlFileLimit) != common::FileError::kNone) return XmlDoc(nullptr);
  return ReadXmlMemory(std::string(bytes.begin(), bytes.end()));
}

XmlDoc ReadXmlMemory(const std::string& text) {
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
}

bool NameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

const xmlChar* GetAttribute(xmlNode* node, const char* name) {
  const xmlAttr* attr = xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
  return attr != nullptr && attr->children != nullptr ? attr->children->content : nullptr;
}

const xmlChar* getAttr(xmlNode* node, const char* name) { return GetAttribute(node, name); }

std::string SystemIdFromOutput(const std::string& output) {
  const std::size_t at = output.find(kSystemIdLabel);
  if (at == std::string::npos || at == 0) return {};
  const std::size_t start = at + std::char_traits<char>::length(kSystemIdLabel) + 1;  // and the separator
  if (start >= output.size()) return {};
  std::size_t end = output.find('\n', start);
  if (end == std::string::npos || end == start) return {};
  if (output[end - 1] == '\r') --end;  // a line ended by CR LF
  if (end - start < kIdLength) return {};
  return output.substr(end - kIdLength, kIdLength);
}

std::string getSysID() {
  std::array<char, 1024> cwd{};
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return {};
  const std::string program = std::string(cwd.data()) + "/getSystemId";
  return SystemIdFromOutput(CurrentHost().Capture(ProgramCommand(program, {program}), kOutputLimit));
}

std::string getPkgInfo(std::string systemId, std::string& display, std::string& type, std::string& version) {
  const XmlDoc doc = ReadXmlFile("package.xml");
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr || !NameIs(root, "SoftwareComponent")) return {};
  if (const xmlChar* v = getAttr(root, "vendorVersion")) version = Text(v);

  bool found = false;
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (!found && NameIs(child, "Name")) {
      for (const xmlNode* d = child->children; d != nullptr; d = d->next) {
        if (!NameIs(d, "Display")) continue;
        const std::string text = FirstChildText(d);
        display = text.substr(0, text.find(','));
        found = true;
        break;
      }
    }
    if (NameIs(child, "ComponentType")) {
      if (const xmlChar* value = getAttr(child, "value")) {
        type = Text(value);
        found = true;
      }
    }
    if (NameIs(child, "versionCompatibilities")) return Fragment(child, systemId);
  }
  return {};
}

}  // namespace rstx::tool
