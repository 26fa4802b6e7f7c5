// The refusal test for Q26-line adapters whose old boot code must not be
// changed by this program (only the offline diagnostics may upgrade it).
#pragma once

namespace od1 {

// True on the Q26 line when the cached boot-code version (0x96 major, 0x97
// minor) is below 3.27 and register 0x7014 shows the flash pattern
// (value AND 0x3000003 equal to 0x3000001).
bool isBadPellisBootCode();

}  // namespace od1
