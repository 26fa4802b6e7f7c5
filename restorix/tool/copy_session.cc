// The copy session: operations queued in the storage object's pending list
// for the copy execution to carry out in one pass.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "restorix/storage/debug_log.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";
constexpr char kUnreadable[] = "-1";  // the hash of a file that cannot be opened
constexpr std::uint64_t kMaxSourceSize = 0x80000000u;  // sizes are kept in 31 bits

md5wrapper& ModeFormHasher() {
  static md5wrapper hasher;
  return hasher;
}

md5wrapper& FlagFormHasher() {
  static md5wrapper hasher;
  return hasher;
}

// The partition number of a path's first component ("ves022" gives 22).
u16 PartitionOf(const std::string& path) { return secureVesker::getPartIndex(path.substr(0, path.find('/'))); }

// What the mode form of AddFile keeps of an operation.
struct ModeRule {
  bool needsPaths, examine, keepSource, keepDestination;
  enum { kNone, kFromSource, kFromDestination } partition;
};

ModeRule RuleOf(u32 mode) {
  switch (mode) {
    case filecopy:
    case fileappend: return {true, true, true, true, ModeRule::kFromDestination};
    case filemove:
    case dirmove: return {true, false, true, true, ModeRule::kFromSource};
    case filedelete:
    case dirmake: return {false, false, false, true, ModeRule::kFromDestination};
    case dirdelete: return {false, false, true, false, ModeRule::kFromSource};
    case ssib: return {false, true, true, false, ModeRule::kNone};
    case dircopy: return {true, false, false, false, ModeRule::kNone};
    default: return {false, false, false, false, ModeRule::kNone};
  }
}

// Runs one queue operation: a code it throws is stored as the last error,
// anything else as an internal error; false then.
template <typename Body>
bool Guarded(secureVesker& v, Body body) {
  try {
    return body();
  } catch (const QlayFailure& f) {
    v.storeErr(f.code);
  } catch (...) {
    QLOG("QLAY internal error");
    v.storeErr(QLAY_INTERROR);
  }
  return false;
}

// The checks of both AddFile forms, in their order.
void CheckPaths(const secureVesker& v, bool needsPaths, const std::string& source, const std::string& destination) {
  if (needsPaths && source.empty()) throw QlayFailure{QLAY_NOSRCFILE};
  if (needsPaths && destination.empty()) throw QlayFailure{QLAY_NODESTFILE};
  if (v.copyState == 0) throw QlayFailure{QLAY_ADDORDERERROR};
}

}  // namespace

bool RollbackVesker::StartCopyFile() {
  return Guarded(*this, [&] {
    if (copyState != 0) {
      QLOG("l_state != 0");
      throw QlayFailure{QLAY_EWRONGORDER};
    }
    pendingOps.clear();
    copyState = 1;
    nextOrder = 1;
    firstPayload = 0;
    return true;
  });
}

bool RollbackVesker::AlreadyQueued(const std::string& source, const std::string& destination, u32 mode) const {
  // The mode counts too: a different operation on the same paths is queued.
  for (const cfgEntry& e : pendingOps)
    if (e.source == source && e.destination == destination && e.mode == mode) return true;
  return false;
}

// Takes the mode bits, size and MD5 of the entry's source file. A source
// that cannot be examined, is 2 GiB or larger, or cannot be read fails
// with 8: a file that cannot be read would be copied as nothing and then
// verified against the same "-1".
bool RollbackVesker::AddExamined(cfgEntry& entry, md5wrapper& hasher) {
  struct stat st {};
  if (stat(entry.source.c_str(), &st) != 0) {
    detailByte = static_cast<u8>(errno & 0xFF);
    throw QlayFailure{QLAY_SRCFILEMISSING};
  }
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxSourceSize) {
    detailByte = static_cast<u8>(EOVERFLOW);
    throw QlayFailure{QLAY_SRCFILEMISSING};
  }
  entry.fileMode = st.st_mode;
  entry.fileSize = static_cast<u32>(st.st_size);
  entry.hash = hasher.getHashFromFile(entry.source);
  if (entry.hash == kUnreadable) {
    detailByte = static_cast<u8>(EACCES);
    throw QlayFailure{QLAY_SRCFILEMISSING};
  }
  return true;
}

bool RollbackVesker::AddFile(std::string source, std::string destination, exmlMode mode) {
  return Guarded(*this, [&] {
    const ModeRule rule = RuleOf(mode);
    CheckPaths(*this, rule.needsPaths, source, destination);
    if (AlreadyQueued(source, destination, mode)) return true;

    cfgEntry e;
    if (rule.keepSource) e.source = source;
    if (rule.keepDestination) e.destination = destination;
    if (rule.examine) AddExamined(e, ModeFormHasher());
    if (rule.partition == ModeRule::kFromSource) e.partNumber = PartitionOf(source);
    if (rule.partition == ModeRule::kFromDestination) e.partNumber = PartitionOf(destination);
    e.order = nextOrder;
    e.mode = mode;
    e.hashAlgorithm = 1;
    e.bytesPlaced = 0;
    e.chunkWord = 0;
    pendingOps.push_back(e);
    ++nextOrder;
    return true;
  });
}

bool RollbackVesker::AddFile(std::string source, std::string destination, bool) {
  return Guarded(*this, [&] {
    CheckPaths(*this, true, source, destination);
    if (AlreadyQueued(source, destination, filecopy)) return true;

    cfgEntry e;
    e.source = source;
    e.destination = destination;
    AddExamined(e, FlagFormHasher());
    e.order = nextOrder + 1;
    e.mode = filecopy;
    e.hashAlgorithm = 1;
    e.partNumber = GetPartNum(destination);
    pendingOps.push_back(e);
    ++nextOrder;
    return true;
  });
}

bool RollbackVesker::DeleteVeskerFile(std::string path) {
  return Guarded(*this, [&] {
    cfgEntry e;
    e.order = nextOrder + 1;
    e.mode = filedelete;
    e.hashAlgorithm = 1;
    e.destination = path;
    e.partNumber = PartitionOf(path);
    pendingOps.push_back(e);
    ++nextOrder;
    return true;
  });
}

bool RollbackVesker::EndCopyFile() {
  copyState = 0;
  return true;
}

int RollbackVesker::regPowerCycle() {
  if (!setStateFlag(5)) {  // false: the controller set the flag
    QLOG("Setting the SSM flag succeeded");
    return 0;
  }
  QLOG("Setting the SSM flag failed");
  return -1;
}

u16 GetPartNum(std::string path) {
  if (path.empty()) return 0;
  const std::string first = path.substr(0, path.find(RecordSep));
  return static_cast<u16>(std::strtol(first.c_str(), nullptr, 10));
}

}  // namespace rstx::tool
