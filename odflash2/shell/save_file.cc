// Save and dump files: making room for a new one, and the region check of
// the adapter's engine run over one.
#include <sys/stat.h>
#include <unistd.h>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"

namespace od2 {

// The name itself is replaced: a symbolic link is removed without its
// target being touched, a file is removed (its mode left alone: another
// name may share the inode, and removing a name needs no write permission).
bool FreeFileName(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  ::unlink(name.c_str());
  return ::lstat(name.c_str(), &st) != 0;
}

int CheckDumpFileCrcs(Tcl_Interp* interp, ClientData cd, const std::string& file) {
  const _NIC_INFO* nic = gpToolHlp->GetNicInfo(gpToolHlp->CurSel());
  if (nic == nullptr) return common::result::kAdapterNotFound;
  {
    // A file of another size than the adapter's NVRAM is no image of it.
    FilterDevices f(interp, file.c_str(), kDump);
    if (!f.isValid()) return f.errorCode();
    if (f.getBufLen() != nic->nvm_size) return common::result::kWrongImageSize;
  }
  const Engine* engine = EngineFor(nic);
  if (engine == nullptr) return common::result::kAdapterNotFound;
  gpToolHlp->SetNvramDumpFile(file);
  int rc = 1;
  try {
    rc = engine->CrcCheck(nvm_interface_internal(interp, cd));
  } catch (const ExceptionClass& e) {
    gpToolHlp->SetNvramDumpFile("");
    // The report raises its mismatch code at the first bad region.
    if (e.err() != common::result::kNvramChecksum) throw;
    rc = 1;
  }
  gpToolHlp->SetNvramDumpFile("");
  return rc == 0 ? 0 : -1;
}

}  // namespace od2
