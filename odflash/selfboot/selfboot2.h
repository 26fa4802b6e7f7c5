// Versions of self-boot II images in OTP. OTP bits only go from 0 to 1, so a
// new version takes a fresh 4-bit place and older places are given up (0xF):
// on Zenta the code patch version (CPV) sits in a descriptor's version nibble
// or in the RIRS word at the end of the patch area; on Tirza in the nibbles of
// two header words. The major revision follows from the chip's stepping.
#pragma once

#include <cstdint>

#include "odflash/selfboot/otp.h"

namespace od1 {

// Byte size and number of the valid patches of a Zenta image; always 0.
int sb_otp_patchSize(const selfboot_otp_t& image, unsigned* bytes, unsigned* count);
// Current CPV in *minor and the CPV state (0 descriptor, 2 RIRS with a free
// descriptor, 3 RIRS without) in *state; returns the descriptor holding the
// CPV, the free descriptor or the place after the descriptors, or null when
// no CPV is found or two versions disagree.
const std::uint32_t* sb_otp_findCPV(const selfboot_otp_t& image, unsigned* minor, unsigned* state);
// Mode field of `count` slots of `width` bits (slot 1 lowest): the 1-based
// number of the current slot and its value in *mode (see the .cc).
unsigned tir_otp_get_mode(std::uint32_t value, unsigned* mode, unsigned width, unsigned count,
                          unsigned* givenUp);
// Current minor revision of a Tirza image; position and givenUp may be null. 0.
int tir_otp_get_minorRev(const selfboot_tir_otp_t& image, unsigned* minor, unsigned* position,
                         unsigned* givenUp);
// Major revision called for by the selected adapter's stepping; 0 when none.
unsigned sb2_get_major_revision();

}  // namespace od1
