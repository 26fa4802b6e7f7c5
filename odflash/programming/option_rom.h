// Boot-agent option ROM programming: the PCI expansion ROM (x86 PXE code,
// optionally followed by an EFI image) stored as directory entry type 0,
// with its size class in the manufacturing region.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace od1 {

// Flag bits of ProgramPXECode.
enum : std::uint32_t {
  kNbxForce = 0x01,
  kNbxAddMode = 0x10,  // `prg`: add a ROM where none is installed
};

// What the ROM headers are patched with and checked against.
struct NbxTarget {
  std::uint16_t vendorId = 0;
  std::uint16_t deviceId = 0;
  bool expressOrQ26 = false;  // a PCI Express adapter or a Q26-line part
};

// Walks the image chain of `rom`, refuses an x86 image built for another
// bus kind or for a refused board, and writes the target's ids into every
// image (renewing the checksum byte of x86 images). `efi` tells whether an
// EFI image was seen. 0; 1 after a header error (bad signature, no PCI data
// structure, an image or chain link outside the file, a zero image length);
// 26 after a refused device id. Prints its own messages.
int UpdateNbxHeaders(common::MutBytes rom, const NbxTarget& target, bool& efi);
// The same for the selected adapter.
int update_nbx_hdr(std::uint8_t* rom, std::uint32_t length, std::uint16_t vendorId, std::uint16_t deviceId,
                   bool& efi);

// Size class 0-8 of a stored ROM (ROM and CRC) of `storedLength` bytes.
unsigned PxeRomSizeClass(std::uint32_t storedLength);
// Sets the size class in a copy of the 140-byte manufacturing region (low
// nibble of NVRAM byte 0xC6, and of 0xD6 when `secondWord`).
void SetRomSizeClass(common::MutBytes region, unsigned sizeClass, bool secondWord);

// The ROM checks on `rom` before it is patched: CLP and refused markers,
// whole-NVRAM mode, and the bus kind of the images at 0 and 0x8000. 0 or 26
// or 60 with the message printed. `clp` tells whether it is a CLP ROM.
int CheckNbxImage(common::Bytes rom, bool addMode, bool expressOrQ26, std::uint32_t subVendorId, bool& clp);

// Writes the size class of a stored ROM of `storedLength` bytes into the
// selected adapter's manufacturing region, together with the directory
// checksum byte, and renews the region CRC: one region write, so that a ROM
// entry written before it becomes valid only with its size class. 0, 4 or 18.
int SetPxeExpRomSize(std::uint32_t storedLength);

// Installs the ROM (`length` bytes of `rom`) on the selected adapter:
// applicability, presence, version and bus checks, header patching, the ROM
// with its CRC as entry type 0, then its size class. 0 or a result code;
// nothing is written when a check refuses.
int ProgramPXECode(const std::uint8_t* rom, std::uint32_t length, std::uint32_t flags);
// The refusals of ProgramPXECode that come before its first write, with its
// codes and messages, without writing or patching anything; a downgrade that
// would be asked about passes (the install asks). 0 when it may go on.
int CheckPXECode(const std::uint8_t* rom, std::uint32_t length, std::uint32_t flags);

}  // namespace od1
