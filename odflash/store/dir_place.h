// Where images go in the image area: the first-fit search, the gap
// compaction that moves images down, and the packing of images behind a
// larger new boot code. The image list is element -1 (the boot code), the 8
// primary entries and, with an extended directory, its 16 entries. A TPM
// image (type 8) never moves and ends the usable area.
#pragma once

#include <cstdint>
#include <functional>

#include "odflash/store/directory.h"

namespace od1 {

// Called once before the first image is moved; a nonzero result stops the
// search with that result. The hook sets `slotCleared` when it cleared a
// directory slot in NVRAM: the directory checksum is then left for the
// caller to renew once its new entry is written, so that a write cut short
// after the moves fails `crc` instead of showing a directory without the
// entry.
using BeforeMoveHook = std::function<int(bool& slotCleared)>;

// First fit for `length` bytes (rounded up to words) at or above 0x200;
// compacts when no gap is large enough. 0 with the offset, or 4, 12, 18, 27,
// 33, 34.
int FwOd1DirFindNvramSpace(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& offset,
                           std::uint32_t length, int countBootCode);
int FindNvramSpaceGuarded(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& offset,
                          std::uint32_t length, int countBootCode, const BeforeMoveHook& beforeMove);

// Moves images down, in ascending order of their old offsets, until the gap
// at the cursor holds `length` bytes. Every moved image has its entry (or the
// bootstrap record) rewritten at once; the checksums are renewed at the end.
int FwOd1DirRemoveAllProgramGap(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& bootStart,
                                std::uint32_t bootLength, std::uint32_t& offset, std::uint32_t length,
                                int moveAll, int extended, const BeforeMoveHook& beforeMove = {});

// Makes room for `bootLength` bytes of boot code at 0x200 by packing every
// image behind it in directory order. 0 with start 0x200 and `work` updated;
// 4, 12, 18, 27, 34 or a checksum result.
int FwOd1DirFindBootCodeSpace(_TV_FW_MEDIA_CODE_OFFSET_REGION& work, std::uint32_t& start,
                              std::uint32_t bootLength, int extended);

}  // namespace od1
