// The storage object of the Restorix tool: the storage library's
// secureVesker with the tool's copy session, rollback repository, drop-box
// batches and journal-log operations, and the free functions they share.
#pragma once

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "restorix/storage/md5_wrapper.h"
#include "restorix/storage/qlay.h"

namespace rstx::tool {

class DropBoxScope;

// The operation mode of a queued cfgEntry and the manifest word of each.
enum exmlMode : u32 {
  filecopy = 1,
  dircopy = 2,
  filemove = 3,
  dirmove = 4,
  filedelete = 5,
  dirdelete = 6,
  fileappend = 7,
  dirmake = 8,
  ssib = 9,
  jrl_update_records = 10,
  jrl_update_entire_inventory = 11,
  jrl_query_current_records = 12,
  jrl_query_history_records = 13,
  jrl_query_event_records = 14,
  jrl_query_dependency = 15,
};

// Handling state of a queued operation (bits 0-5 of its chunk word); bits
// 6-15 hold the number of the next piece of a split file.
inline constexpr u16 kPieceStateMask = 0x3F;
inline constexpr u16 kPieceDone = 1;
inline constexpr u16 kPieceMore = 2;

// The one request of the latest journal-log operation.
extern std::vector<cfgEntry> JrlRequest;

class RollbackVesker final : public secureVesker {
 public:
  // Copy session.
  bool StartCopyFile();
  bool AddFile(std::string source, std::string destination, exmlMode mode);
  bool AddFile(std::string source, std::string destination, bool flag);
  bool DeleteVeskerFile(std::string path);
  bool EndCopyFile();
  int regPowerCycle();

  // Rollback repository on VES022.
  bool AddNFile(std::string path);
  bool system_specific_list_dir(std::string dir, std::vector<std::string>& entries);
  bool get_comp_id(std::string& id);

  // Copy execution through the drop box.
  bool CompleteCopyFile();
  bool populateDynPart(const std::string& mountDir, std::ostream& manifest, std::size_t& next, u32 dropBoxSize);
  bool SecureVeskerCopy(sessionHandle handle, const std::string& hash);
  bool VerifyCopyFiles();

  // Journal log and dependency check.
  std::string getJRLXml(const std::string& componentId, const std::string& deviceXml);
  bool UpdateJRL(std::string componentId, exmlMode mode, std::string deviceXml);
  int isMonolithic();
  int isDepCheckSupported();
  bool doDepCheck(std::stringstream& answer, exmlMode mode);
  bool QueryJRL(std::stringstream& answer, exmlMode mode);

 private:
  bool AddExamined(cfgEntry& entry, md5wrapper& hasher);
  bool AlreadyQueued(const std::string& source, const std::string& destination, u32 mode) const;
  bool QueueRotation();
  bool AnswerExchange(std::stringstream& answer, exmlMode mode, bool dependencyCheck);
  // Syncs the filled drop box, detaches it and hands its manifest over;
  // when this returns, the controller has carried the manifest out. A
  // failure is logged (`detachNote`, when given, after the detach's
  // message) and thrown: 23 or 24.
  void HandOver(DropBoxScope& box, const std::string& mountDir, const std::string& hash,
                const char* detachNote = nullptr);
};

// The partition number written as a path's first component, read as a
// decimal number (no digits give 0), modulo 65536.
u16 GetPartNum(std::string path);

bool string_in_list(std::string s, std::vector<std::string> list);

// Places one operation's payload under `baseDir` (a host directory ending
// in "/"): the result of the last program run, negative when it could not
// be started.
int doCopy(const std::string& baseDir, const std::string& destination, const std::string& source, u32 mode);

// The command manifest "update.xml".
void AddCfgHdr(std::ostream& manifest);
bool AddCfgEntry(std::ostream& manifest, cfgEntry entry, bool isPiece);
void AddCfgFtr(std::ostream& manifest);
// The whole manifest of journal-log requests (modes 10-15); returns 1.
int CreateJRLConfigFile(std::ostringstream* manifest, std::vector<cfgEntry> entries);

}  // namespace rstx::tool
