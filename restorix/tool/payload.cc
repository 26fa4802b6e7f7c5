// One batch of the drop box: each queued operation's payload placed under
// the mount directory and its manifest element written, until the list
// ends, the next file does not fit, or one piece of a large file is placed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "common/user_file.h"

#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

// Up to `length` bytes of the regular file `path` from `offset`; -1 when it
// cannot be opened or read.
long ReadFileAt(const std::string& path, u32 offset, char* out, u32 length) {
  const int fd = common::OpenUserFileRead(path, nullptr);
  if (fd < 0) return -1;
  long got = 0;
  while (got < static_cast<long>(length)) {
    const ssize_t n = pread(fd, out + got, length - static_cast<u32>(got), static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) got = -1;
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  return got;
}

constexpr char kLogSource[] = "SecureVesker";
constexpr char kPiecePrefix[] = "FileChunk";

std::string Local(const std::string& hostPath) { return CurrentHost().Local(hostPath).string(); }

// Runs one program of doCopy: the host path in its words, the path where
// the host keeps it in its arguments.
int RunCopyProgram(const std::string& words, std::vector<std::string> argv) {
  return CurrentHost().Run(ProgramCommand(words, std::move(argv), true));
}

void MakeDirectoriesOnTheWay(const std::string& baseDir, const std::string& destination) {
  const std::size_t first = destination.find('/');
  if (first == std::string::npos) return;
  for (std::size_t at = destination.find('/', first + 1); at != std::string::npos;
       at = destination.find('/', at + 1)) {
    const std::string dir = baseDir + destination.substr(first + 1, at - first - 1);
    if (HostFileExists(dir)) continue;  // made by an earlier operation or batch
    QLOG("Creating directory");
    QLOG("mkdir " + dir);
    QLOG(RunCopyProgram("mkdir " + dir, {"mkdir", Local(dir)}) < 0 ? "failed" : "succeeded");
  }
}

}  // namespace

int doCopy(const std::string& baseDir, const std::string& destination, const std::string& source, u32 mode) {
  QLOG("doCopy");
  MakeDirectoriesOnTheWay(baseDir, destination);
  const std::string target = baseDir + AfterFirstComponent(destination);
  std::string words;
  std::vector<std::string> argv;
  if (mode == filecopy) {
    words = "/bin/cp " + source + " " + target;
    argv = {"/bin/cp", SafeOperand(source), Local(target)};
  } else if (mode == dirmake) {
    words = "/bin/mkdir -p " + target;
    argv = {"/bin/mkdir", "-p", Local(target)};
  } else if (mode == ssib) {
    words = "/bin/cp " + source + " " + baseDir;
    argv = {"/bin/cp", SafeOperand(source), Local(baseDir)};
  }
  if (!argv.empty()) QLOG("Cmd: " + words);
  QLOG("Executing command ");
  QLOG(words);
  return argv.empty() ? 0 : RunCopyProgram(words, std::move(argv));
}

