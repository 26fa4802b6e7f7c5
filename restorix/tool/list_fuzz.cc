// Fuzz target: outside bytes as "Restorix.lst". Each line is queued as the
// rollback mode queues it (the component's first file already handled), a
// line naming a plain file of the working directory being made present;
// the manifest of what was queued must parse as XML whatever the names.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "restorix/tool/fuzz_scratch.h"
#include "restorix/tool/host_files.h"
#include "restorix/tool/manifest.h"
#include "restorix/tool/package_xml.h"
#include "restorix/tool/rollback_vesker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rstx::tool::EnterScratchDir("list_fuzz");
  rstx::tool::RollbackVesker v;
  if (!v.StartCopyFile()) std::abort();
  v.firstPayload = 1;
  v.componentId = "1234";
  std::istringstream list(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    if (rstx::tool::IsPlainName(line) && line.size() < 200) std::ofstream(line) << "x";
    v.AddNFile(line);
  }
  std::ostringstream manifest;
  rstx::tool::AddCfgHdr(manifest);
  for (const rstx::cfgEntry& e : v.pendingOps)
    if (e.destination.find("/../") != std::string::npos || !rstx::tool::AddCfgEntry(manifest, e, false)) std::abort();
  rstx::tool::AddCfgFtr(manifest);
  if (!rstx::tool::ReadXmlMemory(manifest.str())) std::abort();
  for (const rstx::cfgEntry& e : v.pendingOps) unlink(e.source.c_str());
  return 0;
}
