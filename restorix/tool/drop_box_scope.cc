/*
 * Carries out the drop box steps through the storage object and keeps three flags in line with the
 * results. Create and Attach set their flags, and Detach and Delete clear them only on success. A
 * refusal sets refused_, which nothing resets, so each later Close returns at once.
 */
#include "restorix/tool/drop_box_scope.h"

#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/tool/host_files.h"

namespace rstx::tool {
namespace {

constexpr char kLogSource[] = "SecureVesker";

void LogIf(const char* text) {
  if (text != nullptr) QLOG(text);
}

}  // namespace

DropBoxScope::~DropBoxScope() {
  try {
    Close();
  } catch (...) {
    // A log line that could not be written: nothing is left to clean up.
  }
}

bool DropBoxScope::Create(u32 size, u32* granted) {
  if (!v_.CreateDropBox(dynDriveName, size, granted)) return false;
  created_ = true;
  // Read only after the creation succeeded; attach and detach both send this value.
  selector_ = veskerPartInfo[dynPartSlot].selector;
  return true;
}

bool DropBoxScope::Attach() {
  // Set before the call, so an exception out of AttachPartition also leaves the partition marked
  // for a detach.
  attached_ = true;
  return v_.AttachPartition(0, selector_, 0);
}

bool DropBoxScope::Detach() {
  if (!v_.DetachPartition(0, selector_, 0)) {
    refused_ = true;
    return false;
  }
  attached_ = false;
  return true;
}

bool DropBoxScope::Delete() {
  if (!v_.DeleteDropBox()) {
    refused_ = true;
    return false;
  }
  created_ = false;
  return true;
}

void DropBoxScope::Close() {
  if (refused_) return;
  if (attached_) {
    const bool detached = Detach();
    LogIf(detached ? texts_.detached : texts_.detachFailed);
    if (!detached) return;
  }
  if (created_) LogIf(Delete() ? texts_.deleted : texts_.deleteFailed);
}

void WriteInDropBox(const std::string& path, std::string_view bytes, const char* name) {
  if (WriteHostFile(path, bytes)) return;
  QLOG(std::string(name) + " could not be written");
  throw QlayFailure{QLAY_FINDMOUNTERR};
}

}  // namespace rstx::tool
