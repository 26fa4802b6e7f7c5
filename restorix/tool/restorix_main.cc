// Restorix: copies the package's applied images into the rollback
// repository of the management controller's storage (the default mode),
// checks the package's dependencies ("--depCheck--") or writes one
// journal-log record ("--WriteJRL--"). It prints nothing: messages go to
// "Restorix.log", the result is the exit status.
#include <libxml/parser.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/user_file.h"
#include "restorix/storage/host.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/rollback_vesker.h"
#include "restorix/tool/tool_log.h"

namespace rstx::tool {
namespace {

constexpr char NOARG[] = "--";
constexpr char kDepCheckOption[] = "--depCheck--";
constexpr char kWriteJrlOption[] = "--WriteJRL--";
constexpr char kDefaultList[] = "Restorix.lst";
constexpr char kDos2Unix[] = "/usr/bin/dos2unix";
// The most a list or a record file may hold; a larger one is not read.
constexpr std::size_t kUserFileLimit = std::size_t{64} << 20;

// Exit codes beside the qlay_error values.
constexpr int kListMissing = 240;
constexpr int kNotFullStorage = 242;
constexpr int kListUnreadable = 243;
constexpr int kPathMissing = 244;
constexpr int kNoObject = 245;
constexpr int kEmptyList = 247;
constexpr int kCheckFailed = 248;
constexpr int kDependenciesFailed = 249;
constexpr int kWriteJrlFailed = 250;

std::ostream& Log() { return DebugLog::getInstance()->Log(); }
void Line(const std::string& text) { Log() << text << std::endl; }
void Line(const std::string& text, long value) { Log() << text << value << std::endl; }

// The messages and rules of one mode for opening the storage.
struct ModeTexts {
  const char* noObject;
  const char* notReady;
  bool notReadyWithCode;
  const char* typeRefused;
  bool needsFullStorage;  // rollback: only full storage, else 242; the others: any but none, else 0
  const char* disabled;
  const char* initFailed;
  bool initFailedWithCode;
};

constexpr ModeTexts kDepCheckTexts{"QLAY creation failed without QLAY error.  qlay_obj == null",
                                   "QLAY creation failed",
                                   false,
                                   "depcheck: vesker is not present",
                                   false,
                                   "Vesker Disabled. Bypasssing --depCheck--",
                                   "QLAY init failed",
                                   false};
constexpr ModeTexts kWriteJrlTexts{"QLAY creation failed without QLAY error.  qlay_obj == null",
                                   "QLAY creation failed",
                                   false,
                                   "writeJRL: vesker is not present",
                                   false,
                                   "Vesker Disabled. Bypasssing --WriteJRL--",
                                   "QLAY init failed",
                                   false};
constexpr ModeTexts kRollbackTexts{"main:QLAY creation failed without QLAY error.  qlay_obj == null",
                                   "main:QLAY creation failed rc:",
                                   true,
                                   "main:System does not support system rollback",
                                   true,
                                   "Vesker Disabled. Bypasssing --rollback update--",
                                   "main:QLAY init failed rc:",
                                   true};

using Storage = std::unique_ptr<RollbackVesker>;

// Creates and initialises the storage object; the exit code when the run
// ends here (the object is then deleted).
std::optional<int> OpenStorage(const ModeTexts& t, Storage& v) {
  v.reset(new (std::nothrow) RollbackVesker());
  if (!v) {
    Line(t.noObject);
    return kNoObject;
  }
  if (v->ready != 1) {
    const int code = v->getQLAYError();
    t.notReadyWithCode ? Line(t.notReady, code) : Line(t.notReady);
    v.reset();
    return code;
  }
  const veskerSupport_t type = v->IsVeskerPresent();
  const bool accepted = t.needsFullStorage ? type == fullVeskerPresent : type != noVeskerPresent;
  if (!accepted) {
    Line(t.typeRefused);
    // An unanswered storage-type query is a failure, not absent storage.
    const bool unanswered = type == noVeskerPresent && v->veskerTypeUnanswered == 1;
    v.reset();
    if (unanswered) return QLAY_NOVESKERPRESENT;
    return t.needsFullStorage ? kNotFullStorage : 0;
  }
  if (!v->secureVeskerInit()) {
    const int code = v->getQLAYError();
    if (code == QLAY_VESKER_DISABLED) {
      Line(t.disabled);
      v.reset();
      return 0;
    }
    t.initFailedWithCode ? Line(t.initFailed, code) : Line(t.initFailed);
    v.reset();
    // Code 0: the storage was found absent on the second look.
    if (code == 0 && t.needsFullStorage) return kNotFullStorage;
    return code;
  }
  return std::nullopt;
}

// The exit code of a run that opened the storage: a success holds only
// once the session has ended, since a session left open makes the next run
// fail for the session's whole timeout.
int Finished(Storage& v, int code) {
  if (code == 0 && v->EndRunSession() != 1) {
    code = v->getQLAYError();
    Line("main:EndVeskerSession failed rc:", code);
  }
  v.reset();
  return code;
}

int DependencyCheckMode() {
  Line(kDepCheckOption);
  std::stringstream xmlStr;
  Storage v;
  if (const auto code = OpenStorage(kDepCheckTexts, v)) return *code;
  const bool ok = v->doDepCheck(xmlStr, jrl_query_dependency);
  Log() << xmlStr.str();
  if (ok) return Finished(v, 0);
  const bool noText = xmlStr.str().empty();
  const int code = noText ? kCheckFailed : kDependenciesFailed;
  Line(noText ? "doDepCheck function failed " : "One or more dependencies failed ", code);
  return code;
}

// The "-f" file's content; nothing when it is not a regular file that can
// be read whole (the record is then built from the package description).
std::optional<std::string> ReadDeviceXml(const std::string& path) {
  // A regular file only: opening a FIFO would wait for a writer.
  std::vector<std::uint8_t> bytes;
  const common::FileError error = common::ReadUserFile(path, bytes, kUserFileLimit);
  if (error == common::FileError::kIo) {
    Line("error reading file: " + path);
    return std::nullopt;
  }
  if (error != common::FileError::kNone) {
    Line("File non-existent or already open:  " + path);
    return std::nullopt;
  }
  Line("XMLSize=", static_cast<long>(bytes.size()));
  return std::string(bytes.begin(), bytes.end());
}

int WriteJrlMode(const std::vector<std::string>& words) {
  Line(kWriteJrlOption);
  if (words.empty()) {
    Line("invalid # of  arguments entered for WriteJRL");
    return kWriteJrlFailed;
  }
  std::optional<std::string> xml;
  if (words.size() == 3 && words[1] == "-f") xml = ReadDeviceXml(words[2]);
  Storage v;
  if (const auto code = OpenStorage(kWriteJrlTexts, v)) return *code;
  if (!v->UpdateJRL(words[0], jrl_update_records, xml.value_or(""))) {
    Line("Restorix: WriteJRL call failed", kWriteJrlFailed);
    return kWriteJrlFailed;
  }
  return Finished(v, 0);
}

// Converts the list's CR LF line ends when dos2unix is installed; its
// result is not looked at.
void ConvertLineEnds(const std::string& lstFile) {
  struct stat st {};
  const std::string program = CurrentHost().Local(kDos2Unix).string();
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  CurrentHost().Run(ProgramCommand(std::string("dos2unix ") + lstFile, {program, SafeOperand(lstFile)}, true));
}

int RollbackMode(const std::string& lstFile) {
  Line("..Rollback Mode..");
  Line("main:filename = " + lstFile);
  struct stat st {};
  const int rc = stat(lstFile.c_str(), &st);
  if (rc != 0) {
    Line("main:The lst file, " + lstFile + ", does not exist rc=", rc);
    return kListMissing;
  }
  // A FIFO or directory is refused before the controller is asked anything:
  // dos2unix, and the read below, would wait on it with the session open.
  if (!S_ISREG(st.st_mode)) {
    Line("main:The lst file, " + lstFile + ", is not a regular file");
    return kListUnreadable;
  }
  ConvertLineEnds(lstFile);
  Line("main:Attempting to update the rollback repository");
  Storage v;
  if (const auto code = OpenStorage(kRollbackTexts, v)) return *code;
  if (!v->StartCopyFile()) {
    const int code = v->getQLAYError();
    Line("main:StartCopyFile failed rc:", code);
    return code;
  }
  std::vector<std::uint8_t> bytes;
  if (common::ReadUserFile(lstFile, bytes, kUserFileLimit) != common::FileError::kNone) return kListUnreadable;
  std::istringstream list(std::string(bytes.begin(), bytes.end()));
  Line("main:main:file is open");
  int AddFileCount = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    Line("main:currentline:" + line);
    struct stat file {};
    if (stat(line.c_str(), &file) != 0) {
      Line("main:File does notexist");
      return kPathMissing;
    }
    Line("main:File exists: Calling addNFile()");
    Line("main:AddNFile adding:" + line);
    if (!v->AddNFile(line)) {
      const int code = v->getQLAYError();
      Line("main::AddNFile failed rc:", code);
      return code;
    }
    ++AddFileCount;
  }
  Line("main:That's all the files");
  Line("main:Number of image files to copied:", AddFileCount);
  if (AddFileCount < 1) {
    v->EndCopyFile();
    return kEmptyList;
  }
  if (!v->CompleteCopyFile()) {
    const int code = v->getQLAYError();
    Line("main:CompleteCopyFile failed rc:", code);
    return code;
  }
  if (!v->EndCopyFile()) {
    const int code = v->getQLAYError();
    v.reset();
    Line("main:EndCopyFile failed rc:", code);
    return code;
  }
  if (const int code = Finished(v, 0)) return code;
  Line("main:Restoryx no errors");
  return 0;
}

int Main(int argc, char** argv) {
  DebugLog* log = DebugLog::getInstance();
  log->enable("Restorix.log");
  log->LogTime();
  Line("Restorix main:argc = ", argc);
  Line("argc = ", argc);
  std::string mode = argc > 1 ? argv[1] : NOARG;
  if (argc == 1) Line("no arguments entered ");
  if (mode == kDepCheckOption) return DependencyCheckMode();
  if (mode == kWriteJrlOption) return WriteJrlMode(std::vector<std::string>(argv + 2, argv + argc));
  return RollbackMode(argc > 1 ? argv[1] : kDefaultList);
}

}  // namespace
}  // namespace rstx::tool

int main(int argc, char** argv) {
  const int code = rstx::tool::Main(argc, argv);
  xmlCleanupParser();
  return code;
}
