/*
 * Keeps a journal of component records in one XML document with the sections Current, History and
 * Events, and answers queries about it. Each operation loads the whole journal and works on it in
 * memory. JournalAddRecords is the one that writes the journal back; the queries write their
 * answer to an output file of their own. Unusable input is reported as a non-empty string and
 * success as an empty one, while a damaged journal throws sim::StoreError.
 */
#include "platform/bmc/journal.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/bmc/layout.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

using Doc = std::unique_ptr<xmlDoc, void (*)(xmlDoc*)>;

// Nothing is fetched over the network and parse errors are not printed; a failed parse shows only
// as a null document. Dropping blank nodes lets Serialise indent the tree afresh, since libxml2
// does not indent around whitespace text it has kept.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;

// Holds null when the text is not well-formed XML, so callers must test the result before using
// it.
Doc ReadDoc(const std::string& text, const char* name) {
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), name, nullptr, kParseOptions), xmlFreeDoc);
}

Doc NewDoc(const char* rootName) {
  Doc doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  xmlDocSetRootElement(doc.get(), xmlNewNode(nullptr, BAD_CAST rootName));
  return doc;
}

bool Named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
}

// Looks at direct children only and gives the first match or null. The parent must not be null,
// unlike in Children.
xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent->children; n; n = n->next)
    if (Named(n, name)) return n;
  return nullptr;
}

// Takes a null parent as having no children. The matches are collected first, so a caller may
// unlink and free them while looping over the result.
std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (Named(n, name)) out.push_back(n);
  return out;
}

// A missing attribute and an empty one both read as "". xmlGetProp returns a copy, which has to be
// freed here.
std::string Attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

std::string Serialise(xmlDoc* doc) {
  xmlChar* buf = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buf, &size, "UTF-8", 1);
  std::string text(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size));
  xmlFree(buf);
  return text;
}

// The journal, made with its three sections when there is none yet.
Doc LoadJournal(const fs::path& server) {
  const std::string text = sim::ReadTextFileIfAny(JournalFile(server));
  Doc doc = text.empty() ? NewDoc("Journal") : ReadDoc(text, "journal.xml");
  if (!doc || !xmlDocGetRootElement(doc.get()) || !Named(xmlDocGetRootElement(doc.get()), "Journal"))
    throw sim::StoreError(JournalFile(server).string() + ": not a journal");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // Added in memory only; they reach the file when JournalAddRecords next saves. Section relies on
  // all three being there.
  for (const char* section : {"Current", "History", "Events"})
    if (!Child(root, section)) xmlNewChild(root, nullptr, BAD_CAST section, nullptr);
  return doc;
}

xmlNode* Section(xmlDoc* doc, const char* name) { return Child(xmlDocGetRootElement(doc), name); }

// xmlFreeNode does not detach a node from its parent, so unlinking has to come first; it also
// moves parent->children on to the next node, which ends the loop.
void RemoveChildren(xmlNode* parent) {
  while (xmlNode* n = parent->children) {
    xmlUnlinkNode(n);
    xmlFreeNode(n);
  }
}

// The installed version of a component: its Application's version.
std::optional<std::string> InstalledVersion(xmlNode* current, const std::string& component) {
  // A device without an Application is passed over. No result means not installed, which differs
  // from an installed component whose version is empty.
  for (xmlNode* d : Children(current, "Device"))
    if (Attr(d, "componentID") == component)
      if (xmlNode* app = Child(d, "Application")) return Attr(app, "version");
  return std::nullopt;
}

}  // namespace

fs::path JournalFile(const fs::path& server) { return BmcDir(server) / "journal.xml"; }

std::optional<JournalQueryKind> ParseJournalQuery(std::string_view mode) {
  if (mode == "jrl_query_current_records") return JournalQueryKind::kCurrent;
  if (mode == "jrl_query_history_records") return JournalQueryKind::kHistory;
  if (mode == "jrl_query_event_records") return JournalQueryKind::kEvents;
  return std::nullopt;
}

// The record set is checked before the journal is loaded, so a refused one changes nothing. With
// `entire` the current records are emptied first; otherwise components not named in the set keep
// theirs.
std::string JournalAddRecords(const fs::path& server, const fs::path& records, std::uint64_t nowMs, bool entire) {
  const Doc in = ReadDoc(sim::ReadTextFileIfAny(records), "input.xml");
  xmlNode* root = in ? xmlDocGetRootElement(in.get()) : nullptr;
  if (!root || !Named(root, "Records")) return "the record set is not a well-formed <Records> document";
  Doc journal = LoadJournal(server);
  xmlNode* current = Section(journal.get(), "Current");
  xmlNode* history = Section(journal.get(), "History");
  xmlNode* events = Section(journal.get(), "Events");
  if (entire) RemoveChildren(current);
  const std::string time = std::to_string(nowMs);
  for (xmlNode* device : Children(root, "Device")) {
    const std::string component = Attr(device, "componentID");
    // This also removes a record added earlier in the same call: if a set names component 77
    // twice, the later one stays in Current while both go into History.
    for (xmlNode* old : Children(current, "Device"))
      if (Attr(old, "componentID") == component) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
      }
    // The device belongs to the input document, so a deep copy made for the journal's document is
    // added; each document then frees its own nodes.
    xmlAddChild(current, xmlDocCopyNode(device, journal.get(), 1));
    xmlNode* kept = xmlAddChild(history, xmlDocCopyNode(device, journal.get(), 1));
    xmlSetProp(kept, BAD_CAST "time", BAD_CAST time.c_str());
    xmlNode* event = xmlNewChild(events, nullptr, BAD_CAST "Event", nullptr);
    xmlSetProp(event, BAD_CAST "time", BAD_CAST time.c_str());
    xmlSetProp(event, BAD_CAST "action", BAD_CAST(entire ? "jrl_update_entire_inventory" : "jrl_update_records"));
    xmlSetProp(event, BAD_CAST "componentID", BAD_CAST component.c_str());
  }
  // Saved once, after all devices are in, so an exception before this leaves the old journal in
  // place.
  sim::WriteTextFileAtomic(JournalFile(server), Serialise(journal.get()));
  return "";
}

