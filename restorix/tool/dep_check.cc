// The dependency check and the journal-log query: a one-request manifest
// through the drop box, handed to the controller, and the controller's
// answer "output.xml" read back from the drop box.
#include <unistd.h>

#include <array>

#include "common/bytes.h"
#include "common/user_file.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/tool/drop_box_scope.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";
// Both the size asked for and the least grant accepted: a smaller partition ends the exchange.
constexpr u32 kOneMeg = 1048576;
constexpr u8 kCmdIsMonolithic = 0xBD;
constexpr u8 kCmdDepCheckSupport = 0xBF;
constexpr char kPositiveAnswer[] = "<status>0</status>";
// The nullptr entries keep a successful clean-up silent; only a failed detach or delete is logged.
constexpr DropBoxCleanupTexts kExchangeCleanup{nullptr, "DetachPartition Failed.", nullptr, "DeleteDropBox Failed."};

// A raw request to the controller in a record of its own; the library's
// result (0: not carried out), the answer left in `record`.
unsigned short RawRequest(IpmiRecord& record, u8 command, bool withData) {
  ClearRecord(record);
  common::StoreLe32(record, kRequestTypeAt, kRequestType);
  record[kAddressAt] = VESKER_BMC_ADD;
  record[kAddressAt + 1] = 0;
  // The length counts the NetFn and command bytes; withData adds the one at msg[2] and makes it 3.
  common::StoreLe32(record, kRequestLengthAt, withData ? 3 : 2);
  common::StoreLe32(record, kAnswerLengthAt, kRawAnswerLength);
  auto msg = Message(record);
  msg[kMsgNetFn] = VESKER_NETFUN_LUN;
  msg[kMsgCommand] = command;
  if (withData) msg[2] = 0x01;
  return SendRecord(record);
}

// The texts in which the two exchanges differ.
struct ExchangeTexts {
  const char* name;         // "doDepCheck" or "QueryJRL"
  const char* source;       // the request's source and destination
  const char* destination;
  const char* manifestWord;  // how the manifest is named in the log
  const char* answerWord;
};
constexpr ExchangeTexts kDepCheck{"doDepCheck", "update.xml", "output.xml", "update.xml", "output.xml"};
constexpr ExchangeTexts kQuery{"QueryJRL", "Update.xml", "Output.xml", "Update.xml", "Output.xml"};

std::string Failed(const ExchangeTexts& t) { return std::string(t.name) + " failed"; }

bool IsReadableFile(const char* path) {
  const int fd = common::OpenUserFileRead(path, nullptr);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

}  // namespace

// Gives -1 when the request was not carried out, 1 for a non-zero completion code and 0 for a zero
// one. A caller that tests only for non-zero takes -1 as monolithic too.
int RollbackVesker::isMonolithic() {
  IpmiRecord record{};
  if (RawRequest(record, kCmdIsMonolithic, false) == 0) {
    QLOG("OLVO Command ERROR");
    return -1;
  }
  if (Message(record)[kMsgCompletion] != 0) {
    QLOG("Monolithic Moniq System");
    return 1;
  }
  QLOG("Modular Moniq System");
  return 0;
}

int RollbackVesker::isDepCheckSupported() {
  IpmiRecord record{};
  if (RawRequest(record, kCmdDepCheckSupport, true) == 0) {
    QLOG("OLVO Command ERROR");
    return -1;
  }
  const auto msg = Message(record);
  if (msg[kMsgCompletion] != 0) return 0;
  QLOG("Return Code 0");
  const unsigned a = msg[3], b = msg[4];
  // The nested request uses a record of its own, so this answer is not disturbed, and its -1 falls
  // in the first branch. With a = 1 and b = 30 that branch gives 1; the second would give 0, as it
  // wants a of at least 2.
  if (isMonolithic() != 0) return a >= 1 && b >= 30 ? 1 : 0;
  return a >= 2 && b >= 20 ? 1 : 0;
}