namespace {

// The next piece of a file too large for a drop box, of at most
// `pieceLength` bytes: written under the mount directory, hashed from the
// bytes written, and its element added. The bytes placed, or 0 when nothing
// could be read or the piece could not be written.
u32 PlacePiece(cfgEntry& op, const std::string& name, const std::string& mountDir, std::ostream& manifest,
               u32 pieceLength) {
  static md5wrapper hasher;
  // One buffer for every piece of the run: a piece is up to 28 MiB.
  static std::vector<char> buffer;
  QLOG("Split File: Creating Chunk");
  const unsigned number = op.chunkWord >> 6;

  if (buffer.size() < pieceLength) buffer.resize(pieceLength);
  const long got = ReadFileAt(op.source, op.bytesPlaced, buffer.data(), pieceLength);
  if (got <= 0) {
    QLOG("Could not read file");
    return 0;
  }
  const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
  const std::string piecePath = mountDir + name;
  if (!WriteHostFile(piecePath, bytes)) {
    QLOG("Could not write file");
    return 0;
  }
  RunSync();
  op.bytesPlaced += static_cast<u32>(got);

  cfgEntry piece;
  piece.order = op.order;  // the operation's own number: no two elements share one
  piece.mode = number == 0 ? filecopy : fileappend;
  piece.hashAlgorithm = 1;
  piece.fileSize = static_cast<u32>(got);
  piece.hash = hasher.getHashFromBytes(bytes.data(), bytes.size());
  piece.source = name;
  piece.destination = op.destination;
  if (!AddCfgEntry(manifest, piece, true)) {
    QLOG("AddCfgEntry failed");
    return 0;
  }
  return static_cast<u32>(got);
}

const char* ModeLog(u32 mode) {
  switch (mode) {
    case filecopy: return "filecopy";
    case filemove: return "filemove";
    case dirmove: return "dirmove";
    case filedelete: return "filedelete";
    case dirdelete: return "dirdelete";
    case fileappend: return "fileappend ignored";
    case dirmake: return "dirmake";
    case ssib: return "ssib";
    default: return "Unhandled mode";
  }
}

bool HasPayload(u32 mode) { return mode == filecopy || mode == dirmake || mode == ssib; }
bool HasElement(u32 mode) { return mode == filecopy || (mode >= filemove && mode <= dirdelete) || mode == dirmake || mode == ssib; }

}  // namespace

bool RollbackVesker::populateDynPart(const std::string& mountDir, std::ostream& manifest, std::size_t& next,
                                     u32 dropBoxSize) {
  const u32 pieceLength = dropBoxSize - eps;
  // Signed: ssib files are not measured against the room and may exceed it.
  std::int64_t remaining = dropBoxSize;
  std::size_t at = next;
  while (at < pendingOps.size()) {
    cfgEntry& op = pendingOps[at];
    QLOG("SrcName: ");
    QLOG(op.source);
    QLOG("DstName: ");
    QLOG(op.destination);
    if (op.mode == filecopy) {
      const bool split = (op.chunkWord & kPieceStateMask) == kPieceMore || op.fileSize > pieceLength;
      const std::int64_t room = remaining - static_cast<std::int64_t>(eps);
      // A piece takes the room the batch has left, so the operations before
      // it share its batch; a piece that fills the box ends the batch.
      if (split && room > 0) {
        const std::string name = kPiecePrefix + std::to_string(op.chunkWord >> 6);
        const u32 placed = PlacePiece(op, name, mountDir, manifest,
                                      static_cast<u32>(std::min<std::int64_t>(room, pieceLength)));
        if (placed == 0) break;
        remaining -= placed;
        const bool more = op.bytesPlaced < op.fileSize;
        if (more) {
          op.chunkWord = static_cast<u16>((((op.chunkWord >> 6) + 1) << 6) + kPieceMore);
        } else {
          op.chunkWord = static_cast<u16>((op.chunkWord & ~kPieceStateMask) | kPieceDone);
          QLOG("Last Split File Chunk");
          ++at;
        }
        QLOG("Split File: Chunk ");
        QLOG(name);
        if (more) {
          next = at;
          return true;
        }
        continue;
      }
      if (split || op.fileSize > room) {
        QLOG("FileSize > AvailableSpace");
        next = at;
        return true;
      }
    }
    QLOG(ModeLog(op.mode));
    if (HasPayload(op.mode)) {
      if (doCopy(mountDir, op.destination, op.source, op.mode) < 0) {
        QLOG("doCopy failed");
        break;
      }
      QLOG("doCopy succeeded");
    }
    if (HasElement(op.mode)) {
      if (!AddCfgEntry(manifest, op, false)) {
        QLOG("AddCfgEntry failed");
        break;
      }
      if (op.mode != ssib) op.chunkWord = static_cast<u16>((op.chunkWord & ~kPieceStateMask) | kPieceDone);
    }
    remaining -= op.fileSize;
    ++at;
  }
  if (at == pendingOps.size()) {
    next = at;
    return true;
  }
  QLOG("populateDynPart failed");
  return false;
}

}  // namespace rstx::tool