std::string JournalQuery(const fs::path& server, JournalQueryKind kind, const fs::path& output) {
  Doc journal = LoadJournal(server);
  const char* section = kind == JournalQueryKind::kCurrent ? "Current" : kind == JournalQueryKind::kHistory ? "History" : "Events";
  // Current and history answers get a Records root, the same form that JournalAddRecords accepts.
  Doc answer = NewDoc(kind == JournalQueryKind::kEvents ? "Events" : "Records");
  for (xmlNode* n = Section(journal.get(), section)->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) xmlAddChild(xmlDocGetRootElement(answer.get()), xmlDocCopyNode(n, answer.get(), 1));
  sim::WriteTextFileAtomic(output, Serialise(answer.get()));
  return "";
}

// Whether a verCompat entry applies to the system `id`: it names no system,
// or one versionSystemID of its versionSupportedSystems is `id` exactly.
bool AppliesTo(xmlNode* compat, const std::string& id) {
  const std::vector<xmlNode*> lists = Children(compat, "versionSupportedSystems");
  // Only a missing list means every system; a list that is present but empty matches none.
  if (lists.empty()) return true;
  for (xmlNode* list : lists)
    for (xmlNode* system : Children(list, "versionSystemID")) {
      xmlChar* text = xmlNodeGetContent(system);
      const bool match = text != nullptr && id == reinterpret_cast<const char*>(text);
      xmlFree(text);
      if (match) return true;
    }
  return false;
}

// Writes status 0 or 1 and one Failed element per unmet entry. An unmet dependency is still a
// successful query, so the returned string stays empty.
std::string DependencyQuery(const fs::path& server, const fs::path& package, const fs::path& output,
                            const std::string& systemId) {
  const Doc pkg = ReadDoc(sim::ReadTextFileIfAny(package), "package.xml");
  xmlNode* root = pkg ? xmlDocGetRootElement(pkg.get()) : nullptr;
  if (!root || !Named(root, "SoftwareComponent")) return "package.xml is not a package description";
  Doc journal = LoadJournal(server);
  xmlNode* current = Section(journal.get(), "Current");
  Doc answer = NewDoc("DependencyCheck");
  xmlNode* top = xmlDocGetRootElement(answer.get());
  xmlNode* status = xmlNewChild(top, nullptr, BAD_CAST "status", BAD_CAST "0");
  for (xmlNode* compat : Children(Child(root, "versionCompatibilities"), "verCompat")) {
    if (!AppliesTo(compat, systemId)) continue;
    const std::string component = Attr(compat, "componentID"), min = Attr(compat, "min_version");
    const auto installed = InstalledVersion(current, component);
    // An entry without min_version only asks that the component be installed, since no version
    // compares lower than an empty one.
    if (installed && CompareVersions(*installed, min) >= 0) continue;
    xmlNodeSetContent(status, BAD_CAST "1");
    xmlNode* failed = xmlNewChild(top, nullptr, BAD_CAST "Failed", nullptr);
    xmlSetProp(failed, BAD_CAST "componentID", BAD_CAST component.c_str());
    xmlSetProp(failed, BAD_CAST "min_version", BAD_CAST min.c_str());
    xmlSetProp(failed, BAD_CAST "installed", BAD_CAST installed.value_or("").c_str());
  }
  sim::WriteTextFileAtomic(output, Serialise(answer.get()));
  return "";
}

std::string JournalText(const fs::path& server) { return Serialise(LoadJournal(server).get()); }

// Compares part by part, split at "." and "-", and gives -1, 0 or 1. For "2.9" and "2.10" the
// first parts are equal, then "9" has fewer digits than "10", so the result is -1.
int CompareVersions(std::string_view a, std::string_view b) {
  const auto next = [](std::string_view& v) {
    const std::size_t end = v.find_first_of(".-");
    std::string_view part = v.substr(0, end);
    v = end == std::string_view::npos ? std::string_view() : v.substr(end + 1);
    return part;
  };
  // The shorter version yields empty parts once it runs out, so "2.10.1" is above "2.10", and so
  // is "2.10.0".
  while (!a.empty() || !b.empty()) {
    const std::string_view x = next(a), y = next(b);
    const bool numeric = !x.empty() && !y.empty() &&
                         std::all_of(x.begin(), x.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }) &&
                         std::all_of(y.begin(), y.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
    if (numeric) {
      // A part of zeros only has no other digit to find; the min then cuts it to an empty view, so
      // "0" equals "00".
      const std::string_view xs = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const std::string_view ys = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      // Without leading zeros the longer number is the larger one, and equal lengths compare
      // correctly as text. No conversion to an integer is needed, so long parts cannot overflow.
      if (xs.size() != ys.size()) return xs.size() < ys.size() ? -1 : 1;
      if (const int c = xs.compare(ys)) return c < 0 ? -1 : 1;
    } else if (const int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace bmc