// Only a plain 0 skips the exchange, with the answer untouched and the mode unchecked; both 1 and
// -1 go on to it.
bool RollbackVesker::doDepCheck(std::stringstream& answer, exmlMode mode) {
  if (isDepCheckSupported() == 0) {
    QLOG("Dependency Checking is NOT supported by the Moniq FW.  Reporting success");
    return true;
  }
  QLOG("Dependency Checking is supported by the Moniq FW");
  return AnswerExchange(answer, mode, true);
}

bool RollbackVesker::QueryJRL(std::stringstream& answer, exmlMode mode) { return AnswerExchange(answer, mode, false); }

// Runs either exchange: create, attach, write, hand over, attach again, read, detach, delete. For
// the dependency check false has two meanings: a failure, or a completed exchange with a negative
// answer, which puts its text in the stream and stores no error here.
bool RollbackVesker::AnswerExchange(std::stringstream& answer, exmlMode mode, bool dependencyCheck) {
  static md5wrapper depCheckHasher, queryHasher;
  md5wrapper& hasher = dependencyCheck ? depCheckHasher : queryHasher;
  const ExchangeTexts& t = dependencyCheck ? kDepCheck : kQuery;
  // Logs at once and returns the failure to be thrown, so the particular message stands before the
  // handler's general one.
  const auto fail = [](const std::string& message, qlay_error code) {
    QLOG(message);
    return QlayFailure{code};
  };
  const std::string name = t.name, manifestWord = t.manifestWord, answerWord = t.answerWord;
  // Declared outside the try block so that the handlers store the exchange's error before the
  // clean-up runs. Inside it, unwinding would clean up first and the handler would then overwrite
  // the error of a failed clean-up step.
  DropBoxScope box(*this, kExchangeCleanup);
  try {
    ClearRecord(IPMIReqBuf);
    // A range test on the enum values: a mode outside these two bounds, such as
    // jrl_query_dependency, is no query mode.
    const bool queryMode = mode >= jrl_query_current_records && mode <= jrl_query_event_records;
    if (dependencyCheck && mode != jrl_query_dependency)
      throw fail("doDepCheck called with incorrect queryType", QLAY_INVALID_QUERY);
    // The query's mode is tested after the session: jrl_query_dependency given to QueryJRL yields
    // QLAY_NOVESKERSESS without a session and QLAY_INVJRLREQ with one.
    if (!IsSessionActive()) throw fail(name + " called with NO active session", QLAY_NOVESKERSESS);
    if (!dependencyCheck && !queryMode) throw fail("Invalid update JRL request.", QLAY_INVJRLREQ);
    // The package description goes into the drop box: one that is no
    // regular file (a FIFO would hold the copy) is refused before a box exists.
    if (dependencyCheck && !IsReadableFile("package.xml"))
      throw fail("package.xml could not be read", QLAY_PACKAGEXMLERROR);

    // Reached only after the checks, so a refused call leaves the previous request in this shared
    // list.
    JrlRequest.clear();
    cfgEntry request;
    request.order = 1;
    request.mode = mode;
    request.hashAlgorithm = 1;
    request.source = t.source;
    request.destination = t.destination;
    JrlRequest.push_back(request);
    std::ostringstream manifest;
    CreateJRLConfigFile(&manifest, JrlRequest);

    u32 granted = 0;
    // A failed creation returns directly: no code is stored at this point, and the scope has
    // marked nothing as created, so it has nothing to clean up.
    if (!box.Create(kOneMeg, &granted)) {
      QLOG("CreateDropBox failed");
      QLOG(Failed(t));
      return false;
    }
    if (granted < kOneMeg) throw fail("PartitionSize obtained is < ONE MEG", QLAY_PARTSIZESMALL);
    const std::string text = manifest.str();
    // Taken over the same string that is written to the drop box and later given to HandOver, so
    // the text must not change after this point.
    const std::string hash = hasher.getHashFromString(text);
    QLOG(hash);
    QLOG("Initiating the update.");

    if (!box.Attach()) throw fail("AttachPartition failed.", QLAY_NODYNPRESENT);
    QLOG("AttachPartition succeeded");
    QLOG("Finding where the dynamic partition was attached.");
    std::array<char, 1024> dir{};
    if (!getDynPartDrive(dynDriveName, dir.data(), dir.size()))
      throw fail("Unable to find Mount Point of the Dynamic Partition", QLAY_FINDMOUNTERR);
    const std::string mountDir = dir.data();
    QLOG("Dynamic Partition Mount Point: ");
    QLOG(mountDir);
    if (veskerPartInfo[dynPartSlot].label.empty()) {
      QLOG("Dynamic Partition volumeLabel is empty");
      throw fail("update.xml path could not be constructed", QLAY_FINDMOUNTERR);
    }
    const std::string manifestPath = PathInMountDir(mountDir, updFileName);
    QLOG("update.xml path: ");
    QLOG(manifestPath);
    QLOG(manifestWord + " Hash: ");
    QLOG(hash);
    QLOG(manifestWord + " Content: ");
    QLOG(text);
    WriteInDropBox(manifestPath, text, updFileName);
    if (!dependencyCheck) RunSync();
    QLOG("update.xml written");
    if (dependencyCheck) {
      if (doCopy(mountDir, "package.xml", "package.xml", filecopy) < 0) throw fail("doCopy failed", QLAY_INTERROR);
      QLOG("package.xml written");
    }
    HandOver(box, mountDir, hash);

    if (!box.Attach()) throw fail("AttachPartition failed.", QLAY_NODYNPRESENT);
    QLOG("AttachPartition succeeded.");
    dir.fill(0);
    if (!getDynPartDrive(dynDriveName, dir.data(), dir.size()))
      throw fail("Dynamic Partition mount point NOT found", QLAY_FINDMOUNTERR);
    QLOG("Dynamic Partition mount point: ");
    QLOG(mountDir);
    if (veskerPartInfo[dynPartSlot].label.empty()) throw fail("DynamicPartition volumeLabel empty", QLAY_FINDMOUNTERR);
    const std::string answerPath = PathInMountDir(mountDir, curInvFileName);
    QLOG("output.xml path: ");
    QLOG(answerPath);
    if (!HostFileExists(answerPath)) throw fail(answerWord + " file does NOT exist", QLAY_NOFILEFOUND);
    const std::optional<std::string> answerText = ReadHostFile(answerPath);
    if (!answerText) throw fail("Open of output.xml failed.", QLAY_NOFILEFOUND);
    // Appended before the detach and delete, so a query that fails in those steps returns false
    // with the answer already in the stream.
    if (!dependencyCheck) answer << *answerText;
    QLOG("Contents of " + answerWord);
    QLOG(dependencyCheck ? *answerText : answer.str());
    if (!box.Detach()) throw fail("DetachPartition failed", QLAY_DETACHFAILED);
    QLOG("DetachPartition succeeded");
    if (!box.Delete()) throw fail("Delete Drop Box Failed.", QLAY_DELETEDROPBOXERR);
    QLOG("Delete Drop Box succeeded.");
    QLOG(name + " succeeded");
    if (!dependencyCheck) return true;

    if (answerText->find(kPositiveAnswer) != std::string::npos) {
      QLOG("Dependency Check successful");
      return true;
    }
    QLOG("Dependency Check failed");
    const std::size_t declarationEnd = answerText->find("?>");
    // The + 2 steps over the closing mark itself: in a declaration of 21 characters it is found at
    // 19 and the rest starts at 21. Without a declaration the whole text is kept.
    const std::string rest = declarationEnd == std::string::npos ? *answerText : answerText->substr(declarationEnd + 2);
    QLOG(rest);
    answer << rest;
    return false;
  } catch (const QlayFailure& f) {
    storeErr(f.code);
    QLOG(Failed(t));
  } catch (...) {
    QLOG(Failed(t));
    QLOG("QLAY internal error");
    storeErr(QLAY_INTERROR);
  }
  // Runs after the error has been stored, so a clean-up step that fails can replace it as the last
  // error.
  box.Close();
  return false;
}

}  // namespace rstx::tool
