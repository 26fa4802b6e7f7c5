// Fuzz target: outside bytes as "package.xml", read for the component id
// and for the journal-log record (name, type, version, the compatibility
// entries of a system id). The result must always parse again as XML.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "restorix/tool/fuzz_scratch.h"
#include "restorix/tool/package_xml.h"
#include "restorix/tool/rollback_vesker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rstx::tool::EnterScratchDir("pkgxml_fuzz");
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
