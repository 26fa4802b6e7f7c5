// The `cfg` and `wol` back ends of software self-boot NVRAM: they rewrite the
// header in place (header words + 2) and rebalance its checksum.
#include <cstdint>

#include "odflash/chip/chip.h"
#include "odflash/module/print.h"
#include "odflash/module/service.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"

namespace od1 {
namespace {


constexpr unsigned kUnsupported = 78;

bool LindelSecondary() { return util_isLindel() != 0 && util_isSecondaryDevice() != 0; }

// Makes the header sum zero by lowering the checksum byte of the revision
// word, which follows the header in `words`.
void RebalanceChecksum(std::uint32_t* words, unsigned headerWords, unsigned revision) {
  const std::uint8_t sum = SbHeaderSum(words, headerWords, revision, words[headerWords]);
  const std::uint32_t check = ((words[headerWords] >> 24) - sum) & 0xFF;
  words[headerWords] = (words[headerWords] & 0x00FFFFFF) | (check << 24);
}

// Reads the first header + 2 words of the NVRAM image for the editors:
// 0, 4 or 78.
int LoadEditWords(std::uint32_t* words, unsigned* count, unsigned* headerWords) {
  std::uint32_t w0 = 0;
  if (int rc = sb_loadNvram(&w0, 1, nullptr)) return rc == 16 ? rc : kNvramReadFailed;
  *headerWords = SbSupportedHeaderWords(w0);
  if (*headerWords == 0) return kUnsupported;
  *count = *headerWords + 2;
  if (int rc = sb_loadNvram(words, *count, nullptr)) return rc == 16 ? rc : kNvramReadFailed;
  return 0;
}

// Writes the edited words back, rebalancing the header checksum in format 1.
int SaveEditWords(std::uint32_t* words, unsigned count, unsigned headerWords) {
  if (SbFormat(words[0]) != 0) RebalanceChecksum(words, headerWords, SbRevision(words[0]));
  std::uint32_t offset = 0;
  return sb_save(&offset, words, count);
}

}  // namespace

int sb_setWol(int enable) {
  std::uint32_t words[21] = {};
  unsigned count = 0, headerWords = 0;
  if (int rc = LoadEditWords(words, &count, &headerWords)) return rc;
  const unsigned wolWord = (SbRevision(words[0]) == 6 && LindelSecondary()) ? 8 : 3;
  words[wolWord] = (words[wolWord] & ~1u) | (enable & 1);
  return SaveEditWords(words, count, headerWords);
}

int sb_nvmcfg(unsigned option, unsigned value, const std::uint8_t* mac, int* changed) {
  *changed = 0;
  option &= 0xFFFF;
  if (option == kCfgOptWol) {
    int rc = sb_setWol(static_cast<int>(value & 1));
    *changed = (rc == 0 || rc == kNvramUpdateFailed) ? 1 : 0;
    return rc;
  }
  if (option == kCfgOptMac) {
    if (mac == nullptr) return kUsage;
    std::uint32_t words[21] = {};
    unsigned count = 0, headerWords = 0;
    if (int rc = LoadEditWords(words, &count, &headerWords)) return rc;
    const std::uint32_t high = (std::uint32_t{mac[0]} << 8) | mac[1];
    const std::uint32_t low = (std::uint32_t{mac[2]} << 24) | (std::uint32_t{mac[3]} << 16) |
                              (std::uint32_t{mac[4]} << 8) | mac[5];
    if (SbRevision(words[0]) == 6 && LindelSecondary()) {
      words[8] = (words[8] & 0x0000FFFF) | (high << 16);
      words[14] = low;
    } else {
      words[0] = (words[0] & 0xFFFF0000) | high;
      words[1] = low;
    }
    *changed = 1;
    return SaveEditWords(words, count, headerWords);
  }
  if (option == kCfgOptShow) {
    std::uint32_t words[21] = {};
    if (int rc = sb_loadNvram(words, 21, nullptr)) return rc == 16 ? rc : kNvramReadFailed;
    // The second function's settings exist only in revision 6.
    const unsigned wolWord = (SbRevision(words[0]) == 6 && LindelSecondary()) ? 8 : 3;
    Print(kColorNormal, "nbx/pxe: not supported for the device.\n");
    Print(kColorNormal, "asf/ipmi/ump: not supported for the device.\n");
    Print(kColorNormal, "aspm: not supported for the device.\n");
    Print(kColorNormal, "wol: %d\r\n", words[wolWord] & 1);
    return 0;
  }
  Print(kColorError, "Feature not supported.\n");
  return kNotSupported;
}

}  // namespace od1
