// The code revisions of a boot-agent option ROM by kind, as both engines'
// version texts show them.
#pragma once

#include <array>

#include "common/pci_rom.h"

namespace od2 {

// The code revision of each of the eight ROM kinds (the slots of
// common::pci_rom::RomKind), -1 for a kind no image of the chain has; an
// image of an unknown x86 or EFI kind prints "invalid NBX type" or "invalid
// EFI type". Only the first eight images are looked at. False when the
// chain is malformed.
bool RomKindRevisions(const common::pci_rom::RomReader& read, std::array<int, 8>* revisions);

}  // namespace od2
