// The copy execution: the queued operations carried out through the drop
// box in batches, each with its manifest handed to the controller, then the
// drop box deleted and the copies verified.
#include <array>
#include <filesystem>
#include <sstream>

#include "common/bytes.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/signals.h"
#include "restorix/tool/drop_box_scope.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";
constexpr DropBoxCleanupTexts kCopyCleanup{"DetachPartition succeeded", "DetachPartition Failed",
                                           "DeleteDropBox succeeded", "DeleteDropBox Failed"};

// The buffer starts zeroed, so a lookup that writes nothing gives an empty string, which
// CompleteCopyFile treats as a missing mount point.
std::string MountDirOf(const char* label) {
  std::array<char, 1024> buffer{};
  secureVesker::getDynPartDrive(label, buffer.data(), buffer.size());
  return buffer.data();
}

// Removes what earlier batches placed in the drop box: the files copied for
// the operations before `next` and every file piece.
void RemoveEarlierPayload(const std::vector<cfgEntry>& ops, std::size_t next, const std::string& mountDir) {
  // The error code overloads report a failed removal here instead of throwing, and nothing reads
  // it: a payload file that is already gone does not stop the batch.
  std::error_code ec;
  for (std::size_t i = 0; i < next; ++i)
    if (ops[i].mode == filecopy || ops[i].mode == fileappend)
      std::filesystem::remove(CurrentHost().Local(mountDir + AfterFirstComponent(ops[i].destination)), ec);
  for (const auto& e : std::filesystem::directory_iterator(CurrentHost().Local(mountDir), ec))
    if (e.path().filename().string().starts_with("FileChunk")) std::filesystem::remove(e.path(), ec);
}

}  // namespace

// Runs one attach, fill, hand over and detach cycle per batch, then deletes the drop box and
// checks the copies. With an empty list the loop is skipped, but VerifyCopyFiles refuses the list,
// so the result is still false.
bool RollbackVesker::CompleteCopyFile() {
  static md5wrapper hasher;
  const auto fail = [](const char* message, qlay_error code) {
    QLOG(message);
    return QlayFailure{code};
  };
  // Declared outside the try block so that it outlives a throw: the error is stored first, and
  // only then does Close run at the end of the failure path.
  DropBoxScope box(*this, kCopyCleanup);
  try {
    const std::size_t count = pendingOps.size();
    std::uint64_t total = 0;  // 64 bits: lists of 4 GiB or more get the largest drop box
    for (const cfgEntry& e : pendingOps)
      if (e.mode == filecopy) total += e.fileSize;
    const u32 size = LxCalculateVeskerPartitionSize(total);
    u32 granted = 0;
    if (!box.Create(size, &granted)) throw fail("CreateDrobBox failed", QLAY_NODYNPRESENT);
    QLOG("CreateDropBox succeeded");

    // The loop has no step of its own. It relies on populateDynPart to move next past the
    // operations it placed; the granted size is passed along for that, and the loop ends once next
    // reaches count.
    for (std::size_t next = 0; next < count;) {
      std::ostringstream manifest;
      AddCfgHdr(manifest);
      // Needed on each pass, because HandOver detached the drop box at the end of the pass before.
      if (!box.Attach()) throw fail("AttachPartition failed", QLAY_NODYNPRESENT);
      QLOG("AttachPartition succeeded");
      const std::string mountDir = MountDirOf(dynDriveName);
      if (mountDir.empty()) throw fail("Dynamic Partition Mount Point NOT found", QLAY_FINDMOUNTERR);
      QLOG("Dynamic Partition Mount Point: ");
      QLOG(mountDir);
      // Makes room for this batch. On the first pass next is 0, so no operation's file is removed,
      // only file pieces.
      RemoveEarlierPayload(pendingOps, next, mountDir);
      if (!populateDynPart(mountDir, manifest, next, granted)) throw fail("populateDynPart failed", QLAY_FINDMOUNTERR);
      AddCfgFtr(manifest);
      const std::string text = manifest.str();
      QLOG("update.xml Contents: ");
      QLOG(text);
      // The hash covers exactly the text written below. Any change to the text after this point
      // would make the hash sent to the controller disagree with update.xml.
      const std::string hash = hasher.getHashFromString(text);
      QLOG("update.xml Hash: ");
      QLOG(hash);
      const std::string targetFilePath = PathInMountDir(mountDir, updFileName);
      QLOG("Dynamic Partition volumeLabel: ");
      QLOG(targetFilePath);
      WriteInDropBox(targetFilePath, text, updFileName);
      RunSync();
      HandOver(box, mountDir, hash);
    }
    if (!box.Delete()) throw fail("DeleteDropBox Failed", QLAY_DELETEDROPBOXERR);
    QLOG("DeleteDropBox succeeded");
    // VerifyCopyFiles stores its own, more precise code before it returns false; the general code
    // thrown here is stored after it.
    if (!VerifyCopyFiles()) throw fail("Copy verification Failed", QLAY_COPYVERIFYFAIL);
    QLOG("Copy verification Succeeded");
    // Closes the session on success as on failure. Both AddFile forms then refuse with
    // QLAY_ADDORDERERROR until StartCopyFile opens a new one, which it does only while this is 0.
    copyState = 0;
    return true;
  } catch (const QlayFailure& f) {
    storeErr(f.code);
    QLOG("copyPayload failed");
  } catch (...) {
    storeErr(QLAY_INTERROR);
    QLOG("copyPayload failed");
    QLOG("QLAY internal error");
  }
  box.Close();
  copyState = 0;
  return false;
}

