/*
 * Finds which version of self-boot II code an OTP image holds and which major revision the chip's
 * stepping calls for. For Zenta, sb_otp_findCPV reads the last word of the patch area, has
 * sb_otp_patchSize measure the descriptor list, walks that list for a version nibble and then
 * settles which of the two places counts. For Tirza, tir_otp_get_minorRev has tir_otp_get_mode
 * scan the second header word and turns to the first once the top slot is taken.
 */
#include "odflash/selfboot/selfboot2.h"

#include "odflash/chip/chip.h"
#include "odflash/module/print.h"
#include "odflash/module/service.h"

namespace od1 {
namespace {


constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// The patch area of a Zenta record as far as the OTP fills it.
struct PatchArea {
  const std::uint32_t* words;
  unsigned bytes;  // OTP patch-area size
  // Needs at least 4 bytes, or the unsigned subtraction wraps; 88 bytes give index 21.
  unsigned lastIndex() const { return bytes / 4 - 1; }
  // Words of the record from index i on (the descriptor checks read no further).
  unsigned available(unsigned i) const { return kZentaPatchWords - i; }
};

// The area borrows the image's words, so the image must outlive it. The size is queried apart from
// the image and has to fit the chip the image came from.
PatchArea ZentaArea(const selfboot_otp_t& image) {
  return PatchArea{image.patch.data(), util_get_OTP_max_patch_size()};
}

// A last word that is a length-0 override descriptor passing its check is a
// descriptor carrying the CPV, not a RIRS word.
bool IsCpvDescriptor(const PatchArea& area, unsigned index) {
  const std::uint32_t w = area.words[index];
  return CpdOverride(w) == 1 && CpdLength(w) == 0 &&
         SbOtpCheckEccExBounded(&area.words[index], area.available(index));
}

}  // namespace

int sb_otp_patchSize(const selfboot_otp_t& image, unsigned* bytes, unsigned* count) {
  Trace("sb_otp_patchSize : >\n");
  const PatchArea area = ZentaArea(image);
  *bytes = 0;
  *count = 0;
  while (*bytes < area.bytes) {
    const unsigned index = *bytes / 4;
    const std::uint32_t w = area.words[index];
    if (w == 0 || w == kAllOnes) break;
    // A walk that lands on the last word finds a descriptor without data or a RIRS word, and the
    // stricter test decides. Where patch data covers this word, the walk steps over it and skips
    // this branch.
    if (index == area.lastIndex()) {
      if (IsCpvDescriptor(area, index)) {
        ++*count;
        *bytes += 4;
      } else {
        Trace("The last DW might be a RIRS or a bad CPD\n");
      }
      break;
    }
    // The bound is the record, which is larger than the area, so a descriptor reaching past the
    // area can pass and is caught once its size is added.
    if (!SbOtpCheckCpdBounded(&area.words[index], area.available(index))) {
      Print(kColorError, "\nFatal Error: The #%d patch was corrupted in OTP\n", *count);
      break;
    }
    // Count and size grow before the boundary test, so a crossing patch stays in both: eight empty
    // descriptors and one of length 15 give 9 patches and 32 + 64 = 96 bytes.
    ++*count;
    *bytes += 4 * (CpdLength(w) + 1);
    if (*bytes > area.bytes) {
      Print(kColorError, "ERROR : The last patch is across the boundary so that its patch is lost\n");
      break;
    }
    if (*bytes == area.bytes) Trace("The last patch meets the size boundary exactly\n");
  }
  Trace("sb_otp_patchSize: cnt=%x, bsize=%d\n", *count, *bytes);
  return 0;
}

const std::uint32_t* sb_otp_findCPV(const selfboot_otp_t& image, unsigned* minor, unsigned* state) {
  *minor = 0;
  *state = 0;
  const PatchArea area = ZentaArea(image);
  if (area.bytes < 4) return nullptr;
  unsigned revRirs = 0xF, revCpd = 0xF;

  const unsigned last = area.lastIndex();
  const std::uint32_t w = area.words[last];
  Trace("sb_otp_findCPV: otp = 0x%x, pCPD = 0x%x, word = 0x%x, otp_max_patch_size = 0x%x\n", 0u, 0u, w,
        area.bytes);
  if (w == 0) {
    revRirs = 0;
    Trace("RIRS = 0\n");
  } else if (w == kAllOnes) {
    Trace("RIRS = 0xffffffff\n");
  } else if (IsCpvDescriptor(area, last)) {
    const unsigned nibble = CpdVersion(w);
    if (nibble == 0 || nibble == 0xF) {
      Trace("Warning : No CPV found and no RIRS\n");
      return nullptr;
    }
    revCpd = nibble;
    Trace("CPV(%d) found at the CPD located at the end of OTP\n", revCpd);
  } else {
    // RIRS nibbles are used from the top down; 0xF marks a given-up place.
    for (int n = 7; n >= 0; --n) {
      // 0xF4000000 skips the top nibble and yields 4; a 0 met first stops the scan without a RIRS
      // version.
      const unsigned nibble = (w >> (4 * n)) & 0xF;
      if (nibble == 0xF) continue;
      if (nibble != 0) {
        revRirs = nibble;
        *state = 1;
        Trace("CPV(%d) found at RIRS=%x\n", revRirs, w);
      }
      break;
    }
  }

  unsigned patchBytes = 0, patchCount = 0;
  sb_otp_patchSize(image, &patchBytes, &patchCount);
  Trace("### Find CPV from CPDs ->.\n");
  unsigned walked = 0;
  for (unsigned k = 0; k < patchCount && walked < area.bytes; ++k) {
    const unsigned index = walked / 4;
    const std::uint32_t d = area.words[index];
    if (SbOtpCheckCpdBounded(&area.words[index], area.available(index))) {
      const unsigned nibble = CpdVersion(d);
      // The break leaves walked on this descriptor, so candidate points at the free one.
      if (nibble == 0 && *state == 1) {
        revCpd = 0;
        Trace("CPV(%d) found at RIRS and there is a free CPD\n", revRirs);
        break;
      }
      if (nibble != 0xF) {
        revCpd = nibble;
        Trace("CPV(%d) found at CPD#%d=%x\n", revCpd, CpdPatchNumber(d), d);
        break;
      }
    } else if (d == 0 && walked == 0) {
      revCpd = 0;
      Trace("There is no any CPD at OTP\n");
      break;
    }
    walked += 4 * (CpdLength(d) + 1);
  }
  Trace("### Find CPV from CPDs <-.\n");
  // The walk may stop one patch beyond the area; the record is larger.
  const std::uint32_t* candidate = walked / 4 < kZentaPatchWords ? &area.words[walked / 4] : nullptr;

  // A list that fills the area leaves no RIRS word, so a version read from patch data is dropped.
  // Final data 0x12345678 would read as RIRS version 1 and clash with a version 6 in a descriptor.
  if (patchBytes == area.bytes) {
    Trace("rev_RIRS = %x, If it is not 0xf, it must not be a true CPV\n", revRirs);
    *state = 0;
    *minor = revCpd;
  }
  const std::uint32_t* result = nullptr;
  if (*state == 1) {
    // Beside a RIRS version the descriptors may give 0 (free) or 0xF (given up); 1 to 14 is a
    // clash and leaves *minor at 0.
    if (revCpd >= 1 && revCpd <= 14) {
      Trace("Error : Two different CPVs found from CPD and RIRS.\n");
      *state = 0;
      return nullptr;
    }
    *minor = revRirs;
    *state = revCpd == 0 ? 2 : 3;
    result = candidate;
  } else {
    *minor = revCpd;
    result = revCpd == 0xF ? nullptr : candidate;
  }
  Trace("rev_CPD=%d, rev_RIRS=%d, *RIRS=%d, rev_minor=%d\n", revCpd, revRirs, w, *minor);
  return result;
}

// Scans from the top slot down for the first value that is neither zero nor all ones. With width
// 4, 0xF1 gives slot 1, value 1 and highest given-up slot 2. Without such a value, *mode is 0 and
// the highest given-up slot, or 0, is returned.
unsigned tir_otp_get_mode(std::uint32_t value, unsigned* mode, unsigned width, unsigned count,
                          unsigned* givenUp) {
  // Shifting a 32-bit value by 32 would be undefined.
  const std::uint32_t ones = width >= 32 ? kAllOnes : (1u << width) - 1;
  unsigned highestGivenUp = 0;
  *mode = 0;
  for (unsigned slot = count; slot >= 1; --slot) {
    const std::uint32_t v = (value >> (width * (slot - 1))) & ones;
    if (v == ones) {
      if (highestGivenUp == 0) highestGivenUp = slot;
      continue;
    }
    if (v == 0) continue;
    *mode = v;
    if (givenUp != nullptr) *givenUp = highestGivenUp;
    return slot;
  }
  if (givenUp != nullptr) *givenUp = highestGivenUp;
  return highestGivenUp;
}

int tir_otp_get_minorRev(const selfboot_tir_otp_t& image, unsigned* minor, unsigned* position,
                         unsigned* givenUp) {
  const std::uint32_t verI = image.sb_tir_otp_base[0] & 0xFFFFFF;
  const std::uint32_t verII = image.sb_tir_otp_base[1];  // Patch_Ver_II, OTP byte 36
  Trace("tir_otp_get_minorRev: ");
  Trace("Ver_I=%x, Ver_II=%x\n", verI, verII);
  unsigned mode = 0, obsolete = 0;
  unsigned pos = tir_otp_get_mode(verII, &mode, 4, 8, &obsolete);
  if (pos == 8) {
    if (verI != 0 && verI != 0xFFFFFF && obsolete == 0) {
      unsigned modeI = 0, obsoleteI = 0;
      // The six nibbles carry on as positions 9 to 14: 0xF2 gives version 2 at position 9, with
      // position 10 given up.
      unsigned posI = tir_otp_get_mode(verI, &modeI, 4, 6, &obsoleteI);
      mode = modeI;
      pos = 8 + posI;
      obsolete = obsoleteI != 0 ? obsoleteI + 8 : 0;
    } else if (verI == 0xFFFFFF) {
      obsolete = 6;
    }
  }
  Trace("pos=%d,v=%x,obsolete_idx=%d\n", pos, mode, obsolete);
  *minor = mode;
  if (position != nullptr) *position = pos;
  if (givenUp != nullptr) *givenUp = obsolete;
  return 0;
}

unsigned sb2_get_major_revision() {
  if (util_isZenta()) {
    // An A1-Silent part reads as an A-step part and is told apart by a
    // register bit; it takes the A1 code.
    if (util_isA0()) return util_isZenta_A1_Silent() ? 2 : 1;
    if (util_isA1() || util_isB0()) return 2;
    if (util_isA2()) return 3;
    return 0;
  }
  if (util_isTirza()) {
    if (util_isA0()) return 1;
    if (util_isA1() || util_isB0()) return 2;
  }
  return 0;
}

}  // namespace od1
