// The three code images of ASF, IPMI and UMP firmware (directory types 3
// CPUB, 2 CPUA, 1 INIT) replaced from a combined file.
//
// The old entries are cleared first, without renewing the directory
// checksum, and only the INIT write, the last, renews it: an install cut short at any
// point leaves a directory whose checksum fails, so `crc` reports it and the
// save file restores it, rather than a directory that looks whole with old
// and new images mixed or images missing.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "odflash/programming/asf_file.h"

namespace od1 {

// Clears the first entry of `type` without renewing the directory checksum:
// 0 (also when there is none), 4, or 18 after marking the adapter failed.
int MgmtClearEntry(unsigned type);

// Replaces the entry of `type` with `length` bytes of `data` (SRAM address
// 0, no execute flag): the old entry is cleared first without renewing the
// checksum, so that a failed or cut write leaves a directory whose checksum
// fails rather than one that looks whole without the entry. With
// `updateChecksum` 0 the checksum is left to a later write.
int MgmtReplaceEntry(unsigned type, const std::uint8_t* data, std::uint32_t length, int updateChecksum);

// Clears the entries of types 3, 2 and 1 (an absent one is skipped); with
// `print`, "Erase ASF CPU B...", "... CPU A..." and "... INIT..." before
// each. 0, 4, or 18 after marking the adapter failed.
int MgmtClearCodeEntries(bool print);

// Writes CPUB, CPUA and INIT from the file at the header's offsets (checked
// by MgmtSubImagesValid); `cpuB` places CPUB and INIT for processor B, and
// INIT executes there. With `report`, a failure prints "Write CPUB failed!"
// (CPUA, INIT). 0 or the failed write's code.
int MgmtWriteCodeImages(common::Bytes file, const asfbinHeader& header, int cpuB, bool report);

}  // namespace od1
