// The drop box of one exchange with the controller and the one way it is
// cleaned up: the scope records what it created and what it may have
// attached, and Close() (or its destructor, whichever way the exchange
// ends) detaches and deletes what is left.
#pragma once

#include <string>
#include <string_view>

#include "restorix/storage/qlay.h"

namespace rstx::tool {

// The messages an exchange logs while cleaning up (nullptr: none).
struct DropBoxCleanupTexts {
  const char* detached;
  const char* detachFailed;
  const char* deleted;
  const char* deleteFailed;
};

class DropBoxScope {
 public:
  DropBoxScope(secureVesker& v, const DropBoxCleanupTexts& texts) : v_(v), texts_(texts) {}
  ~DropBoxScope();
  DropBoxScope(const DropBoxScope&) = delete;
  DropBoxScope& operator=(const DropBoxScope&) = delete;

  // Creates the drop box of the run's label, of `size` bytes; false when
  // the creation failed (CreateDropBox removes what a failed one left).
  bool Create(u32 size, u32* granted);
  // Attaches and mounts it. An attach that failed may still have been
  // carried out: until a detach succeeds it counts as attached.
  bool Attach();
  bool Detach();
  bool Delete();
  // Detaches what may be attached, then deletes what was created, each with
  // the exchange's messages; the last error is then that of a clean-up
  // step that failed. A step the controller has just refused is not asked
  // again, and a drop box that stays attached is not deleted (the
  // controller refuses that): the next run's start-up removes it.
  void Close();

  // The drop box's selector in the attach and detach requests.
  u16 selector() const { return selector_; }

 private:
  secureVesker& v_;
  DropBoxCleanupTexts texts_;
  u16 selector_ = 0;
  bool created_ = false;
  bool attached_ = false;
  bool refused_ = false;  // a detach or delete was refused
};

// Writes one file of the drop box whole; on failure logs "<name> could not
// be written" and throws 27 (the controller would be handed a part).
void WriteInDropBox(const std::string& path, std::string_view bytes, const char* name);

}  // namespace rstx::tool
