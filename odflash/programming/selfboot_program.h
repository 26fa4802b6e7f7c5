// Self-boot boot-code programming: a hardware self-boot image merged into
// the one in a Kiro-line EEPROM, and a software self-boot image replacing
// (installed format 0) or merged into (format 1) the one in NVRAM.
#pragma once

#include <cstdint>

namespace od1 {

// The Kiro road of ProgramBootCode: `image` in file (EEPROM) byte order.
// Checks capability (57), content, chip revision (55) and identity (22),
// then UpgradeHwSelfBoot. 0 or a result code.
int ProgramHwSelfBoot(const std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags);
// Merges a host-order hardware self-boot image (`length` bytes) into the
// installed one: equal majors, a newer minor unless forced, the adapter's
// configuration and MAC address kept by option bits, parity renewed, the
// installed VPD block kept; what lies behind the VPD block is written only
// where it differs from the EEPROM. 0, 18, 29, 35 or 56.
int UpgradeHwSelfBoot(std::uint32_t* image, std::uint32_t length, std::uint32_t flags);

// A software self-boot image (file order, little-endian words): 51 when it is
// none, 57, the content and identity checks, then UpgradeSwSelfBoot.
int ProgramBootCodeForSwSelfBoot(const std::uint8_t* image, std::uint32_t length, int checkIdentity,
                                 std::uint32_t flags, int fresh);
int UpgradeSwSelfBoot(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags);

// `restorenvram` on a self-boot part whose installed image is damaged (an
// update cut short): a dump of this adapter (its MAC address) whose own
// content verifies is written whole, since the merge roads need an intact
// installed image. -1 when this does not apply (not a self-boot dump, the
// installed image is intact, or the dump is of another adapter), else 0 or
// the refusal or write failure.
int RestoreDamagedSelfBoot(const std::uint8_t* image, std::uint32_t length, const std::uint8_t* adapterMac);

}  // namespace od1
