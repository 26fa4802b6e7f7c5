// Which optional firmware the selected adapter's NVRAM holds, answered afresh
// from the directory and the first bytes of the stored images: the boot
// agent, UMP, ASF or IPMI management firmware, and APE firmware. Each answers
// 1 or 0 unless said otherwise.
#pragma once

namespace od1 {

int util_hasPXE();
// A Q26-line part with a type-4 image that begins "UCFG".
int util_hasUMP();
// Installed management firmware of the IPMI resp. ASF kind (never with UMP).
int util_hasIPMI();
int util_hasASF();
// The part has the APE management processor (Marvo or Lindel).
int util_hasAPE();
// 1: APE firmware (type 0xD) begins with "CVX" 0x1A; 0: no APE part or
// another signature; -1: no entry or a read failed.
int util_hasAPEFW();
int util_hasAPEFW1();

}  // namespace od1
