/*
 * Walks an option ROM chain and stores each image's code revision in the slot of its kind. Unknown
 * kinds are reported on the console and do not stop the walk.
 */
#include "odflash2/base/rom_versions.h"

#include "odflash2/base/engine_io.h"

namespace od2 {

bool RomKindRevisions(const common::pci_rom::RomReader& read, std::array<int, 8>* revisions) {
  namespace pci_rom = common::pci_rom;
  revisions->fill(-1);
  pci_rom::RomRules rules;
  rules.maxImages = 8;
  const pci_rom::RomWalk w = pci_rom::WalkRom(read, rules, [revisions](const pci_rom::RomImage& image) {
    const int slot = pci_rom::RomKind(image);
    if (slot == pci_rom::kInvalidX86) printfWrapper("invalid NBX type");
    if (slot == pci_rom::kInvalidEfi) printfWrapper("invalid EFI type");
    // When two images share a kind, the later one's revision stays.
    if (slot >= 0) (*revisions)[static_cast<std::size_t>(slot)] = image.codeRevision;
    return true;
  });
  // A chain longer than the eight kinds has shown every kind it can.
  return w.status == pci_rom::RomStatus::kOk || w.status == pci_rom::RomStatus::kTooManyImages;
}

}  // namespace od2
