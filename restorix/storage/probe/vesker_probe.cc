// vesker_probe: a small driver of the storage library for the demo build and
// program-level tests. It opens the storage as Restorix does and runs one
// step; its exit status is the storage object's last error.
//
//   vesker_probe init            identify, begin a session, read the partitions
//   vesker_probe list LABEL      attach a static partition, list its files, detach
//   vesker_probe dropbox BYTES   create the drop box, attach it, write probe.txt,
//                                detach and delete it
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "restorix/storage/catalogue.h"
#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"

namespace {

using rstx::secureVesker;

int List(secureVesker& v, const std::string& label) {
  if (!v.AttachVeskerPartition(label)) return v.getQLAYError();
  const auto dir = rstx::CurrentHost().Local(std::string(rstx::RHatPartDir) + label);
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) std::cout << std::filesystem::relative(e.path(), dir).string() << "\n";
  if (!v.DetachVeskerPartition(label)) return v.getQLAYError();
  return 0;
}

int DropBox(secureVesker& v, unsigned long size) {
  rstx::u32 granted = 0;
  if (!v.CreateDropBox(rstx::dynDriveName, static_cast<rstx::u32>(size), &granted)) return v.getQLAYError();
  std::cout << "granted " << granted << "\n";
  const rstx::u16 selector = rstx::veskerPartInfo[rstx::dynPartSlot].selector;
  if (!v.AttachPartition(0, selector, 0)) return v.getQLAYError();
  std::ofstream(rstx::CurrentHost().Local("/tmp/SECUPD/probe.txt")) << "probe\n";
  if (!v.DetachPartition(0, selector, 0)) return v.getQLAYError();
  if (!v.DeleteDropBox()) return v.getQLAYError();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "";
  if ((step != "init" && argc != 3) || (step == "init" && argc != 2) ||
      (step != "init" && step != "list" && step != "dropbox")) {
    std::cerr << "Usage: vesker_probe init | list LABEL | dropbox BYTES\n";
    return 2;
  }
  auto v = std::make_unique<secureVesker>();
  if (v->ready != 1) return secureVesker::getQLAYError(v.get());
  if (v->IsVeskerPresent() == rstx::noVeskerPresent) return 0;
  if (!v->secureVeskerInit()) return v->getQLAYError() == rstx::QLAY_VESKER_DISABLED ? 0 : v->getQLAYError();
  std::cout << "session " << v->session.handle << "\n";
  int code = 0;
  if (step == "list") code = List(*v, argv[2]);
  if (step == "dropbox") code = DropBox(*v, std::strtoul(argv[2], nullptr, 10));
  v.reset();
  return code;
}
