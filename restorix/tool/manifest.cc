// The command manifest "update.xml": its head and tail, one element per
// copy operation or file piece, and the journal-log request manifests.
#include "restorix/tool/manifest.h"

#include <cstdint>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/md5_wrapper.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";

// Makes one pass over the input, so the ampersand of an entity just written is not escaped again.
// Characters outside the five cases, control characters included, pass through unchanged.
std::string Escape(const std::string& text, bool quotes) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes ? "&quot;" : "\""; break;
      case '\'': out += quotes ? "&apos;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the text is escaped; the name goes out raw and must already be a valid XML name. Empty text
// still gives an opening and a closing tag.
std::string Element(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + EscapeText(text) + "</" + name + ">";
}

// The text of an element after its hash, by mode.
std::string ModeText(const cfgEntry& e, const std::string& box, const std::string& target) {
  // Line breaks differ from mode to mode and are part of the checked bytes, so evening them out
  // would change the manifest's hash. The box path serves only the copy and append modes; the
  // moves take the entry's source.
  switch (e.mode) {
    case filecopy: return Element("Source", box) + Element("Destination", target) + "<Mode>filecopy</Mode>";
    case fileappend: return Element("Source", box) + Element("Destination", target) + "<Mode>fileappend</Mode>";
    case filemove:
      return Element("SourceVESKER", e.source) + "\n" + Element("Destination", target) + "\n<Mode>filemove</Mode>\n";
    case dirmove:
      return Element("SourceVESKER", e.source) + "\n" + Element("Destination", target) + "<Mode>dirmove</Mode>\n";
    case filedelete: return Element("Destination", target) + "\n<Mode>filedelete</Mode>\n";
    case dirdelete: return Element("Destination", target) + "\n<Mode>dirdelete</Mode>\n";
    case dirmake: return Element("Destination", target) + "<Mode>dirmake</Mode>\n";
    case ssib: return Element("Source", target) + "\n<Mode>ssib</Mode>\n";
    // Another mode adds nothing here, yet AddCfgEntry still writes the element with its hash.
    default: return {};
  }
}

const char* AlgorithmWord(u32 algorithm) {
  switch (algorithm) {
    case 0: return "SHA1";
    case 1: return "MD5";
    default: return nullptr;
  }
}

void WriteHead(std::ostream& out) { out << kManifestDeclaration << "\n<VESKER_Update>\n"; }
void WriteTail(std::ostream& out) { out << "</VESKER_Update>\n\n"; }

std::string Tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }

// The body lines of one journal-log request.
std::string JrlBody(const cfgEntry& e) {
  switch (e.mode) {
    case jrl_update_records:
      // The source is a fixed name and no hash is written, whatever the entry holds.
      return Tabs(4) + "<Mode>jrl_update_records</Mode>\n" + Tabs(4) + "<Source>input.xml</Source>\n";
    case jrl_update_entire_inventory:
      return Tabs(2) + Element("Hash", e.hash) + "\n" + Tabs(2) + Element("Source", e.source) + "\n" + Tabs(2) +
             "<Mode>jrl_update_entire_inventory</Mode>\n";
    case jrl_query_history_records: return Tabs(4) + "<Mode>jrl_query_history_records</Mode>\n";
    case jrl_query_event_records: return Tabs(4) + "<Mode>jrl_query_event_records</Mode>\n";
    case jrl_query_dependency: {
      static md5wrapper hasher;
      // Hashes package.xml in the working directory at the time of the call; the entry's own
      // source and hash are not used.
      return Tabs(2) + "<Source>package.xml</Source>\n" + Tabs(2) + "<Hash>" + hasher.getHashFromFile("package.xml") +
             "</Hash>\n" + Tabs(2) + "<Mode>jrl_query_dependency</Mode>\n";
    }
    // Other modes, even a copy mode such as filemove, come out as a query of the current records.
    default: return Tabs(4) + "<Mode>jrl_query_current_records</Mode>\n";
  }
}

}  // namespace

std::string EscapeText(const std::string& text) { return Escape(text, false); }
std::string EscapeAttribute(const std::string& text) { return Escape(text, true); }

void AddCfgHdr(std::ostream& manifest) {
  QLOG("Adding the config file header");
  WriteHead(manifest);
}

void AddCfgFtr(std::ostream& manifest) {
  QLOG("Adding the config file footer");
  WriteTail(manifest);
}

// Writes straight to the stream, so an exception caught part way can leave the start of an element
// behind: after false the text is no usable manifest.
bool AddCfgEntry(std::ostream& manifest, cfgEntry entry, bool isPiece) {
  try {
    // A piece already names its file in the drop box. A whole file is named there by its
    // destination without the partition label: ves022/42/current/a.bin gives 42/current/a.bin.
    const std::string box = isPiece ? entry.source : AfterFirstComponent(entry.destination);
    std::string target = entry.destination;
    // ModeText writes a deletion's path from the target, but a dirdelete entry carries it in its
    // source.
    if (entry.mode == dirdelete) target = entry.source;
    if (entry.mode == ssib) target = LastComponent(entry.source);

    manifest << "\t<File order=\"" << entry.order << "\">" << Element("Hash", entry.hash);
    manifest << ModeText(entry, box, target);
    const char* algorithm = AlgorithmWord(entry.hashAlgorithm);
    if (!target.empty() && algorithm != nullptr) manifest << "<Algorithm>" << algorithm << "</Algorithm>\n";
    manifest << "</File>\n";
    // Also false when the stream had already failed before this call.
    return manifest.good();
  } catch (...) {
    return false;
  }
}

int CreateJRLConfigFile(std::ostringstream* manifest, std::vector<cfgEntry> entries) {
  WriteHead(*manifest);
  // The order is printed as a signed 32-bit number, so 4294967295 comes out as -1. An empty list
  // gives the head directly followed by the tail.
  for (const cfgEntry& e : entries) {
    *manifest << "\t<File order=\"" << static_cast<std::int32_t>(e.order) << "\">\n" << JrlBody(e);
    if (const char* algorithm = AlgorithmWord(e.hashAlgorithm))
      *manifest << Tabs(2) << "<Algorithm>" << algorithm << "</Algorithm>\n";
    *manifest << "\t</File>\n";
  }
  WriteTail(*manifest);
  return 1;
}

}  // namespace rstx::tool