// Ends a batch in a fixed order: flush the files, detach the drop box, then send the manifest
// hash. Failures are thrown as QlayFailure, so the caller must catch them; detachNote is logged
// only when the detach fails.
void RollbackVesker::HandOver(DropBoxScope& box, const std::string& mountDir, const std::string& hash,
                              const char* detachNote) {
  syncAll(mountDir);
  if (!box.Detach()) {
    QLOG("DetachPartition failed");
    if (detachNote != nullptr) QLOG(detachNote);
    throw QlayFailure{QLAY_DETACHFAILED};
  }
  QLOG("DetachPartition succeeded");
  if (!SecureVeskerCopy(session, hash)) {
    QLOG("SecureVeskerCopy failed");
    throw QlayFailure{QLAY_SVCFAILED};
  }
  QLOG("SecureVeskerCopy succeeded");
}

// Sends the hash in five requests: a header with msg[5] set to 0 that names the drop box by its
// selector, then four parts with msg[5] set to 1 and up to ten characters each. The result is true
// when the last part is answered with 0.
bool RollbackVesker::SecureVeskerCopy(sessionHandle handle, const std::string& hash) {
  constexpr std::size_t kPartLength = 10;
  ClearRecord(IPMIReqBuf);
  auto msg = Message(IPMIReqBuf);
  common::StoreLe16(msg, kMsgHandle, handle.handle);
  msg[5] = 0;
  common::StoreLe16(msg, 6, veskerPartInfo[dynPartSlot].selector);
  IPMIRequest(UPDATEHASH, IPMIReqBuf, UPDATEHASHHDR_REQLEN, UPDATEHASH_RSPLEN);
  u8 last = 1;
  for (std::size_t part = 0; part < 4; ++part) {
    // Cleared for every part, as the last one is short: of a 32-character MD5, parts 1 to 3 take
    // characters 0 to 29 and part 4 only 30 and 31. Characters of part 3 would otherwise remain
    // behind them.
    ClearRecord(IPMIReqBuf);
    common::StoreLe16(msg, kMsgHandle, handle.handle);
    msg[5] = 1;
    std::string line = "Secure Vesker CopyPart " + std::to_string(part + 1) + " Hash: ";
    for (std::size_t i = 0; i < kPartLength && part * kPartLength + i < hash.size(); ++i) {
      msg[6 + i] = static_cast<u8>(hash[part * kPartLength + i]);
      line += hash[part * kPartLength + i];
      line += ' ';
    }
    QLOG(line);
    last = IPMIRequest(UPDATEHASH, IPMIReqBuf, UPDATEHASHDATA_REQLEN, UPDATEHASH_RSPLEN);
  }
  return last == 0;
}

// Attaches the partition of the first queued entry and compares each copied or appended file there
// with the MD5 held in its entry. The first mismatch ends the check.
bool RollbackVesker::VerifyCopyFiles() {
  static md5wrapper hasher;
  const auto fail = [](const char* message, qlay_error code) {
    if (message != nullptr) QLOG(message);
    return QlayFailure{code};
  };
  u16 checkedRow = 0;
  try {
    // The first entry names the partition; an empty list or a number past
    // the catalogue names none.
    if (pendingOps.empty() || pendingOps.front().partNumber > kLastPartition)
      throw fail(nullptr, QLAY_INVVESKERPART);
    // Read only after the range check above, since the number indexes veskerPartInfo. The catch
    // block uses it to choose the partition to detach.
    checkedRow = pendingOps.front().partNumber;
    const std::string label = veskerPartInfo[checkedRow].label;
    if (!AttachVeskerPartition(label)) throw fail("Attach partition failed", QLAY_ATTACHPARTFAIL);
    QLOG("AttachPartition succeeded");
    std::string dir;
    if (!getPartDrive(label, dir)) throw fail("Dynamic Partition Mount Point NOT found", QLAY_FINDMOUNTERR);
    QLOG("Dynamic Partition Mount Point found");
    QLOG(dir);
    for (const cfgEntry& e : pendingOps) {
      // Moves, deletes and directory operations are queued without a hash, and ssib without a
      // destination, so they offer nothing to compare.
      if (e.mode != filecopy && e.mode != fileappend) continue;
      QLOG("Constructing the target file name");
      const std::string target = dir + AfterFirstComponent(e.destination);
      const std::string found = hasher.getHashFromFile(CurrentHost().Local(target).string());
      QLOG("Verifying: ");
      QLOG(target);
      // "-1" is a file that could not be read: never a match.
      if (found != e.hash || found == "-1") {
        QLOG("File: " + target + "Target File Hash: " + found + ", Payload File Hash: " + e.hash);
        checkedRow = e.partNumber;
        throw fail("The file copied to the vesker did not match the original file.", QLAY_COPYVERIFYFAIL);
      }
      QLOG("Verify Successful");
    }
    if (!DetachVeskerPartition(label)) throw fail("DetachPartition failed", QLAY_DETACHFAILED);
    QLOG("DetachPartition succeeded");
    QLOG("VerifyCopyFiles Succeeded");
    return true;
  } catch (const QlayFailure& f) {
    storeErr(f.code);
    QLOG("Verification failed.");
    // These two codes are thrown while the partition is still attached. After a failed attach or a
    // refused list there is nothing to detach, and after QLAY_DETACHFAILED the detach has already
    // been tried.
    if ((f.code == QLAY_COPYVERIFYFAIL || f.code == QLAY_FINDMOUNTERR) && checkedRow <= kLastPartition)
      DetachVeskerPartition(veskerPartInfo[checkedRow].label);
  } catch (...) {
    QLOG("Verification failed.");
    QLOG("QLAY internal error");
    storeErr(QLAY_INTERROR);
  }
  return false;
}

}  // namespace rstx::tool
