/*
 * Parses the manifest into a list of elements, then runs them one by one through a Runner, which
 * picks a handler by the element's mode. Handlers turn manifest paths into real ones through
 * StoragePath and DropBoxPath, check what they find there, and only then change files or call the
 * journal functions. Each gives an Outcome: its note goes to the context's notes, and the first
 * code other than success ends the run. Parsing is complete before the first operation, so a
 * malformed manifest changes nothing on the partitions.
 */
#include "platform/bmc/manifest.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "platform/bmc/digest.h"
#include "platform/bmc/journal.h"
#include "platform/records/qortx_record.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

// One <File> element of the manifest.
struct Element {
  // A field stays empty when the manifest leaves it out. source is a path in the drop box, while
  // sourceStorage, read from SourceVESKER, is a path on a partition, as destination is.
  std::string order, hash, source, sourceStorage, destination, mode, algorithm;
};

struct Outcome {
  std::uint8_t code = qortx::kCcSuccess;
  std::string note;
};

Outcome Done(std::string note) { return Outcome{qortx::kCcSuccess, std::move(note)}; }
Outcome Refused(std::string note) { return Outcome{qortx::kCcFailure, std::move(note)}; }

std::string NodeText(xmlNode* node) {
  // libxml2 allocates this string and the caller must release it, so it is copied before xmlFree.
  xmlChar* text = xmlNodeGetContent(node);
  std::string s = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return s;
}

// Gives none for text that is not XML, for another root, or for a child element other than File. A
// root without File elements is valid and gives an empty list, which RunManifest reports as
// success.
std::optional<std::vector<Element>> ParseManifest(const std::string& text) {
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "update.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || xmlStrcmp(root->name, BAD_CAST "VESKER_Update") != 0) return std::nullopt;
  std::vector<Element> elements;
  for (xmlNode* file = root->children; file; file = file->next) {
    if (file->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(file->name, BAD_CAST "File") != 0) return std::nullopt;
    Element e;
    if (xmlChar* order = xmlGetProp(file, BAD_CAST "order")) {
      e.order = reinterpret_cast<const char*>(order);
      xmlFree(order);
    }
    for (xmlNode* f = file->children; f; f = f->next) {
      if (f->type != XML_ELEMENT_NODE) continue;
      const std::string name = reinterpret_cast<const char*>(f->name);
      // Children with other names are ignored, and when a name occurs twice the last one wins.
      std::string* field = name == "Hash"            ? &e.hash
                           : name == "Source"        ? &e.source
                           : name == "SourceVESKER"  ? &e.sourceStorage
                           : name == "Destination"   ? &e.destination
                           : name == "Mode"          ? &e.mode
                           : name == "Algorithm"     ? &e.algorithm
                                                     : nullptr;
      if (field) *field = NodeText(f);
    }
    elements.push_back(std::move(e));
  }
  return elements;
}

