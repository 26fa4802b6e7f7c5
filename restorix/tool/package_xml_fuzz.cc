// Fuzz target: outside bytes as "package.xml", read for the component id
// and for the journal-log record (name, type, version, the compatibility
// entries of a system id). The result must always parse again as XML.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "restorix/tool/package_xml.h"
#include "restorix/tool/rollback_vesker.h"

namespace {

// A working directory of this process's own, made once.
void EnterScratchDir() {
  static const bool entered = [] {
    char dir[] = "/tmp/pkgxml_fuzz.XXXXXX";
    return mkdtemp(dir) != nullptr && chdir(dir) == 0;
  }();
  if (!entered) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDir();
  std::ofstream("package.xml", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  static rstx::tool::RollbackVesker v;
  std::string id;
  if (v.get_comp_id(id) && (id.empty() || id.find('/') != std::string::npos)) std::abort();
  std::string display, type, version;
  const std::string compat = rstx::tool::getPkgInfo("0A1B", display, type, version);
  if (!compat.empty() && !rstx::tool::ReadXmlMemory("<v>" + compat + "</v>")) std::abort();
  return 0;
}
