// The package description "package.xml" and the package tool getSystemId.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace rstx::tool {

// A parsed document, freed with xmlFreeDoc.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses a file or text without the network and without entity
// substitution, with no messages on the console: null when it does not
// parse.
XmlDoc ReadXmlFile(const char* path);
XmlDoc ReadXmlMemory(const std::string& text);

// Whether a node's name is `name` (byte for byte).
bool NameIs(const xmlNode* node, const char* name);

// The text of an attribute (its first value node's content), or null.
const xmlChar* GetAttribute(xmlNode* node, const char* name);
const xmlChar* getAttr(xmlNode* node, const char* name);

// The server's system id from "./getSystemId": the four characters before
// the end of its "System ID" line; empty when there is none.
std::string getSysID();
// What the "System ID" line of getSystemId's output gives.
std::string SystemIdFromOutput(const std::string& output);

// Display name, component type and vendor version of "package.xml" (each
// assigned only when found) and the versionCompatibilities fragment of the
// entries that apply to `systemId` (empty when there is none).
std::string getPkgInfo(std::string systemId, std::string& display, std::string& type, std::string& version);

}  // namespace rstx::tool