// The components of a relative path, none of them empty, "." or "..".
std::optional<std::vector<std::string>> Components(std::string_view path) {
  std::vector<std::string> parts;
  // "ves022/42/a.bin" gives three parts. A leading, doubled or trailing slash leaves an empty
  // part, so "/a", "a//b" and "a/" are refused, as is the empty path.
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // A NUL byte would end the path early once it reaches the system, so the path checked would
    // not be the path used.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

// `base` followed by `parts`, when no existing step of the way is a link.
std::optional<fs::path> Below(const fs::path& base, const std::vector<std::string>& parts, std::size_t first) {
  // first skips the parts that base already stands for: 1 for a storage path, whose label chose
  // the folder, and 0 for a drop-box path.
  fs::path p = base;
  for (std::size_t i = first; i < parts.size(); ++i) {
    p /= parts[i];
    std::error_code ec;
    // symlink_status looks at the link itself rather than its target. A step that does not exist
    // yet is no link, so the path of a file still to be created passes.
    if (fs::is_symlink(fs::symlink_status(p, ec))) return std::nullopt;
  }
  return p;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The label in the form the state is searched by: "ves022/42/a.bin" gives "VES022".
std::string LabelOf(std::string_view storagePath) { return Upper(std::string(storagePath.substr(0, storagePath.find('/')))); }

// Like the two tests below, this does not follow links, and an error counts as false.
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}
bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The source's MD5 must match the element's hash, when it names one.
std::optional<std::string> HashMismatch(const Element& e, const fs::path& source) {
  if (e.hash.empty() || e.algorithm != "MD5") return std::nullopt;
  const auto actual = FileMd5Hex(source);
  // A file that cannot be read counts as a mismatch. The text returned is the refusal note; none
  // means the caller may go on.
  if (actual && *actual == e.hash) return std::nullopt;
  return "MD5 of " + e.source + " is " + actual.value_or("unreadable") + ", manifest says " + e.hash;
}

class Runner {
 public:
  explicit Runner(Context& c) : c_(c) {}

  // Modes are matched exactly, except that anything starting with jrl_ goes to Journal, which
  // refuses the names it does not know. The two moves share a handler and differ only in that
  // dirmove insists on a folder.
  Outcome Run(const Element& e) {
    if (e.mode == "filecopy") return CopyIn(e, false);
    if (e.mode == "fileappend") return CopyIn(e, true);
    if (e.mode == "filemove" || e.mode == "dirmove") return Move(e, e.mode == "dirmove");
    if (e.mode == "dircopy") return DirCopy(e);
    if (e.mode == "filedelete" || e.mode == "dirdelete") return Delete(e);
    if (e.mode == "dirmake") return MakeDir(e);
    if (e.mode == "ssib") return Ssib(e);
    if (e.mode.starts_with("jrl_")) return Journal(e);
    return Refused("unknown mode '" + e.mode + "'");
  }

 private:
  // A storage path the manifest may write: a present static partition that
  // the host has not attached.
  std::optional<Outcome> Writable(std::string_view path, std::optional<fs::path>& out) {
    // A returned Outcome is the refusal to pass on; none means out holds a usable path. The
    // attached case has its own completion code, so it can be told from a bad path.
    out = StoragePath(c_, path);
    if (!out) return Refused("storage path '" + std::string(path) + "' refused");
    if (c_.state.AttachmentOf(LabelOf(path)))
      return Outcome{qortx::kCcPartitionsAttached, LabelOf(path) + " is attached to the host"};
    return std::nullopt;
  }

  // All checks come before the output is opened, because opening with trunc already empties an
  // existing file. The parent folder must exist, and an append also needs an existing file to add
  // to.
  Outcome CopyIn(const Element& e, bool append) {
    std::optional<fs::path> to;
    if (auto refused = Writable(e.destination, to)) return *refused;
    const auto from = DropBoxPath(c_, e.source);
    if (!from || !IsFile(*from)) return Refused("no drop-box file '" + e.source + "'");
    if (auto mismatch = HashMismatch(e, *from)) return Refused(*mismatch);
    if (!IsDir(to->parent_path())) return Refused("no folder for " + e.destination);
    if (IsDir(*to) || (append && !IsFile(*to))) return Refused("cannot write " + e.destination);
    std::ifstream in(*from, std::ios::binary);
    std::ofstream out(*to, append ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the buffer, so a write error that shows up only then is still caught by the
    // test below.
    out.close();
    if (!out) return Refused("writing " + e.destination + " failed");
    return Done((append ? "appended " : "copied ") + e.source + " to " + e.destination);
  }

  // Both ends lie on partitions and both must be writable, since the source loses the entry too.
  Outcome Move(const Element& e, bool dir) {
    std::optional<fs::path> from, to;
    if (auto refused = Writable(e.sourceStorage, from)) return *refused;
    if (auto refused = Writable(e.destination, to)) return *refused;
    if (!Exists(*from) || (dir && !IsDir(*from))) return Refused("nothing to move at " + e.sourceStorage);
    if (!IsDir(to->parent_path())) return Refused("no folder for " + e.destination);
    std::error_code ec;
    // A rename cannot replace a folder that has entries, so the old destination is removed first.
    fs::remove_all(*to, ec);
    fs::rename(*from, *to, ec);
    if (ec) return Refused("moving " + e.sourceStorage + " failed: " + ec.message());
    return Done("moved " + e.sourceStorage + " to " + e.destination);
  }

  Outcome DirCopy(const Element& e) {
    std::optional<fs::path> from, to;
    if (auto refused = Writable(e.sourceStorage, from)) return *refused;
    if (auto refused = Writable(e.destination, to)) return *refused;
    // Unlike a move, a folder copy never replaces anything: an existing destination is refused.
    // This also keeps fs::copy from merging into an existing folder.
    if (!IsDir(*from) || Exists(*to)) return Refused("cannot copy " + e.sourceStorage + " to " + e.destination);
    std::error_code ec;
    fs::copy(*from, *to, fs::copy_options::recursive, ec);
    if (ec) return Refused("copying " + e.sourceStorage + " failed: " + ec.message());
    return Done("copied folder " + e.sourceStorage + " to " + e.destination);
  }

  // Deleting what is not there succeeds. A folder goes with its contents:
  // the repository rotation deletes every entry of a folder with filedelete.
  Outcome Delete(const Element& e) {
    std::optional<fs::path> target;
    if (auto refused = Writable(e.destination, target)) return *refused;
    if (!Exists(*target)) return Done(e.destination + " to delete was not there");
    std::error_code ec;
    fs::remove_all(*target, ec);
    if (ec) return Refused("deleting " + e.destination + " failed: " + ec.message());
    return Done("deleted " + e.destination);
  }

  // Succeeds when the folder is already there and makes missing parents as well, so a manifest can
  // use it to prepare the folders that copies and moves require.
  Outcome MakeDir(const Element& e) {
    std::optional<fs::path> target;
    if (auto refused = Writable(e.destination, target)) return *refused;
    if (Exists(*target) && !IsDir(*target)) return Refused(e.destination + " is a file");
    std::error_code ec;
    fs::create_directories(*target, ec);
    if (ec) return Refused("making " + e.destination + " failed: " + ec.message());
    return Done("made " + e.destination);
  }

  // A file handed to the controller itself: kept in the controller's folder.
  Outcome Ssib(const Element& e) {
    const auto from = DropBoxPath(c_, e.source);
    // Only a bare file name is taken, because the same string names the copy in the ssib folder.
    if (!from || !IsFile(*from) || e.source.find('/') != std::string::npos)
      return Refused("no drop-box file '" + e.source + "'");
    if (auto mismatch = HashMismatch(e, *from)) return Refused(*mismatch);
    const fs::path dir = BmcDir(c_.server) / "ssib";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A file taken earlier under the same name is replaced. If the folder could not be made, this
    // copy fails and reports it.
    fs::copy_file(*from, dir / e.source, fs::copy_options::overwrite_existing, ec);
    if (ec) return Refused("taking " + e.source + " failed: " + ec.message());
    return Done("took " + e.source + " for the controller");
  }

  // Requests and answers pass through fixed names in the drop box: input.xml for added records,
  // package.xml for a dependency check, output.xml for the answer. Only the entire inventory reads
  // the file named by the element's source.
  Outcome Journal(const Element& e) {
    const fs::path box = DropBoxDir(c_.server);
    std::string error;
    if (e.mode == "jrl_update_records" || e.mode == "jrl_update_entire_inventory") {
      const bool entire = e.mode == "jrl_update_entire_inventory";
      const auto source = DropBoxPath(c_, entire ? e.source : "input.xml");
      if (!source || !IsFile(*source)) return Refused("no record file in the drop box");
      if (entire && !e.hash.empty()) {
        if (auto mismatch = HashMismatch(e, *source)) return Refused(*mismatch);
      }
      error = JournalAddRecords(c_.server, *source, c_.nowMs, entire);
    } else if (e.mode == "jrl_query_dependency") {
      const fs::path package = box / "package.xml";
      // The element is rebuilt with package.xml as its source so that a mismatch note names the
      // file actually hashed; hash and algorithm are the manifest's own.
      if (auto mismatch = HashMismatch(Element{e.order, e.hash, "package.xml", "", "", e.mode, e.algorithm}, package))
        return Refused(*mismatch);
      error = DependencyQuery(c_.server, package, box / "output.xml", c_.state.systemId);
    } else if (auto kind = ParseJournalQuery(e.mode)) {
      error = JournalQuery(c_.server, *kind, box / "output.xml");
    } else {
      return Refused("unknown mode '" + e.mode + "'");
    }
    if (!error.empty()) return Refused(e.mode + ": " + error);
    return Done(e.mode + " carried out");
  }

  Context& c_;
};

}  // namespace

std::optional<fs::path> StoragePath(const Context& c, std::string_view path) {
  const auto parts = Components(path);
  // A label alone is refused, so no operation can move or delete a partition's whole folder.
  if (!parts || parts->size() < 2) return std::nullopt;
  // Only the label is upper-cased; the parts below it keep their case. "ves022/42/a.bin" becomes
  // <server>/bmc/partitions/VES022/42/a.bin.
  const std::string label = Upper((*parts)[0]);
  if (!c.state.StaticByLabel(label)) return std::nullopt;
  const fs::path base = PartitionDir(c.server, label);
  if (!IsDir(base)) return std::nullopt;
  return Below(base, *parts, 1);
}

// A single name is enough here, and the result need not exist: the handlers test for the file
// themselves.
std::optional<fs::path> DropBoxPath(const Context& c, std::string_view path) {
  const auto parts = Components(path);
  if (!parts) return std::nullopt;
  return Below(DropBoxDir(c.server), *parts, 0);
}

std::uint8_t RunManifest(Context& c, const fs::path& manifest) {
  const auto elements = ParseManifest(sim::ReadTextFileIfAny(manifest));
  if (!elements) {
    c.notes.push_back("manifest refused: not a well-formed VESKER_Update document");
    return qortx::kCcBitmapImageInvalid;
  }
  c.notes.push_back("manifest with " + std::to_string(elements->size()) + " elements");
  Runner runner(c);
  // Nothing is rolled back: if the second of three elements fails, the first one's changes stay,
  // the third is not run, and the second's code is returned. The order attribute appears only in
  // the notes and does not sort the elements.
  for (const Element& e : *elements) {
    const Outcome outcome = runner.Run(e);
    c.notes.push_back("order " + e.order + ": " + outcome.note);
    if (outcome.code != qortx::kCcSuccess) return outcome.code;
  }
  return qortx::kCcSuccess;
}

}  // namespace bmc
