// Whether the selected adapter can hold ASF/IPMI management firmware.
#pragma once

namespace od1 {

// False before the Q14 line, on Q51, Q49M and Kiro-line parts, with a
// software self-boot NVRAM and for an adapter that keeps its boot image in
// OTP; true otherwise.
bool asf_supported();

}  // namespace od1
